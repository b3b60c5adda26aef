// The in-memory file system answers as Linux would, since the disk's tests and
// those of the services above it trust its errno values.
#include "support/memory_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace slotput::test_support {
namespace {

using platform::EntryStatus;
using platform::EntryType;
using platform::kNotAFile;
using platform::OpenMode;

// Holds one entry of each kind under /c: a writable file, a file without write access, an open and
// a closed directory, and something that is neither file nor directory. GoogleTest builds a new
// fixture for each test, so tests may change the tree freely. The order of the calls matters,
// because directory reads are compared with it.
class MemoryFileSystemTest : public ::testing::Test {
 protected:
  MemoryFileSystemTest() {
    fs.add_file("/c/file", "abc");
    fs.add_file("/c/locked", "xyz", false);
    fs.add_directory("/c/sub");
    fs.add_directory("/c/closed", false);
    fs.add_other("/c/fifo");
  }

  // Returns the descriptor, or the negated errno value when the open fails, so one int carries
  // both. It suits tests that expect success; those that check refusals call fs.open directly.
  int open(const std::string& path, OpenMode mode) {
    int fd = -1;
    const int error = fs.open(path, mode, fd);
    return error == 0 ? fd : -error;
  }

  MemoryFileSystem fs;
};

TEST_F(MemoryFileSystemTest, LookupErrorsAreThoseOfPathResolution) {
  struct Case {
    const char* path;
    int error;
  };
  // A missing component gives ENOENT wherever it stands in the path, but a regular file used as a
  // directory gives ENOTDIR. A doubled slash counts as one.
  const Case cases[] = {
      {"/c/file", 0},
      {"/c//file", 0},
      {"/c/missing", ENOENT},
      {"/x/file", ENOENT},
      {"/c/file/x", ENOTDIR},
      {"/c/sub", 0},
      {"/", 0},
  };
  for (const Case& c : cases) {
    EntryStatus status;
    EXPECT_EQ(fs.stat(c.path, status), c.error) << c.path;
  }
}

TEST_F(MemoryFileSystemTest, OpenRefusesAsLinuxDoes) {
  struct Case {
    const char* path;
    OpenMode mode;
    int error;
  };
  // Lack of write access matters only for modes that write, so /c/locked still opens for reading.
  // A directory can be opened read-only too, and gives EISDIR once writing is asked for. The fifo
  // yields kNotAFile, even for reading.
  const Case cases[] = {
      {"/c/file", OpenMode::read_write, 0},        {"/c/locked", OpenMode::read_write, EACCES},
      {"/c/locked", OpenMode::write_only, EACCES}, {"/c/locked", OpenMode::read_only, 0},
      {"/c/sub", OpenMode::read_write, EISDIR},    {"/c/sub", OpenMode::read_only, 0},
      {"/c/fifo", OpenMode::read_only, kNotAFile}, {"/c/none", OpenMode::read_only, ENOENT},
  };
  for (const Case& c : cases) {
    int fd = -1;
    EXPECT_EQ(fs.open(c.path, c.mode, fd), c.error) << c.path;
    if (c.error == 0) {
      EXPECT_EQ(fs.close(fd), 0);
    }
  }
  // Every successful open was closed in the loop, so a count above zero would mean that a refused
  // open left a descriptor behind.
  EXPECT_EQ(fs.open_files(), 0);
}

TEST_F(MemoryFileSystemTest, CreateExclusiveRefusals) {
  struct Case {
    const char* path;
    int error;
  };
  // A taken name gives EEXIST whether it belongs to a file or a directory. EACCES comes from the
  // parent directory, which was added without write access.
  const Case cases[] = {{"/c/new", 0},           {"/c/file", EEXIST},   {"/c/sub", EEXIST},
                        {"/c/closed/x", EACCES}, {"/c/none/x", ENOENT}, {"/c/file/x", ENOTDIR}};
  for (const Case& c : cases) {
    int fd = -1;
    EXPECT_EQ(fs.create_exclusive(c.path, fd), c.error) << c.path;
    if (c.error == 0) {
      EXPECT_EQ(fs.type(c.path), EntryType::regular);
      EXPECT_EQ(fs.close(fd), 0);
    }
  }
  // A created file goes to the end of its directory's order.
  EXPECT_EQ(fs.names("/c").back(), "new");
}

// The access mode is fixed when a file is opened and belongs to the descriptor, so two descriptors
// on one file can differ in what they allow.
TEST_F(MemoryFileSystemTest, HandlesKeepTheirAccess) {
  const int reader = open("/c/file", OpenMode::read_only);
  const int writer = open("/c/file", OpenMode::write_only);
  char byte = 'q';
  std::size_t done = 0;
  EXPECT_EQ(fs.pwrite(reader, &byte, 1, 0, done), EBADF);
  EXPECT_EQ(fs.pread(writer, &byte, 1, 0, done), EBADF);
  EXPECT_EQ(fs.pwrite(writer, &byte, 1, 0, done), 0);
  EXPECT_EQ(fs.pread(reader, &byte, 1, 0, done), 0);
  // The file began with 'a', so reading 'q' shows that both descriptors work on the same contents.
  EXPECT_EQ(byte, 'q');
  EXPECT_EQ(fs.close(reader), 0);
  EXPECT_EQ(fs.close(reader), EBADF);
  EXPECT_EQ(fs.pread(reader, &byte, 1, 0, done), EBADF);
  EXPECT_EQ(fs.close(writer), 0);
}

TEST_F(MemoryFileSystemTest, WritesPastTheEndLeaveZerosAndReadsStopAtTheEnd) {
  const int fd = open("/c/file", OpenMode::read_write);
  std::size_t done = 0;
  EXPECT_EQ(fs.pwrite(fd, "Z", 1, 9000, done), 0);
  EXPECT_EQ(done, 1u);
  std::uint64_t size = 0;
  EXPECT_EQ(fs.file_size(fd, size), 0);
  EXPECT_EQ(size, 9001u);
  // Three old bytes, 8997 zeros for offsets 3 to 8999, and the new byte at 9000 make 9001.
  std::string expected = "abc" + std::string(8997, '\0') + "Z";
  EXPECT_EQ(fs.contents("/c/file"), expected);

  char buffer[4] = {'x', 'x', 'x', 'x'};
  // Only offsets 8999 and 9000 exist, so a request for 4 bytes gives 2 and still succeeds. Wholly
  // past the end the read also succeeds, with a count of 0; callers must look at done to notice
  // the end.
  EXPECT_EQ(fs.pread(fd, buffer, 4, 8999, done), 0);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(buffer[1], 'Z');
  EXPECT_EQ(fs.pread(fd, buffer, 4, 20000, done), 0);
  EXPECT_EQ(done, 0u);
  fs.close(fd);
}

// A caller that keeps a file's version knows its bytes are unchanged while the version is.
TEST_F(MemoryFileSystemTest, VersionChangesWithEveryWriteAndReplacement) {
  // Version 0 is kept for names that do not exist.
  EXPECT_EQ(fs.version("/c/missing"), 0u);
  const std::uint64_t first = fs.version("/c/file");
  EXPECT_NE(first, 0u);
  EXPECT_NE(fs.version("/c/locked"), first);

  const int fd = open("/c/file", OpenMode::read_write);
  char buffer[3];
  std::size_t done = 0;
  EntryStatus status;
  fs.pread(fd, buffer, 3, 0, done);
  fs.stat("/c/file", status);
  // Reading and asking for the status leave the version alone, and another spelling of the same
  // path finds the same one.
  EXPECT_EQ(fs.version("/c/file"), first);
  EXPECT_EQ(fs.version("/c//file"), first);

  fs.pwrite(fd, "Q", 1, 1, done);
  const std::uint64_t written = fs.version("/c/file");
  EXPECT_NE(written, first);
  // Even a write of no bytes counts as a change, so a changed version does not prove that the
  // bytes differ.
  fs.pwrite(fd, "", 0, 5, done);
  EXPECT_NE(fs.version("/c/file"), written);
  fs.close(fd);

  const std::uint64_t before = fs.version("/c/file");
  // The file is replaced and gets a new version, though its text is the one the fixture started
  // with.
  fs.add_file("/c/file", "abc");
  EXPECT_NE(fs.version("/c/file"), before);
  fs.remove("/c/file");
  EXPECT_EQ(fs.version("/c/file"), 0u);
}

// The file grows from 3 bytes to 2147483647, and a read inside the gap gives a zero byte. A store
// that really filled the gap would need about two gigabytes for this test.
TEST_F(MemoryFileSystemTest, AByteFarPastTheEndCostsNoGap) {
  const int fd = open("/c/file", OpenMode::read_write);
  std::size_t done = 0;
  EXPECT_EQ(fs.pwrite(fd, "Q", 1, 2147483646, done), 0);
  char byte = 0;
  EXPECT_EQ(fs.pread(fd, &byte, 1, 2147483646, done), 0);
  EXPECT_EQ(byte, 'Q');
  EXPECT_EQ(fs.pread(fd, &byte, 1, 1000000000, done), 0);
  EXPECT_EQ(byte, '\0');
  fs.close(fd);
}

TEST_F(MemoryFileSystemTest, CapacityMakesWritesShortThenRefused) {
  // Leaves room for exactly two more bytes. The five-byte write at the end then stores "12" and
  // reports success with done at 2, so callers must compare done with what they asked for. Only a
  // write that can store nothing fails with ENOSPC.
  fs.set_capacity(fs.bytes_held() + 2);
  const int fd = open("/c/file", OpenMode::read_write);
  std::size_t done = 0;
  EXPECT_EQ(fs.pwrite(fd, "12345", 5, 3, done), 0);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(fs.contents("/c/file"), "abc12");
  // Overwriting inside the file needs no room.
  EXPECT_EQ(fs.pwrite(fd, "AB", 2, 0, done), 0);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(fs.pwrite(fd, "9", 1, 5, done), ENOSPC);
  // Starts at 1 so that a call which left it untouched would be noticed.
  std::uint64_t free = 1;
  EXPECT_EQ(fs.free_space("/c", free), 0);
  EXPECT_EQ(free, 0u);
  fs.close(fd);
}

TEST_F(MemoryFileSystemTest, FreeSpaceIsTheFigureSet) {
  // The figure is above 4294967295, so it would be cut short if it passed through 32 bits
  // anywhere.
  fs.set_free_space(5'000'000'000);
  std::uint64_t free = 0;
  EXPECT_EQ(fs.free_space("/c", free), 0);
  EXPECT_EQ(free, 5'000'000'000u);
  EXPECT_EQ(fs.free_space("/nowhere", free), ENOENT);
}

TEST_F(MemoryFileSystemTest, DirectoriesReadInInsertionOrderWithOrWithoutHints) {
  for (const bool hints : {true, false}) {
    fs.set_type_hints(hints);
    int dir = -1;
    ASSERT_EQ(fs.open_directory("/c", dir), 0);
    std::vector<std::pair<std::string, EntryType>> seen;
    for (;;) {
      std::string name;
      EntryType type = EntryType::unknown;
      // The end is reported through this flag with a return value of 0, not as an error. The names
      // collected hold no "." or "..".
      bool end = false;
      ASSERT_EQ(fs.read_directory(dir, name, type, end), 0);
      if (end) break;
      seen.emplace_back(name, type);
    }
    fs.close_directory(dir);
    // Without hints each entry comes back as unknown, and a caller has to find out the type by
    // other means.
    const auto hint = [hints](EntryType type) { return hints ? type : EntryType::unknown; };
    const std::vector<std::pair<std::string, EntryType>> expected = {
        {"file", hint(EntryType::regular)},
        {"locked", hint(EntryType::regular)},
        {"sub", hint(EntryType::directory)},
        {"closed", hint(EntryType::directory)},
        {"fifo", hint(EntryType::other)}};
    EXPECT_EQ(seen, expected);
  }
  EXPECT_EQ(fs.open_directories(), 0);
  int dir = -1;
  EXPECT_EQ(fs.open_directory("/c/file", dir), ENOTDIR);
  EXPECT_EQ(fs.open_directory("/c/none", dir), ENOENT);
}

TEST_F(MemoryFileSystemTest, ReplacingAndRemovingKeepTheOrderAndTheOpenFiles) {
  const int fd = open("/c/file", OpenMode::read_only);
  fs.add_file("/c/sub/inner", "in");
  fs.add_directory("/c/sub", false);  // keeps its entries
  EXPECT_TRUE(fs.exists("/c/sub/inner"));
  // Replacing a file keeps its place, so "locked" still stands before "sub" once "file" is gone.
  fs.add_file("/c/locked", "new");
  fs.remove("/c/file");
  EXPECT_EQ(fs.names("/c"), (std::vector<std::string>{"locked", "sub", "closed", "fifo"}));
  EXPECT_EQ(fs.contents("/c/locked"), "new");
  char buffer[3];
  std::size_t done = 0;
  // The name is gone, but the open descriptor still reads the old bytes, as after an unlink on
  // Linux.
  EXPECT_EQ(fs.pread(fd, buffer, 3, 0, done), 0);
  EXPECT_EQ(std::string(buffer, done), "abc");
  // Removing a directory takes its entries with it; it need not be empty.
  fs.remove("/c/sub");
  EXPECT_FALSE(fs.exists("/c/sub/inner"));
  fs.close(fd);
}

}  // namespace
}  // namespace slotput::test_support
