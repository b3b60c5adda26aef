// End-to-end runs of the built slotput with bad bytes on redirected standard input: every
// control byte, DEL, bytes from 80h up and NUL, in the icon name and in the slot answer; lines
// of megabytes with and without their CR. Standard output is checked byte for byte, the library
// too, and the peak memory of a run must not grow with the length of its input.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "e2e/program_texts.h"
#include "e2e/run_fixture.h"
#include "support/library_layout.h"

namespace slotput_e2e {
namespace {

using namespace slotput::test_support::layout;

using slotput_e2e::PrintTo;

const std::string kListing = "C:\\\r\nDOG     .ICN      \r\n {FREE} Bytes free\r\n";
const std::string kRedo = "\r\nRedo from start\r\n";
constexpr std::size_t kMiB = 1024 * 1024;

// A drive with the library and DOG.ICN.
struct Drive {
  Drive() {
    dir.write(kLibraryName, library);
    dir.write("DOG.ICN", icon);
  }
  // The library after DOG.ICN went into slot 1 or 2, or as it was for 0.
  Bytes library_with_slot(int slot) const {
    if (slot == 0) return library;
    return with_body(library, icon, slot == 1 ? kSlot1 : kSlot2, kBodyLength);
  }

  ScratchDir dir;
  Bytes library = library_bytes(65536, 1);
  Bytes icon = icon_bytes(kIconLength, 2);
};

// The standard input of a run and the standard output expected of it, built side by side: each
// answer is a line ended by CR LF, and the program writes the kept answer once when the line
// ends, every answer after the first starting with the LF that followed the CR before.
class Script {
 public:
  Script& listing() {
    expected_ += kListing;
    return *this;
  }
  Script& answer(const std::string& prompt, const Bytes& typed, const Bytes& kept) {
    expected_ += prompt + (answered_ ? "\n" : "") + kept + "\r\n";
    input_ += typed + "\r\n";
    answered_ = true;
    return *this;
  }
  Script& name(const Bytes& typed) { return answer(kFilePrompt, typed, typed); }
  Script& slot(const Bytes& typed) { return answer(kSlotPrompt, typed, typed); }
  Script& redo() {
    expected_ += kRedo;
    return *this;
  }
  // The input ends after `rest`, with no CR: the unfinished answer is never written.
  Script& ends(const std::string& prompt, const Bytes& rest) {
    expected_ += prompt;
    input_ += rest;
    return *this;
  }
  Script& report(const std::string& message) {
    expected_ += "\r\n" + message + " in module SLOTPUT  at address 0001:{ADDR}\r\n";
    return *this;
  }
  // The file prompt answered with an empty line: the program quits.
  Script& quit() { return answer(kFilePrompt, "", ""); }

  const Bytes& input() const { return input_; }
  const std::string& expected() const { return expected_; }

