/*
 * Gives tests the means to make a run of the program fail and to judge how it ended. A small tmpfs
 * can be filled until it has no free blocks or entries; traced() instead builds options that wrap
 * the run in strace, which can also inject failures. The trace written by that run is then parsed
 * by read_trace() and judged by closes_every_file(), so it can be checked only after the run.
 * Checks return gtest results, while a failing system call in the set-up helpers throws.
 */
#include "e2e/fault_support.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace slotput_e2e {
namespace {

[[noreturn]] void fail(const std::string& what) {
  // errno is read here, so call this before anything else can overwrite it.
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

std::optional<std::string> find_program(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in PATH means the current directory: "/usr/bin::/bin" tries /usr/bin, then
    // ".", then /bin.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

namespace {

// Runs a command with every stream on /dev/null and gives its exit status (-1 for none).
int quiet_status(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // execv wants writable char pointers, so argv points into this copy. words must stay unchanged
  // from here on, and it is built before fork so that the child only makes system calls.
  std::vector<std::string> words = args;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // The child leaves through _exit, which skips the exit handlers and stream buffers it
    // inherited from the test process.
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(126);
    // execv does not search PATH, so the first word must already be a path, such as find_program()
    // returns.
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string report_ending(const std::string& message, const std::string& offset) {
  // The two spaces before "at" belong to the report; no_report() searches for the same wording, so
  // change both together.
  return "\r\n" + message + " in module SLOTPUT  at address 0001:" + offset + "\r\n";
}

::testing::AssertionResult reported(const RunResult& run, const std::string& message,
                                    const std::string& offset) {
  if (const auto clean = ended_cleanly(run); !clean) return clean;
  const std::string ending = report_ending(message, offset);
  // The size test comes first because the subtraction would wrap around on output shorter than the
  // ending.
  if (run.out.size() >= ending.size() &&
      run.out.compare(run.out.size() - ending.size(), ending.size(), ending) == 0) {
    return ::testing::AssertionSuccess();
  }
  const std::size_t tail = std::min<std::size_t>(run.out.size(), 300);
  return ::testing::AssertionFailure() << "standard output does not end with the report\n"
                                       << printable(ending) << "\nit ends with\n"
                                       << printable(run.out.substr(run.out.size() - tail));
}

::testing::AssertionResult no_report(const RunResult& run) {
  if (const auto clean = ended_cleanly(run); !clean) return clean;
  const std::size_t at = run.out.find(" in module SLOTPUT  at address ");
  if (at == std::string::npos) return ::testing::AssertionSuccess();
  // Steps back to the start of the report's line; with no line break before it, the message shows
  // the output from its beginning.
  const std::size_t from = run.out.rfind('\n', at);
  return ::testing::AssertionFailure()
         << "unexpected failure report: "
         << printable(run.out.substr(from == std::string::npos ? 0 : from + 1));
}

Bytes with_body(Bytes library, const Bytes& icon, std::size_t position, std::size_t count,
                std::size_t first) {
  for (std::size_t k = 0; k < count; ++k) {
    // Positions count from 1: position 513 with count 3 writes indexes 512 to 514, growing a
    // 513-byte library to 515 bytes.
    const std::size_t at = position - 1 + k;
    if (at >= library.size()) library.resize(at + 1, '\0');
    // With first = 1 the copy starts at icon offset 33.
    library[at] = icon.at(32 + first + k);
  }
  return library;
}

Bytes icon_bytes(std::size_t length, unsigned seed) {
  Bytes bytes = pattern_bytes(length, seed);
  // Clearing the top bit turns C1h into 41h; library_bytes() sets it instead, so the two ranges
  // cannot meet.
  for (char& b : bytes) b = static_cast<char>(static_cast<unsigned char>(b) & 0x7F);
  return bytes;
}

Bytes library_bytes(std::size_t length, unsigned seed) {
  Bytes bytes = pattern_bytes(length, seed);
  for (char& b : bytes) b = static_cast<char>(static_cast<unsigned char>(b) | 0x80);
  return bytes;
}

// ---- Tmpfs ---------------------------------------------------------------------------------

std::optional<std::string> Tmpfs::unavailable() {
  if (geteuid() != 0) {
    return std::string("mounting a tmpfs needs root; these tests run as an unprivileged user");
  }
  return std::nullopt;
}

Tmpfs::Tmpfs(const std::filesystem::path& where, std::uint64_t size,
             std::optional<std::uint64_t> inodes)
    : where_(where) {
  // For 65536 bytes and 16 inodes the option string is "size=65536,mode=0755,nr_inodes=16".
  std::string data = "size=" + std::to_string(size) + ",mode=0755";
  if (inodes) data += ",nr_inodes=" + std::to_string(*inodes);
  // If this throws, the destructor does not run, so a failed mount is never unmounted.
  if (mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, data.c_str()) != 0) {
    fail("mount tmpfs on " + where.string());
  }
}

Tmpfs::~Tmpfs() {
  // A plain unmount fails while something still uses the mount; the lazy detach then takes it out
  // of the directory tree at once.
  if (umount2(where_.c_str(), 0) != 0) umount2(where_.c_str(), MNT_DETACH);
}

void fill_blocks(const std::filesystem::path& dir, const std::string& name) {
  const int fd = open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("open " + name);
  const std::string chunk(4096, 'F');
  for (;;) {
    // A short write is no error: the loop goes on until a write gives ENOSPC, so the last partial
    // block is used too.
    const ssize_t put = write(fd, chunk.data(), chunk.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == ENOSPC) break;
    if (put <= 0) {
      close(fd);
      fail("write " + name);
    }
  }
  close(fd);
}

std::size_t fill_inodes(const std::filesystem::path& dir, const std::string& subdir) {
  const std::filesystem::path where = dir / subdir;
  if (mkdir(where.c_str(), 0755) != 0) fail("mkdir " + where.string());
  for (std::size_t made = 0;; ++made) {
    // O_EXCL makes sure that each pass adds a new entry. If "0", "1" and "2" succeed and "3" gets
    // ENOSPC, the result is 3; the subdirectory itself is not counted.
    const int fd = open((where / std::to_string(made)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      if (errno == ENOSPC) return made;
      fail("create in " + where.string());
    }
    close(fd);
  }
}

// ---- strace ----------------------------------------------------------------------------------

const std::string& strace_path() {
  static const std::string path = find_program("strace").value_or("");
  return path;
}

std::optional<std::string> strace_unavailable() {
  // The probe runs once per process and its answer is kept. strace passes on the exit status of
  // the command it traces, so tracing "true" gives 0 only when tracing works.
  static const std::optional<std::string> why = []() -> std::optional<std::string> {
    if (strace_path().empty()) {
      return std::string("strace is not installed (apt-get install strace)");
    }
    const auto truth = find_program("true");
    if (!truth || quiet_status({strace_path(), "-f", "-o", "/dev/null", *truth}) != 0) {
      return std::string("strace cannot trace here (ptrace is not permitted)");
    }
    return std::nullopt;
  }();
  return why;
}

std::vector<TracedCall> read_trace(const std::filesystem::path& trace) {
  std::ifstream in(trace);
  if (!in) throw std::runtime_error("cannot read " + trace.string());
  // Matches lines such as "4711 close(3) = 0"; signal and exit notes do not fit the pattern and
  // are skipped.
  static const std::regex call_line("^([0-9]+) +([a-z_0-9]+)\\((.*)$");
  std::vector<TracedCall> calls;
  std::string first_pid;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, call_line)) continue;
    // The first matching line fixes the process; calls by its children, which -f also records, are
    // dropped.
    if (first_pid.empty()) first_pid = m[1].str();
    if (m[1].str() != first_pid) continue;
    calls.push_back({m[2].str(), line});
  }
  return calls;
}

::testing::AssertionResult closes_every_file(const std::filesystem::path& trace) {
  // Only names starting with a dot are followed, and a failed open, with result -1, does not
  // match. `openat(AT_FDCWD, "./A", O_RDONLY) = 3` records descriptor 3 as "./A".
  static const std::regex opened(R"re(openat\(AT_FDCWD, "(\.[^"]*)".*\) += ([0-9]+)$)re");
  static const std::regex closed(R"re(close\(([0-9]+)\) += (-?[0-9]+).*$)re");
  std::map<int, std::string> open_files;
  bool exited = false;
  for (const TracedCall& call : read_trace(trace)) {
    std::smatch m;
    if (call.name == "openat" && std::regex_search(call.line, m, opened)) {
      open_files[std::stoi(m[2].str())] = m[1].str();
    } else if (call.name == "close" && std::regex_search(call.line, m, closed)) {
      // Linux releases the descriptor whatever close reports.
      open_files.erase(std::stoi(m[1].str()));
    } else if (call.name == "exit_group") {
      exited = true;
    }
  }
  // Without exit_group the trace does not show a normal end, so an empty map would prove nothing.
  if (!exited) return ::testing::AssertionFailure() << "the trace shows no exit_group";
  if (open_files.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << "still open at exit:";
  for (const auto& [fd, path] : open_files) failure << " " << path << " (fd " << fd << ")";
  return failure;
}

RunOptions traced(const std::filesystem::path& trace, const std::string& calls,
                  const std::string& inject) {
  RunOptions options;
  // The sanitizer build runs several times slower, and the tracer slows every call.
  options.timeout = std::chrono::seconds(60);
  options.fixed_layout = true;
  // "write" becomes "write,openat,close,exit_group"; an empty list leaves just the last three.
  const std::string traced_calls = (calls.empty() ? "" : calls + ",") + "openat,close,exit_group";
  // With -f and -o strace starts each line with the process number, which read_trace() relies on.
  options.wrapper = {strace_path(),          "-f", "-qq", "-o", trace.string(), "-e",
                     "trace=" + traced_calls};
  if (!inject.empty()) {
    options.wrapper.push_back("-e");
    options.wrapper.push_back("inject=" + inject);
  }
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Later sanitizer options override earlier ones, so detect_leaks=0 goes after the inherited
  // settings, as in "verbosity=1:detect_leaks=0".
  options.environment.push_back(std::string("ASAN_OPTIONS=") +
                                (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
                                "detect_leaks=0");
  return options;
}

}  // namespace slotput_e2e
