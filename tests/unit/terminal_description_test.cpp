#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host/terminal_database.h"
#include "support/terminfo_bytes.h"
#include "terminal/description.h"

namespace slotput::terminal {
namespace {

using enum CursorStyleForm;
using test_support::TerminfoBytes;

// What a terminal gets, as the program's table and the database's entry say.
struct Gets {
  // The rows of kTerms fill these fields by position. Most are bools, so two neighbours swapped
  // here or in a row would still compile and check the wrong thing.
  bool cup;
  bool bce;
  bool su_sd;
  bool hides;
  CursorStyleForm style;
  bool decrqss;
  bool meta_mode;
  bool keypad;
  KeyFamily keys;
};

void expect_gets(const TerminalDescription& d, const Gets& g) {
  EXPECT_EQ(d.moves_cursor, g.cup);
  EXPECT_EQ(d.erases_with_colour, g.bce);
  EXPECT_EQ(d.counted_scroll, g.su_sd);
  EXPECT_EQ(d.hides_cursor, g.hides);
  EXPECT_EQ(d.cursor_style, g.style);
  EXPECT_EQ(d.reports_cursor_style, g.decrqss);
  EXPECT_EQ(d.reports_meta_mode, g.meta_mode);
  // One expected value covers both strings: a terminal has the pair or neither, since a keypad
  // mode switched on needs its way back.
  EXPECT_EQ(!d.keypad_on.empty(), g.keypad);
  EXPECT_EQ(!d.keypad_off.empty(), g.keypad);
  EXPECT_EQ(d.keys, g.keys);
  if (!g.cup) {
    // Nothing at all is sent to it.
    EXPECT_FALSE(d.scroll_region);
    // This holds whatever the row says, so a row that gave a terminal without cursor addressing a
    // query would fail here even if the description agreed with it.
    EXPECT_FALSE(d.reports_cursor_style || d.reports_meta_mode);
  }
}

struct TermCase {
  const char* term;
  Gets with_entry;  // with the machine's entry for it
  Gets without;     // where no entry is found
};

constexpr KeyFamily kXterm = KeyFamily::xterm;
constexpr KeyFamily kRxvt = KeyFamily::rxvt;
constexpr KeyFamily kLinux = KeyFamily::linux_console;
constexpr KeyFamily kSt = KeyFamily::st;

// clang-format off
const TermCase kTerms[] = {
    // TERM                    cup    bce    SU/SD  hides  style     DECRQSS 1036  keypad keys
    {"xterm",                 {true,  true,  true,  true,  decscusr, true,  true,  false, kXterm},
                              {true,  true,  true,  true,  decscusr, true,  true,  false, kXterm}},
    {"xterm-256color",        {true,  true,  true,  true,  decscusr, true,  true,  false, kXterm},
                              {true,  true,  true,  true,  decscusr, true,  true,  false, kXterm}},
    {"screen",                {true,  false, true,  true,  decscusr, false, false, true,  kXterm},
                              {true,  false, true,  true,  decscusr, false, false, true,  kXterm}},
    {"screen-256color-bce",   {true,  true,  true,  true,  decscusr, false, false, true,  kXterm},
                              {true,  false, true,  true,  decscusr, false, false, true,  kXterm}},
    {"tmux-256color",         {true,  false, true,  true,  decscusr, false, false, true,  kXterm},
                              {true,  false, true,  true,  decscusr, false, false, true,  kXterm}},
    {"st-256color",           {true,  true,  true,  true,  decscusr, false, false, true,  kSt},
                              {true,  true,  true,  true,  decscusr, false, false, true,  kSt}},
    {"rxvt-unicode-256color", {true,  true,  true,  true,  decscusr, false, false, false, kRxvt},
                              {true,  true,  true,  true,  decscusr, false, false, false, kRxvt}},
    {"rxvt",                  {true,  true,  false, true,  none,     false, false, false, kRxvt},
                              {true,  true,  false, true,  none,     false, false, false, kRxvt}},
    {"linux",                 {true,  true,  false, true,  linux_console, false, false, false, kLinux},
                              {true,  true,  false, true,  linux_console, false, false, false, kLinux}},
    {"linux-16color",         {true,  true,  false, true,  linux_console, false, false, false, kLinux},
                              {true,  true,  false, true,  linux_console, false, false, false, kLinux}},
    {"vt100",                 {true,  false, false, false, none,     false, false, false, kXterm},
                              {true,  false, false, true,  none,     false, false, false, kXterm}},
    {"vt220",                 {true,  false, false, true,  none,     false, false, false, kXterm},
                              {true,  false, false, true,  none,     false, false, false, kXterm}},
    {"xterm-kitty",           {true,  false, true,  true,  decscusr, false, false, false, kXterm},
                              {true,  false, true,  true,  decscusr, false, false, false, kXterm}},
    {"alacritty",             {true,  true,  true,  true,  decscusr, false, false, false, kXterm},
                              {true,  true,  true,  true,  decscusr, false, false, false, kXterm}},
    {"vt52",                  {false, false, false, false, none,     false, false, false, kXterm},
                              {false, false, false, false, none,     false, false, false, kXterm}},
    {"dumb",                  {false, false, false, false, none,     false, false, false, kXterm},
                              {false, false, false, false, none,     false, false, false, kXterm}},
    // Unknown, and unset: the forms every ANSI terminal takes, nothing more.
    {"frobnicator-9000",      {true,  false, false, true,  none,     false, false, false, kXterm},
                              {true,  false, false, true,  none,     false, false, false, kXterm}},
    {"",                      {true,  false, false, true,  none,     false, false, false, kXterm},
                              {true,  false, false, true,  none,     false, false, false, kXterm}},
};
// clang-format on

class TerminalDescriptionTest : public ::testing::TestWithParam<TermCase> {};

// The two halves differ where the entry knows more than the name. For screen-256color-bce the
// entry adds erasing with colour, and for vt100 it takes hiding the cursor away.
TEST_P(TerminalDescriptionTest, EachTerminalGetsWhatItTakes) {
  const TermCase& c = GetParam();
  {
    // The inner block ends this trace, so that failures further down are not labelled as being
    // without an entry.
    SCOPED_TRACE("without an entry");
    expect_gets(describe_terminal(c.term, nullptr), c.without);
  }
  // The machine's own entry, from the system's folders only.
  const auto bytes =
      host::read_terminfo_file(host::terminfo_candidates(c.term, nullptr, nullptr, nullptr));
  // Empty both when no file was found and when the bytes found do not parse; the two cases are
  // treated alike below.
  const auto entry = bytes ? parse_terminfo(*bytes) : std::nullopt;
  if (!entry) {
    // These two names are expected to have no entry on any machine, so a missing one is no reason
    // to skip: their with_entry values must hold with a null entry as well.
    if (std::string_view(c.term).starts_with("frob") || *c.term == '\0') {
      expect_gets(describe_terminal(c.term, nullptr), c.with_entry);
      return;
    }
    // Only the second half is skipped. The checks without an entry have already run, and a failure
    // there still fails the test.
    GTEST_SKIP() << "no entry for " << c.term << " on this machine";
  }
  SCOPED_TRACE("with the entry");
  expect_gets(describe_terminal(c.term, &*entry), c.with_entry);
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalDescriptionTest, ::testing::ValuesIn(kTerms),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // and no empty or repeated one. xterm-256color becomes xterm_256color,
                           // so two terms that differ only in punctuation would clash.
                           std::string name = *info.param.term ? info.param.term : "unset";
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The entry decides what it names, in a fixture entry: cursor addressing in
// another form than ECMA-48's is no cursor addressing here, padding is left
// out, and st's keypad mode is the entry's own.
TEST(TerminalDescriptionFixtureTest, TheEntryDecidesWhatItNames) {
  TerminfoBytes bytes;
  // The address carries padding, $<5>, and must still be recognised as the ECMA-48 form once that
  // is left out.
  bytes.strings = {{static_cast<int>(TerminfoString::cursor_address), "\x1b[%i%p1%d;%p2%dH$<5>"},
                   {static_cast<int>(TerminfoString::change_scroll_region), "\x1b[%i%p1%d;%p2%dr"},
                   {static_cast<int>(TerminfoString::keypad_xmit), "\x1b[?1h\x1b=$<2>"},
                   {static_cast<int>(TerminfoString::keypad_local), "\x1b[?1l\x1b>"}};
  auto entry = parse_terminfo(bytes.build());
  ASSERT_TRUE(entry);
  TerminalDescription st = describe_terminal("st-meow", &*entry);
  EXPECT_TRUE(st.moves_cursor);
  EXPECT_TRUE(st.scroll_region);
  // The entry names no string for hiding the cursor and sets no colour flag, and its silence
  // counts as a no: st-256color has both when described without an entry.
  EXPECT_FALSE(st.hides_cursor);
  EXPECT_FALSE(st.erases_with_colour);
  EXPECT_EQ(st.keypad_on, "\x1b[?1h\x1b=");
  EXPECT_EQ(st.keypad_off, "\x1b[?1l\x1b>");

  // The VT52 form: each parameter is sent as one byte with the code of a space added, so 4 goes
  // out as 36. It replaces only the address; the other strings stay in the fixture.
  bytes.strings[static_cast<int>(TerminfoString::cursor_address)] = "\x1bY%p1%' '%+%c%p2%' '%+%c";
  entry = parse_terminfo(bytes.build());
  ASSERT_TRUE(entry);
  // By its name alone xterm would move the cursor and report mode 1036. The entry's foreign
  // address takes away both, as nothing is sent to a terminal that cannot be addressed.
  EXPECT_FALSE(describe_terminal("xterm", &*entry).moves_cursor);
  EXPECT_FALSE(describe_terminal("xterm", &*entry).reports_meta_mode);
}

// Where term(5) says the entry may lie, in order, both layouts.
TEST(TerminalDatabaseTest, LooksWhereTheDatabaseLies) {
  const std::vector<std::string> all =
      host::terminfo_candidates("xterm", "/opt/ti", "/home/u", "/a::/b");
  // Each folder is tried by the name's first letter and then by that letter's code in hexadecimal,
  // 78 for x. The empty element between the colons of "/a::/b" stands for the three system
  // folders, which is why they come before /b.
  const std::vector<std::string> wanted = {"/opt/ti/x/xterm",
                                           "/opt/ti/78/xterm",
                                           "/home/u/.terminfo/x/xterm",
                                           "/home/u/.terminfo/78/xterm",
                                           "/a/x/xterm",
                                           "/a/78/xterm",
                                           "/etc/terminfo/x/xterm",
                                           "/etc/terminfo/78/xterm",
                                           "/lib/terminfo/x/xterm",
                                           "/lib/terminfo/78/xterm",
                                           "/usr/share/terminfo/x/xterm",
                                           "/usr/share/terminfo/78/xterm",
                                           "/b/x/xterm",
                                           "/b/78/xterm"};
  EXPECT_EQ(all, wanted);
  // With no variables set, the three system folders remain, in two layouts each.
  EXPECT_EQ(host::terminfo_candidates("xterm", nullptr, nullptr, nullptr).size(), 6u);
  // The name becomes part of a path, so an empty one, one with a slash or one with a leading dot
  // gives no candidates at all.
  for (const char* bad : {"", "../../etc/passwd", "a/b", ".hidden"})
    EXPECT_TRUE(host::terminfo_candidates(bad, nullptr, nullptr, nullptr).empty()) << bad;
}

// TERMINFO names a folder of the hexadecimal layout; TERM and the entry there
// make the description.
TEST(TerminalDatabaseTest, DescribesTheTerminalThatTermNames) {
  // The process number keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("slotput-terminfo-" + std::to_string(::getpid()));
  // 66 is the code of f in hexadecimal, so the entry for frob-1 can be found only through that
  // layout.
  std::filesystem::create_directories(folder / "66");
  TerminfoBytes bytes;
  bytes.wide_numbers = true;
  bytes.flags = {static_cast<int>(TerminfoFlag::back_color_erase)};
  bytes.strings = {{static_cast<int>(TerminfoString::cursor_address), "\x1b[%i%p1%d;%p2%dH"}};
  // The stream is a temporary, closed at the end of this statement, so the whole entry is on disk
  // before the next call reads it.
  std::ofstream(folder / "66" / "frob-1", std::ios::binary) << bytes.build();

  const TerminalDescription found =
      host::describe_terminal_named("frob-1", folder.c_str(), nullptr, nullptr);
  // The folder holds nothing for dumb, so this checks that the entry of one terminal does not leak
  // into another's description.
  const TerminalDescription dumb =
      host::describe_terminal_named("dumb", folder.c_str(), nullptr, nullptr);
  // Both descriptions are complete by now, and the checks below need no file.
  std::filesystem::remove_all(folder);

  EXPECT_TRUE(found.moves_cursor);
  EXPECT_TRUE(found.erases_with_colour) << "from the entry, not the unknown profile";
  EXPECT_FALSE(dumb.moves_cursor);
}

// A file is read to its end, whatever its size falls across the reads; one far longer than any
// entry is no entry, nor is a directory, and the next place is read instead.
TEST(TerminalDatabaseTest, ReadsAFileWholeOrNotAtAll) {
  struct Case {
    std::size_t size;
    bool taken;
  };
  const Case cases[] = {{1, true}, {4097, true}, {40000, true}, {192 * 1024, false}};
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("slotput-entries-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string next = "the next place";
  std::ofstream(folder / "next", std::ios::binary) << next;
  for (const Case& c : cases) {
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(folder / "entry", std::ios::binary | std::ios::trunc) << bytes;
    const std::optional<std::string> read =
        host::read_terminfo_file({(folder / "entry").string(), (folder / "next").string()});
    ASSERT_TRUE(read) << c.size;
    EXPECT_TRUE(*read == (c.taken ? bytes : next)) << c.size << " bytes gave " << read->size();
  }
  // A directory where an entry was looked for cannot be read: the next place is.
  EXPECT_EQ(host::read_terminfo_file({folder.string(), (folder / "next").string()}), next);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace slotput::terminal
