// End-to-end runs of slotput with standard input and standard output redirected to files and no
// terminal at all: the dialogue written to standard output, byte for byte, and the library bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/program_texts.h"
#include "e2e/run_fixture.h"
#include "support/library_layout.h"

namespace slotput_e2e {
namespace {

using namespace slotput::test_support::layout;

using slotput_e2e::PrintTo;

const std::string kCrLf = "\r\n";
const std::string kHeading = "C:\\" + kCrLf;
const std::string kFreeLine = " {FREE} Bytes free" + kCrLf;
constexpr std::size_t kLibraryLength = 65536;

std::string upper(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// One 18-character listing field: name field of 8, extension field of 4, marker field of 6.
std::string field(const std::string& shown, bool directory = false) {
  const auto dot = shown.find('.');
  std::string base = shown.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : shown.substr(dot);
  base.resize(8, ' ');
  extension.resize(4, ' ');
  return base + extension + (directory ? "<DIR> " : "      ");
}

// The listing of the drive's root with these fields: heading, rows of four fields, the line end
// that always follows the last field (an empty line after a full row), the free-space line.
std::string listing(const std::vector<std::string>& fields) {
  std::string text = kHeading;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    text += fields[i];
    if (i % 4 == 3) text += kCrLf;
  }
  return text + kCrLf + kFreeLine;
}

// The fields of the named host entries in the order the drive directory keeps them, each shown
// in upper case; `directories` are the ones that are directories.
std::vector<std::string> fields_in_host_order(const ScratchDir& dir,
                                              const std::set<std::string>& names,
                                              const std::set<std::string>& directories = {}) {
  std::vector<std::string> fields;
  for (const std::string& entry : dir.entries()) {
    if (names.count(entry) != 0) fields.push_back(field(upper(entry), directories.count(entry)));
  }
  return fields;
}

// Builds a run's standard input and the standard output expected of it side by side. Each answer
// is typed as a line ended by CR LF; the program writes the answer's bytes once as they stand, so
// every answer after the first begins with the LF left over from the line before.
class Dialogue {
 public:
  Dialogue& listing(const std::vector<std::string>& fields) {
    expected_ += slotput_e2e::listing(fields);
    return *this;
  }
  Dialogue& heading() {
    expected_ += kHeading;
    return *this;
  }
  Dialogue& file(const std::string& answer) { return ask(kFilePrompt, answer, answer); }
  Dialogue& slot(const std::string& answer) { return ask(kSlotPrompt, answer, answer); }
  // An answer line longer than it may be: `typed` goes into the input, `kept` is the line that
  // the program keeps (and writes).
  Dialogue& file_line(const std::string& typed, const std::string& kept) {
    return ask(kFilePrompt, typed, kept);
  }
  Dialogue& slot_line(const std::string& typed, const std::string& kept) {
    return ask(kSlotPrompt, typed, kept);
  }
  // The answer line broke the reading rules.
  Dialogue& redo() {
    expected_ += kCrLf + "Redo from start" + kCrLf;
    return *this;
  }
  // Reading the answer out of its line failed with this message.
  Dialogue& redo_after(const std::string& message) {
    expected_ += kCrLf + message + kCrLf + "Redo from start" + kCrLf;
    return *this;
  }
  // The prompt is written, then standard input ends after `rest` without a CR: the unfinished
  // answer is never written, since only Enter writes it.
  Dialogue& input_ends(const std::string& prompt, const std::string& rest) {
    expected_ += prompt;
    input_ += rest;
    return *this;
  }
  Dialogue& report(const std::string& message) {
    expected_ += kCrLf + message + " in module SLOTPUT  at address 0001:{ADDR}" + kCrLf;
    return *this;
  }

  const Bytes& input() const { return input_; }
  const std::string& expected() const { return expected_; }

 private:
  Dialogue& ask(const std::string& prompt, const std::string& typed, const std::string& kept) {
    expected_ += prompt + (answered_ ? "\n" : "") + kept + kCrLf;
    input_ += typed + "\r\n";
    answered_ = true;
    return *this;
  }

