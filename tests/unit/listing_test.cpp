/*
 * Pins down the exact text a directory listing writes and the code of the stop it raises when it
 * fails. Files and directories are put into an in-memory file system, a disk maps drive letters
 * onto it, and a console rig captures the output. Most tests go through one helper that runs the
 * listing and returns text and code together; tests needing injected errors or another free-space
 * figure build the disk and rig themselves.
 */
#include "services/listing.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/stop.h"
#include "support/console_rig.h"
#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"
#include "support/raised.h"

namespace slotput::services {
namespace {

using test_support::raised;

using test_support::Call;
using test_support::ConsoleRig;
using test_support::FaultyFileSystem;
using test_support::MemoryFileSystem;

// Text and code are kept side by side because a listing can stop after it has already written its
// heading, and tests check both.
struct Listed {
  std::string output;
  std::uint16_t code = 0;  // the stop's code, 0 when the listing ended normally
};

Listed list(MemoryFileSystem& fs, std::string_view pattern, int width = 80,
            std::string current_directory = "") {
  // Overwrites any figure the caller set, so a test of another amount of free space cannot use
  // this helper.
  fs.set_free_space(1228800);
  platform::Disk disk(fs, {{'C', "/", current_directory}, {'B', "/b", ""}}, 'C');
  ConsoleRig rig("", false, false, 25, width);
  Listed listed;
  // A raised stop is caught here instead of ending the test, so the output written before it can
  // still be read on the next line.
  listed.code = raised([&] { list_files(pattern, rig.console, disk); }).value_or(0);
  listed.output = rig.streams.output();
  return listed;
}

// Names go straight into the root, which is where drive C starts in these tests.
void add_icons(MemoryFileSystem& fs, std::initializer_list<const char*> names) {
  for (const char* name : names) fs.add_file(std::string("/") + name, "x");
}

// Each field takes 18 columns: 8 for the name, 4 for the dot and extension, 6 for the directory
// mark or blanks. Four fields make 72 of the 80 columns; a fifth would need 90.
TEST(Listing, SixIconsInRowsOfFour) {
  MemoryFileSystem fs;
  add_icons(fs, {"ARROW.ICN", "BELL.ICN", "CLOCK.ICN", "DISK.ICN", "EARTH.ICN", "FOLDER.ICN",
                 "README", "NOTES.TXT"});
  EXPECT_EQ(list(fs, "*.ICN").output,
            "C:\\\r\n"
            "ARROW   .ICN      BELL    .ICN      CLOCK   .ICN      DISK    .ICN      \r\n"
            "EARTH   .ICN      FOLDER  .ICN      \r\n"
            " 1228800 Bytes free\r\n");
}

// The fourth field already ends its row, and the line end that closes the list then falls on an
// empty row.
TEST(Listing, AFullLastRowLeavesAnEmptyLine) {
  MemoryFileSystem fs;
  add_icons(fs, {"A.ICN", "B.ICN", "C.ICN", "D.ICN"});
  EXPECT_EQ(list(fs, "*.ICN").output,
            "C:\\\r\n"
            "A       .ICN      B       .ICN      C       .ICN      D       .ICN      \r\n"
            "\r\n"
            " 1228800 Bytes free\r\n");
}

// Two fields take 36 of 40 columns and a third would need 54. The last row is only partly filled,
// so no empty line follows it.
TEST(Listing, FortyColumnsGiveTwoFieldsARow) {
  MemoryFileSystem fs;
  add_icons(fs, {"A.ICN", "B.ICN", "C.ICN"});
  EXPECT_EQ(list(fs, "*.ICN", 40).output,
            "C:\\\r\n"
            "A       .ICN      B       .ICN      \r\n"
            "C       .ICN      \r\n"
            " 1228800 Bytes free\r\n");
}

// A field that would reach the last column goes to the next row: 36 columns hold one a row.
TEST(Listing, ThirtySixColumnsGiveOneFieldARow) {
  MemoryFileSystem fs;
  add_icons(fs, {"A.ICN", "B.ICN"});
  EXPECT_EQ(list(fs, "*.ICN", 36).output,
            "C:\\\r\n"
            "A       .ICN      \r\n"
            "B       .ICN      \r\n"
            "\r\n"
            " 1228800 Bytes free\r\n");
}

// Entries are expected in the order they were added, not sorted: SUB comes before LOCKED. The dots
// stand in the extension's columns, after eight blanks.
TEST(Listing, DirectoriesDotsAndReadOnlyDirectories) {
  MemoryFileSystem fs;
  fs.add_directory("/ICONS");
  fs.add_directory("/ICONS/SUB");
  // Added with false, this directory is expected without the <DIR> mark, so it looks like a file
  // in the listing.
  fs.add_directory("/ICONS/LOCKED", false);
  fs.add_file("/ICONS/README", "x");
  EXPECT_EQ(list(fs, "*.*", 80, "ICONS").output,
            "C:\\ICONS\r\n"
            "        .   <DIR>         ..  <DIR> SUB         <DIR> LOCKED            \r\n"
            "README            \r\n"
            " 1228800 Bytes free\r\n");
}

TEST(Listing, HeadingNamesTheCurrentDirectoryWhateverThePattern) {
  MemoryFileSystem fs;
  fs.add_directory("/ICONS/SUB");
  fs.add_file("/ICONS/SUB/X.ICN", "x");
  EXPECT_EQ(list(fs, "SUB\\", 80, "ICONS").output,
            "C:\\ICONS\r\n"
            "        .   <DIR>         ..  <DIR> X       .ICN      \r\n"
            " 1228800 Bytes free\r\n");
  // Without the trailing backslash the pattern matches the entry SUB itself, so its contents and
  // the dots are not listed.
  EXPECT_EQ(list(fs, "SUB", 80, "ICONS").output,
            "C:\\ICONS\r\nSUB         <DIR> \r\n 1228800 Bytes free\r\n");
}

TEST(Listing, FailuresAndWhatStandsBeforeThem) {
  MemoryFileSystem fs;
  // Keeps the root from being empty, so the first case fails because the pattern matches nothing.
  fs.add_file("/NOTES.TXT", "x");
  struct Case {
    const char* pattern;
    std::uint16_t code;
    const char* output;
  };
  // The output column shows the order of checks: a bad name or drive stops before the heading is
  // written, a failed search after it.
  const Case cases[] = {
      {"*.ICN", 53, "C:\\\r\n"},        // nothing matches
      {"NOPE\\*.ICN", 53, "C:\\\r\n"},  // a directory of the path is missing
      {"A+B.ICN", 64, ""},              // refused name: nothing written
      {"Q:*.ICN", 68, ""},              // no such drive
  };
  for (const Case& c : cases) {
    const Listed listed = list(fs, c.pattern);
    EXPECT_EQ(listed.code, c.code) << c.pattern;
    EXPECT_EQ(listed.output, c.output) << c.pattern;
  }
}

// A directory that cannot be read for want of descriptors or memory is a
// failure to report, not a directory without icons; any other refusal leaves
// nothing to list. Both stand after the heading.
TEST(Listing, ADirectoryRefusedForLackOfResourcesIsAnAccessError) {
  struct Case {
    Call call;
    int error;
    std::uint16_t code;
  };
  // EIO has a code of its own, 57, while EACCES and ENOENT give 53, the same code as a pattern
  // that matches nothing.
  const Case cases[] = {
      {Call::open_directory, EMFILE, 75}, {Call::open_directory, ENFILE, 75},
      {Call::open_directory, ENOMEM, 75}, {Call::read_directory, EMFILE, 75},
      {Call::read_directory, ENFILE, 75}, {Call::read_directory, ENOMEM, 75},
      {Call::open_directory, EIO, 57},    {Call::open_directory, EACCES, 53},
      {Call::open_directory, ENOENT, 53}, {Call::read_directory, EACCES, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.call << " " << c.error);
    MemoryFileSystem memory;
    // This file matches the pattern, so a nonzero code can only come from the injected error.
    add_icons(memory, {"DOG.ICN"});
    memory.set_free_space(1228800);
    FaultyFileSystem fs(memory);
    fs.fail(c.call, 1, c.error);
    platform::Disk disk(fs, {{'C', "/", ""}}, 'C');
    ConsoleRig rig;
    EXPECT_EQ(raised([&] { list_files("*.ICN", rig.console, disk); }).value_or(0), c.code);
    EXPECT_EQ(rig.streams.output(), "C:\\\r\n");
  }
}

TEST(Listing, NoFreeSpaceAndOtherDrives) {
  MemoryFileSystem fs;
  fs.add_file("/b/X.ICN", "x");
  fs.set_free_space(0);
  platform::Disk disk(fs, {{'C', "/", ""}, {'B', "/b", ""}}, 'C');
  ConsoleRig rig;
  list_files("B:*.ICN", rig.console, disk);
  EXPECT_EQ(rig.streams.output(), "B:\\\r\nX       .ICN      \r\n 0 Bytes free\r\n");
}

}  // namespace
}  // namespace slotput::services
