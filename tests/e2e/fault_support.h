// Helpers for the runs of slotput under faults: a small tmpfs of its own, strace as a tracer and
// as an injector of failing system calls, and the checks on what the program left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/program_texts.h"
#include "e2e/run_fixture.h"

namespace slotput_e2e {

// What standard output ends with after a failure: an empty line and the report line.
std::string report_ending(const std::string& message, const std::string& offset);

// Standard output ends with the report of `message` at 0001:`offset`, and nothing follows it.
::testing::AssertionResult reported(const RunResult& run, const std::string& message,
                                    const std::string& offset);

// No failure report anywhere in standard output.
::testing::AssertionResult no_report(const RunResult& run);

// `library` with `count` bytes of the icon's body, from body byte `first` (counted from 1) on,
// written from library position `position` on; the file grows where they pass its end.
Bytes with_body(Bytes library, const Bytes& icon, std::size_t position, std::size_t count,
                std::size_t first = 1);

// Icons made of bytes below 80h and libraries of bytes from 80h up: no byte written into the
// library equals the byte it replaces, so the bytes written are counted exactly.
Bytes icon_bytes(std::size_t length, unsigned seed);
Bytes library_bytes(std::size_t length, unsigned seed);

// The path of an executable program found in PATH, or nothing.
std::optional<std::string> find_program(const std::string& name);

// ---- A tmpfs mounted on a directory for one test -------------------------------------------

class Tmpfs {
 public:
  // Why no tmpfs can be mounted here, or nothing when one can.
  static std::optional<std::string> unavailable();

  // Mounts a tmpfs of `size` bytes (and at most `inodes` entries when given) on `where`.
  Tmpfs(const std::filesystem::path& where, std::uint64_t size,
        std::optional<std::uint64_t> inodes = std::nullopt);
  ~Tmpfs();
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

 private:
  std::filesystem::path where_;
};

// Writes `name` in `dir` until the file system refuses more bytes: no free block is left.
void fill_blocks(const std::filesystem::path& dir, const std::string& name);
// Makes empty files in a subdirectory `dir`/`subdir` until no entry can be made; gives how many.
std::size_t fill_inodes(const std::filesystem::path& dir, const std::string& subdir);

// ---- strace ------------------------------------------------------------------------------

// Why strace cannot be used here (not installed, or tracing not permitted), or nothing.
std::optional<std::string> strace_unavailable();
const std::string& strace_path();

// One traced call of the program's own process, as strace -f writes it.
struct TracedCall {
  std::string name;
  std::string line;  // the whole line, arguments and result
};

// The calls that the first process of a trace (the program) made, in order.
std::vector<TracedCall> read_trace(const std::filesystem::path& trace);

// Every file and directory that the program opened by a relative name ("./...", ".") was closed
// again before it exited.
::testing::AssertionResult closes_every_file(const std::filesystem::path& trace);

// Options that run the binary under strace, writing the trace to `trace`: only the calls in
// `calls` are traced (with openat, close and exit_group, for closes_every_file), and `inject`
// (strace -e inject=... when not empty) is applied. The leak checker of a sanitizer build cannot
// run under a tracer and is switched off.
RunOptions traced(const std::filesystem::path& trace, const std::string& calls,
                  const std::string& inject = "");

}  // namespace slotput_e2e
