// A host file system held in memory, for tests: directories, regular files and
// "other" entries (FIFOs, devices) with per-entry write permission. It answers
// with the errno values that Linux gives in the same situations, and opens an
// "other" entry as the real one does: kNotAFile. Paths are absolute and "/"
// separated; "/" exists from the start.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace slotput::test_support {

class MemoryFileSystem : public platform::FileSystem {
 public:
  // Building the tree. Missing parent directories are made on the way, writable.
  // An entry that exists already is replaced, keeping its place in the
  // directory; add_directory on an existing directory only sets `writable`.
  void add_directory(const std::string& path, bool writable = true);
  void add_file(const std::string& path, std::string_view contents = {}, bool writable = true);
  void add_other(const std::string& path);  // a FIFO, device or socket
  void set_writable(const std::string& path, bool writable);
  void remove(const std::string& path);  // with everything below it; open files stay usable

  // With false, read_directory gives EntryType::unknown for every entry, as a
  // host that fills no d_type does.
  void set_type_hints(bool given) { type_hints_ = given; }
  // The figure free_space gives; without it: capacity less the bytes held, or 1 GiB.
  void set_free_space(std::uint64_t bytes) { free_space_ = bytes; }
  // The total of bytes all files may hold: a pwrite past it takes what fits
  // (a short write) and, when nothing fits, fails with ENOSPC.
  void set_capacity(std::optional<std::uint64_t> bytes) { capacity_ = bytes; }
  // The descriptor the next open gives, the later ones counting up from it: 0 is
  // what a process whose standard input is closed is given.
  void set_next_descriptor(int fd) { next_fd_ = fd; }

  // Inspection.
  bool exists(const std::string& path) const;
  std::optional<platform::EntryType> type(const std::string& path) const;
  std::string contents(const std::string& path) const;                 // of a file; empty when none
  std::vector<std::string> names(const std::string& directory) const;  // in directory order
  std::uint64_t bytes_held() const { return bytes_held_; }
  // A number that is new each time the entry at `path` is made or replaced, and at every pwrite
  // through a handle that may write to it; 0 when there is no entry. While it stays the same,
  // so do the entry's bytes.
  std::uint64_t version(const std::string& path) const;
  int open_files() const { return static_cast<int>(files_.size()); }
  int open_directories() const { return static_cast<int>(directories_.size()); }

  // platform::FileSystem
  int stat(const std::string& path, platform::EntryStatus& out) override;
  int open_directory(const std::string& path, int& dir) override;
  int read_directory(int dir, std::string& name, platform::EntryType& type, bool& end) override;
  void close_directory(int dir) override;
  int open(const std::string& path, platform::OpenMode mode, int& fd) override;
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
  // File contents in blocks of 4096 bytes; a block never written reads as
  // zeros, so a byte written far past the end costs one block, not the gap.
  struct Data {
    std::uint64_t size = 0;
    std::map<std::uint64_t, std::string> blocks;
    void write(std::uint64_t offset, const char* bytes, std::size_t count);
    void read(std::uint64_t offset, char* bytes, std::size_t count) const;
  };
  struct Node {
    platform::EntryType type = platform::EntryType::regular;
    bool writable = true;
    Data data;                          // regular files
    std::vector<std::string> children;  // directories, in the order added
    std::uint64_t version = 0;
  };
  struct OpenFile {
    std::shared_ptr<Node> node;
    platform::OpenMode mode;
  };
  struct OpenDirectory {
    std::string path;
    std::size_t next = 0;
  };

  static std::string normal(const std::string& path);
  static std::string parent_of(const std::string& normal_path);
  static std::string leaf_of(const std::string& normal_path);
  // 0 and the node, or ENOENT / ENOTDIR as path resolution gives them.
  int find(const std::string& path, std::shared_ptr<Node>& out) const;
  Node& place(const std::string& path, Node node);
  void erase_tree(const std::string& normal_path);  // the entry and all below it
  OpenFile* file(int fd);

  std::map<std::string, std::shared_ptr<Node>> nodes_{
      {"/", std::make_shared<Node>(Node{platform::EntryType::directory, true, {}, {}})}};
  std::map<int, OpenFile> files_;
  std::map<int, OpenDirectory> directories_;
  int next_fd_ = 3;
  int next_directory_ = 1;
  bool type_hints_ = true;
  std::optional<std::uint64_t> free_space_;
  std::optional<std::uint64_t> capacity_;
  std::uint64_t bytes_held_ = 0;
  std::uint64_t last_version_ = 0;
};

}  // namespace slotput::test_support
