/*
 * Carries out the FileSystem interface with POSIX calls, giving 0 or an errno value (or kNotAFile)
 * and the results through reference parameters, which are set only on success. Directories are
 * handed out as indexes into directories_, files as plain descriptors. Each opened file goes into
 * the list that the ending signals close, and close takes it out again, so files opened here must
 * be closed through this class.
 */
#include "host/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "host/signal_handling.h"

namespace slotput::host {
namespace {

// Runs `call` again while a signal interrupts it; gives its result.
template <typename Call>
auto again_on_signal(Call call) {
  for (;;) {
    const auto result = call();
    // The callers read errno right after this returns, so nothing may come between the failed call
    // and the return.
    if (result != -1 || errno != EINTR) return result;
  }
}

EntryType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::regular;
  if (S_ISDIR(mode)) return EntryType::directory;
  return EntryType::other;
}

EntryType type_of_hint(unsigned char d_type) {
  switch (d_type) {
    case DT_REG:
      return EntryType::regular;
    case DT_DIR:
      return EntryType::directory;
    case DT_LNK:  // the link's target decides; stat follows it
    case DT_UNKNOWN:
      return EntryType::unknown;
    default:
      return EntryType::other;
  }
}

// Linux refuses an offset that is negative as off_t with EINVAL.
bool fits_offset(std::uint64_t offset) {
  // Compared unsigned and before the cast to off_t: with a 64-bit off_t, 2^63 - 1 passes and 2^63
  // is refused instead of turning negative.
  return offset <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

}  // namespace

PosixFileSystem::~PosixFileSystem() {
  for (DIR* dir : directories_) {
    if (dir != nullptr) ::closedir(dir);
  }
}

int PosixFileSystem::stat(const std::string& path, EntryStatus& out) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return errno;
  out.type = type_of_mode(status.st_mode);
  // A failed access check is not an error of this call; it just leaves writable false.
  out.size = static_cast<std::uint64_t>(status.st_size);
  // With the effective ids, as an open for writing would be judged.
  out.writable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
  return 0;
}

int PosixFileSystem::entry_type(const std::string& path, EntryType& out) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return errno;
  out = type_of_mode(status.st_mode);
  return 0;
}

int PosixFileSystem::open_directory(const std::string& path, int& dir) {
  DIR* stream = ::opendir(path.c_str());
  if (stream == nullptr) return errno;
  // The lowest free slot is used again and the vector never shrinks, so handles still open keep
  // their index: with 0, 1 and 2 open, closing 1 makes the next open give 1.
  std::size_t slot = 0;
  while (slot < directories_.size() && directories_[slot] != nullptr) ++slot;
  if (slot == directories_.size()) directories_.push_back(nullptr);
  directories_[slot] = stream;
  dir = static_cast<int>(slot);
  return 0;
}

int PosixFileSystem::read_directory(int dir, std::string& name, EntryType& type, bool& end) {
  if (dir < 0 || static_cast<std::size_t>(dir) >= directories_.size() ||
      directories_[static_cast<std::size_t>(dir)] == nullptr) {
    return EBADF;
  }
  DIR* stream = directories_[static_cast<std::size_t>(dir)];
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end;
    // without this reset an older error would be taken for a failed read.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) return errno;
      end = true;
      return 0;
    }
    const std::string_view found = entry->d_name;
    if (found == "." || found == "..") continue;
    // Copied, since the next readdir on this stream may overwrite the entry.
    name.assign(found);
    type = type_of_hint(entry->d_type);
    end = false;
    return 0;
  }
}

void PosixFileSystem::close_directory(int dir) {
  if (dir < 0 || static_cast<std::size_t>(dir) >= directories_.size()) return;
  // A reference, so that the null stored below frees the slot itself; a second close of the same
  // handle then does nothing.
  DIR*& stream = directories_[static_cast<std::size_t>(dir)];
  if (stream != nullptr) ::closedir(stream);
  stream = nullptr;
}

