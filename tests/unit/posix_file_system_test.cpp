// The real host file system, on a fresh temporary directory per test.
#include "host/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/stop.h"
#include "support/as_ordinary_user.h"
#include "support/faulty_file_system.h"
#include "support/raised.h"

namespace slotput::platform {
namespace {

using test_support::raised;

// Runs the host file system and the DOS-style Disk on top of it against real directory entries.
// SetUp makes a new directory and maps it as drive C, so a file written through at("x") is reached
// by the disk as C:\X. Tests that call fs directly compare errno-style results, while those that
// go through disk compare outcomes or the code caught by raised. The helpers write and read files
// through the standard library, so what the disk did is checked without going through the disk
// again.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, otherwise the directory would be made at the root of the
    // file system. mkdtemp overwrites the six X characters in place, so the pattern must be a
    // mutable string, and it holds the real path only after the call.
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/slotput-posix-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    root = pattern;
    disk.emplace(fs, std::vector<Drive>{{'C', root, ""}}, 'C');
  }

  void TearDown() override {
    // The disk goes before the directory it is mapped to. After a failed SetUp it is still empty
    // and the reset does nothing.
    disk.reset();
    std::error_code ignored;
    // The overload with an error code does not throw for a failed removal, so cleaning up cannot
    // fail a test that passed.
    std::filesystem::remove_all(root, ignored);
  }

  std::string at(const std::string& name) const { return root + "/" + name; }

  void write_file(const std::string& name, const std::string& contents) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are in the file when the helper returns. Contents already there are replaced.
    std::ofstream(at(name), std::ios::binary) << contents;
  }

  // A file that cannot be opened reads as an empty string, the same as an empty file. A test that
  // expects "" has to check separately that the file exists.
  std::string read_file(const std::string& name) {
    std::ifstream in(at(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  OpenOutcome open_outcome_of(std::string_view full_path) {
    const OpenAttempt attempt = disk->open(FullPath::of_text(full_path), Access::read_write);
    if (attempt.outcome == OpenOutcome::opened) disk->close(attempt.handle);
    return attempt.outcome;
  }

  // Gives one string per entry, the name and two hex digits of attributes: attributes 0x20 on
  // DOG.ICN become "DOG.ICN 20". find_next takes no argument, so the position of the search is
  // kept by the disk and the loop must run without another search in between.
  std::vector<std::string> search(std::string_view full_path, std::uint8_t mask) {
    std::vector<std::string> found;
    for (auto entry = disk->find_first(FullPath::of_text(full_path), mask); entry;
         entry = disk->find_next()) {
      // Two hex digits and the terminating zero.
      char attributes[3];
      std::snprintf(attributes, sizeof attributes, "%02X", unsigned{entry->attributes});
      found.push_back(entry->name + " " + attributes);
    }
    return found;
  }

  std::string root;
  host::PosixFileSystem fs;
  // Optional because the drive needs root, which is known only once SetUp has made the directory.
  // Declared after fs, so it is also destroyed before it.
  std::optional<Disk> disk;
};

// The host returns directory entries in no fixed order, so lists are sorted before they are
// compared.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(PosixFileSystemTest, ARealSearch) {
  write_file("dog.icn", "d");
  write_file("Cat.ICN", "c");
  write_file("long_name.icn", "");
  write_file("readme", "");
  ASSERT_EQ(::mkdir(at("sub").c_str(), 0777), 0);
  ASSERT_EQ(::mkfifo(at("pipe.icn").c_str(), 0666), 0);
  write_file("sub/one.icn", "1");

  // The FIFO is left out because the mask lacks kSystem, and long_name.icn because nine characters
  // do not fit an 8.3 name. Host names in lower or mixed case come back in upper case.
  EXPECT_EQ(sorted(search("C:\\*.ICN", kDirectory)),
            (std::vector<std::string>{"CAT.ICN 20", "DOG.ICN 20"}));
  // With kSystem the FIFO appears too, with attribute 04. The pattern *.* also matches README,
  // which has no dot.
  EXPECT_EQ(
      sorted(search("C:\\*.*", kDirectory | kSystem)),
      (std::vector<std::string>{"CAT.ICN 20", "DOG.ICN 20", "PIPE.ICN 04", "README 20", "SUB 10"}));
  // Not sorted: the two dot entries must come first. The host's directory reading leaves them out,
  // as the next test shows, so they are supplied above it.
  const auto below = search("C:\\SUB\\*.*", kDirectory);
  EXPECT_EQ(below, (std::vector<std::string>{". 10", ".. 10", "ONE.ICN 20"}));
}

TEST_F(PosixFileSystemTest, DirectoryReadingSkipsDotsAndGivesTypeHints) {
  write_file("file", "");
  ASSERT_EQ(::mkdir(at("dir").c_str(), 0777), 0);
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("file", at("link").c_str()), 0);
  int dir = -1;
  ASSERT_EQ(fs.open_directory(root, dir), 0);
  std::vector<std::string> seen;
  for (;;) {
    std::string name;
    // Starts as regular so that a call which left the type untouched would be noticed for the
    // directory, the FIFO and the link.
    EntryType type = EntryType::regular;
    bool end = false;
    // The end of the directory is a success with the flag set, not an error, so the result is
    // checked before the flag.
    ASSERT_EQ(fs.read_directory(dir, name, type, end), 0);
    if (end) break;
    // A host that fills in no type gives unknown for everything.
    const EntryType expected = name == "file"   ? EntryType::regular
                               : name == "dir"  ? EntryType::directory
                               : name == "fifo" ? EntryType::other
                                                : EntryType::unknown;
    EXPECT_TRUE(type == expected || type == EntryType::unknown) << name;
    seen.push_back(name);
  }
  fs.close_directory(dir);
  EXPECT_EQ(sorted(seen), (std::vector<std::string>{"dir", "fifo", "file", "link"}));
  std::string name;
  EntryType type;
  bool end = false;
  EXPECT_EQ(fs.read_directory(dir, name, type, end), EBADF);
  EXPECT_EQ(fs.open_directory(at("file"), dir), ENOTDIR);
  EXPECT_EQ(fs.open_directory(at("none"), dir), ENOENT);
}

