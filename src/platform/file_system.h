// The host file system at the level of POSIX calls: every operation reports an
// errno value (0 on success) and nothing else. The disk (disk.h) builds the
// drive, name and error-code rules on top of it. Real: PosixFileSystem; tests
// use in-memory and fault-injecting stand-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace slotput::platform {

enum class EntryType { regular, directory, other, unknown };

struct EntryStatus {
  EntryType type = EntryType::unknown;  // never unknown after stat()
  std::uint64_t size = 0;
  bool writable = false;  // the user may write to it
};

enum class OpenMode { read_write, write_only, read_only };

// What open() reports, instead of an errno value, when the entry it opened is
// neither a regular file nor a directory (a FIFO, a device or a socket, which
// may have taken the place of a file since the caller's stat). It lies above
// every errno value that Linux uses.
inline constexpr int kNotAFile = 4096;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // stat(2) following links, plus whether the user may write (access W_OK).
  virtual int stat(const std::string& path, EntryStatus& out) = 0;
  // The kind of entry alone, for a caller that needs nothing else: a host may
  // answer it with one call fewer than stat().
  virtual int entry_type(const std::string& path, EntryType& out) {
    EntryStatus status;
    const int error = stat(path, status);
    if (error == 0) out = status.type;
    return error;
  }

  // Directory reading in the directory's own order; "." and ".." are never given.
  // read_directory sets `end` when there are no more entries; `type` is a hint
  // (unknown when the host does not say, or for links).
  virtual int open_directory(const std::string& path, int& dir) = 0;
  virtual int read_directory(int dir, std::string& name, EntryType& type, bool& end) = 0;
  virtual void close_directory(int dir) = 0;

  // Files. Every handle is opened close-on-exec.
  // open() never waits for a peer or a device; it gives kNotAFile, and no
  // handle, for an entry that is no file.
  virtual int open(const std::string& path, OpenMode mode, int& fd) = 0;
  // Creates a new empty file (O_CREAT | O_EXCL, 0666 less the umask), write only.
  virtual int create_exclusive(const std::string& path, int& fd) = 0;
  virtual int pread(int fd, void* buffer, std::size_t count, std::uint64_t offset,
                    std::size_t& done) = 0;
  virtual int pwrite(int fd, const void* buffer, std::size_t count, std::uint64_t offset,
                     std::size_t& done) = 0;
  virtual int file_size(int fd, std::uint64_t& size) = 0;  // fstat st_size
  virtual int fdatasync(int fd) = 0;
  virtual int close(int fd) = 0;

  // statvfs f_bavail * f_frsize of the file system holding `path`.
  virtual int free_space(const std::string& path, std::uint64_t& bytes) = 0;
};

}  // namespace slotput::platform