  Bytes input_;
  std::string expected_;
  bool answered_ = false;
};

// Checks the exit status, standard output byte for byte against `expected` (free space and
// report offsets by pattern) and the free-space figures; gives the report offsets.
std::vector<std::string> check_run(const RunResult& run, const std::string& expected) {
  EXPECT_TRUE(ended_cleanly(run));
  const Normalised norm = normalise(run.out);
  EXPECT_EQ(expected, norm.text);
  EXPECT_TRUE(plausible_free_space(run, norm));
  return norm.addresses;
}

// Runs the dialogue in `dir` and checks the run as check_run does.
std::vector<std::string> run_dialogue(const ScratchDir& dir, const Dialogue& dialogue) {
  return check_run(run_slotput(dir, dialogue.input()), dialogue.expected());
}

std::string only_address(const std::vector<std::string>& addresses) {
  EXPECT_EQ(addresses.size(), 1u);
  return addresses.empty() ? std::string("<none>") : addresses.front();
}

// A run in `dir` that finds no icon file to list: the heading, then the report; its offset.
std::string no_icon_file_address(const ScratchDir& dir) {
  Dialogue dialogue;
  dialogue.heading().report("File not found");
  return only_address(run_dialogue(dir, dialogue));
}

// The library after one transfer: body byte i (icon offset 32 + i) at position P + i - 1, then,
// with a companion entry Q, body bytes 585 on at Q onwards. Positions past the end extend the
// file, the gap reading as zero bytes.
Bytes installed(Bytes library, const Bytes& icon, long position, long companion = 0) {
  const long n = static_cast<long>(icon.size()) - 41;
  const auto put = [&library](long pos, char byte) {
    if (static_cast<std::size_t>(pos) > library.size()) library.resize(pos, '\0');
    library[pos - 1] = byte;
  };
  for (long i = 1; i <= n; ++i) put(position + i - 1, icon[32 + i]);
  if (companion != 0) {
    for (long i = 585; i <= n; ++i) put(companion + i - 585, icon[32 + i]);
  }
  return library;
}

// A drive with the library (64 KiB of a known pattern) and one icon file DOG.ICN.
struct Drive {
  ScratchDir dir;
  Bytes library = pattern_bytes(kLibraryLength, 1);
  Bytes icon;

