// An entry replaced between the disk's look at it (stat) and its open: the
// open ends as it would have, had the look already seen the new entry.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "installer/program.h"
#include "platform/disk.h"
#include "support/fake_standard_streams.h"
#include "support/faulty_file_system.h"
#include "support/library_layout.h"
#include "support/memory_display.h"
#include "support/memory_file_system.h"
#include "support/raised.h"
#include "support/scripted_keyboard.h"

namespace slotput::platform {
namespace {

using namespace test_support::layout;

using test_support::Call;
using test_support::FaultyFileSystem;
using test_support::MemoryFileSystem;
using test_support::raised;

struct Swap {
  const char* name;
  std::function<void(MemoryFileSystem&)> apply;
};

const Swap kSwaps[] = {
    {"a FIFO", [](MemoryFileSystem& fs) { fs.add_other("/c/DOG.ICN"); }},
    {"a directory", [](MemoryFileSystem& fs) { fs.add_directory("/c/DOG.ICN"); }},
    {"removed", [](MemoryFileSystem& fs) { fs.remove("/c/DOG.ICN"); }},
    {"a read-only file", [](MemoryFileSystem& fs) { fs.add_file("/c/DOG.ICN", "", false); }},
};

// "opened", "denied", "missing" or "raised N"; the handle is closed again.
std::string open_result(Disk& disk) {
  std::string result;
  const auto code = raised([&] {
    const OpenAttempt attempt = disk.open(FullPath::of_text("C:\\DOG.ICN"), Access::read_write);
    result = attempt.outcome == OpenOutcome::opened   ? "opened"
             : attempt.outcome == OpenOutcome::denied ? "denied"
                                                      : "missing";
    if (attempt.outcome == OpenOutcome::opened) disk.close(attempt.handle);
  });
  return code ? "raised " + std::to_string(*code) : result;
}

TEST(OpenRace, AnEntryReplacedAfterItsLookupOpensAsTheLookupWouldHaveSeenIt) {
  for (const Swap& swap : kSwaps) {
    // The swap between the stat and the open.
    MemoryFileSystem racing;
    racing.add_file("/c/DOG.ICN", "dog");
    FaultyFileSystem faulty(racing);
    faulty.before(Call::open, 1, [&] { swap.apply(racing); });
    Disk raced(faulty, {{'C', "/c", ""}}, 'C');
    const std::string result = open_result(raced);
    ASSERT_EQ(faulty.count(Call::stat), 1) << swap.name << ": looked at before the open";
    ASSERT_EQ(faulty.count(Call::open), 1) << swap.name;

    // The swap before the disk looks.
    MemoryFileSystem settled;
    settled.add_file("/c/DOG.ICN", "dog");
    swap.apply(settled);
    Disk calm(settled, {{'C', "/c", ""}}, 'C');
    EXPECT_EQ(result, open_result(calm)) << swap.name;
    EXPECT_EQ(racing.open_files(), 0) << swap.name;
  }
}

TEST(OpenRace, AnIconFileReplacedByAFifoWhileItIsOpenedIsABadFileName) {
  MemoryFileSystem memory;
  memory.set_free_space(1228800);
  memory.add_file("/VELK.TLB", std::string(2000, 'v'));
  memory.add_file("/DOG.ICN", std::string(45, 'd'));
  FaultyFileSystem faulty(memory);
  // The first open is the library's; the second the icon file's.
  faulty.before(Call::open, 2, [&] { memory.add_other("/DOG.ICN"); });
  std::string output;
  {
    Disk disk(faulty, {{'C', "/", ""}}, 'C');
    test_support::FakeStandardStreams streams("DOG\r1\r\r");
    test_support::ScriptedKeyboard keyboard;
    test_support::MemoryDisplay display(25, 80);
    installer::run_program({streams, disk, keyboard, display});
    output = streams.output();
    EXPECT_EQ(memory.open_files(), 0);
  }
  EXPECT_TRUE(output.ends_with(
      "\r\nBad file name in module SLOTPUT  at address 0001:" + address_text(kAtOpenIcon) + "\r\n"))
      << output;
  EXPECT_EQ(memory.contents("/VELK.TLB"), std::string(2000, 'v'));
}

}  // namespace
}  // namespace slotput::platform
