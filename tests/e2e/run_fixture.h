// Runs the built slotput binary in a scratch directory with standard input and standard output
// redirected to files and no controlling terminal, and helps to compare what it left behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/build_tree.h"
#include "support/printable.h"

namespace slotput_e2e {

// Raw bytes: file contents, standard input and standard output.
using Bytes = std::string;

// A fresh temporary directory, removed with everything in it at the end. Its subdirectory
// drive() is the program's current directory (drive C:'s root); the redirected streams live
// beside it, so that they never show up in the program's listing.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& drive() const { return drive_; }
  const std::filesystem::path& io() const { return io_; }

  void write(const std::string& name, const Bytes& bytes) const;
  Bytes read(const std::string& name) const;
  bool has(const std::string& name) const;
  void make_fifo(const std::string& name) const;
  void make_directory(const std::string& name) const;
  // The names of the drive directory in the order readdir gives them ("." and ".." left out).
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path top_;
  std::filesystem::path drive_;
  std::filesystem::path io_;
};

struct RunResult {
  bool timed_out = false;
  bool exited = false;
  int exit_status = -1;
  int signal = 0;
  Bytes out;
  Bytes err;
  std::uint64_t free_before = 0;  // statvfs of the drive right before the run
  std::uint64_t free_after = 0;   // and right after it
  std::uint64_t total = 0;        // size of the file system holding the drive
};

// How the child is set up before the binary starts.
struct RunOptions {
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
  // Words put before the binary on its command line, e.g. a tracer and its arguments.
  std::vector<std::string> wrapper;
  // "NAME=value" entries added to the environment (replacing one of the same name).
  std::vector<std::string> environment;
  // RLIMIT_FSIZE for the child, in bytes.
  std::optional<std::uint64_t> file_size_limit;
  // Runs the child as this user and group, without supplementary groups.
  std::optional<uid_t> user;
  std::optional<gid_t> group;
  // The same address space layout on every run, so that two runs make the same system calls
  // (a sanitizer runtime's own calls depend on where its mappings land).
  bool fixed_layout = false;
};

// Runs the binary in dir.drive() with `input` as standard input; kills it and reports a time-out
// when it has not ended within `timeout`.
RunResult run_slotput(const ScratchDir& dir, const Bytes& input,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
RunResult run_slotput(const ScratchDir& dir, const Bytes& input, const RunOptions& options);

// Exit status 0 after a normal process end, within the time allowed.
::testing::AssertionResult ended_cleanly(const RunResult& run);

// Standard output with the variable parts replaced: each free-space figure by {FREE} and each
// failure report's offset by {ADDR}; the values taken out are kept in order.
struct Normalised {
  std::string text;
  std::vector<std::uint64_t> free_figures;
  std::vector<std::string> addresses;
};
Normalised normalise(const Bytes& out);

// Each free-space figure is plausible for the drive: within its file system's size, and not cut
// to 32 bits when the drive has far more than 4 GiB free.
::testing::AssertionResult plausible_free_space(const RunResult& run, const Normalised& norm);

// Bytes with control characters escaped, one output line per line, for readable differences.
using slotput::test_support::printable;

// Byte-for-byte comparison of two files' contents that names the first differing offset.
::testing::AssertionResult same_bytes(const Bytes& expected, const Bytes& actual);

// Two snapshots of the drive directory (see snapshot) hold the same names with the same bytes.
::testing::AssertionResult same_directory(const std::map<std::string, Bytes>& expected,
                                          const std::map<std::string, Bytes>& actual);

// `length` bytes of a deterministic, non-repeating pattern that differs with `seed`.
Bytes pattern_bytes(std::size_t length, unsigned seed);

// The whole drive directory: regular files by name with their contents, other entries (FIFOs,
// directories) by name with the contents "<other>".
std::map<std::string, Bytes> snapshot(const ScratchDir& dir);

// ---- Tables of cases ------------------------------------------------------------------------

// Prints a case of a table by its label, in test lists and failure messages. A test file makes
// it known to the cases of its unnamed namespace with `using slotput_e2e::PrintTo;` there: the
// printer looks for PrintTo beside the case's type.
template <typename Case>
requires requires(const Case& c) {
  c.label;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.label;
}

// Names each test of a table after its case's label (INSTANTIATE_TEST_SUITE_P's last argument).
inline constexpr auto by_label = [](const auto& info) { return std::string(info.param.label); };

// The fixture of a test that needs something the machine may lack (strace, tmux, a tmpfs): the
// test is skipped, with the reason, where `unavailable` gives one.
template <std::optional<std::string> (*unavailable)()>
class Needing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = unavailable()) GTEST_SKIP() << *why;
  }
};

// The same for a table of cases: each case is skipped.
template <typename Case, std::optional<std::string> (*unavailable)()>
class CasesNeeding : public Needing<unavailable>, public ::testing::WithParamInterface<Case> {};

}  // namespace slotput_e2e