  explicit Drive(std::size_t icon_length = kIconLength) : icon(pattern_bytes(icon_length, 2)) {
    dir.write(kLibraryName, library);
    dir.write("DOG.ICN", icon);
  }
  std::vector<std::string> dog() const { return {field("DOG.ICN")}; }
  std::map<std::string, Bytes> unchanged() const {
    return {{kLibraryName, library}, {"DOG.ICN", icon}};
  }
  // The drive after DOG.ICN went into the slot of entry `position` (see installed).
  std::map<std::string, Bytes> with_dog_at(long position, long companion = 0) const {
    auto all = unchanged();
    all[kLibraryName] = installed(library, icon, position, companion);
    return all;
  }
};

// One cycle that puts DOG.ICN into `slot`, then quits; checks the run and gives the library.
Bytes install_dog(const Drive& drive, const std::string& slot) {
  Dialogue dialogue;
  dialogue.listing(drive.dog()).file("DOG").slot(slot).listing(drive.dog()).file("");
  EXPECT_TRUE(run_dialogue(drive.dir, dialogue).empty()) << "no report";
  return drive.dir.read(kLibraryName);
}

// ---------------------------------------------------------------------------------------------
// Installing one icon body: where it lands for each kind of slot answer and body length.

struct TransferCase {
  const char* label;
  std::size_t icon_length;
  const char* slot;
  long position;   // library position of the slot's entry
  long companion;  // entry of the second pass, 0 for none
};

class Transfer : public ::testing::TestWithParam<TransferCase> {};

TEST_P(Transfer, WritesTheBodyAtTheSlotAndNothingElse) {
  const TransferCase& c = GetParam();
  Drive drive(c.icon_length);
  install_dog(drive, c.slot);
  EXPECT_TRUE(same_directory(drive.with_dog_at(c.position, c.companion), snapshot(drive.dir)));
}

const TransferCase kTransferCases[] = {
    {"Slot1", kIconLength, "1", kSlot1, 0},
    {"Slot49", kIconLength, "49", kSlot49, 0},
    {"Slot36TwoPasses", kIconLength, "36", kSlot36, kSlot36Companion},
    {"Slot27Overlap", kIconLength, "27", kSlot27, kSlot27Companion},
    {"Slot27With600BytesHasNoSecondPass", 600, "27", kSlot27, kSlot27Companion},
    {"Slot27LongestBodyWhoseCompanionFits", 1785, "27", kSlot27, kSlot27Companion},
    {"Slot36LongestBodyWhoseCompanionFits", 1785, "36", kSlot36, kSlot36Companion},
    {"Slot27WrittenWithExponent", kIconLength, "2.7E1", kSlot27, kSlot27Companion},
    {"Slot36WrittenWithPoint", kIconLength, "36.0", kSlot36, kSlot36Companion},
    {"OnePointFourSelectsEntry1", kIconLength, "1.4", kSlot1, 0},
    {"OnePointFiveSelectsEntry2", kIconLength, "1.5", kSlot2, 0},
    {"TwentyThreePointFiveSelectsEntry24", kIconLength, "23.5", kSlot24, 0},
    {"TwentyFourPointFiveSelectsEntry24", kIconLength, "24.5", kSlot24, 0},
    {"TwentySixPointSixSelectsEntry27WithoutCompanion", kIconLength, "26.6", kSlot27, 0},
    {"TwentySixPointSixFillsTheDoubleRegion", 2361, "26.6", kSlot27, 0},
    {"ThirtyThreePointSevenSelectsEntry34", kIconLength, "33.7", kSlot34, 0},
    {"FortyEightPointFiveSelectsEntry48", kIconLength, "48.5", 61628, 0},
    {"HexadecimalSlot31", kIconLength, "&H1F", 38316, 0},
    {"OctalSlot15", kIconLength, "&17", 17324, 0},
    {"ExponentSlot25", kIconLength, "2.5E1", kSlot25, 0},
    {"EmptyIconWritesNothing", 0, "1", kSlot1, 0},
    {"FortyOneByteIconWritesNothing", 41, "1", kSlot1, 0},
    {"FortyTwoByteIconWritesOneByte", 42, "1", kSlot1, 0},
    {"FortyTwoByteIconAtSlot27WritesOneByte", 42, "27", kSlot27, kSlot27Companion},
};

INSTANTIATE_TEST_SUITE_P(Slots, Transfer, ::testing::ValuesIn(kTransferCases), by_label);

// The bytes of the library after one transfer, range by range: which come from the body (the icon
// less its first 33 bytes) and which stay as they were. Offsets count from 0.
struct BodyRange {
  std::size_t library_from, body_from, length;
};
struct Untouched {
  std::size_t from, to;  // to: 0 for the end of the library
};
struct ByteRangeCase {
  const char* label;
  const char* slot;
  std::vector<BodyRange> from_body;
  std::vector<Untouched> untouched;
};

class ByteRanges : public ::testing::TestWithParam<ByteRangeCase> {};

TEST_P(ByteRanges, HoldTheBodyWhereTheSlotSaysAndNothingElseChanges) {
  const ByteRangeCase& c = GetParam();
  Drive drive;
  const Bytes library = install_dog(drive, c.slot);
  const Bytes body = drive.icon.substr(33, 1168);
  ASSERT_EQ(library.size(), kLibraryLength);
  for (const BodyRange& range : c.from_body) {
    EXPECT_TRUE(same_bytes(body.substr(range.body_from, range.length),
                           library.substr(range.library_from, range.length)))
        << "body bytes from " << range.body_from << " at " << range.library_from;
  }
  for (const Untouched& range : c.untouched) {
    const std::size_t to = range.to == 0 ? library.size() : range.to;
    EXPECT_TRUE(same_bytes(drive.library.substr(range.from, to - range.from),
                           library.substr(range.from, to - range.from)))
        << "unchanged from " << range.from << " to " << to;
  }
}

const ByteRangeCase kByteRangeCases[] = {
    // Icon offsets 33 to 1200 at positions 972 to 2139.
    {"Slot1TakesIconOffsets33To1200", "1", {{971, 0, 1168}}, {{0, 971}, {2139, 0}}},
    // First pass: positions 32492-33651 hold body bytes 1-1160; the second pass from position
    // 33652 on holds body bytes 585-1168, over the first pass's last 8 bytes.
    {"Slot27CompanionPassOverwritesTheEndOfTheFirstPass",
     "27",
     {{32491, 0, 1160}, {33651, 584, 584}},
     {{0, 32491}, {34235, 0}}},
    // Positions 45308-46467 from the first pass, 46468-47051 from the second.
    {"Slot36WritesBothRanges",
     "36",
     {{45307, 0, 1160}, {46467, 584, 584}},
     {{0, 45307}, {47051, 0}}},
};

INSTANTIATE_TEST_SUITE_P(RedirectedRun, ByteRanges, ::testing::ValuesIn(kByteRangeCases), by_label);

// ---------------------------------------------------------------------------------------------
// The slot prompt: refused numbers, invalid lines and failed conversions.

TEST(RedirectedRun, RefusedSlotsBringThePromptBackSilently) {
  Drive drive;
  Dialogue dialogue;
  dialogue.listing(drive.dog()).file("DOG");
  // The empty answer reads as 0.
  for (const char* refused : {"0", "24", "34", "39", "50", "-3", "0.99", "49.01", ""}) {
    dialogue.slot(refused);
  }
  dialogue.slot("1").listing(drive.dog()).file("");

  run_dialogue(drive.dir, dialogue);
  EXPECT_TRUE(same_directory(drive.with_dog_at(kSlot1), snapshot(drive.dir)));
}

TEST(RedirectedRun, InvalidSlotAnswersBringRedoFromStart) {
  Drive drive;
  Dialogue dialogue;
  dialogue.listing(drive.dog()).file("DOG");
  dialogue.slot("12ABC").redo();
  dialogue.slot("1,2").redo();
  dialogue.slot("5 6X").redo();
  dialogue.slot("&18").redo();
  dialogue.slot("1E39").redo_after("Overflow");
  dialogue.slot("1.5%").redo_after("Type mismatch");
  dialogue.slot("40000%").redo_after("Type mismatch");
  dialogue.slot("0");  // refused after all that, silently
  dialogue.slot("2").listing(drive.dog()).file("");

  EXPECT_TRUE(run_dialogue(drive.dir, dialogue).empty());
  EXPECT_TRUE(same_directory(drive.with_dog_at(kSlot2), snapshot(drive.dir)));
}

TEST(RedirectedRun, InvalidFileAnswersBringRedoFromStart) {
  Drive drive;
  Dialogue dialogue;
  dialogue.listing(drive.dog());
  dialogue.file("DOG,CAT").redo();
  dialogue.file("\"DOG\"X").redo();
  dialogue.file("\"DOG\"").slot("3").listing(drive.dog()).file("");

  run_dialogue(drive.dir, dialogue);
  EXPECT_TRUE(same_directory(drive.with_dog_at(kSlot3), snapshot(drive.dir)));
}

TEST(RedirectedRun, AnswerLinesKeepTheirFirst255Bytes) {
  Drive drive;
  Dialogue dialogue;
  dialogue.listing(drive.dog());
  // 255 bytes of name and blanks; the X after them is dropped, else the name would be refused.
  const std::string name_line = "DOG" + std::string(252, ' ');
  dialogue.file_line(name_line + "X", name_line);
  // The LF left from the line before counts: LF, 2 and 253 blanks; the 5 after them is dropped,
  // else the blanks would join it to the 2 and make slot 25.
  const std::string slot_line = "2" + std::string(253, ' ');
  dialogue.slot_line(slot_line + "5", slot_line);
  dialogue.listing(drive.dog()).file("");

  run_dialogue(drive.dir, dialogue);
  EXPECT_TRUE(same_directory(drive.with_dog_at(kSlot2), snapshot(drive.dir)));
}

// ---------------------------------------------------------------------------------------------
// Quitting, cycles and the listing.

TEST(RedirectedRun, EmptyOrBlankFileAnswerQuitsAtOnce) {
  for (const char* answer : {"", "   ", "\t", " \t ", "\"\""}) {
    SCOPED_TRACE(printable(answer));
    Drive drive;
    Dialogue dialogue;
    dialogue.listing(drive.dog()).file(answer);
    EXPECT_TRUE(run_dialogue(drive.dir, dialogue).empty());
    EXPECT_TRUE(same_directory(drive.unchanged(), snapshot(drive.dir)));
  }
}

TEST(RedirectedRun, InputAfterTheLastAnswerIsLeftForTheNextReader) {
  // The shell runs the program and then cat on the same standard input file.
  Drive drive;
  RunOptions options;
  options.wrapper = {"/bin/sh", "-c", "\"$0\"; echo; echo REST; cat"};
  const RunResult run = run_slotput(drive.dir, "\r\nAFTER\r\n", options);
  ASSERT_TRUE(ended_cleanly(run));
  const std::size_t rest = run.out.find("REST\n");
  ASSERT_NE(rest, std::string::npos) << printable(run.out);
  EXPECT_EQ(run.out.substr(rest + 5), "\nAFTER\r\n");
}

TEST(RedirectedRun, TwoCyclesInOneRun) {
  Drive drive;
  const Bytes cat = pattern_bytes(kIconLength, 3);
  drive.dir.write("CAT.ICN", cat);
  const auto both = fields_in_host_order(drive.dir, {"DOG.ICN", "CAT.ICN"});
  Dialogue dialogue;
  dialogue.listing(both).file("DOG").slot("1");
  dialogue.listing(both).file("CAT").slot("36");
  dialogue.listing(both).file("");

  run_dialogue(drive.dir, dialogue);
  auto expected = drive.unchanged();
  expected["CAT.ICN"] = cat;
  expected[kLibraryName] =
      installed(installed(drive.library, drive.icon, kSlot1), cat, kSlot36, kSlot36Companion);
  EXPECT_TRUE(same_directory(expected, snapshot(drive.dir)));
}

TEST(RedirectedRun, TypedNameWithoutFileIsCreatedEmptyAndListedNextCycle) {
  Drive drive;
  const auto before = fields_in_host_order(drive.dir, {"DOG.ICN"});
  Dialogue dialogue;
  dialogue.listing(before).file("new").slot("5");
  const RunResult run = run_slotput(drive.dir, dialogue.input() + "\r\n");
  // The second listing follows the directory's order once NEW.ICN exists, known only now.
  dialogue.listing(fields_in_host_order(drive.dir, {"DOG.ICN", "NEW.ICN"})).file("");

  check_run(run, dialogue.expected());
  auto expected = drive.unchanged();
  expected["NEW.ICN"] = "";  // upper case, as the full path spells it
  EXPECT_TRUE(same_directory(expected, snapshot(drive.dir)));
}

TEST(RedirectedRun, ListingRowsHoldFourFields) {
  const std::vector<std::string> all = {"A.ICN",   "BB.ICN", "CCCCCCCC.ICN", "DDD.ICN", "E1.ICN",
                                        "F_2.ICN", "G.ICN",  "H-9.ICN",      "I.ICN"};
  for (const std::size_t count : {1u, 3u, 4u, 5u, 8u, 9u}) {
    SCOPED_TRACE(count);
    ScratchDir dir;
    const Bytes library = pattern_bytes(kLibraryLength, 1);
    dir.write(kLibraryName, library);
    std::set<std::string> names(all.begin(), all.begin() + count);
    for (const std::string& name : names) dir.write(name, pattern_bytes(kIconLength, 4));
    const auto f = fields_in_host_order(dir, names);
    ASSERT_EQ(f.size(), count);

    std::string expected_listing;
    switch (count) {
      case 4:  // a full row, then the line end that always follows: an empty line
        expected_listing = kHeading + f[0] + f[1] + f[2] + f[3] + kCrLf + kCrLf + kFreeLine;
        break;
      case 5:
        expected_listing = kHeading + f[0] + f[1] + f[2] + f[3] + kCrLf + f[4] + kCrLf + kFreeLine;
        break;
      default:
        expected_listing = listing(f);
    }
    Dialogue dialogue;
    dialogue.file("");
    check_run(run_slotput(dir, dialogue.input()), expected_listing + dialogue.expected());
    EXPECT_TRUE(same_bytes(library, dir.read(kLibraryName)));
  }
}

TEST(RedirectedRun, ListingShowsShortNamesInUpperCaseAndOpensThemInAnyCase) {
  Drive drive;
  drive.dir.write("dog.icn", drive.icon);
  std::filesystem::remove(drive.dir.drive() / "DOG.ICN");
  const Bytes cat = pattern_bytes(kIconLength, 5);
  drive.dir.write("Cat.Icn", cat);
  drive.dir.make_directory("SUB.ICN");
  // None of these is visible: not a short name, a refused character, no base, a FIFO, and names
  // that do not match *.ICN.
  for (const char* hidden : {"ABCDEFGHI.ICN", "a+b.icn", ".ICN", "DOG.ICNX", "README", "dog.ic"}) {
    drive.dir.write(hidden, "x");
  }
  drive.dir.make_fifo("PIPE.ICN");
  const auto before = snapshot(drive.dir);
  const auto shown =
      fields_in_host_order(drive.dir, {"dog.icn", "Cat.Icn", "SUB.ICN"}, {"SUB.ICN"});

  Dialogue dialogue;
  dialogue.listing(shown).file("Dog").slot("1");
  dialogue.listing(shown).file("cat").slot("2");
  dialogue.listing(shown).file("DOG").slot("3");
  dialogue.listing(shown).file("dOG").slot("4");
  dialogue.listing(shown).file("");
  run_dialogue(drive.dir, dialogue);

  auto expected = before;
  Bytes library = installed(drive.library, drive.icon, kSlot1);
  library = installed(library, cat, kSlot2);
  library = installed(library, drive.icon, 3308);
  expected[kLibraryName] = installed(library, drive.icon, 4476);
  EXPECT_TRUE(same_directory(expected, snapshot(drive.dir)));
}

// ---------------------------------------------------------------------------------------------
// Failure reports.

TEST(RedirectedRun, NoIconFileEndsAfterTheHeading) {
  struct Setup {
    const char* label;
    std::vector<std::string> files;
    const char* fifo;
  };
  const Setup setups[] = {
      {"library alone", {}, nullptr},
      {"names that do not match", {"DOG.ICNX", "DOG", "DOG.IC", "ICN"}, nullptr},
      {"names that are not short names", {"ABCDEFGHI.ICN", "a+b.icn"}, nullptr},
      {"a FIFO is a system entry", {}, "PIPE.ICN"},
  };
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.label);
    ScratchDir dir;
    const Bytes library = pattern_bytes(kLibraryLength, 1);
    dir.write(kLibraryName, library);
    for (const std::string& name : setup.files) dir.write(name, pattern_bytes(kIconLength, 6));
    if (setup.fifo != nullptr) dir.make_fifo(setup.fifo);
    const auto before = snapshot(dir);
    EXPECT_EQ(no_icon_file_address(dir), address_text(kAtListing));
    EXPECT_TRUE(same_directory(before, snapshot(dir)));
  }
}

