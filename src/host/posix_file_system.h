// The host file system through POSIX calls, each made once (again only when a
// signal interrupted it). Directory handles are small numbers kept here. Open
// files are listed for the signals that end the program, which close them.
#pragma once

#include <dirent.h>

#include <vector>

#include "platform/file_system.h"

namespace slotput::host {

// The platform's interfaces and values that this host part implements or uses.
using platform::EntryStatus;
using platform::EntryType;
using platform::FileSystem;
using platform::kNotAFile;
using platform::OpenMode;

class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem() = default;
  ~PosixFileSystem() override;  // closes the directories still open
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  int stat(const std::string& path, EntryStatus& out) override;
  int entry_type(const std::string& path, EntryType& out) override;  // stat(2) without access
  int open_directory(const std::string& path, int& dir) override;
  int read_directory(int dir, std::string& name, EntryType& type, bool& end) override;
  void close_directory(int dir) override;
  int open(const std::string& path, OpenMode mode, int& fd) override;
  int create_exclusive(const std::string& path, int& fd) override;
  int pread(int fd, void* buffer, std::size_t count, std::uint64_t offset,
            std::size_t& done) override;
  int pwrite(int fd, const void* buffer, std::size_t count, std::uint64_t offset,
             std::size_t& done) override;
  int file_size(int fd, std::uint64_t& size) override;
  int fdatasync(int fd) override;
  int close(int fd) override;
  int free_space(const std::string& path, std::uint64_t& bytes) override;

 private:
  std::vector<DIR*> directories_;  // by handle; nullptr when free
};

}  // namespace slotput::host