// Non-blocking, so that a FIFO or a device that took a file's place since the
// caller's stat does not make the open wait (regular files ignore the flag);
// what was opened is then checked with fstat.
int PosixFileSystem::open(const std::string& path, OpenMode mode, int& fd) {
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case OpenMode::read_write:
      flags |= O_RDWR;
      break;
    case OpenMode::write_only:
      flags |= O_WRONLY;
      break;
    case OpenMode::read_only:
      flags |= O_RDONLY;
      break;
  }
  const int opened = again_on_signal([&] { return ::open(path.c_str(), flags); });
  if (opened < 0) {
    // A FIFO without a reader refuses a write-only open, a socket and a device
    // without its unit refuse any.
    const int error = errno;
    struct stat status {};
    if ((error == ENXIO || error == ENODEV) && ::stat(path.c_str(), &status) == 0 &&
        type_of_mode(status.st_mode) == EntryType::other) {
      return kNotAFile;
    }
    return error;
  }
  struct stat status {};
  if (::fstat(opened, &status) != 0) {
    const int error = errno;
    ::close(opened);
    return error;
  }
  // A directory is not refused here: opened read-only, it is given back like a file.
  if (type_of_mode(status.st_mode) == EntryType::other) {
    ::close(opened);
    return kNotAFile;
  }
  // Listed only after the checks, so the paths that close the descriptor themselves have no entry
  // to remove.
  track_open_file(opened);
  fd = opened;
  return 0;
}

int PosixFileSystem::create_exclusive(const std::string& path, int& fd) {
  const int opened = again_on_signal([&] {
    // With O_EXCL an existing name, even a dangling symbolic link, fails with EEXIST, so no
    // existing file is touched. The umask narrows the 0666.
    return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666);
  });
  if (opened < 0) return errno;
  track_open_file(opened);
  fd = opened;
  return 0;
}

int PosixFileSystem::pread(int fd, void* buffer, std::size_t count, std::uint64_t offset,
                           std::size_t& done) {
  if (!fits_offset(offset)) return EINVAL;
  const ssize_t got =
      again_on_signal([&] { return ::pread(fd, buffer, count, static_cast<off_t>(offset)); });
  if (got < 0) return errno;
  // May be less than count, and is 0 at the end of the file; the caller has to go on from offset +
  // done.
  done = static_cast<std::size_t>(got);
  return 0;
}

int PosixFileSystem::pwrite(int fd, const void* buffer, std::size_t count, std::uint64_t offset,
                            std::size_t& done) {
  if (!fits_offset(offset)) return EINVAL;
  const ssize_t put =
      again_on_signal([&] { return ::pwrite(fd, buffer, count, static_cast<off_t>(offset)); });
  if (put < 0) return errno;
  // A short write also counts as success, so the caller must compare done with count.
  done = static_cast<std::size_t>(put);
  return 0;
}

int PosixFileSystem::file_size(int fd, std::uint64_t& size) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  size = static_cast<std::uint64_t>(status.st_size);
  return 0;
}

int PosixFileSystem::fdatasync(int fd) {
  return again_on_signal([&] { return ::fdatasync(fd); }) == 0 ? 0 : errno;
}

// Not repeated on EINTR: Linux has released the descriptor by then.
int PosixFileSystem::close(int fd) {
  // Forgotten before the close: once closed, the number can be given to another file, and a stale
  // entry would make a handler close that one. A signal between the two steps merely leaves the
  // descriptor to the process's end.
  forget_open_file(fd);
  return ::close(fd) == 0 ? 0 : errno;
}

int PosixFileSystem::free_space(const std::string& path, std::uint64_t& bytes) {
  struct statvfs status {};
  if (::statvfs(path.c_str(), &status) != 0) return errno;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 give 4096000 bytes. Both are widened first so that the product is formed in 64 bits.
  bytes = static_cast<std::uint64_t>(status.f_bavail) * static_cast<std::uint64_t>(status.f_frsize);
  return 0;
}

}  // namespace slotput::host
