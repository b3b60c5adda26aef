/*
 * Checks what run_end_sequence writes and which keyboard calls it makes for a given Stop, and that
 * error_message gives the expected texts. The cases that compare whole output go through end_with,
 * which builds a fresh rig, an in-memory disk and RecordFiles, puts AB on the first row, runs the
 * sequence and hands back an Ended. The two console flags decide where the output is collected and
 * whether a key prompt is due. The interruption case builds its own rig, because interruptions
 * must be queued before the sequence starts and refreshes counted after it.
 */
#include "services/program_end.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "services/error_catalogue.h"
#include "support/console_rig.h"
#include "support/library_layout.h"
#include "support/memory_file_system.h"

namespace slotput::services {
namespace {

using namespace test_support::layout;

using test_support::ConsoleRig;

// Results are copied out by value, because the rig they come from is destroyed when end_with
// returns.
struct Ended {
  std::string output;  // standard output, or the screen's rows when it is the console
  // The logged keyboard calls in order, each closed by a semicolon, and empty when none was
  // logged.
  std::string keyboard;
  // Rows and columns count from 1: with two rows filled, the cursor at the start of the next line
  // is at row 3, column 1.
  int cursor_row = 0;
  int cursor_column = 0;
};

Ended end_with(const Stop& stop, bool input_console, bool output_console) {
  ConsoleRig rig("", input_console, output_console);
  test_support::MemoryFileSystem fs;
  platform::Disk disk(fs, {{'C', "/", ""}}, 'C');
  RecordFiles files(disk);
  // Some typed text stands on the first row, as when a prompt was answered.
  rig.console.write_text("AB");
  // These flags must be the ones the rig was built with, since the output is then read from the
  // screen or from the stream by the same output flag.
  run_end_sequence(stop, rig.console, files, rig.keyboard, {input_console, output_console});
  const std::string output = output_console ? rig.display.picture() : rig.streams.output();
  return {output, rig.keyboard.log(), rig.display.cursor_row(), rig.display.cursor_column()};
}

TEST(ProgramEnd, ReportLineIsWrittenByteForByte) {
  const Ended ended = end_with(Stop{53, kAtListing, true}, false, false);
  // AB leaves its line unfinished, so the report has to begin with a line end of its own.
  // Redirected output uses CR LF.
  EXPECT_EQ(ended.output, "AB\r\nFile not found in module SLOTPUT  at address 0001:" +
                              address_text(kAtListing) + "\r\n");
  EXPECT_EQ(ended.keyboard, "");
}

TEST(ProgramEnd, CodesWithoutMessageAreUnprintable) {
  // None of these codes is in the table of EveryCatalogueMessage, so the report falls back to the
  // general text but keeps module and address.
  for (std::uint16_t code : {1, 2, 99, 255}) {
    const Ended ended = end_with(Stop{code, kAtCloseIcon, true}, false, false);
    EXPECT_EQ(ended.output, "AB\r\nUnprintable error in module SLOTPUT  at address 0001:" +
                                address_text(kAtCloseIcon) + "\r\n");
  }
}

TEST(ProgramEnd, KeyPromptOnlyWhenBothHandlesAreTheConsole) {
  struct Case {
    bool input_console, output_console, prompt;
  };
  for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false},
                       Case{false, false, false}}) {
    const Ended ended = end_with(Stop{61, kAtWriteBody, true}, c.input_console, c.output_console);
    const bool prompted = ended.output.find("Hit any key to return to system") != std::string::npos;
    EXPECT_EQ(prompted, c.prompt);
    // The order matters here: pending keys are discarded before the wait, so only a key pressed
    // after the prompt can end it.
    EXPECT_EQ(ended.keyboard, c.prompt ? "pause;discard;wait;" : "");
  }
}

TEST(ProgramEnd, QuitWritesNothingAndWaitsForNoKey) {
  const Ended ended = end_with(Stop{kQuitCode, kAtQuit, true}, false, false);
  // Not even a line end follows AB.
  EXPECT_EQ(ended.output, "AB");
  EXPECT_EQ(ended.keyboard, "");
}

TEST(ProgramEnd, BreakWritesBreakRightAfterTheTextThenTheKeyPrompt) {
  const Ended ended = end_with(Stop{kBreakMarker, 0, false}, true, true);
  // The picture holds 25 rows, each closed by a newline: the break text, the prompt and 23 empty
  // ones. Unlike an error report, the marker joins the text on its row.
  EXPECT_EQ(ended.output, "AB*Break*\nHit any key to return to system\n" + std::string(23, '\n'));
  // A break logs one more discard, ahead of the pause, than an error does.
  EXPECT_EQ(ended.keyboard, "discard;pause;discard;wait;");
  EXPECT_EQ(ended.cursor_row, 3);
  EXPECT_EQ(ended.cursor_column, 1);
}

TEST(ProgramEnd, AnInterruptedKeyPromptDrawsTheScreenAgainAndWaitsOn) {
  const auto refreshes_ending = [](int interruptions) {
    ConsoleRig rig("", true, true);
    test_support::MemoryFileSystem fs;
    platform::Disk disk(fs, {{'C', "/", ""}}, 'C');
    RecordFiles files(disk);
    for (int i = 0; i < interruptions; ++i) rig.keyboard.interrupt();
    run_end_sequence(Stop{61, kAtWriteBody, true}, rig.console, files, rig.keyboard, {true, true});
    return std::pair{rig.display.refreshes(), rig.keyboard.log()};
  };
  // The uninterrupted run gives the baseline, so the case expects one extra refresh per
  // interruption without fixing how many an ordinary ending makes.
  const auto [refreshes, log] = refreshes_ending(0);
  EXPECT_EQ(refreshes_ending(2),
            std::pair(refreshes + 2, std::string("pause;discard;interrupted;interrupted;wait;")));
  EXPECT_EQ(log, "pause;discard;wait;");
}

TEST(ProgramEnd, EveryCatalogueMessage) {
  const std::pair<std::uint16_t, const char*> catalogue[] = {{5, "Illegal function call"},
                                                             {6, "Overflow"},
                                                             {7, "Out of memory"},
                                                             {13, "Type mismatch"},
                                                             {14, "Out of string space"},
                                                             {24, "Device timeout"},
                                                             {25, "Device fault"},
                                                             {27, "Out of paper"},
                                                             {52, "Bad file name or number"},
                                                             {53, "File not found"},
                                                             {54, "Bad file mode"},
                                                             {55, "File already open"},
                                                             {57, "Device I/O error"},
                                                             {61, "Disk full"},
                                                             {62, "Input past end of file"},
                                                             {63, "Bad record number"},
                                                             {64, "Bad file name"},
                                                             {67, "Too many files"},
                                                             {68, "Device unavailable"},
                                                             {70, "Permission denied"},
                                                             {71, "Disk not ready"},
                                                             {72, "Disk-media error"},
                                                             {75, "Path/File access error"},
                                                             {76, "Path not found"}};
  // The streamed code tells which entry failed, as the loop shares one expectation.
  for (const auto& [code, message] : catalogue) EXPECT_EQ(error_message(code), message) << code;
}

}  // namespace
}  // namespace slotput::services