 private:
  Bytes input_;
  std::string expected_;
  bool answered_ = false;
};

// Runs the script and checks standard output and the report's offset (none when empty).
RunResult run_script(const Drive& drive, const Script& script, const std::string& offset) {
  RunOptions options;
  options.timeout = std::chrono::seconds(60);  // megabytes of input through the sanitizer build
  const RunResult run = run_slotput(drive.dir, script.input(), options);
  EXPECT_TRUE(ended_cleanly(run));
  const Normalised norm = normalise(run.out);
  if (norm.text != script.expected()) {
    ADD_FAILURE() << "standard output differs; expected\n"
                  << printable(script.expected().substr(0, 2000)) << "\ngot\n"
                  << printable(norm.text.substr(0, 2000));
  }
  EXPECT_EQ(norm.addresses,
            offset.empty() ? std::vector<std::string>{} : std::vector<std::string>{offset});
  return run;
}

std::string hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

// ---------------------------------------------------------------------------------------------
// One bad byte at a time. Every byte but CR goes into the answer line; only the blanks that the
// reading rules pass over (space, tab and LF) are not part of the answer, and only before it or,
// for a number, after it. The break byte 03h is no break without a console, and 1Ah does not
// end the input.

class BadByte : public ::testing::TestWithParam<unsigned char> {};

bool is_blank(unsigned char b) {
  return b == 0x09 || b == 0x0A;
}

TEST_P(BadByte, InsideOrAfterTheNameIsABadFileName) {
  const Bytes b(1, static_cast<char>(GetParam()));
  for (const Bytes& name : {"DO" + b + "G", "DOG" + b}) {
    SCOPED_TRACE(printable(name));
    Drive drive;
    Script script;
    script.listing().name(name).slot("1").report("Bad file name");
    run_script(drive, script, address_text(kAtOpenIcon));
    EXPECT_TRUE(same_bytes(drive.library, drive.dir.read(kLibraryName)));
  }
}

TEST_P(BadByte, BeforeTheNameIsPassedOverOnlyWhenBlank) {
  const unsigned char byte = GetParam();
  const Bytes name = Bytes(1, static_cast<char>(byte)) + "DOG";
  Drive drive;
  Script script;
  script.listing().name(name).slot("1");
  if (is_blank(byte)) {
    script.listing().quit();
    run_script(drive, script, "");
    EXPECT_TRUE(same_bytes(drive.library_with_slot(1), drive.dir.read(kLibraryName)));
  } else {
    script.report("Bad file name");
    run_script(drive, script, address_text(kAtOpenIcon));
    EXPECT_TRUE(same_bytes(drive.library, drive.dir.read(kLibraryName)));
  }
}

TEST_P(BadByte, BeforeOrAfterTheSlotIsARedoUnlessBlank) {
  const unsigned char byte = GetParam();
  const Bytes b(1, static_cast<char>(byte));
  for (const Bytes& slot : {"1" + b, b + "1"}) {
    SCOPED_TRACE(printable(slot));
    Drive drive;
    Script script;
    script.listing().name("DOG").slot(slot);
    if (is_blank(byte)) {
      script.listing().quit();
    } else {
      script.redo().slot("2").listing().quit();
    }
    run_script(drive, script, "");
    EXPECT_TRUE(
        same_bytes(drive.library_with_slot(is_blank(byte) ? 1 : 2), drive.dir.read(kLibraryName)));
  }
}

std::vector<unsigned char> bad_bytes() {
  std::vector<unsigned char> bytes;
  for (int b = 0x00; b < 0x20; ++b) {
    if (b != 0x0D) bytes.push_back(static_cast<unsigned char>(b));
  }
  for (const int b : {0x7F, 0x80, 0xA0, 0xC4, 0xFF}) bytes.push_back(static_cast<unsigned char>(b));
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(BadInput, BadByte, ::testing::ValuesIn(bad_bytes()),
                         [](const auto& info) { return "Byte" + hex(info.param); });

// ---------------------------------------------------------------------------------------------
// Long lines: the first 255 bytes are the answer, the rest of the line is dropped, and an input
// that ends before its CR is "Input past end of file".

// `length` bytes running through every value but CR; the first comma comes at offset 43.
Bytes every_byte_but_cr(std::size_t length) {
  Bytes bytes;
  bytes.reserve(length);
  for (std::size_t i = 0; bytes.size() < length; ++i) {
    const auto b = static_cast<unsigned char>(i);
    if (b != 0x0D) bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

TEST(BadInput, MegabyteWithoutCrIsInputPastEndOfFile) {
  for (const Bytes& line : {Bytes(kMiB, 'A'), Bytes(kMiB, '\0'), every_byte_but_cr(kMiB)}) {
    SCOPED_TRACE(printable(line.substr(0, 8)));
    Drive drive;
    Script script;
    script.listing().ends(kFilePrompt, line).report("Input past end of file");
    run_script(drive, script, address_text(kAtAskIconName));
    EXPECT_TRUE(same_bytes(drive.library, drive.dir.read(kLibraryName)));
  }
}

TEST(BadInput, MegabyteNameKeepsItsFirst255Bytes) {
  Drive drive;
  Script script;
  // 255 letters: a base of eight, then a dot, then a second dot before ICN.
  script.listing().answer(kFilePrompt, Bytes(kMiB, 'A'), Bytes(255, 'A'));
  script.slot("1").report("Bad file name");
  run_script(drive, script, address_text(kAtOpenIcon));
  EXPECT_TRUE(same_bytes(drive.library, drive.dir.read(kLibraryName)));
}

TEST(BadInput, MegabyteOfEveryByteHasACommaInItsFirst255) {
  Drive drive;
  Script script;
  script.listing().answer(kFilePrompt, every_byte_but_cr(kMiB), every_byte_but_cr(255)).redo();
  script.ends(kFilePrompt, "").report("Input past end of file");
  run_script(drive, script, address_text(kAtAskIconName));
  EXPECT_TRUE(same_bytes(drive.library, drive.dir.read(kLibraryName)));
}

TEST(BadInput, MegabyteOfBlanksAfterEachAnswerIsDropped) {
  Drive drive;
  Script script;
  script.listing().answer(kFilePrompt, "DOG" + Bytes(kMiB, ' '), "DOG" + Bytes(252, ' '));
  // The LF left from the line before is the slot line's first byte.
  script.answer(kSlotPrompt, Bytes("1").append(kMiB, ' '), Bytes("1").append(253, ' '));
  script.listing().quit();
  run_script(drive, script, "");
  EXPECT_TRUE(same_bytes(drive.library_with_slot(1), drive.dir.read(kLibraryName)));
}

// ---------------------------------------------------------------------------------------------
// Peak memory does not follow the input: a run on 4 MiB of input needs no more than the same run
// on 1 KiB, give or take a fixed slack for the allocator and the sanitizer's runtime. The peak
// is taken by GNU time, whose child starts small: a child forked from this test process would
// count the test's own memory, the input included, from before its exec.

constexpr long kSlackKiB = 1024;

struct MemoryCase {
  const char* label;
  Bytes (*input)(std::size_t length);
};

class PeakMemory : public ::testing::TestWithParam<MemoryCase> {
 protected:
  void SetUp() override {
    if (!time_) GTEST_SKIP() << "GNU time (/usr/bin/time) is not installed (apt-get install time)";
  }
  const std::optional<std::string> time_ = find_program("time");
};

TEST_P(PeakMemory, DoesNotGrowWithTheInput) {
  const MemoryCase& c = GetParam();
  long peak[2] = {0, 0};
  const std::size_t lengths[2] = {1024, 4 * kMiB};
  for (int i = 0; i < 2; ++i) {
    Drive drive;
    const std::filesystem::path measured = drive.dir.io() / "peak";
    RunOptions options;
    options.timeout = std::chrono::seconds(120);
    options.wrapper = {*time_, "-f", "%M", "-o", measured.string()};
    const RunResult run = run_slotput(drive.dir, c.input(lengths[i]), options);
    ASSERT_TRUE(ended_cleanly(run));
    peak[i] = std::stol(drive.dir.read("../io/peak"));
  }
  EXPECT_LE(peak[1], peak[0] + kSlackKiB)
      << "peak resident memory " << peak[0] << " KiB with 1 KiB of input, " << peak[1]
      << " KiB with 4 MiB";
}

const MemoryCase kMemoryCases[] = {
    {"OneLineWithoutCr", [](std::size_t n) { return Bytes(n, 'A'); }},
    {"EveryByteWithoutCr", [](std::size_t n) { return every_byte_but_cr(n); }},
    {"LongAnswersThenQuit",
     [](std::size_t n) { return "DOG" + Bytes(n, ' ') + "\r\n1" + Bytes(n, ' ') + "\r\n\r\n"; }},
};

INSTANTIATE_TEST_SUITE_P(BadInput, PeakMemory, ::testing::ValuesIn(kMemoryCases), by_label);

}  // namespace
}  // namespace slotput_e2e