TEST(RedirectedRun, MissingLibraryIsCreatedEmptyBeforeTheListingFails) {
  ScratchDir dir;
  EXPECT_EQ(no_icon_file_address(dir), address_text(kAtListing));
  EXPECT_TRUE(same_directory({{kLibraryName, ""}}, snapshot(dir)));
}

TEST(RedirectedRun, MissingLibraryGrowsToTheLastPositionWritten) {
  Drive drive;
  std::filesystem::remove(drive.dir.drive() / kLibraryName);
  const Bytes library = install_dog(drive, "1");
  EXPECT_EQ(library.size(), 2139u);
  EXPECT_TRUE(same_bytes(installed(Bytes(), drive.icon, kSlot1), library));
}

struct OpenFailure {
  const char* answer;
  const char* message;
  const char* fifo;       // a FIFO to make first, or nullptr
  const char* directory;  // a directory to make first, or nullptr
};

TEST(RedirectedRun, IconFileThatCannotBeOpenedEndsWithReport) {
  const OpenFailure cases[] = {
      {"DOG.ICN", "Bad file name", nullptr, nullptr},  // DOG.ICN.ICN: a second dot
      {"dog.icn", "Bad file name", nullptr, nullptr},
      {"ABCDEFGHI", "Bad file name", nullptr, nullptr},  // ABCDEFGH.I then .ICN: a second dot
      {"A+B", "Bad file name", nullptr, nullptr},
      {"CON", "Bad file name", nullptr, nullptr},
      {"con", "Bad file name", nullptr, nullptr},
      {"Nul", "Bad file name", nullptr, nullptr},
      {"AUX", "Bad file name", nullptr, nullptr},
      {"PRN", "Bad file name", nullptr, nullptr},
      {"COM1", "Bad file name", nullptr, nullptr},
      {"LPT3", "Bad file name", nullptr, nullptr},
      {"CLOCK$", "Bad file name", nullptr, nullptr},
      {"FIFO", "Bad file name", "FIFO.ICN", nullptr},
      {"SUB", "Path/File access error", nullptr, "SUB.ICN"},
      {"NODIR\\DOG", "Path not found", nullptr, nullptr},
      {"B:DOG", "Device unavailable", nullptr, nullptr},
  };
  std::set<std::string> addresses;
  for (const OpenFailure& c : cases) {
    SCOPED_TRACE(c.answer);
    Drive drive;
    if (c.fifo != nullptr) drive.dir.make_fifo(c.fifo);
    if (c.directory != nullptr) drive.dir.make_directory(c.directory);
    const auto before = snapshot(drive.dir);
    std::set<std::string> names = {"DOG.ICN"};
    if (c.directory != nullptr) names.insert(c.directory);
    std::set<std::string> directories;
    if (c.directory != nullptr) directories.insert(c.directory);

    Dialogue dialogue;
    dialogue.listing(fields_in_host_order(drive.dir, names, directories));
    dialogue.file(c.answer).slot("1").report(c.message);
    addresses.insert(only_address(run_dialogue(drive.dir, dialogue)));
    EXPECT_TRUE(same_directory(before, snapshot(drive.dir)));
  }
  // All of these fail at the same step, the opening of the icon file.
  EXPECT_EQ(addresses.size(), 1u);
}

