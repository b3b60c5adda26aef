/*
 * The child passes the scenario's text to the parent through a pipe, and its exit code tells
 * whether the whole text was written.
 */
#include "support/as_ordinary_user.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace slotput::test_support {

std::string as_ordinary_user(const std::string& directory,
                             const std::function<std::string()>& scenario) {
  if (geteuid() != 0) return scenario();
  constexpr uid_t kNobody = 65534;
  if (chmod(directory.c_str(), 0777) != 0) return "chmod of the directory failed";
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    close(pipe_ends[0]);
    std::string outcome;
    // The group goes first: after setuid the process no longer has the right to change it.
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) {
      outcome = "could not give up root";
    } else {
      outcome = scenario();
    }
    const ssize_t written = write(pipe_ends[1], outcome.data(), outcome.size());
    // _exit skips the exit handlers and stdio buffers inherited from the parent.
    _exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
  }
  // With this copy open, the read loop would never see end of file.
  close(pipe_ends[1]);
  std::string outcome;
  char chunk[256];
  for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
    outcome.append(chunk, got);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) outcome += " (child did not end cleanly)";
  return outcome;
}

}  // namespace slotput::test_support
