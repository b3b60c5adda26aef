// Closed standard descriptors are opened on /dev/null before any file is
// opened. Each case runs in a child process, since it changes the process's own
// descriptors.
#include "host/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <iterator>

#include "support/refused_calls.h"

namespace slotput::host {
namespace {

// Runs `check` in a child; the child's exit status is the number of the first
// check that failed (0 when all held).
int in_child(const std::function<int()>& check) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) _exit(check());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

bool is_dev_null(int fd, int access) {
  struct stat status {};
  struct stat null_status {};
  if (::fstat(fd, &status) != 0 || ::stat("/dev/null", &null_status) != 0) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  return S_ISCHR(status.st_mode) && status.st_rdev == null_status.st_rdev &&
         (flags & O_ACCMODE) == access;
}

TEST(StandardDescriptors, ClosedOnesAreOpenedOnDevNullAndOpenOnesAreLeft) {
  struct Case {
    const char* label;
    bool closed[3];
  };
  const Case cases[] = {
      {"input", {true, false, false}},   {"output", {false, true, false}},
      {"error", {false, false, true}},   {"input and error", {true, false, true}},
      {"all three", {true, true, true}}, {"none", {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(in_child([&] {
                // A pipe stands for each open one, so that it can be told from /dev/null.
                int pipes[3][2];
                for (int fd = 0; fd < 3; ++fd) {
                  if (::pipe(pipes[fd]) != 0) return 1;
                  ::dup2(pipes[fd][fd == 0 ? 0 : 1], fd);
                }
                for (int fd = 0; fd < 3; ++fd) {
                  if (c.closed[fd]) ::close(fd);
                }
                // errno as a poll interrupted and tried again leaves it; a hang ends by the alarm.
                ::alarm(10);
                errno = EINTR;
                open_closed_standard_descriptors();
                for (int fd = 0; fd < 3; ++fd) {
                  const int access = fd == 0 ? O_RDONLY : O_WRONLY;
                  if (c.closed[fd] != is_dev_null(fd, access)) return 10 + fd;
                }
                // The next file opened gets a number above the standard ones.
                const int next = ::open("/dev/null", O_RDONLY);
                return next > 2 ? 0 : 20;
              }),
              0);
  }
}

// Where /dev/null cannot be opened, a closed descriptor stays closed and the
// start goes on.
TEST(StandardDescriptors, OneThatCannotBeOpenedIsLeftClosed) {
  constexpr int kNoFilter = 99;
  const int failed = in_child([] {
    ::close(STDERR_FILENO);
    // Every later open is refused, as in a sandbox without /dev/null.
    if (!test_support::refuse_call(__NR_openat, EACCES)) return kNoFilter;
    // A hang ends by the alarm.
    ::alarm(10);
    open_closed_standard_descriptors();
    return ::fcntl(STDERR_FILENO, F_GETFD) == -1 && errno == EBADF ? 0 : 1;
  });
  if (failed == kNoFilter) GTEST_SKIP() << "no system call filter here";
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace slotput::host