TEST(RedirectedRun, BodyTooLongForItsRegionIsRefusedBeforeAnyWrite) {
  struct Oversized {
    std::size_t icon_length;
    const char* slot;
  };
  const Oversized cases[] = {
      {1210, "1"},     // 1169 bytes into a region of 1168
      {1210, "23"},    // the region before a double-size one
      {1210, "49"},    // the last region: 1168 bytes
      {2362, "23.5"},  // entry 24: 2321 bytes into 2320
      {2362, "26.6"},  // entry 27 without companion: 2321 into 2320
      {2362, "33.7"},  // entry 34
      {1786, "27"},    // the companion pass would end one byte past the region
      {1786, "36"},
  };
  std::set<std::string> addresses;
  for (const Oversized& c : cases) {
    SCOPED_TRACE(std::to_string(c.icon_length) + " bytes at slot " + c.slot);
    Drive drive(c.icon_length);
    Dialogue dialogue;
    dialogue.listing(drive.dog()).file("DOG").slot(c.slot).report("Illegal function call");
    addresses.insert(only_address(run_dialogue(drive.dir, dialogue)));
    EXPECT_TRUE(same_directory(drive.unchanged(), snapshot(drive.dir)));
  }
  EXPECT_EQ(addresses.size(), 1u);
}

