// The host pieces that keep the edges of a run: closed standard descriptors
// opened on /dev/null, and what a signal that ends the program writes out and
// closes. Each case runs in a child process, since it changes the process's
// own descriptors.
#include "host/ending_cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "host/posix_file_system.h"
#include "host/posix_standard_streams.h"
#include "host/standard_descriptors.h"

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

bool is_closed(int fd) {
  return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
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

// The held output is bytes[begin, end): a handler writes exactly those, and
// closes every listed file and no other.
TEST(EndingCleanup, WritesTheHeldBytesAndClosesTheListedFiles) {
  EXPECT_EQ(in_child([] {
              int out[2];
              if (::pipe(out) != 0) return 1;
              static char bytes[] = "written-held-not yet";
              static HeldOutput held;
              held.fd = out[1];
              held.bytes = bytes;
              held.begin.store(8);
              held.end.store(12);
              register_held_output(&held);
              const int listed = ::open("/dev/null", O_RDONLY);
              const int forgotten = ::open("/dev/null", O_RDONLY);
              const int unlisted = ::open("/dev/null", O_RDONLY);
              track_open_file(listed);
              track_open_file(forgotten);
              forget_open_file(forgotten);
              write_held_output_and_close_files();
              ::close(out[1]);
              char got[32] = {};
              const ssize_t length = ::read(out[0], got, sizeof got);
              if (std::string(got, length > 0 ? static_cast<std::size_t>(length) : 0) != "held")
                return 2;
              if (!is_closed(listed)) return 3;
              if (is_closed(forgotten) || is_closed(unlisted)) return 4;
              // A second call has nothing left to close.
              register_held_output(nullptr);
              write_held_output_and_close_files();
              return is_closed(unlisted) ? 5 : 0;
            }),
            0);
}

// What the standard streams hold is what a handler writes; once flushed,
// nothing is held, so nothing is written twice. The files the host file system
// opens are listed until they are closed.
TEST(EndingCleanup, StandardStreamsAndFilesAreRegistered) {
  EXPECT_EQ(in_child([] {
              int out[2];
              if (::pipe(out) != 0 || ::dup2(out[1], STDOUT_FILENO) < 0) return 1;
              ::close(out[1]);
              char path[] = "/tmp/ending_cleanup_XXXXXX";
              const int made = ::mkstemp(path);
              if (made < 0) return 2;
              ::close(made);
              PosixFileSystem files;
              int kept = -1;
              int closed = -1;
              const bool opened = files.open(path, OpenMode::read_only, kept) == 0 &&
                                  files.open(path, OpenMode::read_only, closed) == 0;
              ::unlink(path);
              if (!opened) return 2;
              files.close(closed);
              const int reused = ::open("/dev/null", O_RDONLY);  // takes the number just freed
              {
                PosixStandardStreams streams;
                streams.write_output("flushed ");
                streams.flush_output();
                streams.write_output("held");
                write_held_output_and_close_files();
                if (!is_closed(kept)) return 3;
                if (reused == closed && is_closed(reused)) return 4;
                // Written once: the streams' own flush at their end finds nothing held.
              }
              ::close(STDOUT_FILENO);
              char got[64] = {};
              const ssize_t length = ::read(out[0], got, sizeof got);
              const std::string text(got, length > 0 ? static_cast<std::size_t>(length) : 0);
              return text == "flushed held" ? 0 : 5;
            }),
            0);
}

}  // namespace
}  // namespace slotput::host
