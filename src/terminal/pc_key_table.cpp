/*
 * Gives the PC form of a key, a character byte with a scan code, for what the key decoder has
 * recognised. A key found in a family's table comes through pc_key, which takes its row by the
 * key's number and a column by its modifiers. A bare control byte comes through pc_control_key,
 * and a byte after ESC that matched no form of the family through pc_alt_key. Everything rests on
 * constant tables, so the calls keep no state and may come in any order.
 */
#include "terminal/pc_key_table.h"

#include <array>

namespace slotput::terminal {

namespace {

namespace scan = platform::scan;
using platform::alt_letter_scan;

constexpr PcKey extended(std::uint8_t scan_code) {
  return PcKey{0, scan_code};
}
// Scan code 0 is also what KeyDecoder::ground gives a typed character, so a keypad 5 in
// application mode and a plain "5" come out equal.
constexpr PcKey character(char byte) {
  return PcKey{static_cast<std::uint8_t>(byte), 0};
}

struct PcForms {
  TerminalKey key;
  PcKey plain, shift, ctrl, alt;
};

// Shift repeats the plain code, so Shift-Up and Up cannot be told apart after this table.
constexpr PcForms editing(TerminalKey key, std::uint8_t plain, std::uint8_t ctrl,
                          std::uint8_t alt) {
  return {key, extended(plain), extended(plain), extended(ctrl), extended(alt)};
}
constexpr PcForms function(TerminalKey key, std::uint8_t plain, std::uint8_t shift,
                           std::uint8_t ctrl, std::uint8_t alt) {
  return {key, extended(plain), extended(shift), extended(ctrl), extended(alt)};
}
// F1 to F10 have their codes in four runs; `index` is 0 for F1.
constexpr PcForms low_function(TerminalKey key, int index) {
  // Each run must be consecutive: F3 has index 2, so its Shift code is kShiftF1 + 2. F11 and F12
  // lie outside the runs and name their codes in full.
  const auto at = [index](std::uint8_t first) { return static_cast<std::uint8_t>(first + index); };
  return function(key, at(scan::kF1), at(scan::kShiftF1), at(scan::kCtrlF1), at(scan::kAltF1));
}
// A key that is the same whatever is held with it.
constexpr PcForms same(TerminalKey key, PcKey pc) {
  return {key, pc, pc, pc, pc};
}

using K = TerminalKey;

// In the order of TerminalKey.
constexpr PcForms kPcKeys[] = {
    editing(K::up, scan::kUp, scan::kCtrlUp, scan::kAltUp),
    editing(K::down, scan::kDown, scan::kCtrlDown, scan::kAltDown),
    editing(K::right, scan::kRight, scan::kCtrlRight, scan::kAltRight),
    editing(K::left, scan::kLeft, scan::kCtrlLeft, scan::kAltLeft),
    editing(K::home, scan::kHome, scan::kCtrlHome, scan::kAltHome),
    editing(K::end, scan::kEnd, scan::kCtrlEnd, scan::kAltEnd),
    editing(K::insert, scan::kInsert, scan::kCtrlInsert, scan::kAltInsert),
    editing(K::del, scan::kDelete, scan::kCtrlDelete, scan::kAltDelete),
    editing(K::page_up, scan::kPageUp, scan::kCtrlPageUp, scan::kAltPageUp),
    editing(K::page_down, scan::kPageDown, scan::kCtrlPageDown, scan::kAltPageDown),
    low_function(K::f1, 0),
    low_function(K::f2, 1),
    low_function(K::f3, 2),
    low_function(K::f4, 3),
    low_function(K::f5, 4),
    low_function(K::f6, 5),
    low_function(K::f7, 6),
    low_function(K::f8, 7),
    low_function(K::f9, 8),
    low_function(K::f10, 9),
    function(K::f11, scan::kF11, scan::kShiftF11, scan::kCtrlF11, scan::kAltF11),
    function(K::f12, scan::kF12, scan::kShiftF12, scan::kCtrlF12, scan::kAltF12),
    same(K::back_tab, extended(scan::kShiftTab)),
    same(K::keypad_enter, PcKey{0x0D, 0x1C}),
    same(K::keypad_0, character('0')),
    same(K::keypad_1, character('1')),
    same(K::keypad_2, character('2')),
    same(K::keypad_3, character('3')),
    same(K::keypad_4, character('4')),
    same(K::keypad_5, character('5')),
    same(K::keypad_6, character('6')),
    same(K::keypad_7, character('7')),
    same(K::keypad_8, character('8')),
    same(K::keypad_9, character('9')),
    same(K::keypad_multiply, character('*')),
    same(K::keypad_plus, character('+')),
    same(K::keypad_comma, character(',')),
    same(K::keypad_minus, character('-')),
    same(K::keypad_period, character('.')),
    same(K::keypad_slash, character('/')),
    same(K::keypad_equals, character('=')),
};

// pc_key indexes the rows by the key's number without a search, so a row out of place would
// silently give another key's codes. Checking it here turns that into a build error.
constexpr bool in_key_order() {
  for (std::size_t i = 0; i < std::size(kPcKeys); ++i) {
    if (static_cast<std::size_t>(kPcKeys[i].key) != i) return false;
  }
  // The count is tied to keypad_equals as the last key: a key added behind it needs a row and its
  // own name here.
  return std::size(kPcKeys) == static_cast<std::size_t>(K::keypad_equals) + 1;
}
static_assert(in_key_order(), "one row for each terminal key, in their order");

// The control bytes whose Ctrl key is not that of the letter they count from.
struct ControlKey {
  std::uint8_t byte;
  PcKey pc;
};
constexpr ControlKey kOwnControlKeys[] = {
    {0x00, extended(scan::kCtrl2)}, {0x09, PcKey{0x09, 0x0F}},  // Tab
    {0x0D, PcKey{0x0D, 0x1C}},                                  // Enter
    {0x1C, PcKey{0x1C, 0x2B}},                                  // Ctrl-backslash
    {0x1D, PcKey{0x1D, 0x1B}},                                  // Ctrl-]
    {0x1E, PcKey{0x1E, 0x07}},                                  // Ctrl-^
    {0x1F, PcKey{0x1F, 0x0C}},                                  // Ctrl-_
};

constexpr bool is_letter(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// Alt with a digit, "-" or "=": the keys of the top row.
struct AltKey {
  std::uint8_t byte;
  std::uint8_t scan_code;
};
// The digits run from 1 up with 0 last, as on the keyboard, so Alt-0 is kAlt1 + 9.
constexpr AltKey kAltTopRow[] = {
    {'1', scan::kAlt1},     {'2', scan::kAlt1 + 1}, {'3', scan::kAlt1 + 2}, {'4', scan::kAlt1 + 3},
    {'5', scan::kAlt1 + 4}, {'6', scan::kAlt1 + 5}, {'7', scan::kAlt1 + 6}, {'8', scan::kAlt1 + 7},
    {'9', scan::kAlt1 + 8}, {'0', scan::kAlt1 + 9}, {'-', scan::kAltMinus}, {'=', scan::kAltEquals},
};

}  // namespace

PcKey pc_key(KeyPress press) {
  const PcForms& forms = kPcKeys[static_cast<std::size_t>(press.key)];
  // One modifier decides, Ctrl before Alt before Shift: "CSI 1;7A" holds Ctrl and Alt and gives
  // the code of Ctrl-Up.
  if (press.modifiers & modifier::kCtrl) return forms.ctrl;
  if (press.modifiers & modifier::kAlt) return forms.alt;
  if (press.modifiers & modifier::kShift) return forms.shift;
  return forms.plain;
}

PcKey pc_control_key(std::uint8_t byte) {
  for (const ControlKey& own : kOwnControlKeys) {
    if (own.byte == byte) return own.pc;
  }
  // The byte counts from A: 03h gives "C", so Ctrl-C is 03h with the scan code of the C key. ESC
  // has no row above and would count to "["; KeyDecoder::ground takes it out before calling.
  return PcKey{byte, alt_letter_scan(static_cast<std::uint8_t>('A' + byte - 1))};
}

std::optional<PcKey> pc_alt_key(std::uint8_t byte) {
  if (is_letter(byte)) return extended(alt_letter_scan(byte));
  for (const AltKey& top : kAltTopRow) {
    if (top.byte == byte) return extended(top.scan_code);
  }
  // Ctrl-C survives an ESC just before it. Other control bytes, Enter among them, give nothing,
  // and KeyDecoder::alt_key then drops them together with the ESC.
  if (byte == 0x03) return pc_control_key(byte);
  return std::nullopt;
}

}  // namespace slotput::terminal
