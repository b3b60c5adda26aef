// The whole program over in-memory stand-ins: a cycle from listing to quit, and
// failures injected into its disk calls.
#include "installer/program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/fake_standard_streams.h"
#include "support/faulty_file_system.h"
#include "support/library_layout.h"
#include "support/memory_display.h"
#include "support/memory_file_system.h"
#include "support/scripted_keyboard.h"

namespace slotput::installer {
namespace {

using namespace test_support::layout;

using test_support::Call;
using test_support::FakeStandardStreams;
using test_support::FaultyFileSystem;
using test_support::MemoryDisplay;
using test_support::MemoryFileSystem;
using test_support::ScriptedKeyboard;

// The bytes run 1, 14, 27 and so on modulo 256. Neighbours differ by 13, so a body written one
// position off shows up in a comparison.
std::string library_pattern() {
  std::string bytes(64000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 1);
  return bytes;
}

// Counts down from 255 to 3 and starts over every 253 bytes, a different period from the library's
// 256, so the two patterns drift against each other.
std::string icon_of(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(255 - i % 253);
  return bytes;
}

struct Outcome {
  std::string output;  // standard output, or the screen's rows when it is the console
  std::string library;
  std::string keyboard;
};

// The program's disk calls pass through faulty to memory, while the setup writes to memory
// directly and so is neither counted nor made to fail. memory must stay declared before faulty,
// which is built on it.
struct Scene {
  MemoryFileSystem memory;
  FaultyFileSystem faulty{memory};

  Scene() {
    memory.set_free_space(1228800);
    memory.add_file("/VELK.TLB", library_pattern());
    // 1209 bytes are 33 ahead of the body, 1168 of body and 8 after it that must not reach the
    // library.
    memory.add_file("/DOG.ICN", icon_of(1209));
  }

