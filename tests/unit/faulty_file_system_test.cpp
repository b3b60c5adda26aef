// The fault injector fails exactly the call it was told to and passes all
// others through, so that a fault-injection test knows which step it hit.
#include "support/faulty_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/memory_file_system.h"

namespace slotput::test_support {
namespace {

using platform::EntryStatus;
using platform::OpenMode;

class FaultyFileSystemTest : public ::testing::Test {
 protected:
  // The file starts with three known bytes. Later tests rely on this: "abc" must survive an
  // injected write, and a read from offset 1 finds two bytes.
  FaultyFileSystemTest() { memory.add_file("/c/file", "abc"); }

  MemoryFileSystem memory;
  // Declared after memory because members are constructed in order and this one is built on the
  // other.
  FaultyFileSystem faulty{memory};
};

TEST_F(FaultyFileSystemTest, FailsTheKthCallOfAKindOnly) {
  // Calls are counted from 1 and per kind, so the second stat fails and the third goes through
  // again.
  faulty.fail(Call::stat, 2, EIO);
  EntryStatus status;
  EXPECT_EQ(faulty.stat("/c/file", status), 0);
  EXPECT_EQ(faulty.stat("/c/file", status), EIO);
  EXPECT_EQ(faulty.stat("/c/file", status), 0);
  EXPECT_EQ(faulty.count(Call::stat), 3);
  // The record is indexed from 0, so the second stat is entry 1.
  EXPECT_TRUE(faulty.calls()[1].injected);
  EXPECT_FALSE(faulty.calls()[2].injected);
}

TEST_F(FaultyFileSystemTest, FailsTheKthCallOfAnyKind) {
  faulty.fail_any(2, ENOSPC);
  int fd = -1;
  EXPECT_EQ(faulty.open("/c/file", OpenMode::read_write, fd), 0);
  std::size_t done = 7;
  EXPECT_EQ(faulty.pwrite(fd, "x", 1, 0, done), ENOSPC);
  // An injected failure does not reach the file system underneath, so the bytes are unchanged.
  EXPECT_EQ(memory.contents("/c/file"), "abc");
  EXPECT_EQ(faulty.close(fd), 0);
  // The failed pwrite is counted too: open, pwrite and close make 3.
  EXPECT_EQ(faulty.total(), 3);
  EXPECT_EQ(faulty.count(Call::pwrite), 1);
}

TEST_F(FaultyFileSystemTest, RecordsWhatEachCallWasGivenAndGave) {
  int fd = -1;
  ASSERT_EQ(faulty.open("/c/file", OpenMode::read_only, fd), 0);
  char buffer[8];
  std::size_t done = 0;
  EXPECT_EQ(faulty.pread(fd, buffer, 8, 1, done), 0);
  // The handle was opened for reading, so this EBADF comes from the memory file system and is
  // recorded as not injected.
  EXPECT_EQ(faulty.pwrite(fd, "x", 1, 0, done), EBADF);
  const auto& calls = faulty.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].call, Call::open);
  EXPECT_EQ(calls[0].path, "/c/file");
  EXPECT_EQ(calls[0].handle, fd);
  EXPECT_EQ(calls[1].call, Call::pread);
  EXPECT_EQ(calls[1].offset, 1u);
  EXPECT_EQ(calls[1].count, 8u);
  // Eight bytes were asked for at offset 1 of a three-byte file, which leaves two.
  EXPECT_EQ(calls[1].done, 2u);
  EXPECT_EQ(calls[2].error, EBADF);
  EXPECT_FALSE(calls[2].injected);
  faulty.close(fd);
}

TEST_F(FaultyFileSystemTest, ShortWriteHandsOnFewerBytes) {
  faulty.shorten_write(1, 2);
  // With no length given, the second pwrite hands on zero bytes yet still returns 0.
  faulty.shorten_write(2);
  int fd = -1;
  ASSERT_EQ(faulty.open("/c/file", OpenMode::read_write, fd), 0);
  std::size_t done = 0;
  EXPECT_EQ(faulty.pwrite(fd, "WXYZ", 4, 0, done), 0);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(faulty.pwrite(fd, "Q", 1, 0, done), 0);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(faulty.pwrite(fd, "Q", 1, 0, done), 0);
  EXPECT_EQ(done, 1u);
  // "abc" became "WXc" with the first write, stayed so with the second, and got its Q from the
  // third.
  EXPECT_EQ(memory.contents("/c/file"), "QXc");
  faulty.close(fd);
}

TEST_F(FaultyFileSystemTest, AFailedCloseStillReleasesTheHandle) {
  faulty.fail(Call::close, 1, EIO);
  int fd = -1;
  ASSERT_EQ(faulty.open("/c/file", OpenMode::read_only, fd), 0);
  EXPECT_EQ(faulty.close(fd), EIO);
  // The caller sees EIO, but the handle is closed underneath, so a retry is not needed to free it.
  EXPECT_EQ(memory.open_files(), 0);
}

TEST_F(FaultyFileSystemTest, AFailedOpenOpensNothing) {
  faulty.fail(Call::open, 1, EMFILE);
  // Both faults are set for call 1 and both fire, since open and create_exclusive are counted
  // apart.
  faulty.fail(Call::create_exclusive, 1, EEXIST);
  int fd = -1;
  EXPECT_EQ(faulty.open("/c/file", OpenMode::read_only, fd), EMFILE);
  EXPECT_EQ(faulty.create_exclusive("/c/new", fd), EEXIST);
  EXPECT_EQ(memory.open_files(), 0);
  EXPECT_FALSE(memory.exists("/c/new"));
}

}  // namespace
}  // namespace slotput::test_support
