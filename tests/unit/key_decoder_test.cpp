/*
 * Feeds byte strings as terminals send them to a KeyDecoder and compares the PC keys that come
 * out, the state left pending and the replies passed on to a Conversation. Table tests go through
 * check and decode, which give every row a fresh decoder and end it with a time-out, so an
 * unfinished sequence is settled too. Tests about timing, splitting and leftover state hold their
 * own decoder and use feed_only, which never times out. Tests about terminal replies also build an
 * Asked, and its conversation must outlive the decoder that points to it.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/asking_terminal.h"
#include "support/pc_key_printer.h"
#include "support/printable.h"
#include "terminal/conversation.h"

namespace slotput::terminal {

namespace {

using namespace platform;

using namespace std::literals;
using Keys = std::vector<PcKey>;

// A key with a character and scan code 0, the form expected for printable and code page
// characters. Enter, Tab, Esc and most control keys carry a scan code as well, so those rows spell
// out a PcKey instead.
PcKey ch(std::uint8_t character) {
  return PcKey{character, 0};
}
// A key with character 0, known by its scan code alone. The two bytes matter together: Ctrl-A is
// {01h, 1Eh} while Alt-a is ext(0x1E), the same scan code without a character.
PcKey ext(std::uint8_t scan_code) {
  return PcKey{0, scan_code};
}
// These three have both halves set, so a decoder that gave ch(0x1B) for Esc would fail the
// comparison.
const PcKey kEsc{0x1B, 0x01};
const PcKey kBackspace{0x08, 0x0E};
const PcKey kEnter{0x0D, 0x1C};

// Feeds every byte, then lets the pending sequence time out, as a keyboard does
// when no further byte comes.
Keys decode(std::string_view bytes, std::uint8_t erase = 0x7F) {
  // A decoder of its own for every call, so no row can be helped or spoiled by what an earlier one
  // left pending.
  KeyDecoder decoder(erase);
  Keys keys;
  for (char byte : bytes) decoder.feed(static_cast<std::uint8_t>(byte), keys);
  // time_out appends to the same list. A lone ESC gives no key while it is fed, because an arrow
  // key could still follow, and becomes Esc at this point.
  decoder.time_out(keys);
  // Holds for every byte string in the tables: after a time-out the decoder is back at its start,
  // whatever was cut off.
  EXPECT_FALSE(decoder.pending());
  return keys;
}

// Feeds without a time-out, so an unfinished sequence stays in the caller's decoder and the next
// call goes on with it. The list returned holds the keys of this call alone, not those of earlier
// ones.
Keys feed_only(KeyDecoder& decoder, std::string_view bytes) {
  Keys keys;
  for (char byte : bytes) decoder.feed(static_cast<std::uint8_t>(byte), keys);
  return keys;
}

// One row of a table. The bytes are a view, so they must come from something that outlives the
// row, such as a literal. A row with a NUL byte needs the sv suffix, since a plain literal would
// end at the NUL and become empty.
struct Case {
  const char* name;
  std::string_view bytes;
  Keys keys;
};

// Decodes with the default erase byte 7Fh. Tests that need another erase byte or a conversation
// cannot use this and loop for themselves.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

// A conversation with a terminal that is asked its cursor style and mode 1036,
// its questions sent: the replies that a decoder finds go there.
struct Asked {
  // The conversation is built in place and then told that its questions went out, before any
  // decoder sees a byte. Tests rely on this order, because awaiting() has to be true until the
  // device's attributes arrive.
  Asked() {
    conversation.emplace(test_support::asking_terminal(), true, [] { return 0LL; });
    conversation->asked();
  }
  std::optional<Conversation> conversation;
  // Reads the live conversation, so a test can look again after each byte fed and see what has
  // changed.
  const Reports& reports() const { return conversation->reports(); }
};

// DEL and BS both give the same Backspace key, so 08h does not come out as Ctrl-H. NUL is the one
// control byte here that gives a key without a character.
TEST(KeyDecoder, PlainAndControlBytes) {
  check({
      {"letters and digits", "Az9", {ch('A'), ch('z'), ch('9')}},
      {"blank and tilde", " ~", {ch(' '), ch('~')}},
      {"Enter", "\r", {kEnter}},
      {"Ctrl-J", "\n", {PcKey{0x0A, 0x24}}},
      {"Tab", "\t", {PcKey{0x09, 0x0F}}},
      {"Ctrl-C is the break key", "\x03", {PcKey{0x03, 0x2E}}},
      {"NUL is Ctrl-2", "\0"sv, {ext(scan::kCtrl2)}},
      {"DEL is Backspace", "\x7f", {kBackspace}},
      {"BS is Backspace", "\b", {kBackspace}},
      {"Ctrl-A", "\x01", {PcKey{0x01, 0x1E}}},
      {"Ctrl-T", "\x14", {PcKey{0x14, 0x14}}},
      {"Ctrl-Z", "\x1a", {PcKey{0x1A, 0x2C}}},
      {"Ctrl-backslash", "\x1c", {PcKey{0x1C, 0x2B}}},
      {"Ctrl-]", "\x1d", {PcKey{0x1D, 0x1B}}},
      {"Ctrl-^", "\x1e", {PcKey{0x1E, 0x07}}},
      {"Ctrl-_", "\x1f", {PcKey{0x1F, 0x0C}}},
  });
}

// The erase byte given to the decoder turns into Backspace if it is a control byte other than NUL
// and ESC. With 15h as erase, Ctrl-U gives Backspace, and DEL and BS still do so as well. With '#'
// the byte stays a character, since it could not be typed otherwise.
TEST(KeyDecoder, EraseByteIsBackspaceWhenItIsAControlByte) {
  // Has its own row type because the erase byte varies, which Case has no place for.
  struct EraseCase {
    const char* name;
    std::uint8_t erase;
    std::string_view bytes;
    Keys keys;
  };
  const EraseCase cases[] = {
      {"Ctrl-U as erase", 0x15, "\x15", {kBackspace}},
      {"DEL stays Backspace", 0x15, "\x7f", {kBackspace}},
      {"BS as erase", 0x08, "\b", {kBackspace}},
      {"00h means no erase byte", 0x00, "\0"sv, {ext(scan::kCtrl2)}},
      {"ESC as erase keeps sequences", 0x1B, "\033[A", {ext(scan::kUp)}},
      {"ESC as erase keeps the Esc key", 0x1B, "\033", {kEsc}},
      {"a printable erase byte stays a character", '#', "#", {ch('#')}},
      {"with a printable erase byte 80h erases nothing",
       '#',
       "\x80\x7f\b",
       {kBackspace, kBackspace}},
  };
  for (const EraseCase& c : cases) EXPECT_EQ(decode(c.bytes, c.erase), c.keys) << c.name;
}

// The second parameter is 1 plus a sum of 1 for Shift, 2 for Alt and 4 for Ctrl. So 5 is Ctrl, 3
// is Alt, and 7 is 1 + 2 + 4, Alt with Ctrl, where Ctrl wins. Shift changes function keys but
// leaves cursor and editing keys as they are. The numbers of function keys have gaps: F5 is 15 but
// F6 is 17, and F10 is 21 but F11 is 23, so they cannot be computed by one subtraction.
TEST(KeyDecoder, XtermKeys) {
  check({
      {"Up", "\033[A", {ext(scan::kUp)}},
      {"Down", "\033[B", {ext(scan::kDown)}},
      {"Right", "\033[C", {ext(scan::kRight)}},
      {"Left", "\033[D", {ext(scan::kLeft)}},
      {"Home", "\033[H", {ext(scan::kHome)}},
      {"End", "\033[F", {ext(scan::kEnd)}},
      {"Up, application mode", "\033OA", {ext(scan::kUp)}},
      {"Left, application mode", "\033OD", {ext(scan::kLeft)}},
      {"Home, application mode", "\033OH", {ext(scan::kHome)}},
      {"End, application mode", "\033OF", {ext(scan::kEnd)}},
      {"Ins", "\033[2~", {ext(scan::kInsert)}},
      {"Del", "\033[3~", {ext(scan::kDelete)}},
      {"PgUp", "\033[5~", {ext(scan::kPageUp)}},
      {"PgDn", "\033[6~", {ext(scan::kPageDown)}},
      {"F1", "\033OP", {ext(scan::kF1)}},
      {"F4", "\033OS", {ext(scan::kF1 + 3)}},
      {"F5", "\033[15~", {ext(scan::kF1 + 4)}},
      {"F6", "\033[17~", {ext(scan::kF1 + 5)}},
      {"F10", "\033[21~", {ext(scan::kF10)}},
      {"F11", "\033[23~", {ext(scan::kF11)}},
      {"F12", "\033[24~", {ext(scan::kF12)}},
      {"Shift-Tab", "\033[Z", {ext(scan::kShiftTab)}},
      {"Ctrl-Left", "\033[1;5D", {ext(scan::kCtrlLeft)}},
      {"Ctrl-Right", "\033[1;5C", {ext(scan::kCtrlRight)}},
      {"Ctrl-Home", "\033[1;5H", {ext(scan::kCtrlHome)}},
      {"Ctrl-End", "\033[1;5F", {ext(scan::kCtrlEnd)}},
      {"Ctrl-PgUp", "\033[5;5~", {ext(scan::kCtrlPageUp)}},
      {"Ctrl-PgDn", "\033[6;5~", {ext(scan::kCtrlPageDown)}},
      {"Ctrl-Up", "\033[1;5A", {ext(scan::kCtrlUp)}},
      {"Ctrl-Down", "\033[1;5B", {ext(scan::kCtrlDown)}},
      {"Ctrl-Ins", "\033[2;5~", {ext(scan::kCtrlInsert)}},
      {"Ctrl-Del", "\033[3;5~", {ext(scan::kCtrlDelete)}},
      {"Alt-Up", "\033[1;3A", {ext(scan::kAltUp)}},
      {"Alt-Left", "\033[1;3D", {ext(scan::kAltLeft)}},
      {"Alt-Home", "\033[1;3H", {ext(scan::kAltHome)}},
      {"Alt-End", "\033[1;3F", {ext(scan::kAltEnd)}},
      {"Alt-PgUp", "\033[5;3~", {ext(scan::kAltPageUp)}},
      {"Alt-PgDn", "\033[6;3~", {ext(scan::kAltPageDown)}},
      {"Alt-Ins", "\033[2;3~", {ext(scan::kAltInsert)}},
      {"Alt-Del", "\033[3;3~", {ext(scan::kAltDelete)}},
      {"Shift-Up is Up", "\033[1;2A", {ext(scan::kUp)}},
      {"Shift-Home is Home", "\033[1;2H", {ext(scan::kHome)}},
      {"Shift-Del is Del", "\033[3;2~", {ext(scan::kDelete)}},
      {"Shift-PgDn is PgDn", "\033[6;2~", {ext(scan::kPageDown)}},
      {"Shift-F1", "\033[1;2P", {ext(scan::kShiftF1)}},
      {"Ctrl-F1", "\033[1;5P", {ext(scan::kCtrlF1)}},
      {"Alt-F1", "\033[1;3P", {ext(scan::kAltF1)}},
      {"Shift-F5", "\033[15;2~", {ext(scan::kShiftF1 + 4)}},
      {"Ctrl-F10", "\033[21;5~", {ext(scan::kCtrlF1 + 9)}},
      {"Alt-F6", "\033[17;3~", {ext(scan::kAltF1 + 5)}},
      {"Shift-F12", "\033[24;2~", {ext(scan::kShiftF12)}},
      {"Ctrl-F11", "\033[23;5~", {ext(scan::kCtrlF11)}},
      {"Alt-F12", "\033[24;3~", {ext(scan::kAltF12)}},
      {"Ctrl wins over Alt", "\033[1;7D", {ext(scan::kCtrlLeft)}},
      {"Ctrl wins over Shift and Alt", "\033[1;8C", {ext(scan::kCtrlRight)}},
      {"Ctrl wins over Shift", "\033[1;6P", {ext(scan::kCtrlF1)}},
      {"Alt wins over Shift", "\033[1;4P", {ext(scan::kAltF1)}},
      {"old form: modifier after SS3", "\033O5D", {ext(scan::kCtrlLeft)}},
      {"old form: Shift-F1 after SS3", "\033O2P", {ext(scan::kShiftF1)}},
      {"keypad Enter, application mode", "\033OM", {kEnter}},
      {"keypad digits and signs, application mode",
       "\033Op\033Oy\033Ok\033Om\033Oj\033Oo\033On\033Ol",
       {ch('0'), ch('9'), ch('+'), ch('-'), ch('*'), ch('/'), ch('.'), ch(',')}},
  });
}

// A parameter stops growing at the largest one read: the digits past it change
// no key, however many there are.
TEST(KeyDecoder, DigitsPastTheLargestParameterChangeNothing) {
  // Tried with both kinds of ending, since a letter and a tilde use the parameters differently:
  // before "~" the first one names the key, before "A" the letter does.
  for (const std::string_view tail : {"A"sv, "~"sv}) {
    const std::string largest = "\033[3;100000" + std::string(tail);
    // The result for the largest parameter is the yardstick, so the test does not fix which key it
    // is.
    const Keys keys = decode(largest);
    // Without this, two empty lists would compare equal below and prove nothing.
    EXPECT_EQ(keys.size(), 1u) << tail;
    EXPECT_EQ(decode("\033[3;1000001" + std::string(tail)), keys) << tail;
    // Twenty more digits make a number of 26 digits, past the range of a 64-bit integer, so a
    // parameter that simply kept growing would overflow here.
    EXPECT_EQ(decode("\033[3;100000" + std::string(20, '9') + std::string(tail)), keys) << tail;
  }
}

// Home and End arrive as numbers 1 and 4 here instead of the letters H and F. decode names no key
// family, so the same default decoder has to read these forms and xterm's side by side.
TEST(KeyDecoder, TmuxAndScreenKeys) {
  check({
      {"Home", "\033[1~", {ext(scan::kHome)}},
      {"End", "\033[4~", {ext(scan::kEnd)}},
      {"Up, application mode", "\033OA", {ext(scan::kUp)}},
      {"F1", "\033OP", {ext(scan::kF1)}},
      {"Ctrl-Left", "\033[1;5D", {ext(scan::kCtrlLeft)}},
      {"Ctrl-End", "\033[1;5F", {ext(scan::kCtrlEnd)}},
      {"Ctrl-Home", "\033[1;5H", {ext(scan::kCtrlHome)}},
      {"Del", "\033[3~", {ext(scan::kDelete)}},
  });
}

// F1 to F5 come as ESC [ [ and a letter from A to E, so B is kF1 + 1. The byte after the second
// bracket belongs to the sequence even when it names no key: in the rows with Z, "~" and a blank
// it is swallowed, and just the x after it is typed.
TEST(KeyDecoder, LinuxConsoleKeys) {
  check({
      {"F1", "\033[[A", {ext(scan::kF1)}},
      {"F2", "\033[[B", {ext(scan::kF1 + 1)}},
      {"F5", "\033[[E", {ext(scan::kF1 + 4)}},
      {"F6", "\033[17~", {ext(scan::kF1 + 5)}},
      {"Home", "\033[1~", {ext(scan::kHome)}},
      {"End", "\033[4~", {ext(scan::kEnd)}},
      {"Ins", "\033[2~", {ext(scan::kInsert)}},
      {"PgDn", "\033[6~", {ext(scan::kPageDown)}},
      {"no such function key", "\033[[Zx", {ch('x')}},
      {"a tilde is no function key", "\033[[~x", {ch('x')}},
      {"nor is a blank", "\033[[ x", {ch('x')}},
  });
}

// The number names the key and the last byte its modifier: "~" for none, "^" for Ctrl, "$" for
// Shift and "@" for both, so 11^ is Ctrl-F1 and 11$ is Shift-F1. Small letters stand for Shift
// after ESC [ but for Ctrl after ESC O. A further ESC in front of a whole key sequence means Alt.
TEST(KeyDecoder, RxvtKeys) {
  check({
      {"Home", "\033[7~", {ext(scan::kHome)}},
      {"End", "\033[8~", {ext(scan::kEnd)}},
      {"F1", "\033[11~", {ext(scan::kF1)}},
      {"F4", "\033[14~", {ext(scan::kF1 + 3)}},
      {"Shift-Up is Up", "\033[a", {ext(scan::kUp)}},
      {"Shift-Down is Down", "\033[b", {ext(scan::kDown)}},
      {"Shift-Right is Right", "\033[c", {ext(scan::kRight)}},
      {"Shift-Left is Left", "\033[d", {ext(scan::kLeft)}},
      {"Ctrl-Up", "\033Oa", {ext(scan::kCtrlUp)}},
      {"Ctrl-Down", "\033Ob", {ext(scan::kCtrlDown)}},
      {"Ctrl-Right", "\033Oc", {ext(scan::kCtrlRight)}},
      {"Ctrl-Left", "\033Od", {ext(scan::kCtrlLeft)}},
      {"Ctrl-Home", "\033[7^", {ext(scan::kCtrlHome)}},
      {"Ctrl-End", "\033[8^", {ext(scan::kCtrlEnd)}},
      {"Ctrl-Ins", "\033[2^", {ext(scan::kCtrlInsert)}},
      {"Ctrl-Del", "\033[3^", {ext(scan::kCtrlDelete)}},
      {"Ctrl-PgUp", "\033[5^", {ext(scan::kCtrlPageUp)}},
      {"Ctrl-PgDn", "\033[6^", {ext(scan::kCtrlPageDown)}},
      {"Shift-Ins is Ins", "\033[2$", {ext(scan::kInsert)}},
      {"Shift-Del is Del", "\033[3$", {ext(scan::kDelete)}},
      {"Shift-Home is Home", "\033[7$", {ext(scan::kHome)}},
      {"Ctrl-F1", "\033[11^", {ext(scan::kCtrlF1)}},
      {"Shift-F1", "\033[11$", {ext(scan::kShiftF1)}},
      {"Ctrl-Shift-Ins", "\033[2@", {ext(scan::kCtrlInsert)}},
      {"Alt-Up as ESC and Up", "\033\033[A", {ext(scan::kAltUp)}},
      {"Alt-PgUp as ESC and PgUp", "\033\033[5~", {ext(scan::kAltPageUp)}},
      {"Alt-F1 as ESC and F1", "\033\033OP", {ext(scan::kAltF1)}},
  });
}

// What follows an ESC decides its meaning: nothing gives Esc, a letter gives Alt with it, and a
// second ESC gives an Esc unless a key sequence completes. An Alt combination without a PC key is
// swallowed whole, except that Ctrl-C still comes through as the break key. The literal after \x1f
// is split because the A would otherwise be read as a further hex digit.
TEST(KeyDecoder, EscAndAltKeys) {
  check({
      {"lone ESC is Esc", "\033", {kEsc}},
      {"Alt-a", "\033a", {ext(0x1E)}},
      {"Alt-Q", "\033Q", {ext(0x10)}},
      {"Alt-z", "\033z", {ext(0x2C)}},
      {"Alt-1", "\0331", {ext(0x78)}},
      {"Alt-9", "\0339", {ext(0x80)}},
      {"Alt-0", "\0330", {ext(0x81)}},
      {"Alt-minus", "\033-", {ext(scan::kAltMinus)}},
      {"Alt-equals", "\033=", {ext(scan::kAltEquals)}},
      {"ESC O alone is Alt-O", "\033O", {ext(0x18)}},
      {"ESC O before a control byte is Alt-O", "\033O\r", {ext(0x18), kEnter}},
      {"ESC [ alone means nothing", "\033[", {}},
      {"ESC [ broken off by a control byte", "\033[\r", {kEnter}},
      {"a sequence broken off by the last control byte",
       "\033[1\x1f"
       "A",
       {PcKey{0x1F, 0x0C}, ch('A')}},
      {"two ESCs are two Escs", "\033\033", {kEsc, kEsc}},
      {"ESC, then Alt with a letter", "\033\033a", {kEsc, ext(0x1E)}},
      {"three ESCs", "\033\033\033", {kEsc, kEsc, kEsc}},
      {"Alt with punctuation gives nothing", "\033.x", {ch('x')}},
      {"Alt-Enter gives nothing", "\033\rx", {ch('x')}},
      {"Alt-Backspace gives nothing", "\033\x7fx", {ch('x')}},
      {"Ctrl-C after ESC is still the break key", "\033\x03", {PcKey{0x03, 0x2E}}},
      {"Alt with a UTF-8 character gives nothing", "\033\xc3\xa9x", {ch('x')}},
  });
}

// A character gives a key if it has a code page byte of 80h or above, as C3 A9 gives 82h;
// otherwise it is dropped whole. A byte that breaks a character off is not lost with it: C3 and
// then "a" gives the "a". Overlong forms are refused although their bits would fit: E0 83 A9 works
// out to 3 * 64 + 41 = 233, the same e acute that C3 A9 spells, and gives nothing.
TEST(KeyDecoder, Utf8Characters) {
  check({
      {"e acute", "\xc3\xa9", {ch(0x82)}},
      {"light shade", "\xe2\x96\x91", {ch(0xB0)}},
      {"full block", "\xe2\x96\x88", {ch(0xDB)}},
      {"sharp s", "\xc3\x9f", {ch(0xE1)}},
      {"no-break space", "\xc2\xa0", {ch(0xFF)}},
      {"between ASCII",
       "a\xc3\xa9"
       "b",
       {ch('a'), ch(0x82), ch('b')}},
      {"euro sign is not in the code page", "\xe2\x82\xac", {}},
      {"smiley has no high byte", "\xe2\x98\xba", {}},
      {"four-byte character", "\xf0\x9f\x98\x80", {}},
      {"a two-byte character after a three-byte one", "\xe2\x96\x91\xc3\xa9", {ch(0xB0), ch(0x82)}},
      {"a two-byte character after a four-byte one", "\xf0\x9f\x98\x80\xc3\xa9", {ch(0x82)}},
      {"a Latin-1 byte alone", "\xe9", {}},
      {"stray continuation bytes", "\xa9\x80x", {ch('x')}},
      {"cut short by a letter",
       "\xc3"
       "a",
       {ch('a')}},
      {"cut short by an escape sequence", "\xe2\x96\033[A", {ext(scan::kUp)}},
      {"cut short by the end of input", "\xe2\x96", {}},
      {"a two-byte character after a longer one cut short",
       "\xe2"
       "a\xc3\xa9",
       {ch('a'), ch(0x82)}},
      {"overlong two bytes", "\xc0\xa9", {}},
      {"overlong three bytes", "\xe0\x82\xa9", {}},
      {"overlong three bytes of a code page character", "\xe0\x83\xa9", {}},
      {"surrogate", "\xed\xa0\x80", {}},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", {}},
      {"never a lead byte", "\xff\xfe", {}},
      {"a continuation byte leads nothing", "\x82\x94\x80x", {ch('x')}},
  });
}

// The x after a sequence shows where the decoder thinks the sequence ended: a missing x means it
// took too much, an extra key that it took too little. The old mouse report has three raw bytes
// after its M, and these must be counted off blindly, since E9 or C3 would otherwise start a UTF-8
// character.
TEST(KeyDecoder, SequencesThatMeanNothingAreSwallowedWhole) {
  check({
      {"focus in", "\033[Ix", {ch('x')}},
      {"focus out", "\033[Ox", {ch('x')}},
      {"unknown numbered key", "\033[99~x", {ch('x')}},
      {"bracketed paste marker", "\033[200~x", {ch('x')}},
      {"keypad 5", "\033[Ex", {ch('x')}},
      {"SGR mouse report", "\033[<0;10;5Mx", {ch('x')}},
      {"old mouse report with raw bytes", "\033[M !!x", {ch('x')}},
      {"old mouse report with high bytes", "\033[M\xe9\xc3\xffx", {ch('x')}},
      {"terminal reply with a private marker", "\033[?1;2cx", {ch('x')}},
      {"intermediate byte", "\033[1 qx", {ch('x')}},
      {"sub-parameter", "\033[1;5:1Ax", {ch('x')}},
      {"too many parameters", "\033[1;1;1;1;5Ax", {ch('x')}},
      {"CSI-u key report", "\033[97;5ux", {ch('x')}},
      {"unknown SS3 final", "\033OZx", {ch('x')}},
      {"broken off by ESC: the new sequence counts",
       "\033[1;5\033[Bx",
       {ext(scan::kDown), ch('x')}},
  });
}

TEST(KeyDecoder, OverlongSequenceStaysBoundedAndLeaksNothing) {
  KeyDecoder decoder;
  // Shaped like Ctrl-Left, ESC [ 1;5D, but with 100000 digits in both parameters, so it must not
  // be taken for that key.
  std::string bytes = "\033[" + std::string(100000, '1') + ";" + std::string(100000, '5') + "D";
  EXPECT_EQ(feed_only(decoder, bytes), Keys{});
  EXPECT_FALSE(decoder.pending());
  // The final D ended the long sequence, so the next byte is a plain character again.
  EXPECT_EQ(feed_only(decoder, "x"), Keys{ch('x')});

  // A sequence that never ends is consumed for as long as it runs.
  EXPECT_EQ(feed_only(decoder, "\033[" + std::string(100000, ';')), Keys{});
  // Semicolons never end a sequence, so the decoder is still inside it. The "A" fed next is its
  // final byte and gives no key, since there are far too many parameters for a cursor key.
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(feed_only(decoder, "A"), Keys{});
}

// Each row passes through different inner states. The last lead row, F4 8F BF BF, is U+10FFFF, the
// highest character there is, and so has to wait for all four bytes although it gives no key.
TEST(KeyDecoder, SequenceSplitAcrossFeeds) {
  const Case cases[] = {
      {"Ctrl-Left", "\033[1;5D", {ext(scan::kCtrlLeft)}},
      {"F1 in application mode", "\033OP", {ext(scan::kF1)}},
      {"Linux console F3", "\033[[C", {ext(scan::kF1 + 2)}},
      {"rxvt Ctrl-End", "\033[8^", {ext(scan::kCtrlEnd)}},
      {"light shade", "\xe2\x96\x91", {ch(0xB0)}},
      {"a four-byte character", "\xf0\x9f\x98\x80", {}},
      {"the last four-byte lead", "\xf4\x8f\xbf\xbf", {}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    // Stops before the last byte: until then no key may come out and the decoder must say that it
    // waits. The last byte alone then completes the sequence without a time-out.
    for (std::size_t i = 0; i + 1 < c.bytes.size(); ++i) {
      EXPECT_EQ(feed_only(decoder, c.bytes.substr(i, 1)), Keys{}) << c.name << " byte " << i;
      EXPECT_TRUE(decoder.pending()) << c.name << " byte " << i;
    }
    EXPECT_EQ(feed_only(decoder, c.bytes.substr(c.bytes.size() - 1)), c.keys) << c.name;
    EXPECT_FALSE(decoder.pending()) << c.name;
    // However many bytes it has, a sequence is one input, also when it gives no key as the
    // four-byte characters do.
    EXPECT_EQ(decoder.inputs(), 1u) << c.name;
  }
}

// A byte that leads no UTF-8 character (a Latin-1 terminal's "õ" or "ÿ", a
// stray continuation byte) is an input by itself: a wait for a key ends at it,
// not at a sequence's time-out.
TEST(KeyDecoder, AByteThatLeadsNoCharacterIsAnInputByItself) {
  // C0 and C1 could begin nothing but overlong forms, F5 and FF lie past the last lead byte F4,
  // and 80 and BF are the first and last continuation bytes.
  for (const std::string_view byte : {"\xc0"sv, "\xc1"sv, "\xf5"sv, "\xff"sv, "\x80"sv, "\xbf"sv}) {
    KeyDecoder decoder;
    EXPECT_EQ(feed_only(decoder, byte), Keys{}) << test_support::printable(byte);
    EXPECT_FALSE(decoder.pending()) << test_support::printable(byte);
    // The byte gives no key but still counts, so someone waiting for a key can tell that something
    // was typed.
    EXPECT_EQ(decoder.inputs(), 1u) << test_support::printable(byte);
  }
}

TEST(KeyDecoder, TimeOutEndsOnlyWhatIsPending) {
  KeyDecoder decoder;
  Keys keys;
  // With nothing pending a time-out is harmless and must not make up an Esc.
  decoder.time_out(keys);
  EXPECT_EQ(keys, Keys{});

  // ESC timed out before the rest came: Esc, then the rest as typed.
  EXPECT_EQ(feed_only(decoder, "\033"), Keys{});
  EXPECT_TRUE(decoder.pending());
  decoder.time_out(keys);
  EXPECT_EQ(keys, Keys{kEsc});
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(feed_only(decoder, "[A"), (Keys{ch('['), ch('A')}));

  // A parameterised sequence cut off by the time out is dropped.
  keys.clear();
  feed_only(decoder, "\033[1;5");
  decoder.time_out(keys);
  EXPECT_EQ(keys, Keys{});
  // The dropped start is forgotten for good: the D is a letter and does not complete Ctrl-Left.
  EXPECT_EQ(feed_only(decoder, "D"), Keys{ch('D')});
}

// One row for each kind of partial state. Unlike a time-out, a reset gives no keys, so a pending
// ESC is not turned into Esc.
TEST(KeyDecoder, ResetDropsAPartialSequence) {
  struct ResetCase {
    const char* name;
    std::string_view before;
  };
  const ResetCase cases[] = {
      {"ESC", "\033"},       {"ESC ESC", "\033\033"},     {"CSI with parameters", "\033[1;"},
      {"SS3", "\033O"},      {"Linux console", "\033[["}, {"mouse report", "\033[M!"},
      {"UTF-8", "\xe2\x96"},
  };
  for (const ResetCase& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(feed_only(decoder, c.before), Keys{}) << c.name;
    EXPECT_TRUE(decoder.pending()) << c.name;
    decoder.reset();
    EXPECT_FALSE(decoder.pending()) << c.name;
    // A leftover state would show here: after ESC [ an "A" would be Up, after ESC it would be
    // Alt-A, and within a mouse report it would vanish.
    EXPECT_EQ(feed_only(decoder, "A"), Keys{ch('A')}) << c.name;
  }
}

// "A", `reply`, "B", cut into three feeds at every pair of places, each fed to
// a fresh decoder: the keys A and B, and nothing pending. `then` looks at what
// the conversation was told, given where the cuts were.
template <typename Then>
void each_cut_in_three(std::string_view name, std::string_view reply, Then then) {
  const std::string bytes = std::string("A").append(reply).append("B");
  const std::string_view all(bytes);
  // Both cuts run to the end inclusive and may coincide, so empty pieces occur too. For the four
  // bytes of an empty DCS, six with A and B, that makes 7 + 6 + ... + 1 = 28 ways to cut.
  for (std::size_t first = 0; first <= all.size(); ++first) {
    for (std::size_t second = first; second <= all.size(); ++second) {
      // Needs to be new for every cut, or a report taken at an earlier cut would hide one missed
      // at this one. It is declared before the decoder, so it is destroyed after it.
      Asked asked;
      KeyDecoder decoder(0x7F, KeyFamily::xterm, &*asked.conversation);
      Keys keys;
      for (const std::string_view piece :
           {all.substr(0, first), all.substr(first, second - first), all.substr(second)}) {
        const Keys more = feed_only(decoder, piece);
        keys.insert(keys.end(), more.begin(), more.end());
      }
      const std::string where =
          std::string(name) + " cut at " + std::to_string(first) + " and " + std::to_string(second);
      // No time-out is given, so the B comes out as a key just because the reply was recognised as
      // ended.
      EXPECT_EQ(keys, (Keys{ch('A'), ch('B')})) << where;
      EXPECT_FALSE(decoder.pending()) << where;
      EXPECT_EQ(decoder.inputs(), 2u) << where << ": the reply is no input";
      then(asked, where);
    }
  }
}

// The replies that terminals send as strings: "A", the string, "B", cut into
// three feeds at every pair of places, give the keys A and B and nothing else.
TEST(KeyDecoder, ControlStringsAreSwallowedWholeHoweverSplit) {
  struct StringCase {
    const char* name;
    std::string_view bytes;
    std::optional<int> style;  // the cursor style it reports
  };
  const StringCase cases[] = {
      {"cursor style reply", "\033P1$r2 q\033\\", 2},
      {"cursor style reply with 0 first", "\033P0$r6 q\033\\", 6},
      {"other DCS reply", "\033P1$r0;37;40m\033\\", {}},
      {"DCS reply that reports no style", "\033P0$r\033\\", {}},
      {"BEL does not end a DCS", "\033P1$r2 q\a\033\\", {}},
      {"OSC ended by ST", "\033]11;rgb:0000/0000/0000\033\\", {}},
      {"OSC ended by BEL", "\033]11;rgb:0000/0000/0000\a", {}},
      {"APC", "\033_Gi=1;OK\033\\", {}},
      {"PM", "\033^private\033\\", {}},
      {"SOS", "\033Xstart of string\033\\", {}},
      {"empty DCS", "\033P\033\\", {}},
  };
  for (const StringCase& c : cases) {
    each_cut_in_three(c.name, c.bytes, [&](const Asked& asked, const std::string& where) {
      EXPECT_EQ(asked.reports().cursor_style, c.style) << where;
    });
  }
}

// A mode report or the device's attributes, "A" before and "B" after, cut into
// three feeds at every pair of places: the keys A and B, and what the report
// said of mode 1036 in the conversation.
TEST(KeyDecoder, ModeReportsAreTakenAndGiveNoKeysHoweverSplit) {
  struct ReportCase {
    const char* name;
    std::string_view bytes;
    // The state that the report gives for mode 1036, or empty when the report is about another
    // mode or carries no state.
    std::optional<int> meta_mode;
    bool fence_in;  // the conversation awaits nothing more
  };
  const ReportCase cases[] = {
      {"mode 1036 set", "\033[?1036;1$y", 1, false},
      {"mode 1036 reset", "\033[?1036;2$y", 2, false},
      {"a mode not asked", "\033[?9999;0$y", {}, false},
      {"a mode set for good", "\033[?7;3$y", {}, false},
      {"a report with no state", "\033[?1036$y", {}, false},
      {"the device's attributes", "\033[?62;22c", {}, true},
      {"the device's attributes, longer than any key",
       "\033[?64;1;2;6;9;15;16;17;18;21;22;28;29c",
       {},
       true},
  };
  for (const ReportCase& c : cases) {
    each_cut_in_three(c.name, c.bytes, [&](const Asked& asked, const std::string& where) {
      EXPECT_EQ(asked.reports().meta_mode, c.meta_mode) << where;
      // Only the device's attributes end the wait. A mode report, even the one for 1036, leaves
      // the conversation awaiting.
      EXPECT_EQ(asked.conversation->awaiting(), !c.fence_in) << where;
    });
  }
  // An ANSI mode's report is no reply to anything: nothing here reads it.
  EXPECT_EQ(decode("\033[4;2$y"), Keys{});
}

TEST(KeyDecoder, AReplyIsMarkedTheMomentItEnds) {
  Asked asked;
  KeyDecoder decoder(0x7F, KeyFamily::xterm, &*asked.conversation);
  std::string seen;  // the byte at which each report came
  asked.conversation->on_change([&] {
    seen += std::to_string(asked.reports().meta_mode.value_or(-1)) + "/" +
            std::to_string(asked.reports().cursor_style.value_or(-1)) + " ";
  });
  Keys keys;
  for (const char byte : std::string_view("\033[?1036;1$y\033P1$r2 q\033\\x\033[?1c")) {
    // The callback runs inside feed, so a longer text afterwards means that this byte set off a
    // report, and the byte is added behind it.
    const std::size_t before = seen.size();
    decoder.feed(static_cast<std::uint8_t>(byte), keys);
    if (seen.size() != before) seen += byte;
  }
  // Read as mode/style and the byte that ended the reply, with -1 for a value not yet known: the
  // mode comes at "y", the style at the backslash, and the attributes at "c" change neither value
  // but are still announced.
  EXPECT_EQ(seen, "1/-1 y1/2 \\1/2 c");
  EXPECT_EQ(keys, Keys{ch('x')});
  // Three replies and one typed x were fed, and only the x counts.
  EXPECT_EQ(decoder.inputs(), 1u);
  EXPECT_FALSE(asked.conversation->awaiting());

  // An Esc typed right before a reply is still the Esc key.
  Asked after;
  KeyDecoder after_esc(0x7F, KeyFamily::xterm, &*after.conversation);
  // The Esc comes out without a time-out, as soon as the bytes after the second ESC show a reply.
  // With a key there instead, as in ESC ESC [ A, the two would be one Alt key.
  EXPECT_EQ(feed_only(after_esc, "\033\033[?1036;2$y"), Keys{kEsc});
  EXPECT_EQ(after.reports().meta_mode, 2);
  EXPECT_EQ(feed_only(after_esc, "\033\033P1$r4 q\033\\"), Keys{kEsc});
  EXPECT_EQ(after.reports().cursor_style, 4);
  // rxvt's Shift forms that end in "$" stay keys.
  EXPECT_EQ(decode("\033[2$y"), (Keys{ext(scan::kInsert), ch('y')}));
}

// What the keyboard asks while a reply may be on its way: the bytes of the
// sequence pending, from the ESC that may begin a reply.
TEST(KeyDecoder, ThePendingSequenceIsKeptFromItsEsc) {
  // The pending bytes are empty, not a blank view, when there is nothing that could still become a
  // reply. The fed bytes are an owned string because one row is put together at run time.
  struct PendingCase {
    const char* name;
    std::string fed;
    std::optional<std::string_view> pending;
  };
  const PendingCase cases[] = {
      {"nothing", "ab", std::nullopt},
      {"a lone ESC", "a\033", "\033"},
      {"a string's start", "\033P1$r", "\033P1$r"},
      {"after an Esc typed first", "\033\033[?10", "\033[?10"},
      {"after a string broken off by an ESC", "\033Pab\033[?6", "\033[?6"},
      {"after a key", "\033[A\033[", "\033["},
      {"a string longer than any reply", "\033P" + std::string(100, 'z'), std::nullopt},
  };
  for (const PendingCase& c : cases) {
    KeyDecoder decoder;
    feed_only(decoder, c.fed);
    EXPECT_EQ(decoder.pending_bytes(), c.pending) << c.name;
  }
}

TEST(KeyDecoder, ControlStringIntroducersAloneAreAltKeys) {
  check({
      {"Alt-P", "\033P", {ext(0x19)}},
      {"Alt-X", "\033X", {ext(0x2D)}},
      {"Alt-] gives nothing", "\033]", {}},
      {"Alt-_ gives nothing", "\033_", {}},
      {"Esc, then Alt-P", "\033\033P", {kEsc, ext(0x19)}},
  });
  // Waiting for more after the introducer, as after ESC.
  KeyDecoder decoder;
  // The introducer alone is pending but could still be Alt-P, so it does not count as a control
  // string until a byte of its body follows.
  feed_only(decoder, "\033P");
  EXPECT_TRUE(decoder.pending());
  EXPECT_FALSE(decoder.in_control_string());
  feed_only(decoder, "1");
  EXPECT_TRUE(decoder.in_control_string());
}

TEST(KeyDecoder, AControlStringThatNeverEndsIsDropped) {
  // Past the longest string taken, the bytes are keys again.
  KeyDecoder decoder;
  // The body is exactly as long as the longest one taken, so the decoder is still inside it and
  // has given no key.
  const std::string endless =
      "\033]" + std::string(static_cast<std::size_t>(KeyDecoder::kMaxControlStringLength), 'z');
  EXPECT_EQ(feed_only(decoder, endless), Keys{});
  EXPECT_TRUE(decoder.in_control_string());
  // The first byte past the limit is already a key. The held bytes are dropped, not typed: no z
  // appears before the "o".
  EXPECT_EQ(feed_only(decoder, "ok"), (Keys{ch('o'), ch('k')}));
  EXPECT_FALSE(decoder.pending());
}

// No reply stops short of its end: a string whose bytes stop coming was typed,
// ESC P with keys after it typed quickly, and its bytes are the keys they are.
TEST(KeyDecoder, AControlStringCutShortIsTheKeysItWasTypedAs) {
  KeyDecoder decoder;
  // Nothing comes out yet, as this could be the start of a cursor style reply. The time-out below
  // then gives Alt-P, and after it the held bytes as they were typed.
  Keys keys = feed_only(decoder, "\033P1$r2");
  decoder.time_out(keys);
  EXPECT_EQ(keys, (Keys{ext(0x19), ch('1'), ch('$'), ch('r'), ch('2')}));
  EXPECT_FALSE(decoder.pending());
  // The rest of what would have been a reply comes too late to complete it and is plain typing.
  EXPECT_EQ(feed_only(decoder, " q"), (Keys{ch(' '), ch('q')}));

  // The held bytes are decoded as if fed anew, so a 0Dh among them is Enter and C3 A9 is one
  // character. A UTF-8 character still unfinished at the end is dropped, as it is outside a
  // string.
  check({
      {"Alt-Shift-P, a letter and Enter", "\033Pa\r", {ext(0x19), ch('a'), kEnter}},
      {"Alt-Shift-X and a digit", "\033X1", {ext(0x2D), ch('1')}},
      {"Alt-] gives nothing, the rest is typed", "\033]ab", {ch('a'), ch('b')}},
      {"when the keyboard's input ends inside it",
       "\033_never",
       {ch('n'), ch('e'), ch('v'), ch('e'), ch('r')}},
      {"a UTF-8 character in it", "\033P\xc3\xa9", {ext(0x19), ch(0x82)}},
      {"a UTF-8 character cut short at its end", "\033Pa\xc3", {ext(0x19), ch('a')}},
  });

  // Each key typed counts as an input, for the wait for a key.
  KeyDecoder counted;
  Keys ignored = feed_only(counted, "\033]ab");
  counted.time_out(ignored);
  // Alt-] counts although it gives no key, then the "a" and the "b".
  EXPECT_EQ(counted.inputs(), 3u);
}

// A sequence that times out after a control string was typed gives nothing of that string again.
TEST(KeyDecoder, ATimeOutAfterATypedStringGivesOnlyItsOwnKeys) {
  // The same decoder is used throughout on purpose: the bytes held for the typed string must be
  // gone once they were given, or a later time-out would repeat them.
  KeyDecoder decoder;
  Keys keys = feed_only(decoder, "\033Pab");
  decoder.time_out(keys);
  EXPECT_EQ(keys, (Keys{ext(0x19), ch('a'), ch('b')}));
  for (const std::string_view cut : {"\033[1", "\033O", "\033[", "\033"}) {
    Keys more = feed_only(decoder, cut);
    decoder.time_out(more);
    // ESC O cut short is Alt-O and a lone ESC is Esc, while a cut parameter sequence or a bare ESC
    // [ gives nothing.
    const Keys expected = cut == "\033O" ? Keys{ext(0x18)} : cut == "\033" ? Keys{kEsc} : Keys{};
    EXPECT_EQ(more, expected) << test_support::printable(cut);
    EXPECT_FALSE(decoder.pending());
  }
}

// When the ESC is not followed by a backslash, the held bytes come out first, in the order typed,
// and then the ESC starts a sequence of its own. In the last row the first string is typed as
// Alt-P and "a", while the second is a complete reply and disappears.
TEST(KeyDecoder, AnEscInsideAControlStringBreaksItOffAndStartsAfresh) {
  // No reply holds an ESC but its end: the string was typed.
  check({
      {"an arrow key", "\033]11;\033[Ax", {ch('1'), ch('1'), ch(';'), ext(scan::kUp), ch('x')}},
      {"Alt with a letter", "\033P1$\033ax", {ext(0x19), ch('1'), ch('$'), ext(0x1E), ch('x')}},
      {"a last ESC is taken for the start of the end, then for Esc",
       "\033P1$\033",
       {ext(0x19), ch('1'), ch('$'), kEsc}},
      {"another string after it", "\033Pa\033P1$r2 q\033\\b", {ext(0x19), ch('a'), ch('b')}},
  });
}

// What was typed before a discard gives no keys, even when a control string
// pending then turns out to be typed; a reply across the discard is still swallowed.
TEST(KeyDecoder, ADiscardKeepsAPendingControlStringButDropsItsTypedBytes) {
  // The reply is cut in two by the discard, so the conversation is needed to show that its first
  // half was kept.
  Asked asked;
  KeyDecoder decoder(0x7F, KeyFamily::xterm, &*asked.conversation);
  feed_only(decoder, "\033P1$r");
  decoder.discard_typed();
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(feed_only(decoder, "2 q\033\\x"), Keys{ch('x')});
  EXPECT_EQ(asked.reports().cursor_style, 2);

  // Here the string turns out to be typing. Alt-P, "a" and "b" came before the discard and are
  // gone, and the "c" after it is the one key that the time-out gives.
  feed_only(decoder, "\033Pab");
  decoder.discard_typed();
  Keys keys = feed_only(decoder, "c");
  decoder.time_out(keys);
  EXPECT_EQ(keys, Keys{ch('c')});

  // A partial key sequence, unlike a control string, is not kept over a discard, so nothing stays
  // pending.
  feed_only(decoder, "\033[1;");
  decoder.discard_typed();
  EXPECT_FALSE(decoder.pending());
}

}  // namespace
}  // namespace slotput::terminal