  // With standard input redirected to `input`; on the console, `input` is typed
  // one key at a time and the screen's rows are the output.
  Outcome run(const std::string& input, bool console = false) {
    platform::Disk disk(faulty, {{'C', "/", ""}}, 'C');
    FakeStandardStreams streams(console ? "" : input, console, console);
    ScriptedKeyboard keyboard;
    if (console) keyboard.type_slowly(input);
    MemoryDisplay display(25, 80);
    run_program({streams, disk, keyboard, display});
    // Checked while disk is still alive, so its destruction cannot be what closed the files. This
    // holds for runs with injected failures too.
    EXPECT_EQ(memory.open_files(), 0) << "every file is closed at the end";
    return {console ? display.picture() : streams.output(), memory.contents("/VELK.TLB"),
            keyboard.log()};
  }
};

// The expected library after a copy that got as far as the given number of body bytes. position
// counts from 1: 5644 with 1168 bytes replaces indexes 5643 to 6810, and 0 bytes leaves the
// library as it was.
std::string with_body_at(std::string library, std::size_t position, std::size_t bytes) {
  const std::string icon = icon_of(1209);
  for (std::size_t k = 0; k < bytes; ++k) library[position - 1 + k] = icon[33 + k];
  return library;
}

const char* const kListing = "C:\\\r\nDOG     .ICN      \r\n 1228800 Bytes free\r\n";

TEST(Program, OneCycleThenQuit) {
  Scene scene;
  // An answer ends at CR, so the LF after it becomes the first character of the next answer. That
  // is why the expected output has a newline before the 5, and why a lone LF still counts as the
  // empty answer that quits.
  const Outcome run = scene.run("dog\r\n5\r\n\r\n");
  EXPECT_EQ(run.output, std::string(kListing) + "*.ICN FILE OR ENTER TO QUIT? dog\r\n" +
                            "SLOT NUMBER (1-49 Except 24/34/39)? \n5\r\n" + kListing +
                            "*.ICN FILE OR ENTER TO QUIT? \n\r\n");
  EXPECT_TRUE(run.library == with_body_at(library_pattern(), 5644, 1168));
  EXPECT_EQ(scene.faulty.count(Call::fdatasync), 1);
  // The body is copied one byte per call. The failure cases rely on this: when write k fails, k -
  // 1 bytes have arrived.
  EXPECT_EQ(scene.faulty.count(Call::pwrite), 1168);
  EXPECT_EQ(scene.faulty.count(Call::pread), 1168);
}

TEST(Program, RefusedSlotsAskAgainOnTheNextLine) {
  Scene scene;
  // Four refused numbers, then slot 1, then an empty answer to quit. With CR alone, no stray
  // newline is echoed.
  const Outcome run = scene.run("DOG\r0\r24\r50\r-3\r1\r\r");
  EXPECT_EQ(run.output, std::string(kListing) + "*.ICN FILE OR ENTER TO QUIT? DOG\r\n" +
                            "SLOT NUMBER (1-49 Except 24/34/39)? 0\r\n" +
                            "SLOT NUMBER (1-49 Except 24/34/39)? 24\r\n" +
                            "SLOT NUMBER (1-49 Except 24/34/39)? 50\r\n" +
                            "SLOT NUMBER (1-49 Except 24/34/39)? -3\r\n" +
                            "SLOT NUMBER (1-49 Except 24/34/39)? 1\r\n" + kListing +
                            "*.ICN FILE OR ENTER TO QUIT? \r\n");
  EXPECT_TRUE(run.library == with_body_at(library_pattern(), kSlot1, 1168));
}

TEST(Program, MissingLibraryIsCreatedAndANewIconNameMakesAnEmptyFile) {
  Scene scene;
  scene.memory.remove("/VELK.TLB");
  const Outcome run = scene.run("new\r3\r\r");
  EXPECT_TRUE(scene.memory.exists("/VELK.TLB"));
  // The new icon has no body to copy, so the created library stays empty.
  EXPECT_EQ(run.library, "");
  EXPECT_TRUE(scene.memory.exists("/NEW.ICN"));
  // The name was typed in lower case, so this upper-case, padded form can only come from the
  // second listing.
  EXPECT_NE(run.output.find("NEW     .ICN"), std::string::npos);
}

TEST(Program, FailuresEndWithTheReportAndKeepWhatWasWritten) {
  struct Case {
    const char* name;
    const char* input;
    Call call;
    // Counts calls of this one kind from 1; calls of other kinds do not advance it.
    int k;
    int error;
    const char* report;   // the message
    std::size_t written;  // body bytes in the library afterwards
  };
  // The message depends on the call as well as on errno: ENOSPC is Disk full from a write but Too
  // many files when creating an icon. Reads and writes alternate, so a failing 7th read leaves 6
  // bytes written.
  const Case cases[] = {
      {"disk full mid-body", "DOG\r5\r\r", Call::pwrite, 100, ENOSPC, "Disk full", 99},
      {"quota mid-body", "DOG\r5\r\r", Call::pwrite, 1, EDQUOT, "Disk full", 0},
      {"file size limit", "DOG\r5\r\r", Call::pwrite, 1168, EFBIG, "Disk full", 1167},
      {"read fault", "DOG\r5\r\r", Call::pread, 7, EIO, "Device I/O error", 6},
      {"write fault", "DOG\r5\r\r", Call::pwrite, 3, EIO, "Device I/O error", 2},
      {"sync fault", "DOG\r5\r\r", Call::fdatasync, 1, EIO, "Device I/O error", 1168},
      {"busy icon", "DOG\r5\r\r", Call::open, 2, ETXTBSY, "Permission denied", 0},
      {"no handle left", "DOG\r5\r\r", Call::open, 2, EMFILE, "Path/File access error", 0},
      {"no room for a new icon", "CAT\r5\r\r", Call::create_exclusive, 1, ENOSPC, "Too many files",
       0},
      {"listing fault", "DOG\r5\r\r", Call::read_directory, 1, EIO, "Device I/O error", 0},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.faulty.fail(c.call, c.k, c.error);
    const Outcome run = scene.run(c.input);
    // The message goes into the pattern unescaped, so a new case whose text holds regex characters
    // would need escaping. The closing anchor requires the report to be the last thing written.
    const std::regex report(std::string("\r\n") + c.report +
                            " in module SLOTPUT  at address 0001:[0-9A-F]{4}\r\n$");
    EXPECT_TRUE(std::regex_search(run.output, report)) << c.name << ": " << run.output;
    EXPECT_TRUE(run.library == with_body_at(library_pattern(), 5644, c.written)) << c.name;
  }
}

TEST(Program, AShortWriteIsADiskFull) {
  Scene scene;
  // Writes are of one byte, so a short one stores nothing: the tenth falls short and 9 bytes
  // remain.
  scene.faulty.shorten_write(10);
  const Outcome run = scene.run("DOG\r5\r\r");
  EXPECT_NE(run.output.find("\r\nDisk full in module SLOTPUT  at address 0001:"),
            std::string::npos);
  EXPECT_TRUE(run.library == with_body_at(library_pattern(), 5644, 9));
}

// Every disk call of a cycle failing in turn, with each errno; the calls are
// cut into parts that run side by side.
struct FailingInTurn {
  int error;
  int part;  // of kParts, in the order of the calls
};
constexpr int kParts = 4;

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailingInTurn.
void PrintTo(const FailingInTurn& run, std::ostream* out) {
  *out << strerrorname_np(run.error) << ", part " << run.part << " of " << kParts;
}

std::vector<FailingInTurn> every_errno_and_part() {
  std::vector<FailingInTurn> runs;
  for (const int error : {EIO, ENOSPC, EACCES}) {
    for (int part = 1; part <= kParts; ++part) runs.push_back({error, part});
  }
  return runs;
}

// Test names allow only letters, digits and underscores, so this builds EIO_Part1of4 instead of
// reusing the text of PrintTo.
std::string failing_in_turn_name(const ::testing::TestParamInfo<FailingInTurn>& info) {
  return std::string(strerrorname_np(info.param.error)) + "_Part" +
         std::to_string(info.param.part) + "of" + std::to_string(kParts);
}

class ProgramFailingInTurn : public ::testing::TestWithParam<FailingInTurn> {};

TEST_P(ProgramFailingInTurn, EveryDiskCallKeepsTheWrittenPrefix) {
  // A run without failures tells how many disk calls there are to fail.
  Scene probe;
  probe.run("DOG\r5\r\r");
  const int calls = probe.faulty.total();
  const int error = GetParam().error;
  // Multiplying before dividing makes the parts meet without gap or overlap: 10 calls would split
  // into 1-2, 3-5, 6-7 and 8-10.
  const int first = calls * (GetParam().part - 1) / kParts + 1;
  const int last = calls * GetParam().part / kParts;
  for (int k = first; k <= last; ++k) {
    // A fresh scene for each k restores the original library and starts the call count again.
    Scene scene;
    scene.faulty.fail_any(k, error);
    const Outcome run = scene.run("DOG\r5\r\r");
    // Whatever failed, the library holds the original with a prefix of the
    // body, as far as the writes that went through.
    std::size_t written = 0;
    // The expected length comes from the recorded calls, so it holds whichever kind of call
    // failed.
    for (const auto& record : scene.faulty.calls())
      if (record.call == Call::pwrite && record.error == 0) ++written;
    EXPECT_TRUE(run.library == with_body_at(library_pattern(), 5644, written))
        << "call " << k << " errno " << error;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryErrnoAndPart, ProgramFailingInTurn,
                         ::testing::ValuesIn(every_errno_and_part()), failing_in_turn_name);

TEST(Program, KeyPromptAfterAFailureOnTheConsoleOnly) {
  Scene scene;
  scene.memory.remove("/DOG.ICN");
  const Outcome on_console = scene.run("", true);
  // Five rows are used, two of them empty, and 20 empty ones fill the screen of 25.
  EXPECT_EQ(on_console.output, "C:\\\n\nFile not found in module SLOTPUT  at address 0001:" +
                                   address_text(kAtListing) +
                                   "\n\n"
                                   "Hit any key to return to system\n" +
                                   std::string(20, '\n'));
  EXPECT_EQ(on_console.keyboard, "pause;discard;wait;");
  // Runs on the same scene, where the icon is still missing, so only the handles differ.
  const Outcome redirected = scene.run("");
  EXPECT_EQ(redirected.output, "C:\\\r\n\r\nFile not found in module SLOTPUT  at address 0001:" +
                                   address_text(kAtListing) + "\r\n");
  EXPECT_EQ(redirected.keyboard, "");
}

}  // namespace
}  // namespace slotput::installer
