/*
 * Checks that a Disk turns paths with a drive letter, small file handles and wildcard searches
 * into host file calls, and host errors into outcomes or numeric codes. Most tests build a Stand,
 * in which the Disk calls a layer that counts calls and can make a chosen one fail, and that layer
 * passes them to a file system in memory. A test fills the memory directly, which the counts do
 * not see, arms a fault if it needs one, and runs the operation. Helpers turn results and raised
 * codes into text to compare; many tests also check that nothing stays open.
 */
#include "platform/disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/stop.h"
#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"
#include "support/raised.h"

namespace slotput::platform {
namespace {

using test_support::Call;
using test_support::FaultyFileSystem;
using test_support::MemoryFileSystem;

using test_support::raised;

// Drive C: is /c at its root; drive D: is /d with the current directory SUB.
struct Stand {
  // The members are built before this body runs, so the Disk exists before its directories do. The
  // host's "sub" is in lower case while the drive table says SUB, so paths through it need the
  // lookup that ignores case.
  Stand() {
    memory.add_directory("/c");
    memory.add_directory("/d/sub");
  }

  // The order of these three members matters: each refers to the one above it. They are destroyed
  // in reverse, so the Disk can still close its open files and directories through file systems
  // that exist.
  MemoryFileSystem memory;
  FaultyFileSystem faulty{memory};
  Disk disk{faulty, {{'C', "/c", ""}, {'D', "/d", "SUB"}}, 'C'};
};

// Gives name and attributes as one string, so that a whole search can be compared with a list: a
// writable file B.ICN with attributes 20h becomes "B.ICN 20", a read-only one would end in 21.
std::string shown(const FoundEntry& entry) {
  // Room for the two hex digits of a byte and the closing null.
  char attributes[3];
  std::snprintf(attributes, sizeof attributes, "%02X", static_cast<unsigned>(entry.attributes));
  return entry.name + " " + attributes;
}

// Every entry the search gives, as "NAME AA" with the attribute byte in hex.
std::vector<std::string> search(Disk& disk, std::string_view full_path,
                                std::uint8_t mask = kDirectory) {
  std::vector<std::string> found;
  // The state of the search is in the Disk, as find_next takes no argument. A caller that is in
  // the middle of a search of its own loses it by calling this helper.
  for (auto entry = disk.find_first(FullPath::of_text(full_path), mask); entry;
       entry = disk.find_next()) {
    found.push_back(shown(*entry));
  }
  return found;
}

// The contents of the file at `full_path`, read through the disk.
std::string read_through(Disk& disk, std::string_view full_path) {
  // One read from offset 0 fetches at most 4096 bytes, so a longer file would come back cut.
  // Denied and missing look the same here, and a raised code is not caught; open_result tells
  // these apart.
  const OpenAttempt attempt = disk.open(FullPath::of_text(full_path), Access::read_only);
  if (attempt.outcome != OpenOutcome::opened) return "<not opened>";
  std::vector<std::uint8_t> buffer(4096);
  const std::size_t got = disk.read_at(attempt.handle, 0, buffer);
  disk.close(attempt.handle);
  // Only the bytes that were read are used; the rest of the buffer still holds zeros.
  return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
}

// There is no default case, so a compiler that checks switches can point out an outcome added
// later. The "?" is reached only by a value that no case names.
std::string outcome_name(OpenOutcome outcome) {
  switch (outcome) {
    case OpenOutcome::opened:
      return "opened";
    case OpenOutcome::denied:
      return "denied";
    case OpenOutcome::missing:
      return "missing";
  }
  return "?";
}

// What an open gave: "opened", "denied", "missing" or "raised N".
std::string open_result(Disk& disk, std::string_view full_path, Access access) {
  std::string result;
  const auto code = raised([&] {
    const OpenAttempt attempt = disk.open(FullPath::of_text(full_path), access);
    result = outcome_name(attempt.outcome);
    // The file is closed again at once, so a caller can expect no open files whatever the result
    // was.
    if (attempt.outcome == OpenOutcome::opened) disk.close(attempt.handle);
  });
  // A raised code goes before the outcome, so a close that raises after a good open shows as
  // "raised N" and not as "opened".
  return code ? "raised " + std::to_string(*code) : result;
}

// ---- Drives ----------------------------------------------------------------------

TEST(DiskTest, CurrentDriveAndDirectoriesComeFromTheTable) {
  Stand stand;
  // The two numberings differ by one: the current drive counts from 0, so C: is 2, while
  // current_directory counts from 1, so C: is 3 and D: is 4.
  EXPECT_EQ(stand.disk.current_drive(), 2);
  // The empty text means the root of a drive that exists; a number without a drive gives no value
  // at all.
  EXPECT_EQ(stand.disk.current_directory(3), "");
  EXPECT_EQ(stand.disk.current_directory(4), "SUB");
  // 259, 260 and -253 are C's and D's numbers moved by 256: they name no drive either.
  for (const int missing : {0, 1, 5, 26, 27, -1, 259, 260, -253}) {
    EXPECT_EQ(stand.disk.current_directory(missing), std::nullopt) << missing;
  }
}

TEST(DiskTest, FreeSpaceIsTheFullFigureOfTheDrivesRoot) {
  Stand stand;
  // The figure is larger than 32 bits can hold (4,294,967,295), so it comes through whole only if
  // no step on the way narrows it.
  stand.memory.set_free_space(5'000'000'000);
  EXPECT_EQ(stand.disk.free_space(4), 5'000'000'000u);
  // The host is asked about the root of D:, not about its current directory /d/sub. This must
  // stand before the next request, because it looks at the last call made.
  EXPECT_EQ(stand.faulty.calls().back().path, "/d");
  EXPECT_EQ(raised([&] { stand.disk.free_space(5); }), 68);
  // Drive 0 is refused like the unknown drive 5 and is not taken for the current drive.
  EXPECT_EQ(raised([&] { stand.disk.free_space(0); }), 68);
}

TEST(DiskTest, FreeSpaceRefusals) {
  // Of these errors only EIO has a code of its own; the other three give 68, the same as a drive
  // that is not in the table.
  const std::pair<int, std::uint16_t> cases[] = {
      {EIO, 57}, {ENOENT, 68}, {EACCES, 68}, {ENOSYS, 68}};
  for (const auto& [error, code] : cases) {
    Stand stand;
    stand.faulty.fail(Call::free_space, 1, error);
    EXPECT_EQ(raised([&] { stand.disk.free_space(3); }), code) << error;
  }
}

// ---- Names -------------------------------------------------------------------------

TEST(DiskTest, FullPathsFindHostEntriesWithoutRegardToCase) {
  struct Case {
    std::vector<std::string> host_files;  // in the order made; each holds its own path
    std::string full_path;
    // As each file holds its own path, the contents read back tell which of several similar names
    // was opened.
    std::string opened;
  };
  // Byte order puts capitals before small letters: 'D' is 44h and 'd' 64h, so of dog.icn, dOG.ICN
  // and Dog.icn the last one wins although it was made last. The same rules hold for each
  // component on the way, as the rows with ICONS show. Either slash separates, and two in a row
  // count as one. The row with "@" would match if 20h were added to every byte without asking
  // whether it is a letter.
  const Case cases[] = {
      {{"/c/Icons/dog.icn"}, "C:\\ICONS\\DOG.ICN", "/c/Icons/dog.icn"},
      {{"/c/Icons/dog.icn"}, "C:/ICONS/DOG.ICN", "/c/Icons/dog.icn"},
      {{"/c/Icons/dog.icn"}, "C:\\ICONS/\\DOG.ICN", "/c/Icons/dog.icn"},
      {{"/c/Icons/dog.icn"}, "c:\\icons\\dog.icn", "/c/Icons/dog.icn"},
      // An entry spelled exactly like the component wins.
      {{"/c/dog.icn", "/c/DOG.ICN", "/c/Dog.icn"}, "C:\\DOG.ICN", "/c/DOG.ICN"},
      {{"/c/icons/a", "/c/ICONS/a"}, "C:\\ICONS\\A", "/c/ICONS/a"},
      // Otherwise the first match in byte order, whatever the directory's order.
      {{"/c/dog.icn", "/c/dOG.ICN", "/c/Dog.icn"}, "C:\\DOG.ICN", "/c/Dog.icn"},
      {{"/c/icons/a", "/c/iCONS/a", "/c/Icons/a"}, "C:\\ICONS\\A", "/c/Icons/a"},
      // Only ASCII letters are folded: "@" is 40h and "`" 60h.
      {{"/c/`.icn"}, "C:\\@.ICN", "<not opened>"},
      {{"/d/sub/x", "/d/x"}, "D:\\SUB\\X", "/d/sub/x"},
  };
  for (const Case& c : cases) {
    Stand stand;
    for (const std::string& file : c.host_files) stand.memory.add_file(file, file);
    EXPECT_EQ(read_through(stand.disk, c.full_path), c.opened) << c.full_path;
  }
}

TEST(DiskTest, AnExactSpellingIsFoundWithoutReadingTheDirectory) {
  Stand stand;
  // These entries make a directory read costly; the lookup must get by without one when the exact
  // name is there.
  for (int i = 0; i < 500; ++i) stand.memory.add_file("/c/ICONS/F" + std::to_string(i));
  stand.memory.add_file("/c/ICONS/DOG.ICN", "dog");
  EXPECT_EQ(read_through(stand.disk, "C:\\ICONS\\DOG.ICN"), "dog");
  EXPECT_EQ(stand.faulty.count(Call::open_directory), 0);
  EXPECT_EQ(stand.faulty.count(Call::read_directory), 0);
  // One look is for ICONS and one for DOG.ICN; the root of the drive is not looked at.
  EXPECT_EQ(stand.faulty.count(Call::stat), 2);
}

TEST(DiskTest, ALookupThatMayNotLookLetsTheOpenDecide) {
  Stand stand;
  stand.memory.add_file("/c/DOG.ICN", "dog");
  // EACCES does not say that the name is absent, so no other spelling is sought: the path is
  // opened as spelled, and the result of that open counts. ENOENT would lead to reading the
  // directory.
  stand.faulty.fail(Call::stat, 1, EACCES);
  EXPECT_EQ(read_through(stand.disk, "C:\\DOG.ICN"), "dog");
  EXPECT_EQ(stand.faulty.count(Call::read_directory), 0);
}

TEST(DiskTest, AnEntryListedButNotThereIsNoFile) {
  // A link to nothing: readdir lists it, stat finds nothing. Reporting it as
  // missing would send the caller to create a file that cannot be created.
  Stand stand;
  stand.memory.add_file("/c/DOG.ICN");
  // Both faults are needed. The first look, at the exact spelling, fails and leads to reading the
  // directory, which lists DOG.ICN; the second look is at that listed entry and fails too.
  stand.faulty.fail(Call::stat, 1, ENOENT);
  stand.faulty.fail(Call::stat, 2, ENOENT);
  EXPECT_EQ(open_result(stand.disk, "C:\\DOG.ICN", Access::read_write), "raised 64");
}

TEST(DiskTest, MissingOrNonDirectoryComponentsOfThePath) {
  struct Case {
    const char* full_path;
    const char* open;
  };
  // "missing" is kept for a file that is absent from a directory that exists, where a caller may
  // go on to create it. A component on the way that is absent or is no directory raises 76
  // instead. SUB2 is found as Sub2, so the row with NONE fails only at its second component.
  const Case cases[] = {
      {"C:\\NONE\\DOG.ICN", "raised 76"},
      {"C:\\FILE\\DOG.ICN", "raised 76"},  // a regular file on the way
      {"C:\\FIFO\\DOG.ICN", "raised 76"},  // neither
      {"C:\\SUB\\DOG.ICN", "raised 76"},   // the exact spelling SUB is a file, sub a directory
      {"C:\\SUB2\\NONE\\X", "raised 76"},
      {"C:\\SUB2\\DOG.ICN", "missing"},
      {"C:\\DOG.ICN", "missing"},
  };
  for (const Case& c : cases) {
    Stand stand;
    stand.memory.add_file("/c/FILE");
    stand.memory.add_other("/c/FIFO");
    stand.memory.add_directory("/c/sub");
    stand.memory.add_file("/c/SUB");
    stand.memory.add_directory("/c/Sub2");
    EXPECT_EQ(open_result(stand.disk, c.full_path, Access::read_write), c.open) << c.full_path;
    std::string pattern = c.full_path;
    // The last component gives way to a wildcard, so "C:\NONE\DOG.ICN" becomes "C:\NONE\*.*" and
    // the search meets the same bad directory as the open.
    pattern = pattern.substr(0, pattern.rfind('\\')) + "\\*.*";
    // The operations differ on a bad directory: a search finds nothing and raises no code, while
    // open and create raise 76. Rows with "missing" are left out, as their directory exists.
    if (std::string(c.open) == "raised 76") {
      EXPECT_EQ(stand.disk.find_first(FullPath::of_text(pattern), kDirectory), std::nullopt)
          << pattern;
      EXPECT_EQ(raised([&] { stand.disk.create(FullPath::of_text(c.full_path)); }), 76)
          << c.full_path;
    }
  }
}

// ---- Opening -----------------------------------------------------------------------

TEST(DiskTest, OpenOutcomes) {
  struct Case {
    const char* full_path;
    Access access;
    const char* result;
  };
  // A file that may not be written is "denied" only when writing is asked for; reading it still
  // opens. A device name is refused by its name alone, with or without an extension and in
  // whatever directory, even one that does not exist. COM4 is such a name, but COM5 is an ordinary
  // one and merely missing.
  const Case cases[] = {
      {"C:\\DOG.ICN", Access::read_write, "opened"},
      {"C:\\DOG.ICN", Access::write_only, "opened"},
      {"C:\\DOG.ICN", Access::read_only, "opened"},
      {"C:\\LOCKED.ICN", Access::read_write, "denied"},
      {"C:\\LOCKED.ICN", Access::write_only, "denied"},
      {"C:\\LOCKED.ICN", Access::read_only, "opened"},
      {"C:\\CAT.ICN", Access::read_write, "missing"},
      {"C:\\SUB", Access::read_only, "raised 75"},  // a directory
      {"C:\\SUB\\", Access::read_only, "raised 75"},
      {"C:\\", Access::read_write, "raised 75"},
      {"C:\\PIPE.ICN", Access::read_write, "raised 64"},  // a FIFO
      {"C:\\CON", Access::read_write, "raised 64"},
      {"C:\\CON.ICN", Access::read_write, "raised 64"},
      {"C:\\SUB\\AUX", Access::read_write, "raised 64"},
      {"C:\\NONE\\NUL.X", Access::read_write, "raised 64"},  // the name before the path
      {"C:\\CLOCK$", Access::read_write, "raised 64"},
      {"C:\\LPT3.ICN", Access::read_write, "raised 64"},
      {"C:\\COM4", Access::read_write, "raised 64"},
      {"C:\\COM5", Access::read_write, "missing"},
      {"E:\\DOG.ICN", Access::read_write, "raised 68"},
  };
  for (const Case& c : cases) {
    Stand stand;
    stand.memory.add_file("/c/dog.icn", "dog");
    // The last argument says whether the file may be written; false makes this one read-only.
    stand.memory.add_file("/c/locked.icn", "", false);
    stand.memory.add_directory("/c/sub");
    stand.memory.add_other("/c/pipe.icn");
    // The file for CON.ICN does exist, so the 64 in that row comes from the name and not from a
    // failed lookup.
    stand.memory.add_file("/c/con.icn");
    EXPECT_EQ(open_result(stand.disk, c.full_path, c.access), c.result) << c.full_path;
    EXPECT_EQ(stand.memory.open_files(), 0) << c.full_path;
  }
}

TEST(DiskTest, OpenRefusalsByErrno) {
  // The errors fall into groups: three are "denied", ENOENT is "missing", and the others raise a
  // code. Running out of descriptors or memory shares 75 with EISDIR and ELOOP, so the code alone
  // does not tell them apart.
  const std::pair<int, const char*> cases[] = {
      {EACCES, "denied"},     {EPERM, "denied"},      {EROFS, "denied"},     {ENOENT, "missing"},
      {ENOTDIR, "raised 76"}, {ETXTBSY, "raised 70"}, {EBUSY, "raised 70"},  {EIO, "raised 57"},
      {ENXIO, "raised 68"},   {ENODEV, "raised 68"},  {EISDIR, "raised 75"}, {EMFILE, "raised 75"},
      {ENFILE, "raised 75"},  {ELOOP, "raised 75"},   {ENOMEM, "raised 75"},
  };
  for (const auto& [error, result] : cases) {
    Stand stand;
    // The file is there, so the lookup succeeds and the error comes from the open itself. ENOENT
    // then is what a file removed between lookup and open would give, and it still counts as
    // missing.
    stand.memory.add_file("/c/DOG.ICN");
    stand.faulty.fail(Call::open, 1, error);
    EXPECT_EQ(open_result(stand.disk, "C:\\DOG.ICN", Access::read_write), result) << error;
  }
}

TEST(DiskTest, LookupFaultsWhileOpening) {
  struct Case {
    Call call;
    // Which call of that kind fails, counted from 1.
    int k;
    int error;
    const char* result;
  };
  // EIO raises 57 at whichever step it comes. A directory that cannot be read (EACCES, EBADF) is
  // treated as one without a matching name, so the file counts as missing.
  const Case cases[] = {
      {Call::stat, 1, EIO, "raised 57"},            // the directory on the way
      {Call::stat, 2, EIO, "raised 57"},            // the exact spelling of the file
      {Call::open_directory, 1, EIO, "raised 57"},  // looking for another spelling
      {Call::read_directory, 1, EIO, "raised 57"},
      {Call::stat, 3, EIO, "raised 57"},             // the spelling found
      {Call::open_directory, 1, EACCES, "missing"},  // the directory cannot be read
      {Call::read_directory, 1, EBADF, "missing"},
  };
  for (const Case& c : cases) {
    Stand stand;
    // The file name is in lower case, so the exact spelling fails and the lookup goes through its
    // whole course: two looks, the reading of the directory, and a third look at the name found.
    stand.memory.add_file("/c/SUB/dog.icn");
    stand.faulty.fail(c.call, c.k, c.error);
    EXPECT_EQ(open_result(stand.disk, "C:\\SUB\\DOG.ICN", Access::read_write), c.result)
        << c.call << " " << c.k << " " << c.error;
    // The directory opened for the lookup must be closed again, also when reading it failed
    // halfway.
    EXPECT_EQ(stand.memory.open_directories(), 0);
  }
}

TEST(DiskTest, HandlesAreSmallNumbersOfTheDisksOwn) {
  Stand stand;
  stand.memory.add_file("/c/A");
  stand.memory.add_file("/c/B");
  const int a = stand.disk.open(FullPath::of_text("C:\\A"), Access::read_write).handle;
  const int b = stand.disk.open(FullPath::of_text("C:\\B"), Access::read_write).handle;
  // Handles start at 1 and are not the host's descriptors.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  stand.disk.close(a);
  // The lowest free number is used again: closing 1 while 2 is open makes the next handle 1, not
  // 3.
  EXPECT_EQ(stand.disk.open(FullPath::of_text("C:\\B"), Access::read_only).handle, 1);
  // Two openings are left, both of B. The count is of openings, not of different files.
  EXPECT_EQ(stand.memory.open_files(), 2);
}

// A host descriptor 0 is an open file like any other: its handle is not given
// to the next file opened, and each file gets what is written through its own.
TEST(DiskTest, AFileOnDescriptorZeroKeepsItsHandle) {
  Stand stand;
  stand.memory.add_file("/c/A");
  stand.memory.add_file("/c/B");
  // The host will give descriptor 0 to A. A table that took 0 for an unused slot would hand A's
  // handle out again for B.
  stand.memory.set_next_descriptor(0);
  const int a = stand.disk.open(FullPath::of_text("C:\\A"), Access::read_write).handle;
  const int b = stand.disk.open(FullPath::of_text("C:\\B"), Access::read_write).handle;
  EXPECT_NE(a, b);
  // A different letter for each file shows in the contents which file a handle really reached.
  const std::uint8_t to_a[] = {'a'};
  const std::uint8_t to_b[] = {'b'};
  EXPECT_EQ(stand.disk.write_at(a, 0, to_a), WriteOutcome::stored);
  EXPECT_EQ(stand.disk.write_at(b, 0, to_b), WriteOutcome::stored);
  EXPECT_EQ(stand.memory.contents("/c/A"), "a");
  EXPECT_EQ(stand.memory.contents("/c/B"), "b");
}

TEST(DiskTest, DestroyingTheDiskClosesWhatIsStillOpen) {
  // The memory stands outside the inner block, so that it outlives the Disk and can be asked what
  // is still open. A Stand would destroy both together.
  MemoryFileSystem memory;
  memory.add_file("/c/A");
  // These files match "*" as well, so the search below has more to give and still holds its
  // directory open when the block ends.
  for (int i = 0; i < 5; ++i) memory.add_file("/c/F" + std::to_string(i));
  {
    Disk disk(memory, {{'C', "/c", ""}}, 'C');
    disk.open(FullPath::of_text("C:\\A"), Access::read_write);
    disk.open(FullPath::of_text("C:\\A"), Access::read_only);
    ASSERT_TRUE(disk.find_first(FullPath::of_text("C:\\*"), 0));
    EXPECT_EQ(memory.open_files(), 2);
    EXPECT_EQ(memory.open_directories(), 1);
  }
  EXPECT_EQ(memory.open_files(), 0);
  EXPECT_EQ(memory.open_directories(), 0);
}

// ---- Creating ----------------------------------------------------------------------

TEST(DiskTest, CreatedFilesAreSpelledAsTheFullPathSpellsThem) {
  Stand stand;
  // The existing directory is found under its own spelling and keeps it; only the new file takes
  // the letters of the full path.
  stand.memory.add_directory("/c/icons");
  stand.disk.create(FullPath::of_text("C:\\ICONS\\DOG.ICN"));
  EXPECT_EQ(stand.memory.names("/c/icons"), std::vector<std::string>{"DOG.ICN"});
  EXPECT_EQ(stand.memory.type("/c/icons/DOG.ICN"), EntryType::regular);
  EXPECT_EQ(stand.memory.open_files(), 0);  // the new handle is closed at once
  EXPECT_EQ(open_result(stand.disk, "C:\\ICONS\\DOG.ICN", Access::read_write), "opened");
}

TEST(DiskTest, CreatingAFileThatIsThereMeanwhileIsNoFailure) {
  Stand stand;
  stand.memory.add_file("/c/DOG.ICN", "dog");
  // Another program may make the file between a lookup and the creation. That counts as success,
  // and the contents are neither emptied nor replaced.
  EXPECT_EQ(raised([&] { stand.disk.create(FullPath::of_text("C:\\DOG.ICN")); }), std::nullopt);
  EXPECT_EQ(stand.memory.contents("/c/DOG.ICN"), "dog");
}

TEST(DiskTest, CreationRefusals) {
  struct Case {
    Call call;
    int error;
    // No value means that the creation counts as done, though the host reported an error.
    std::optional<std::uint16_t> code;
  };
  // Only EEXIST on creating and EINTR on closing are passed over. An EIO from the close raises 57
  // although the file has been made by then. A full disk raises 67 here, while writing through an
  // open handle reports it as an outcome.
  const Case cases[] = {
      {Call::create_exclusive, EEXIST, std::nullopt},
      {Call::create_exclusive, ENOSPC, 67},
      {Call::create_exclusive, EDQUOT, 67},
      {Call::create_exclusive, ENOENT, 76},
      {Call::create_exclusive, ENOTDIR, 76},
      {Call::create_exclusive, EIO, 57},
      {Call::create_exclusive, EACCES, 75},
      {Call::create_exclusive, EROFS, 75},
      {Call::create_exclusive, EMFILE, 75},
      {Call::close, EIO, 57},  // closing the new handle
      {Call::close, EINTR, std::nullopt},
  };
  for (const Case& c : cases) {
    Stand stand;
    stand.faulty.fail(c.call, 1, c.error);
    EXPECT_EQ(raised([&] { stand.disk.create(FullPath::of_text("C:\\DOG.ICN")); }), c.code)
        << c.call << " " << c.error;
    // Holds for the rows with a failed close too: no opening is left behind.
    EXPECT_EQ(stand.memory.open_files(), 0);
  }
}

TEST(DiskTest, CreationRefusesDeviceNamesAndDirectoryPaths) {
  Stand stand;
  EXPECT_EQ(raised([&] { stand.disk.create(FullPath::of_text("C:\\PRN.ICN")); }), 64);
  // A path that ends at the root names a directory, so it cannot be the name of a new file.
  EXPECT_EQ(raised([&] { stand.disk.create(FullPath::of_text("C:\\")); }), 75);
  EXPECT_EQ(raised([&] { stand.disk.create(FullPath::of_text("E:\\A")); }), 68);
  // The directory becomes read-only only now, so that the three refusals above come from their own
  // causes and not from this one.
  stand.memory.set_writable("/c", false);
  EXPECT_EQ(raised([&] { stand.disk.create(FullPath::of_text("C:\\A")); }), 75);
  // Checked last, so it covers every attempt above: none of them left a file in /c.
  EXPECT_EQ(stand.memory.names("/c"), std::vector<std::string>{});
}

// ---- Reading and writing -------------------------------------------------------------

class DiskFileTest : public ::testing::Test {
 protected:
  // The offsets in the tests below count on these five bytes.
  DiskFileTest() { stand.memory.add_file("/c/FILE", "abcde"); }

  int open(Access access = Access::read_write) {
    const OpenAttempt attempt = stand.disk.open(FullPath::of_text("C:\\FILE"), access);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and this
    // function returns the handle. After a failure the test therefore runs on.
    EXPECT_EQ(attempt.outcome, OpenOutcome::opened);
    return attempt.handle;
  }

  Stand stand;
};

TEST_F(DiskFileTest, ReadsGiveWhatTheHostGaveAndWritesGoStraightThrough) {
  const int handle = open();
  // The EEh filling shows which bytes a read left alone. Four bytes asked for at offset 3 of a
  // five-byte file bring only 'd' and 'e'; the other two must keep their filling.
  std::vector<std::uint8_t> buffer(4, 0xEE);
  EXPECT_EQ(stand.disk.read_at(handle, 3, buffer), 2u);
  EXPECT_EQ(buffer, (std::vector<std::uint8_t>{'d', 'e', 0xEE, 0xEE}));
  // Reading wholly past the end gives 0 bytes and raises nothing.
  EXPECT_EQ(stand.disk.read_at(handle, 10, buffer), 0u);

  const std::uint8_t z[] = {'Z'};
  EXPECT_EQ(stand.disk.write_at(handle, 9, z), WriteOutcome::stored);
  // Writing at 9 leaves a gap at 5 to 8 that reads as zeros, so the file is 10 bytes long. The
  // length is passed to the string because it would otherwise end at the first zero.
  EXPECT_EQ(stand.memory.contents("/c/FILE"), std::string("abcde\0\0\0\0Z", 10));
  EXPECT_EQ(stand.disk.length(handle), 10u);
  EXPECT_EQ(stand.disk.sync(handle), WriteOutcome::stored);
  stand.disk.close(handle);
  EXPECT_EQ(stand.memory.open_files(), 0);

  // One host call per read and per write, each with its own offset.
  std::vector<std::pair<Call, std::uint64_t>> transfers;
  // The record also holds the lookup and the open, so only the transfers are picked out. Reads or
  // writes that were split, repeated or made ahead would show as additional entries.
  for (const auto& call : stand.faulty.calls()) {
    if (call.call == Call::pread || call.call == Call::pwrite) {
      transfers.emplace_back(call.call, call.offset);
    }
  }
  EXPECT_EQ(transfers, (std::vector<std::pair<Call, std::uint64_t>>{
                           {Call::pread, 3}, {Call::pread, 10}, {Call::pwrite, 9}}));
}

TEST_F(DiskFileTest, TheAccessGrantedLimitsTheTransfers) {
  // Both handles are on the same file, so the refusals below come from the access each was opened
  // with and not from the file, which is writable.
  const int reader = open(Access::read_only);
  const int writer = open(Access::write_only);
  const std::uint8_t z[] = {'Z'};
  std::vector<std::uint8_t> buffer(1);
  EXPECT_EQ(raised([&] { stand.disk.write_at(reader, 0, z); }), 75);
  EXPECT_EQ(raised([&] { stand.disk.read_at(writer, 0, buffer); }), 75);
  EXPECT_EQ(stand.memory.contents("/c/FILE"), "abcde");
}

TEST_F(DiskFileTest, AFullDiskIsReportedNotRaised) {
  // One byte more than is held now fits, so the two-byte write at 5 stores '1' and loses '2'. The
  // next write finds no room at all, while the one at 0 replaces bytes already held and needs
  // none.
  stand.memory.set_capacity(stand.memory.bytes_held() + 1);
  const int handle = open();
  const std::uint8_t two[] = {'1', '2'};
  EXPECT_EQ(stand.disk.write_at(handle, 5, two), WriteOutcome::disk_full);  // short
  // The part that fitted stays in the file although the outcome was disk_full; the write is not
  // undone.
  EXPECT_EQ(stand.memory.contents("/c/FILE"), "abcde1");
  EXPECT_EQ(stand.disk.write_at(handle, 6, two), WriteOutcome::disk_full);  // ENOSPC
  EXPECT_EQ(stand.disk.write_at(handle, 0, two), WriteOutcome::stored);     // in place
}

TEST_F(DiskFileTest, AnEmptyWriteIsStored) {
  const int handle = open();
  // Nothing asked for and nothing written is a complete write, not a short one, so it must not be
  // taken for a full disk.
  EXPECT_EQ(stand.disk.write_at(handle, 2, {}), WriteOutcome::stored);
}

// What one operation on an open handle gave: "stored", "disk_full", "done" or "raised N".
std::string run(Disk& disk, Call call, int handle) {
  std::string result = "done";
  const auto code = raised([&] {
    const std::uint8_t byte[] = {'Z'};
    std::vector<std::uint8_t> buffer(1);
    switch (call) {
      case Call::pread:
        // What was read is dropped: for a read or a length only a raised code is of interest, and
        // otherwise the result stays "done".
        disk.read_at(handle, 0, buffer);
        break;
      case Call::pwrite:
        result = disk.write_at(handle, 0, byte) == WriteOutcome::stored ? "stored" : "disk_full";
        break;
      case Call::file_size:
        disk.length(handle);
        break;
      case Call::fdatasync:
        result = disk.sync(handle) == WriteOutcome::stored ? "stored" : "disk_full";
        break;
      case Call::close:
        disk.close(handle);
        break;
      default:
        // Marks the test as failed without stopping it; the "done" that is then returned means
        // nothing.
        ADD_FAILURE() << "no such operation";
    }
  });
  return code ? "raised " + std::to_string(*code) : result;
}

TEST(DiskHandleTest, RefusalsOfTheHandleOperationsByErrno) {
  struct Case {
    Call call;
    int error;
    const char* result;
  };
  // The same errno can end differently in different operations. EBADF raises 75 for a read, write,
  // sync or close but 63 for the length. ENOSPC is the outcome disk_full for a write or sync, but
  // a close raises 61 for it. EINVAL and EROFS from a sync count as stored, and a close
  // interrupted with EINTR counts as done.
  const Case cases[] = {
      {Call::pread, EIO, "raised 57"},
      {Call::pread, EBADF, "raised 75"},
      {Call::pread, EINVAL, "raised 75"},
      {Call::pread, EISDIR, "raised 75"},
      {Call::pwrite, ENOSPC, "disk_full"},
      {Call::pwrite, EDQUOT, "disk_full"},
      {Call::pwrite, EFBIG, "disk_full"},
      {Call::pwrite, EIO, "raised 57"},
      {Call::pwrite, EBADF, "raised 75"},
      {Call::pwrite, EINVAL, "raised 75"},
      {Call::file_size, EIO, "raised 57"},
      {Call::file_size, EBADF, "raised 63"},
      {Call::file_size, EOVERFLOW, "raised 63"},
      {Call::fdatasync, ENOSPC, "disk_full"},
      {Call::fdatasync, EDQUOT, "disk_full"},
      {Call::fdatasync, EINVAL, "stored"},
      {Call::fdatasync, EROFS, "stored"},
      {Call::fdatasync, EIO, "raised 57"},
      {Call::fdatasync, EBADF, "raised 75"},
      {Call::close, EIO, "raised 57"},
      {Call::close, EINTR, "done"},
      {Call::close, ENOSPC, "raised 61"},
      {Call::close, EDQUOT, "raised 61"},
      {Call::close, EBADF, "raised 75"},
  };
  for (const Case& c : cases) {
    Stand fresh;
    fresh.memory.add_file("/c/FILE", "abcde");
    const int handle = fresh.disk.open(FullPath::of_text("C:\\FILE"), Access::read_write).handle;
    // The fault is armed after the open, so that the opening runs undisturbed and each row tests
    // only its own operation.
    fresh.faulty.fail(c.call, 1, c.error);
    EXPECT_EQ(run(fresh.disk, c.call, handle), c.result) << c.call << " " << c.error;
  }
}

TEST_F(DiskFileTest, AShortWriteIsAFullDisk) {
  const int handle = open();
  // The host reports no error here, only fewer bytes than asked for. That alone must give
  // disk_full, and the second write, which is not shortened, must be stored again.
  stand.faulty.shorten_write(1);
  EXPECT_EQ(run(stand.disk, Call::pwrite, handle), "disk_full");
  EXPECT_EQ(run(stand.disk, Call::pwrite, handle), "stored");
}

TEST(DiskHandleTest, AClosedHandleIsForgottenHoweverTheCloseEnded) {
  // 0 stands for a close that goes well; the others are errors from the host.
  for (const int error : {0, EIO, EINTR, ENOSPC, EBADF}) {
    Stand fresh;
    fresh.memory.add_file("/c/FILE", "abcde");
    const int handle = fresh.disk.open(FullPath::of_text("C:\\FILE"), Access::read_write).handle;
    if (error != 0) fresh.faulty.fail(Call::close, 1, error);
    run(fresh.disk, Call::close, handle);
    // The opening is gone even where the close reported an error, so nobody has to close a second
    // time.
    EXPECT_EQ(fresh.memory.open_files(), 0) << error;
    // A handle once closed is refused with 75, for a read and for a second close alike, so it
    // cannot reach a file by accident.
    EXPECT_EQ(run(fresh.disk, Call::pread, handle), "raised 75") << error;
    EXPECT_EQ(run(fresh.disk, Call::close, handle), "raised 75") << error;
  }
}

// ---- Searching -------------------------------------------------------------------------

class DiskSearchTest : public ::testing::Test {
 protected:
  DiskSearchTest() {
    // The order of these lines matters, as searches give entries in the order they were made. The
    // two names without a short form break the limits of eight and three characters: "long_name"
    // has nine before the dot and "icnx" four after it.
    auto& fs = stand.memory;
    fs.add_file("/c/b.icn");
    fs.add_file("/c/A.ICN");
    fs.add_directory("/c/sub");
    fs.add_file("/c/long_name.icn");  // no short name
    fs.add_other("/c/fifo.icn");
    fs.add_file("/c/ro.icn", "", false);
    fs.add_directory("/c/rodir", false);
    fs.add_file("/c/x.icnx");  // no short name
    fs.add_file("/c/readme");
    fs.add_file("/c/sub/one.icn");
    fs.add_directory("/c/sub/deeper");
  }

  Stand stand;
};

TEST_F(DiskSearchTest, EntriesComeInTheDirectorysOwnOrder) {
  // Names come out in capitals, whatever the host's spelling. FIFO.ICN is left out because the
  // default mask admits directories but no system entries.
  EXPECT_EQ(search(stand.disk, "C:\\*.*"),
            (std::vector<std::string>{"B.ICN 20", "A.ICN 20", "SUB 10", "RO.ICN 21", "RODIR 11",
                                      "README 20"}));
  EXPECT_EQ(search(stand.disk, "C:\\*.ICN"),
            (std::vector<std::string>{"B.ICN 20", "A.ICN 20", "RO.ICN 21"}));
  // "*" alone matches only names without an extension, so B.ICN and the other .ICN files are
  // absent; "*.*" above takes names with and without one.
  EXPECT_EQ(search(stand.disk, "C:\\*"),
            (std::vector<std::string>{"SUB 10", "RODIR 11", "README 20"}));
  // A name without a wildcard is searched for in the directory above it, so this gives the entry
  // SUB itself and not what it holds.
  EXPECT_EQ(search(stand.disk, "C:\\SUB"), (std::vector<std::string>{"SUB 10"}));
  EXPECT_EQ(search(stand.disk, "C:\\?.ICN"), (std::vector<std::string>{"B.ICN 20", "A.ICN 20"}));
}

TEST_F(DiskSearchTest, BelowTheRootDotAndDotDotComeFirst) {
  EXPECT_EQ(search(stand.disk, "C:\\SUB\\*.*"),
            (std::vector<std::string>{". 10", ".. 10", "ONE.ICN 20", "DEEPER 10"}));
  EXPECT_EQ(search(stand.disk, "C:\\SUB\\DEEPER\\*.*"),
            (std::vector<std::string>{". 10", ".. 10"}));
  // The dot entries must match the pattern as well: "*.*" and "*" take them, "*.ICN" does not.
  EXPECT_EQ(search(stand.disk, "C:\\sub\\*.ICN"), (std::vector<std::string>{"ONE.ICN 20"}));
  EXPECT_EQ(search(stand.disk, "D:\\SUB\\*"), (std::vector<std::string>{". 10", ".. 10"}));
  EXPECT_EQ(search(stand.disk, "D:\\*"), (std::vector<std::string>{"SUB 10"}));
}

TEST_F(DiskSearchTest, DotAndDotDotShowWhetherTheirDirectoriesAreWritable) {
  // Bit 01h marks what cannot be written, so a directory shows 10 or 11. With /c read-only only
  // ".." of SUB changes, since it stands for /c.
  stand.memory.set_writable("/c", false);
  EXPECT_EQ(search(stand.disk, "C:\\SUB\\*"),
            (std::vector<std::string>{". 10", ".. 11", "DEEPER 10"}));
  // Now "." shows it as well. DEEPER keeps 10, because an entry shows its own state and not that
  // of the directory around it.
  stand.memory.set_writable("/c/sub", false);
  EXPECT_EQ(search(stand.disk, "C:\\SUB\\*"),
            (std::vector<std::string>{". 11", ".. 11", "DEEPER 10"}));
  // Two levels down ".." is the directory above, not the root.
  stand.memory.set_writable("/c", true);
  EXPECT_EQ(search(stand.disk, "C:\\SUB\\DEEPER\\*"), (std::vector<std::string>{". 10", ".. 11"}));
}

TEST(DiskTest, TheMaskAdmitsDirectoriesAndSystemEntries) {
  struct Case {
    std::uint8_t mask;
    std::vector<std::string> found;
  };
  // Only two bits of the mask change anything: 10h adds directories and 04h adds entries that are
  // neither file nor directory. Regular files come with every mask, read-only ones too. 16h is
  // 10h, 04h and 02h together and so gives the same as FFh.
  const Case cases[] = {
      {0x00, {"A 20", "R 21"}},
      {0x01, {"A 20", "R 21"}},
      {0x02, {"A 20", "R 21"}},
      {0x20, {"A 20", "R 21"}},
      {0x10, {"A 20", "D 10", "R 21", "RD 11"}},
      {0x04, {"A 20", "P 04", "R 21"}},
      {0x16, {"A 20", "D 10", "P 04", "R 21", "RD 11"}},
      {0xFF, {"A 20", "D 10", "P 04", "R 21", "RD 11"}},
  };
  Stand stand;
  stand.memory.add_file("/c/a");
  stand.memory.add_directory("/c/d");
  stand.memory.add_other("/c/p");
  stand.memory.add_file("/c/r", "", false);
  stand.memory.add_directory("/c/rd", false);
  // One Stand serves all rows, because a search changes nothing on the disk and each one here runs
  // to its end.
  for (const Case& c : cases) {
    EXPECT_EQ(search(stand.disk, "C:\\*", c.mask), c.found) << int{c.mask};
  }
  stand.memory.add_file("/c/d/x");
  // The dot entries are directories, so a mask without 10h leaves them out although "*" matches
  // them.
  EXPECT_EQ(search(stand.disk, "C:\\D\\*", 0x00), (std::vector<std::string>{"X 20"}));
}

TEST_F(DiskSearchTest, NothingFoundGivesNothing) {
  // Each path fails for its own reason: no name matches, the directory is absent, a file or a FIFO
  // stands in its place, a long name is not reachable by its first eight letters, and the mask
  // leaves the FIFO out.
  for (const char* path : {"C:\\*.TXT", "C:\\NONE\\*.*", "C:\\README\\*.*", "C:\\FIFO.ICN\\*",
                           "C:\\LONG_NAM.ICN", "C:\\FIFO.ICN"}) {
    EXPECT_EQ(stand.disk.find_first(FullPath::of_text(path), kDirectory), std::nullopt) << path;
    // A search that found nothing leaves nothing to go on with, and asking for more is allowed.
    EXPECT_EQ(stand.disk.find_next(), std::nullopt) << path;
  }
  EXPECT_EQ(stand.memory.open_directories(), 0);
}

TEST_F(DiskSearchTest, FindNextAfterTheEndKeepsGivingNothing) {
  EXPECT_EQ(stand.disk.find_next(), std::nullopt);  // before any search
  ASSERT_TRUE(stand.disk.find_first(FullPath::of_text("C:\\A.ICN"), kDirectory));
  // This call reads through the rest of the directory, finds no other match and so reaches the
  // end, where the directory is closed. The calls after it must not try to read on.
  EXPECT_EQ(stand.disk.find_next(), std::nullopt);
  EXPECT_EQ(stand.memory.open_directories(), 0);
  EXPECT_EQ(stand.disk.find_next(), std::nullopt);
  EXPECT_EQ(stand.disk.find_next(), std::nullopt);
}

TEST_F(DiskSearchTest, ANewSearchEndsThePreviousOne) {
  // This search is left after its first entry, with its directory still open and more entries to
  // come.
  ASSERT_TRUE(stand.disk.find_first(FullPath::of_text("C:\\*.*"), kDirectory));
  const auto first = stand.disk.find_first(FullPath::of_text("C:\\SUB\\*.ICN"), kDirectory);
  ASSERT_TRUE(first);
  EXPECT_EQ(shown(*first), "ONE.ICN 20");
  // Only the directory of the new search is open, so starting it closed the previous one.
  EXPECT_EQ(stand.memory.open_directories(), 1);
  // The first search had more to give, but it is not taken up again when the second one ends.
  EXPECT_EQ(stand.disk.find_next(), std::nullopt);
  // A find_first that finds nothing replaces the search before it in the same way.
  EXPECT_EQ(stand.disk.find_first(FullPath::of_text("C:\\NONE\\*"), kDirectory), std::nullopt);
  EXPECT_EQ(stand.disk.find_next(), std::nullopt);
}

TEST_F(DiskSearchTest, TheDirectoryIsReadOnlyAsFarAsTheSearchHasGone) {
  ASSERT_TRUE(stand.disk.find_first(FullPath::of_text("C:\\A.ICN"), kDirectory));
  // A.ICN is the second entry made in /c, so two reads reach it. The rest of the directory is not
  // read ahead.
  EXPECT_EQ(stand.faulty.count(Call::read_directory), 2);
}

TEST_F(DiskSearchTest, OnlyEntriesThatMatchAreLookedAt) {
  // These names do not match the pattern, so they must add nothing to the number of looks,
  // whatever the host says of their kind.
  for (int i = 0; i < 50; ++i) stand.memory.add_file("/c/f" + std::to_string(i) + ".txt");
  for (const bool hints : {true, false}) {
    stand.memory.set_type_hints(hints);
    // The counter runs on through both rounds, so each round is measured from where it began.
    const int before = stand.faulty.count(Call::stat);
    EXPECT_EQ(search(stand.disk, "C:\\*.ICN").size(), 3u);
    // B.ICN, A.ICN and RO.ICN; FIFO.ICN too when the host does not say what it is.
    EXPECT_EQ(stand.faulty.count(Call::stat) - before, hints ? 3 : 4) << hints;
  }
}

// The entries a search with `detail` gives, as "NAME AA", into `found` as they come.
void search_into(std::vector<std::string>& found, Disk& disk, std::string_view full_path,
                 AttributeDetail detail) {
  // The detail is given to find_first only, and find_next goes on with it. Since the list belongs
  // to the caller, the entries that came before a raised code are not lost.
  for (auto entry = disk.find_first(FullPath::of_text(full_path), kDirectory, detail); entry;
       entry = disk.find_next()) {
    found.push_back(shown(*entry));
  }
}

// For searches that need only the directory bit to be right; the read-only bit of a file may be
// left out.
std::vector<std::string> marker_search(Disk& disk, std::string_view full_path) {
  std::vector<std::string> found;
  search_into(found, disk, full_path, AttributeDetail::directory_marker);
  return found;
}

TEST(DiskTest, ForTheMarkerOnlyTheFirstRegularFileIsLookedAt) {
  Stand stand;
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    const std::string name = std::string("F").append(std::to_string(i));
    stand.memory.add_file("/c/" + name + ".icn");
    // The .txt twins never match, so they may cause no look in either round.
    stand.memory.add_file("/c/" + name + ".txt");
    expected.push_back(name + ".ICN 20");
  }
  stand.memory.add_file("/c/ro.icn", "", false);
  stand.memory.add_directory("/c/dir.icn");
  stand.memory.add_directory("/c/rodir.icn", false);
  stand.memory.add_other("/c/fifo.icn");
  // RO.ICN shows 20 although it is read-only, because it is not the first file and so is not
  // looked at. The directories are looked at, so RODIR.ICN keeps its 11.
  expected.insert(expected.end(), {"RO.ICN 20", "DIR.ICN 10", "RODIR.ICN 11"});
  for (const bool hints : {true, false}) {
    stand.memory.set_type_hints(hints);
    // Entries 0 to 199 are the F files, so 200 is RO.ICN. Without hints a look is needed to learn
    // what each entry is, and that look shows the read-only bit too.
    expected[200] = hints ? "RO.ICN 20" : "RO.ICN 21";  // a file looked at shows its bit
    const int before = stand.faulty.count(Call::stat);
    EXPECT_EQ(marker_search(stand.disk, "C:\\*.ICN"), expected) << hints;
    // With hints: the first file, the two directories; the FIFO needs none.
    // Without: every entry that matches.
    EXPECT_EQ(stand.faulty.count(Call::stat) - before, hints ? 3 : 204) << hints;
  }
}

TEST(DiskTest, TheMarkerSearchLooksOnUntilAnEntryCanBeLookedAt) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> stat_faults;  // k, errno
    // For the exact search only; the marker search raises nothing in these cases.
    std::optional<std::uint16_t> exact_code;
    std::vector<std::string> exact;
    std::vector<std::string> marker;
  };
  // A look that fails with EACCES or ENOENT drops that entry, and the marker search then looks at
  // the next one: with B gone it looks at A, and RO is again given unseen, as 20. Once a look has
  // succeeded it makes no more, so "fault at the second" leaves its list whole, while the exact
  // search stops after B.
  const Case cases[] = {
      {"no fault", {}, std::nullopt, {"B 20", "A 20", "RO 21"}, {"B 20", "A 20", "RO 20"}},
      {"first not looked at", {{1, EACCES}}, std::nullopt, {"A 20", "RO 21"}, {"A 20", "RO 20"}},
      {"first gone", {{1, ENOENT}}, std::nullopt, {"A 20", "RO 21"}, {"A 20", "RO 20"}},
      {"none looked at", {{1, EACCES}, {2, EACCES}, {3, EACCES}}, std::nullopt, {}, {}},
      // The marker search makes no second look, so it meets no fault there.
      {"fault at the second", {{2, EIO}}, 57, {"B 20"}, {"B 20", "A 20", "RO 20"}},
  };
  for (const Case& c : cases) {
    for (const bool marker : {false, true}) {
      // Each search needs a Stand of its own, because the faults are tied to the count of looks
      // and the first search would use them up.
      Stand fresh;
      fresh.memory.add_file("/c/b");
      fresh.memory.add_file("/c/a");
      fresh.memory.add_file("/c/ro", "", false);
      for (const auto& [k, error] : c.stat_faults) fresh.faulty.fail(Call::stat, k, error);
      std::vector<std::string> found;
      const auto code = raised([&] {
        search_into(found, fresh.disk, "C:\\*",
                    marker ? AttributeDetail::directory_marker : AttributeDetail::exact);
      });
      EXPECT_EQ(code, marker ? std::nullopt : c.exact_code) << c.name << " " << marker;
      EXPECT_EQ(found, marker ? c.marker : c.exact) << c.name << " " << marker;
    }
  }
}

TEST_F(DiskSearchTest, AListedEntryThatIsNotThereIsASystemEntry) {
  // A link to nothing: the hint says nothing, stat finds nothing.
  stand.faulty.fail(Call::stat, 1, ENOENT);
  // Each search below looks at the entry once, so the first fault meets the first search and this
  // one the second.
  stand.faulty.fail(Call::stat, 2, ENOENT);
  // The same entry is left out with mask 10h and given with 04h, so it is classed as a system
  // entry and not dropped altogether.
  EXPECT_EQ(search(stand.disk, "C:\\B.ICN", 0x10), (std::vector<std::string>{}));
  EXPECT_EQ(search(stand.disk, "C:\\B.ICN", 0x04), (std::vector<std::string>{"B.ICN 04"}));
}

TEST_F(DiskSearchTest, SearchFaults) {
  struct Case {
    Call call;
    int k;
    int error;
    std::optional<std::uint16_t> code;
    // What the search gave before the fault; these entries stay valid even when a code is raised
    // afterwards.
    std::vector<std::string> found;
  };
  // The place of the fault decides what is found: with the third directory read failing, B.ICN and
  // A.ICN have already been given. EIO and a lack of memory or descriptors raise a code, while
  // EACCES on opening and EBADF on reading end the search as if there were no more entries. A look
  // refused with EACCES costs only that one entry.
  const Case cases[] = {
      {Call::open_directory, 1, EIO, 57, {}},
      {Call::open_directory, 1, EACCES, std::nullopt, {}},
      {Call::open_directory, 1, ENOMEM, 75, {}},  // no memory or descriptor to read it with
      {Call::open_directory, 1, EMFILE, 75, {}},
      {Call::read_directory, 1, EIO, 57, {}},
      {Call::read_directory, 3, EIO, 57, {"B.ICN 20", "A.ICN 20"}},
      {Call::read_directory, 3, EBADF, std::nullopt, {"B.ICN 20", "A.ICN 20"}},
      {Call::read_directory, 3, ENFILE, 75, {"B.ICN 20", "A.ICN 20"}},
      {Call::stat, 2, EIO, 57, {"B.ICN 20"}},
      {Call::stat, 2, EACCES, std::nullopt, {"B.ICN 20", "RO.ICN 21"}},  // A.ICN: unknown kind
  };
  for (const Case& c : cases) {
    Stand fresh;
    // A directory with just three matching files, so that the k-th read or look falls on a known
    // entry: the second look is at A.ICN.
    fresh.memory.add_file("/c/b.icn");
    fresh.memory.add_file("/c/A.ICN");
    fresh.memory.add_file("/c/ro.icn", "", false);
    fresh.faulty.fail(c.call, c.k, c.error);
    std::vector<std::string> found;
    const auto code = raised([&] {
      for (auto entry = fresh.disk.find_first(FullPath::of_text("C:\\*.ICN"), kDirectory); entry;
           entry = fresh.disk.find_next()) {
        found.push_back(shown(*entry));
      }
    });
    EXPECT_EQ(code, c.code) << c.call << " " << c.k << " " << c.error;
    EXPECT_EQ(found, c.found) << c.call << " " << c.k << " " << c.error;
  }
}

TEST_F(DiskSearchTest, AFaultWhileResolvingTheDirectoryRaises) {
  // This look is at SUB, on the way to the directory to be searched. A directory that is absent
  // gives an empty search, but one that cannot be judged because of EIO must raise.
  stand.faulty.fail(Call::stat, 1, EIO);
  EXPECT_EQ(raised([&] { stand.disk.find_first(FullPath::of_text("C:\\SUB\\*.*"), kDirectory); }),
            57);
  // A drive that is not in the table raises as well, so an empty result stands for a drive that
  // exists.
  EXPECT_EQ(raised([&] { stand.disk.find_first(FullPath::of_text("E:\\*.*"), kDirectory); }), 68);
}

}  // namespace
}  // namespace slotput::platform