TEST_F(PosixFileSystemTest, StatFollowsLinksAndTellsTheKind) {
  write_file("file", "12345");
  ASSERT_EQ(::mkdir(at("dir").c_str(), 0777), 0);
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("file", at("link").c_str()), 0);
  ASSERT_EQ(::symlink("none", at("dangling").c_str()), 0);
  struct Case {
    const char* name;
    int error;
    EntryType type;
  };
  // A link reports what it points to, so a link without a target is ENOENT. A path that goes on
  // below a regular file is ENOTDIR.
  const Case cases[] = {
      {"file", 0, EntryType::regular},          {"link", 0, EntryType::regular},
      {"dir", 0, EntryType::directory},         {"fifo", 0, EntryType::other},
      {"dangling", ENOENT, EntryType::unknown}, {"file/x", ENOTDIR, EntryType::unknown}};
  for (const Case& c : cases) {
    EntryStatus status;
    EXPECT_EQ(fs.stat(at(c.name), status), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(status.type, c.type) << c.name;
      EXPECT_TRUE(status.writable) << c.name;
    }
    // The kind alone, as the lookup of a name asks for it, says the same.
    EntryType type = EntryType::unknown;
    EXPECT_EQ(fs.entry_type(at(c.name), type), c.error) << c.name;
    // Compared for the failing cases as well: after an error the type must still be unknown.
    EXPECT_EQ(type, c.type) << c.name;
  }
  EntryStatus status;
  ASSERT_EQ(fs.stat(at("link"), status), 0);
  // Five is the length of "12345" in the target; the link's own text, "file", would give four.
  EXPECT_EQ(status.size, 5u);
}

TEST_F(PosixFileSystemTest, AFileWithoutWritePermissionIsNotWritable) {
  write_file("ro", "");
  ASSERT_EQ(::chmod(at("ro").c_str(), 0444), 0);
  // Root may write to a file whatever its permission bits say, so the check has to run as an
  // ordinary user. The callback returns the first thing that went wrong, or an empty string when
  // all held.
  const std::string outcome = test_support::as_ordinary_user(root, [&]() -> std::string {
    EntryStatus status;
    if (fs.stat(at("ro"), status) != 0) return "stat failed";
    if (status.writable) return "a read-only file counts as writable";
    if (open_outcome_of("C:\\RO") != OpenOutcome::denied) return "the open was not denied";
    return "";
  });
  EXPECT_EQ(outcome, "");
}