TEST(RedirectedRun, InputThatEndsBeforeACarriageReturn) {
  struct Ending {
    const char* label;
    bool at_slot_prompt;
    bool after_a_cycle;
    std::vector<std::string> answers;  // complete lines before the end
    const char* rest;                  // what follows the last CR LF
  };
  const Ending cases[] = {
      {"empty input", false, false, {}, ""},
      {"name without CR", false, false, {}, "DOG"},
      {"LF line ends only", false, false, {}, "DOG\n1\n\n"},
      {"nothing after the name", true, false, {"DOG"}, ""},
      {"slot without CR", true, false, {"DOG"}, "1"},
      {"after a refused slot", true, false, {"DOG", "0"}, ""},
      {"after an invalid slot", true, false, {"DOG", "X"}, "2"},
      {"after a finished cycle", false, true, {"DOG", "1"}, ""},
  };
  std::set<std::string> at_file;
  std::set<std::string> at_slot;
  for (const Ending& c : cases) {
    SCOPED_TRACE(c.label);
    Drive drive;
    Dialogue dialogue;
    dialogue.listing(drive.dog());
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      if (i == 0) {
        dialogue.file(c.answers[i]);
      } else {
        dialogue.slot(c.answers[i]);
        if (c.answers[i] == "X") dialogue.redo();
      }
    }
    if (c.after_a_cycle) dialogue.listing(drive.dog());
    dialogue.input_ends(c.at_slot_prompt ? kSlotPrompt : kFilePrompt, c.rest);
    dialogue.report("Input past end of file");
    const std::string address = only_address(run_dialogue(drive.dir, dialogue));
    (c.at_slot_prompt ? at_slot : at_file).insert(address);

    EXPECT_TRUE(same_directory(c.after_a_cycle ? drive.with_dog_at(kSlot1) : drive.unchanged(),
                               snapshot(drive.dir)));
  }
  EXPECT_EQ(at_file.size(), 1u);
  EXPECT_EQ(at_slot.size(), 1u);
}

