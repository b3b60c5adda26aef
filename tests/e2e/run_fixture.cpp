/*
 * Runs the slotput binary in a child process against a throwaway directory tree and gives the
 * tests the means to judge what it left behind. A scratch directory holds two siblings: the drive
 * the program works in, and a place for the redirected streams, so the streams never show up among
 * the drive's entries. A run writes the input file, prepares everything the child needs, forks,
 * waits with a deadline, then reads both output files back into the result. The tests then pass
 * the output through normalise, which swaps figures that vary between runs for fixed marks, and
 * compare directory snapshots with expected contents. System failures in the parent throw, while
 * mismatches come back as assertion results that explain themselves.
 */
#include "e2e/run_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace slotput_e2e {
namespace {

// Reads errno, so it must be called straight after the failed system call, before another call can
// overwrite the value.
void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::uint64_t free_bytes(const std::filesystem::path& dir, std::uint64_t* total = nullptr) {
  struct statvfs info {};
  if (statvfs(dir.c_str(), &info) != 0) fail("statvfs " + dir.string());
  if (total != nullptr) *total = std::uint64_t{info.f_blocks} * info.f_frsize;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; 1000 blocks of
  // 4096 bytes give 4096000.
  return std::uint64_t{info.f_bavail} * info.f_frsize;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream all;
  // For an empty file this insertion sets the stream's fail bit, yet str() still gives an empty
  // string, so an empty file reads as no bytes instead of as an error.
  all << in.rdbuf();
  return all.str();
}

}  // namespace

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The string must be writable, because mkdtemp replaces the six
  // X characters in place with the name it created.
  std::string tmpl =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/slotput-e2e-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) fail("mkdtemp");
  top_ = tmpl;
  drive_ = top_ / "drive";
  io_ = top_ / "io";
  std::filesystem::create_directory(drive_);
  std::filesystem::create_directory(io_);
}

ScratchDir::~ScratchDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(top_, ignored);
}

void ScratchDir::write(const std::string& name, const Bytes& bytes) const {
  write_file(drive_ / name, bytes);
}

Bytes ScratchDir::read(const std::string& name) const {
  return read_file(drive_ / name);
}

bool ScratchDir::has(const std::string& name) const {
  struct stat info {};
  // lstat looks at the entry itself, so even a symbolic link whose target is gone counts as
  // present.
  return lstat((drive_ / name).c_str(), &info) == 0;
}

void ScratchDir::make_fifo(const std::string& name) const {
  if (mkfifo((drive_ / name).c_str(), 0666) != 0) fail("mkfifo " + name);
}

void ScratchDir::make_directory(const std::string& name) const {
  if (mkdir((drive_ / name).c_str(), 0777) != 0) fail("mkdir " + name);
}