TEST_F(PosixFileSystemTest, FilesAreCreatedReadWrittenMeasuredAndClosed) {
  EXPECT_EQ(disk->open(FullPath::of_text("C:\\NEW.ICN"), Access::read_write).outcome,
            OpenOutcome::missing);
  disk->create(FullPath::of_text("C:\\NEW.ICN"));
  EXPECT_TRUE(std::filesystem::is_regular_file(at("NEW.ICN")));
  EXPECT_EQ(read_file("NEW.ICN"), "");

  const OpenAttempt attempt = disk->open(FullPath::of_text("C:\\new.icn"), Access::read_write);
  ASSERT_EQ(attempt.outcome, OpenOutcome::opened);
  const int handle = attempt.handle;
  const std::uint8_t bytes[] = {'a', 'b', 'c'};
  EXPECT_EQ(disk->write_at(handle, 0, bytes), WriteOutcome::stored);
  // Writing three bytes at offset 9 of a three-byte file leaves a gap at offsets 3 to 8, which
  // reads as zeros, and makes the length 9 + 3 = 12.
  EXPECT_EQ(disk->write_at(handle, 9, bytes), WriteOutcome::stored);
  EXPECT_EQ(disk->length(handle), 12u);
  EXPECT_EQ(disk->sync(handle), WriteOutcome::stored);
  // Nothing is held back: the file holds every byte before the close.
  EXPECT_EQ(read_file("NEW.ICN"), std::string("abc\0\0\0\0\0\0abc", 12));

  std::vector<std::uint8_t> buffer(4, 0xEE);
  // From offset 10 of 12 only two bytes remain. The read reports 2 and leaves the rest of the
  // buffer alone, which the 0xEE filler shows.
  EXPECT_EQ(disk->read_at(handle, 10, buffer), 2u);
  EXPECT_EQ(buffer, (std::vector<std::uint8_t>{'b', 'c', 0xEE, 0xEE}));
  // The end of the file is no failure, whatever an earlier call left in errno.
  errno = EIO;
  EXPECT_EQ(raised([&] { EXPECT_EQ(disk->read_at(handle, 12, buffer), 0u); }), std::nullopt);
  errno = EIO;
  EXPECT_EQ(raised([&] { EXPECT_EQ(disk->read_at(handle, 100, buffer), 0u); }), std::nullopt);
  disk->close(handle);
  EXPECT_EQ(raised([&] { disk->length(handle); }), 63);

  // Creating a file that is there is no failure and leaves it as it is.
  EXPECT_EQ(raised([&] { disk->create(FullPath::of_text("C:\\NEW.ICN")); }), std::nullopt);
  EXPECT_EQ(read_file("NEW.ICN").size(), 12u);
}

TEST_F(PosixFileSystemTest, TheAccessGrantedLimitsTheTransfers) {
  write_file("file", "abc");
  const int reader = disk->open(FullPath::of_text("C:\\FILE"), Access::read_only).handle;
  const int writer = disk->open(FullPath::of_text("C:\\FILE"), Access::write_only).handle;
  const std::uint8_t z[] = {'Z'};
  std::vector<std::uint8_t> buffer(1);
  EXPECT_EQ(raised([&] { disk->write_at(reader, 0, z); }), 75);
  EXPECT_EQ(raised([&] { disk->read_at(writer, 0, buffer); }), 75);
  EXPECT_EQ(read_file("file"), "abc");
}

TEST_F(PosixFileSystemTest, HandlesAreCloseOnExec) {
  write_file("file", "");
  int fd = -1;
  ASSERT_EQ(fs.open(at("file"), OpenMode::read_only, fd), 0);
  // Without this flag a program started by exec would inherit the open file. Both ways of getting
  // a descriptor, open and create_exclusive, are checked.
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(fs.close(fd), 0);
  ASSERT_EQ(fs.create_exclusive(at("new"), fd), 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(fs.close(fd), 0);
  EXPECT_EQ(fs.create_exclusive(at("new"), fd), EEXIST);
}

TEST_F(PosixFileSystemTest, OnlyRegularFilesOpen) {
  ASSERT_EQ(::mkdir(at("sub").c_str(), 0777), 0);
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0666), 0);  // opening it would wait for a writer
  ASSERT_EQ(::symlink("none", at("dangling").c_str()), 0);
  EXPECT_EQ(raised([&] { disk->open(FullPath::of_text("C:\\SUB"), Access::read_write); }), 75);
  // Tried read-only as well because POSIX itself lets a directory be opened for reading, so the
  // refusal cannot be left to the host's open.
  EXPECT_EQ(raised([&] { disk->open(FullPath::of_text("C:\\SUB"), Access::read_only); }), 75);
  EXPECT_EQ(raised([&] { disk->open(FullPath::of_text("C:\\PIPE"), Access::read_write); }), 64);
  EXPECT_EQ(raised([&] { disk->open(FullPath::of_text("C:\\DANGLING"), Access::read_write); }), 64);
  // Here a directory within the path is absent, which raises 76; when only the last name is
  // absent, open returns the outcome missing instead.
  EXPECT_EQ(raised([&] { disk->open(FullPath::of_text("C:\\SUB\\NONE\\X"), Access::read_write); }),
            76);
}