TEST(RedirectedRun, LineFeedOnlyInputRunsOnIntoOneLine) {
  // Without a CR the whole file is one unfinished answer.
  {
    Drive drive;
    Dialogue dialogue;
    dialogue.listing(drive.dog())
        .input_ends(kFilePrompt, "DOG\n1\n\n")
        .report("Input past end of file");
    run_dialogue(drive.dir, dialogue);
    EXPECT_TRUE(same_directory(drive.unchanged(), snapshot(drive.dir)));
  }
  // Ended by a CR at last, the lines are one name holding line feeds, which no file name holds.
  {
    Drive drive;
    Dialogue dialogue;
    dialogue.listing(drive.dog()).file("DOG\n1\n").slot("1").report("Bad file name");
    run_dialogue(drive.dir, dialogue);
    EXPECT_TRUE(same_directory(drive.unchanged(), snapshot(drive.dir)));
  }
}

TEST(RedirectedRun, EachFailingStepHasItsOwnAddress) {
  std::map<std::string, std::string> step_address;
  {
    ScratchDir dir;
    step_address["listing"] = no_icon_file_address(dir);
  }
  {
    Drive drive;
    Dialogue dialogue;
    dialogue.listing(drive.dog()).input_ends(kFilePrompt, "").report("Input past end of file");
    step_address["file prompt"] = only_address(run_dialogue(drive.dir, dialogue));
  }
  {
    Drive drive;
    Dialogue dialogue;
    dialogue.listing(drive.dog())
        .file("DOG")
        .input_ends(kSlotPrompt, "")
        .report("Input past end of file");
    step_address["slot prompt"] = only_address(run_dialogue(drive.dir, dialogue));
  }
  {
    Drive drive;
    Dialogue dialogue;
    dialogue.listing(drive.dog()).file("CON").slot("1").report("Bad file name");
    step_address["opening"] = only_address(run_dialogue(drive.dir, dialogue));
  }
  {
    Drive drive(1210);
    Dialogue dialogue;
    dialogue.listing(drive.dog()).file("DOG").slot("1").report("Illegal function call");
    step_address["transfer"] = only_address(run_dialogue(drive.dir, dialogue));
  }
  std::set<std::string> distinct;
  for (const auto& [step, address] : step_address) distinct.insert(address);
  EXPECT_EQ(distinct.size(), step_address.size()) << ::testing::PrintToString(step_address);
}

}  // namespace
}  // namespace slotput_e2e
