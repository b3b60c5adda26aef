/*
 * Checks parse_terminfo against compiled terminal entries held in memory as byte strings. The
 * first three tests describe an entry in a TerminfoBytes, turn it into bytes with build(), and
 * then either parse it as it is or cut or overwrite it first; the last parses entry files found on
 * disk. A refused entry comes back as an empty result, so each test asserts that the result holds
 * an entry before looking inside it. Within an entry, a missing number reads as nullopt and a
 * missing string as a null pointer.
 */
#include "terminal/terminfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/terminfo_bytes.h"

namespace slotput::terminal {
namespace {

using test_support::TerminfoBytes;

// Both formats share this one description, and tests remove the parts they don't want from the
// returned copy.
TerminfoBytes sample(bool wide_numbers) {
  TerminfoBytes bytes;
  bytes.names = "sample|sample-256color|a sample terminal";
  bytes.flags = {static_cast<int>(TerminfoFlag::back_color_erase)};
  // 0x10000 needs more than 16 bits, so it survives only if the wide format is really read as
  // 32-bit; 0x7FFF is the largest value a signed 16-bit number holds. Index 1 is left out on
  // purpose, as a gap between two set numbers.
  bytes.numbers = {{0, 80}, {2, 24}, {13, wide_numbers ? 0x10000 : 0x7FFF}};
  bytes.strings = {{static_cast<int>(TerminfoString::cursor_address), "\x1b[%i%p1%d;%p2%dH"},
                   {static_cast<int>(TerminfoString::keypad_xmit), "\x1b[?1h\x1b="},
                   {static_cast<int>(TerminfoString::parm_rindex), "\x1b[%p1%dT"}};
  // A cancelled string is marked differently from an absent one in the entry, yet both must read
  // as null.
  bytes.cancelled_strings = {static_cast<int>(TerminfoString::parm_index)};
  bytes.wide_numbers = wide_numbers;
  bytes.extended_flags = {"XT"};
  bytes.extended_numbers = {{"U8", 1}};
  bytes.extended_strings = {{"Ss", "\x1b[%p1%d q"}, {"Se", "\x1b[2 q"}};
  return bytes;
}

// Both number formats, each with no extended part, with extended booleans
// alone, and with every kind (a number between the booleans and the strings).
TEST(TerminfoTest, TakesApartEachFormat) {
  enum class Extended { none, flags_alone, every_kind };
  const std::pair<Extended, const char*> parts[] = {{Extended::none, "no extended part"},
                                                    {Extended::flags_alone, "extended booleans"},
                                                    {Extended::every_kind, "every extended kind"}};
  for (const bool wide : {false, true}) {
    for (const auto& [extended, name] : parts) {
      SCOPED_TRACE(std::string(wide ? "32-bit, " : "16-bit, ") + name);
      TerminfoBytes bytes = sample(wide);
      // Starts from the full sample and strips it down: flags_alone loses the numbers and strings,
      // and none loses the booleans as well.
      if (extended != Extended::every_kind) {
        bytes.extended_numbers.clear();
        bytes.extended_strings.clear();
      }
      if (extended == Extended::none) bytes.extended_flags.clear();
      const auto entry = parse_terminfo(bytes.build());
      ASSERT_TRUE(entry);
      EXPECT_EQ(entry->names(), "sample|sample-256color|a sample terminal");
      EXPECT_TRUE(entry->flag(TerminfoFlag::back_color_erase));
      EXPECT_EQ(entry->number(0), 80);
      EXPECT_EQ(entry->number(1), std::nullopt);
      EXPECT_EQ(entry->number(13), wide ? 0x10000 : 0x7FFF);
      ASSERT_NE(entry->text(TerminfoString::cursor_address), nullptr);
      EXPECT_EQ(*entry->text(TerminfoString::cursor_address), "\x1b[%i%p1%d;%p2%dH");
      ASSERT_NE(entry->text(TerminfoString::parm_rindex), nullptr);
      EXPECT_EQ(*entry->text(TerminfoString::parm_rindex), "\x1b[%p1%dT");
      EXPECT_EQ(entry->text(TerminfoString::parm_index), nullptr) << "cancelled";
      EXPECT_EQ(entry->text(TerminfoString::cursor_invisible), nullptr) << "absent";
      EXPECT_EQ(entry->extended_flag("XT"), extended != Extended::none);
      // The sample never defines AX, so this must be false even when an extended part exists.
      EXPECT_FALSE(entry->extended_flag("AX"));
      if (extended == Extended::every_kind) {
        ASSERT_NE(entry->extended_text("Ss"), nullptr);
        EXPECT_EQ(*entry->extended_text("Ss"), "\x1b[%p1%d q");
        ASSERT_NE(entry->extended_text("Se"), nullptr);
        EXPECT_EQ(*entry->extended_text("Se"), "\x1b[2 q");
      } else {
        EXPECT_EQ(entry->extended_text("Ss"), nullptr);
      }
    }
  }
}

// An entry of names and booleans alone ends with the byte that pads them to an
// even length.
TEST(TerminfoTest, ReadsAnEntryOfBooleansAlone) {
  TerminfoBytes bytes;
  bytes.names = "x";
  bytes.flags = {static_cast<int>(TerminfoFlag::back_color_erase)};
  const std::string built = bytes.build();
  // 12 + 2 + 29 is 43, an odd length, so one pad byte brings it to 44. The two name bytes are "x"
  // and its terminating zero.
  ASSERT_EQ(built.size(), 12u + 2 + 29 + 1) << "the header, the names, the booleans, the pad";
  const auto entry = parse_terminfo(built);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->names(), "x");
  EXPECT_TRUE(entry->flag(TerminfoFlag::back_color_erase));
  EXPECT_EQ(entry->text(TerminfoString::cursor_address), nullptr);
}

// Bytes cut anywhere, or not an entry at all, are refused or give what holds
// together, and are never read past their end.
TEST(TerminfoTest, RefusesBytesThatAreNoEntry) {
  const std::string whole = sample(true).build();
  // The same entry without its extended part; its length tells the loop below where the standard
  // part of the whole entry ends.
  const std::string plain = [] {
    TerminfoBytes bytes = sample(true);
    bytes.extended_flags.clear();
    bytes.extended_numbers.clear();
    bytes.extended_strings.clear();
    return bytes.build();
  }();
  for (std::size_t length = 0; length < whole.size(); ++length) {
    // substr makes a string of exactly this many bytes, so the parser is given the shortened
    // length and not the original one.
    const auto entry = parse_terminfo(whole.substr(0, length));
    if (length < plain.size()) {
      EXPECT_FALSE(entry) << length;
    } else {
      // The standard part stands; the cut extended part is left out.
      ASSERT_TRUE(entry) << length;
      EXPECT_NE(entry->text(TerminfoString::cursor_address), nullptr);
      EXPECT_EQ(entry->extended_text("Ss"), nullptr) << length;
    }
  }
  std::string wrong_magic = whole;
  // The 32-bit format starts with 0x1E and the 16-bit one with 0x1A, so 0x1B matches neither.
  wrong_magic[0] = 0x1B;
  EXPECT_FALSE(parse_terminfo(wrong_magic));
  std::string negative_count = whole;
  // Byte 5 is the high half of a little-endian 16-bit count: 29 is 0x001D, which becomes 0x801D,
  // or -32739 when signed.
  negative_count[5] = static_cast<char>(0x80);  // the boolean count below zero
  EXPECT_FALSE(parse_terminfo(negative_count));
  // A string offset past the table reads as absent.
  TerminfoBytes bytes = sample(false);
  std::string far_offset = bytes.build();
  const std::size_t offsets_start = 12 + bytes.names.size() + 1 + 29 + 1 + 14 * 2;
  far_offset[offsets_start + 2 * 10] = 0x7F;
  far_offset[offsets_start + 2 * 10 + 1] = 0x7F;
  const auto entry = parse_terminfo(far_offset);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->text(TerminfoString::cursor_address), nullptr);
}

