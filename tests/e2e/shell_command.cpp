/*
 * Runs a command line through /bin/sh in a given directory and returns its exit status together
 * with what it wrote. run_shell points the child's output streams at two CaptureFile objects and
 * reads them back after the shell has ended; it sets no time limit. on_path tells whether a
 * program can be found through PATH.
 */
#include "e2e/shell_command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace slotput_e2e {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A temporary file for one of the child's output streams, removed when done.
class CaptureFile {
 public:
  CaptureFile() {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/slotput-sh-XXXXXX";
    // mkstemp replaces the X's in path_ itself, so path_ then names the real file. If it fails,
    // the constructor throws and the destructor does not run.
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) fail("mkstemp");
  }
  ~CaptureFile() {
    close(fd_);
    unlink(path_.c_str());
  }
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  int fd() const { return fd_; }
  // Opens the file anew by its path, because fd_ shares its offset with the child's copies and
  // stands after the written data.
  std::string contents() const { return read_whole_file(path_); }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

ShellResult run_shell(const std::string& command, const std::filesystem::path& directory,
                      const std::vector<std::string>& environment) {
  CaptureFile out;
  CaptureFile err;
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    // Keeping the '=' makes the comparison match whole names only, so adding "HOMES=x" leaves
    // "HOME=/root" in place.
    const std::string name = variable.substr(0, variable.find('=') + 1);
    bool replaced = false;
    for (const std::string& added : environment) {
      replaced = replaced || added.compare(0, name.size(), name) == 0;
    }
    if (!replaced) variables.push_back(variable);
  }
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string shell = "/bin/sh";
  std::string dash_c = "-c";
  std::string line = command;
  char* argv[] = {shell.data(), dash_c.data(), line.data(), nullptr};
  const std::string where = directory.string();

  // Everything the child needs is made before the fork.
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // Commands that read standard input get end of file at once instead of waiting on the test
    // runner's input.
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(out.fd(), 1) < 0 || dup2(err.fd(), 2) < 0 ||
        chdir(where.c_str()) != 0) {
      // As the shell uses 126 and 127 itself, these statuses can come from the command as well as
      // from a failed set-up or execve.
      _exit(126);
    }
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  int status = 0;
  // A signal may interrupt the wait, which is then simply repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  ShellResult result;
  result.exited = WIFEXITED(status);
  // A shell ended by a signal has no exit status and gives -1.
  result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
  result.out = out.contents();
  result.err = err.contents();
  return result;
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    // Empty PATH entries are skipped, so the current directory is not searched on their account.
    // An unset PATH finds nothing.
    if (directory.empty()) continue;
    if (access((directory + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace slotput_e2e