// Opening never waits for the other end of a FIFO or for a device: an entry
// that is no file is reported as such, with nothing left open, also when it
// takes a file's place between the disk's look and its open. A blocking open
// would hang, so the opens run in a child process that an alarm ends.
TEST_F(PosixFileSystemTest, AnEntryThatIsNoFileOpensWithoutWaiting) {
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0666), 0);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = at("socket");
  // sun_path is a small fixed array, and a long TMPDIR could overflow it. The strict comparison
  // leaves room for the terminating zero copied below.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  write_file("RACE", "abc");

  const std::string paths[] = {at("pipe"), socket_path, "/dev/null"};
  constexpr OpenMode kModes[] = {OpenMode::read_write, OpenMode::write_only, OpenMode::read_only};
  constexpr Access kAccesses[] = {Access::read_write, Access::write_only, Access::read_only};
  // One label per check, in the order in which the child runs them: nine for three paths in three
  // modes, then three for the races. The child exits with the number of the failed check, counted
  // from 1, so exit code 5 is label 4, the socket opened write-only.
  std::vector<std::string> checks;
  for (const std::string& path : paths) {
    for (const char* mode : {"read-write", "write-only", "read-only"}) {
      checks.push_back(path + " opened " + mode);
    }
  }
  for (const char* access : {"read-write", "write-only", "read-only"}) {
    checks.push_back(std::string("a file replaced by a FIFO after its lookup, opened ") + access);
  }

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(10);
    // The lowest free descriptor: the same after each open when nothing stayed open.
    const auto free_descriptor = [] {
      // POSIX hands out the lowest free number, so a descriptor left open by an earlier call would
      // make this probe return a higher one.
      const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      ::close(probe);
      return probe;
    };
    int check = 0;
    for (const std::string& path : paths) {
      for (const OpenMode mode : kModes) {
        ++check;
        const int before = free_descriptor();
        int fd = -1;
        // _exit ends the child at once, without returning into the test framework or running
        // TearDown, which would remove the directory the parent still uses.
        if (fs.open(path, mode, fd) != kNotAFile || free_descriptor() != before) ::_exit(check);
      }
    }
    for (const Access access : kAccesses) {
      ++check;
      // A new wrapper for each access, so that its call counts start at zero and the swap happens
      // again on the first open.
      test_support::FaultyFileSystem racing(fs);
      racing.before(test_support::Call::open, 1, [&] {
        ::unlink(at("RACE").c_str());
        ::mkfifo(at("RACE").c_str(), 0666);
      });
      Disk raced(racing, {{'C', root, ""}}, 'C');
      const int before = free_descriptor();
      // The single stat shows that the disk looked while RACE was still a regular file, so the 64
      // comes from the open itself.
      if (raised([&] { raced.open(FullPath::of_text("C:\\RACE"), access); }) != 64 ||
          racing.count(test_support::Call::stat) != 1 || free_descriptor() != before) {
        ::_exit(check);
      }
      ::unlink(at("RACE").c_str());
      // The FIFO has to be unlinked first: opening it for writing here would wait for a reader.
      write_file("RACE", "abc");
    }
    ::_exit(0);
  }
  int status = 0;
  // The parent needs no time limit of its own, since the alarm ends a child that hangs. Such a
  // child dies by signal and fails the WIFEXITED check.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(listening);
  ASSERT_TRUE(WIFEXITED(status)) << "an open waited until the alarm ended it (signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
  const int failed = WEXITSTATUS(status);
  EXPECT_EQ(failed, 0) << (failed > 0 && static_cast<std::size_t>(failed) <= checks.size()
                               ? checks[static_cast<std::size_t>(failed) - 1]
                               : std::string("?"))
                       << ": not reported as no file, or a descriptor stayed open";
}

TEST_F(PosixFileSystemTest, NamesMatchWithoutRegardToCase) {
  ASSERT_EQ(::mkdir(at("Sub").c_str(), 0777), 0);
  write_file("Sub/dog.icn", "dog");
  // Both the directory, "Sub", and the file, "dog.icn", differ in case from the path asked for, so
  // the match has to work at each level.
  const OpenAttempt attempt = disk->open(FullPath::of_text("C:\\SUB\\DOG.ICN"), Access::read_only);
  ASSERT_EQ(attempt.outcome, OpenOutcome::opened);
  std::vector<std::uint8_t> buffer(3);
  EXPECT_EQ(disk->read_at(attempt.handle, 0, buffer), 3u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "dog");
  disk->close(attempt.handle);
}

TEST_F(PosixFileSystemTest, FreeSpaceIsThereToBeSeen) {
  // The amount depends on the machine, so only its being above zero can be checked.
  EXPECT_GT(disk->free_space(3), 0u);
  std::uint64_t bytes = 0;
  EXPECT_EQ(fs.free_space(at("none"), bytes), ENOENT);
}

}  // namespace
}  // namespace slotput::platform