// Gives the names in the order readdir yields them, unsorted on purpose: the tests derive the
// expected listing order from it. The entries for the directory itself and its parent are left
// out.
std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  DIR* d = opendir(drive_.c_str());
  if (d == nullptr) fail("opendir " + drive_.string());
  while (const dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

RunResult run_slotput(const ScratchDir& dir, const Bytes& input,
                      std::chrono::milliseconds timeout) {
  RunOptions options;
  options.timeout = timeout;
  return run_slotput(dir, input, options);
}

RunResult run_slotput(const ScratchDir& dir, const Bytes& input, const RunOptions& options) {
  const std::filesystem::path in_path = dir.io() / "stdin";
  const std::filesystem::path out_path = dir.io() / "stdout";
  const std::filesystem::path err_path = dir.io() / "stderr";
  write_file(in_path, input);

  // Close-on-exec applies to these descriptors only; the copies that dup2 makes in the child do
  // not inherit the flag and so survive execve.
  const int in_fd = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) fail("open redirection files");

  // Everything the child needs is made before the fork: it only calls async-signal-safe functions.
  // Another user may not reach the build tree (a clone in a private temporary directory, say),
  // so such a run starts a copy of the binary kept beside the redirected streams.
  std::string binary = SLOTPUT_BINARY;
  if (options.user) {
    namespace fs = std::filesystem;
    // The copy goes into the stream directory and not the drive, where it would appear as an extra
    // entry in snapshots.
    const fs::path copy = dir.io() / "slotput";
    fs::copy_file(binary, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    binary = copy.string();
  }
  const std::string drive = dir.drive().string();
  std::vector<std::string> words = options.wrapper;
  // The binary comes last, after the wrapper's own words. With a wrapper of /bin/sh, -c and a
  // script, the shell sees the binary's path as $0; with no wrapper the binary is itself argv[0].
  words.push_back(binary);
  std::vector<char*> argv;
  // These pointers refer to the strings' own storage, so words must not grow or change from here
  // until execve. The same holds for variables and envp below.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    // The name keeps its equals sign so that only whole names match: an added HOME=/x replaces
    // HOME=/root but leaves HOMEDIR=/y alone.
    const std::string name = variable.substr(0, variable.find('=') + 1);
    bool replaced = false;
    for (const std::string& added : options.environment) {
      replaced = replaced || added.compare(0, name.size(), name) == 0;
    }
    if (!replaced) variables.push_back(variable);
  }
  variables.insert(variables.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  rlimit file_size{};
  if (options.file_size_limit) {
    file_size.rlim_cur = static_cast<rlim_t>(*options.file_size_limit);
    file_size.rlim_max = static_cast<rlim_t>(*options.file_size_limit);
  }

  RunResult result;
  // Measured after the input file and any copy of the binary are written, so they do not count as
  // a change during the run.
  result.free_before = free_bytes(dir.drive(), &result.total);

  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // A new session has no controlling terminal, so /dev/tty cannot be opened by the program.
    if (setsid() < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
        chdir(drive.c_str()) != 0) {
      // Status 126 means the setup in the child failed and 127 that execve did. _exit skips the
      // parent's exit handlers and stdio buffers, which the fork duplicated.
      _exit(126);
    }
    // Only the three standard streams stay open, as when a shell starts the program, whatever
    // the test runner left open: the program's own files then get the same numbers every run.
    if (close_range(3, ~0U, 0) != 0) _exit(126);
    // The limit covers each file the program extends, redirected standard output included, since
    // that is a regular file too. Setting the hard limit as well keeps an unprivileged program
    // from raising it again.
    if (options.file_size_limit && setrlimit(RLIMIT_FSIZE, &file_size) != 0) _exit(126);
    if (options.fixed_layout) {
      // The argument 0xffffffff only queries the current persona. The added flag takes effect at
      // execve, which then lays out the new image without address randomisation.
      const int persona = personality(0xffffffff);
      if (persona < 0 || personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) < 0) {
        _exit(126);
      }
    }
    // The group first: once the user is changed, the group may no longer be.
    if (options.user || options.group) {
      // Supplementary groups would otherwise keep granting the test runner's access rights after
      // the switch. Dropping them needs privilege, so it has to precede setresuid.
      if (setgroups(0, nullptr) != 0) _exit(126);
      if (options.group && setresgid(*options.group, *options.group, *options.group) != 0) {
        _exit(126);
      }
      // Real, effective and saved ids all change, so the program cannot switch back to the former
      // user.
      if (options.user && setresuid(*options.user, *options.user, *options.user) != 0) {
        _exit(126);
      }
    }
    // There is no PATH search, so the first word of a wrapper has to be a path.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in_fd);
  close(out_fd);
  close(err_fd);

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  int status = 0;
  for (;;) {
    // WNOHANG returns 0 while the child still runs, which leads on to the deadline check and a 2
    // ms sleep instead of blocking past the timeout.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) fail("waitpid");
    if (std::chrono::steady_clock::now() >= deadline) {
      // The child leads its own session and process group: end the group, helpers included.
      kill(-pid, SIGKILL);
      // Covers a child that has not reached setsid yet: its process group does not exist then, and
      // the kill above finds nothing.
      kill(pid, SIGKILL);
      // The killed child must still be reaped, or it would stay a zombie; the loop repeats the
      // wait when a signal interrupts it.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  result.free_after = free_bytes(dir.drive());
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

::testing::AssertionResult ended_cleanly(const RunResult& run) {
  // Checked first because a killed run normally also carries SIGKILL as its signal and would
  // otherwise be reported as a plain crash.
  if (run.timed_out) {
    return ::testing::AssertionFailure() << "slotput did not end in time and was killed; stdout:\n"
                                         << printable(run.out);
  }
  if (!run.exited) {
    return ::testing::AssertionFailure()
           << "slotput ended by signal " << run.signal << "; stderr: " << run.err;
  }
  if (run.exit_status != 0) {
    return ::testing::AssertionFailure()
           << "slotput exited with status " << run.exit_status << "; stderr: " << run.err;
  }
  return ::testing::AssertionSuccess();
}

Normalised normalise(const Bytes& out) {
  // The pattern is strict so that malformed output stays in the text and fails the comparison: a
  // figure with leading zeros such as 007, an address in lower case, or a line ended by LF alone
  // is not replaced.
  static const std::regex variable(
      " (0|[1-9][0-9]*) Bytes free\\r\\n| at address 0001:([0-9A-F]{4})\\r\\n");
  Normalised norm;
  // Marks the end of the last match; the bytes from there to the next match are copied unchanged.
  auto from = out.cbegin();
  for (std::sregex_iterator it(out.cbegin(), out.cend(), variable), end; it != end; ++it) {
    const std::smatch& m = *it;
    norm.text.append(from, m[0].first);
    // Exactly one of the two groups takes part in a match, which tells a free-space line from a
    // report address.
    if (m[1].matched) {
      norm.text += " {FREE} Bytes free\r\n";
      norm.free_figures.push_back(std::stoull(m[1].str()));
    } else {
      norm.text += " at address 0001:{ADDR}\r\n";
      norm.addresses.push_back(m[2].str());
    }
    from = m[0].second;
  }
  norm.text.append(from, out.cend());
  return norm;
}

::testing::AssertionResult plausible_free_space(const RunResult& run, const Normalised& norm) {
  constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
  // The program reads its figure somewhere between the two measurements, so the smaller one is the
  // cautious base for the test below.
  const std::uint64_t low = std::min(run.free_before, run.free_after);
  for (const std::uint64_t figure : norm.free_figures) {
    if (figure > run.total) {
      return ::testing::AssertionFailure()
             << "free space " << figure << " exceeds the file system's size " << run.total;
    }
    // Judged only when at least 8 GiB were free both before and after, which leaves room for other
    // processes to use space meanwhile. With 10 GiB free, a figure cut to 32 bits would read 2 GiB
    // and fail; with 5 GiB free, the check is skipped.
    if (low >= 2 * k4GiB && figure < k4GiB) {
      return ::testing::AssertionFailure() << "free space " << figure << " looks cut to 32 bits: "
                                           << "statvfs gave " << run.free_before << " before and "
                                           << run.free_after << " after the run";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_bytes(const Bytes& expected, const Bytes& actual) {
  std::size_t differing = 0;
  std::size_t first = std::string::npos;
  const std::size_t common = std::min(expected.size(), actual.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (expected[i] != actual[i]) {
      if (first == std::string::npos) first = i;
      ++differing;
    }
  }
  // The sizes need their own test, since the loop covers only the common length: abc against abcd
  // has no differing byte.
  if (differing == 0 && expected.size() == actual.size()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << "expected " << expected.size() << " bytes, got " << actual.size() << "; " << differing
          << " of the first " << common << " bytes differ";
  if (first != std::string::npos) {
    char detail[96];
    // Gives the place both ways, as an offset from 0 and as a position from 1, the way the tests
    // count library positions.
    std::snprintf(detail, sizeof detail,
                  ", the first at offset %zu (position %zu): expected %02X, got %02X", first,
                  first + 1, static_cast<unsigned>(static_cast<unsigned char>(expected[first])),
                  static_cast<unsigned>(static_cast<unsigned char>(actual[first])));
    failure << detail;
  }
  return failure;
}

::testing::AssertionResult same_directory(const std::map<std::string, Bytes>& expected,
                                          const std::map<std::string, Bytes>& actual) {
  // Collects every difference before failing, so one message shows missing, changed and unexpected
  // entries together.
  std::ostringstream problems;
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      problems << "\n  " << name << " is missing";
    } else if (const auto same = same_bytes(bytes, found->second); !same) {
      problems << "\n  " << name << ": " << same.message();
    }
  }
  for (const auto& [name, bytes] : actual) {
    if (expected.count(name) == 0) problems << "\n  unexpected entry " << name;
  }
  if (problems.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the drive directory differs:" << problems.str();
}

// Gives the same bytes for the same length and seed on each call, by a xorshift generator whose
// top byte is taken at each step. For one seed, a shorter pattern is a prefix of a longer one.
Bytes pattern_bytes(std::size_t length, unsigned seed) {
  Bytes bytes(length, '\0');
  std::uint32_t state = 0x9E3779B9u ^ (seed * 0x85EBCA6Bu);
  for (char& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::map<std::string, Bytes> snapshot(const ScratchDir& dir) {
  std::map<std::string, Bytes> all;
  for (const std::string& name : dir.entries()) {
    struct stat info {};
    // Only regular files are read. Opening a FIFO for reading would block until a writer came, and
    // lstat keeps symbolic links from being followed; such entries and directories are recorded by
    // name with a fixed mark.
    if (lstat((dir.drive() / name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      all[name] = dir.read(name);
    } else {
      all[name] = "<other>";
    }
  }
  return all;
}

}  // namespace slotput_e2e
