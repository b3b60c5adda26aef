// How a child process ended, in words that a failed check shows.
#pragma once

#include <sys/wait.h>

#include <string>

namespace slotput::test_support {

inline std::string exited(int code) {
  return "exited with " + std::to_string(code);
}

inline std::string killed_by(int signal) {
  return "killed by signal " + std::to_string(signal);
}

// "exited with 0", "killed by signal 15", or the raw status of anything else.
inline std::string ending_of(int status) {
  if (WIFEXITED(status)) return exited(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return killed_by(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// What a child that ended on a failed check of its own said of it (child_process.h).
inline std::string failed_check(const std::string& words) {
  return "a check failed in the child: " + words;
}

}  // namespace slotput::test_support