// The machine's own entries, where it has them, in the layout its ncurses wrote.
TEST(TerminfoTest, ReadsTheMachinesEntries) {
  struct Case {
    const char* path;
    // Null means the entry must have no such string.
    const char* cup;
    bool bce;
    bool has_ss;
  };
  const Case cases[] = {
      {"/usr/share/terminfo/x/xterm-256color", "\x1b[%i%p1%d;%p2%dH", true, true},
      {"/lib/terminfo/x/xterm-256color", "\x1b[%i%p1%d;%p2%dH", true, true},
      {"/lib/terminfo/s/screen", "\x1b[%i%p1%d;%p2%dH", false, false},
      {"/usr/share/terminfo/s/st-256color", "\x1b[%i%p1%d;%p2%dH", true, true},
      {"/lib/terminfo/d/dumb", nullptr, false, false},
  };
  int read = 0;
  for (const Case& c : cases) {
    std::ifstream file(c.path, std::ios::binary);
    // Systems keep their entries in different directories, so a path that can't be opened is
    // passed over, not failed.
    if (!file) continue;
    ++read;
    SCOPED_TRACE(c.path);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    const auto entry = parse_terminfo(bytes);
    ASSERT_TRUE(entry);
    const std::string* cup = entry->text(TerminfoString::cursor_address);
    // Null needs its own branch, since comparing a std::string with a null char pointer is
    // undefined.
    if (c.cup == nullptr) {
      EXPECT_EQ(cup, nullptr);
    } else {
      ASSERT_NE(cup, nullptr);
      EXPECT_EQ(*cup, c.cup);
    }
    EXPECT_EQ(entry->flag(TerminfoFlag::back_color_erase), c.bce);
    EXPECT_EQ(entry->extended_text("Ss") != nullptr, c.has_ss);
  }
  // With no file opened nothing was checked, so the test reports itself as skipped instead of
  // passed.
  if (read == 0) GTEST_SKIP() << "no terminal database on this machine";
}

}  // namespace
}  // namespace slotput::terminal
