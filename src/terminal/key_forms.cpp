#include "terminal/key_forms.h"

#include <array>
#include <initializer_list>
#include <span>

namespace slotput::terminal {

namespace {

using K = TerminalKey;
using I = Introducer;
using namespace modifier;

// Which parameters a form takes. kLetter: none, or the modifier as the second
// parameter (xterm's "CSI 1;5D") or as the only one (the older "SS3 5D");
// kBare: none at all; a number from 1 up: that first parameter, with the
// modifier as the second ("CSI 3;5~").
constexpr int kLetter = -1;
constexpr int kBare = -2;

struct KeyForm {
  Introducer introducer;
  std::uint8_t final_byte;
  int number;
  TerminalKey key;
  int modifiers = kNone;  // held by the form itself, besides those of its parameter
};

using Forms = std::span<const KeyForm>;

// What the VT220 sent and xterm, and all that follow them, send: the cursor
// keys in normal and application mode, the editing keys and F1 to F12.
constexpr KeyForm kVtForms[] = {
    {I::csi, 'A', kLetter, K::up},
    {I::csi, 'B', kLetter, K::down},
    {I::csi, 'C', kLetter, K::right},
    {I::csi, 'D', kLetter, K::left},
    {I::csi, 'H', kLetter, K::home},
    {I::csi, 'F', kLetter, K::end},
    {I::csi, 'P', kLetter, K::f1},
    {I::csi, 'Q', kLetter, K::f2},
    {I::csi, 'R', kLetter, K::f3},
    {I::csi, 'S', kLetter, K::f4},
    {I::csi, 'Z', kLetter, K::back_tab},
    {I::ss3, 'A', kLetter, K::up},
    {I::ss3, 'B', kLetter, K::down},
    {I::ss3, 'C', kLetter, K::right},
    {I::ss3, 'D', kLetter, K::left},
    {I::ss3, 'H', kLetter, K::home},
    {I::ss3, 'F', kLetter, K::end},
    {I::ss3, 'P', kLetter, K::f1},
    {I::ss3, 'Q', kLetter, K::f2},
    {I::ss3, 'R', kLetter, K::f3},
    {I::ss3, 'S', kLetter, K::f4},
    {I::csi, '~', 1, K::home},
    {I::csi, '~', 2, K::insert},
    {I::csi, '~', 3, K::del},
    {I::csi, '~', 4, K::end},
    {I::csi, '~', 5, K::page_up},
    {I::csi, '~', 6, K::page_down},
    {I::csi, '~', 11, K::f1},
    {I::csi, '~', 12, K::f2},
    {I::csi, '~', 13, K::f3},
    {I::csi, '~', 14, K::f4},
    {I::csi, '~', 15, K::f5},
    {I::csi, '~', 17, K::f6},
    {I::csi, '~', 18, K::f7},
    {I::csi, '~', 19, K::f8},
    {I::csi, '~', 20, K::f9},
    {I::csi, '~', 21, K::f10},
    {I::csi, '~', 23, K::f11},
    {I::csi, '~', 24, K::f12},
};

// The numeric keypad in application mode, as xterm, rxvt and the Linux console
// send it (left on by another program): its characters and its Enter.
constexpr KeyForm kKeypadCharacters[] = {
    {I::ss3, 'M', kLetter, K::keypad_enter},    {I::ss3, 'X', kLetter, K::keypad_equals},
    {I::ss3, 'j', kLetter, K::keypad_multiply}, {I::ss3, 'k', kLetter, K::keypad_plus},
    {I::ss3, 'l', kLetter, K::keypad_comma},    {I::ss3, 'm', kLetter, K::keypad_minus},
    {I::ss3, 'n', kLetter, K::keypad_period},   {I::ss3, 'o', kLetter, K::keypad_slash},
    {I::ss3, 'p', kLetter, K::keypad_0},        {I::ss3, 'q', kLetter, K::keypad_1},
    {I::ss3, 'r', kLetter, K::keypad_2},        {I::ss3, 's', kLetter, K::keypad_3},
    {I::ss3, 't', kLetter, K::keypad_4},        {I::ss3, 'u', kLetter, K::keypad_5},
    {I::ss3, 'v', kLetter, K::keypad_6},        {I::ss3, 'w', kLetter, K::keypad_7},
    {I::ss3, 'x', kLetter, K::keypad_8},        {I::ss3, 'y', kLetter, K::keypad_9},
};

// rxvt's own: Home and End numbered 7 and 8, Shift with the arrows as CSI a to
// d, Ctrl with them as SS3 a to d. Its "^", "$" and "@" finals of the numbered
// keys are read with them (kNumberedFinals below).
constexpr KeyForm kRxvtForms[] = {
    {I::csi, '~', 7, K::home},
    {I::csi, '~', 8, K::end},
    {I::csi, 'a', kLetter, K::up, kShift},
    {I::csi, 'b', kLetter, K::down, kShift},
    {I::csi, 'c', kLetter, K::right, kShift},
    {I::csi, 'd', kLetter, K::left, kShift},
    {I::ss3, 'a', kLetter, K::up, kCtrl},
    {I::ss3, 'b', kLetter, K::down, kCtrl},
    {I::ss3, 'c', kLetter, K::right, kCtrl},
    {I::ss3, 'd', kLetter, K::left, kCtrl},
};

// The Linux console's F1 to F5.
constexpr KeyForm kLinuxFunctionKeys[] = {
    {I::linux_function, 'A', kBare, K::f1}, {I::linux_function, 'B', kBare, K::f2},
    {I::linux_function, 'C', kBare, K::f3}, {I::linux_function, 'D', kBare, K::f4},
    {I::linux_function, 'E', kBare, K::f5},
};

// The Linux console's Shift-Tab is ESC and Tab, which is Alt-Tab elsewhere.
constexpr KeyForm kLinuxOwnForms[] = {
    {I::escape, '\t', kBare, K::back_tab},
};

// st's own. With keypad-transmit mode on, its keypad arrows send what the
// others' keypad digits do; the digits keep those forms only with st's own
// Num Lock mode off, and the arrows win. Without that mode, the editing keys
// send the forms of the edits they stand for (ESC [ P deletes a character);
// Ctrl-Home is ESC [ H there, as Home is, and stays Home.
constexpr KeyForm kStForms[] = {
    {I::ss3, 'x', kLetter, K::up},       {I::ss3, 'r', kLetter, K::down},
    {I::ss3, 't', kLetter, K::left},     {I::ss3, 'v', kLetter, K::right},
    {I::csi, 'P', kBare, K::del},        {I::csi, 'K', 2, K::del, kShift},
    {I::csi, 'M', kBare, K::del, kCtrl}, {I::csi, 'h', 4, K::insert},
    {I::csi, 'l', 4, K::insert, kShift}, {I::csi, 'L', kBare, K::insert, kCtrl},
    {I::csi, 'J', kBare, K::end, kCtrl}, {I::csi, 'K', kBare, K::end, kShift},
    {I::csi, 'J', 2, K::home, kShift},
};

// Each family's table: its own forms first, then those of the others that
// clash with none of them, so that a TERM that names another terminal than
// the one in use still gets its keys.
constexpr Forms kXtermTable[] = {kVtForms, kKeypadCharacters, kRxvtForms, kLinuxFunctionKeys};
constexpr Forms kRxvtTable[] = {kRxvtForms, kVtForms, kKeypadCharacters, kLinuxFunctionKeys};
constexpr Forms kLinuxTable[] = {kLinuxFunctionKeys, kLinuxOwnForms, kVtForms, kKeypadCharacters,
                                 kRxvtForms};
constexpr Forms kStTable[] = {kStForms, kVtForms, kKeypadCharacters, kRxvtForms,
                              kLinuxFunctionKeys};

struct FamilyTable {
  KeyFamily family;
  std::span<const Forms> forms;
};
constexpr FamilyTable kFamilyTables[] = {
    {KeyFamily::xterm, kXtermTable},
    {KeyFamily::rxvt, kRxvtTable},
    {KeyFamily::linux_console, kLinuxTable},
    {KeyFamily::st, kStTable},
};

std::span<const Forms> table(KeyFamily family) {
  for (const FamilyTable& row : kFamilyTables) {
    if (row.family == family) return row.forms;
  }
  return kXtermTable;
}

// The finals of the numbered keys: "~", and rxvt's, which hold modifiers.
struct NumberedFinal {
  std::uint8_t final_byte;
  int modifiers;
};
constexpr NumberedFinal kNumberedFinals[] = {
    {'~', kNone}, {'^', kCtrl}, {'$', kShift}, {'@', kCtrl | kShift}};

constexpr int kMostParameters = 4;
constexpr int kLargestParameter = 100000;

// The parameters of a key's sequence: numbers separated by ";". An empty or
// absent one is 0, which is no key's number and, as a modifier, none (as 1 is).
struct Parameters {
  std::array<int, kMostParameters> values{};
  int count = 0;
};

// Nothing for a body that holds anything but digits and ";" (a private marker,
// an intermediate, a sub-parameter) or too many parameters: no key form has one.
std::optional<Parameters> parameters(std::string_view body) {
  Parameters result;
  if (body.empty()) return result;
  result.count = 1;
  for (const char byte : body) {
    if (byte == ';') {
      if (result.count == kMostParameters) return std::nullopt;
      ++result.count;
    } else if (byte >= '0' && byte <= '9') {
      int& value = result.values[result.count - 1];
      if (value < kLargestParameter) value = value * 10 + (byte - '0');
    } else {
      return std::nullopt;
    }
  }
  return result;
}

// xterm's modifier parameter (1: none) as modifier bits.
int modifier_bits(int value) {
  return value >= 1 ? (value - 1) & (kShift | kAlt | kCtrl) : kNone;
}

}  // namespace

std::optional<KeyPress> find_key(KeyFamily family, const KeySequence& sequence) {
  const std::optional<Parameters> given = parameters(sequence.body);
  if (!given) return std::nullopt;
  std::uint8_t final_byte = sequence.final_byte;
  int final_modifiers = kNone;
  for (const NumberedFinal& numbered : kNumberedFinals) {
    if (sequence.introducer == I::csi && final_byte == numbered.final_byte) {
      final_byte = '~';
      final_modifiers = numbered.modifiers;
    }
  }
  for (const Forms forms : table(family)) {
    for (const KeyForm& form : forms) {
      if (form.introducer != sequence.introducer || form.final_byte != final_byte) continue;
      int modifiers = form.modifiers | final_modifiers;
      if (form.number == kBare) {
        if (given->count != 0) continue;
      } else if (form.number == kLetter) {
        modifiers |= modifier_bits(given->values[given->count >= 2 ? 1 : 0]);
      } else {
        if (given->values[0] != form.number) continue;
        modifiers |= modifier_bits(given->values[1]);
      }
      return KeyPress{form.key, modifiers};
    }
  }
  return std::nullopt;
}

}  // namespace slotput::terminal
