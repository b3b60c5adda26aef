// A key as terminals name it, whatever bytes a terminal sends for it: the
// cursor, editing and function keys and the numeric keypad, with the modifiers
// held with it. The family tables give one for a key's bytes; the PC key table
// gives the PC key for it.
#pragma once

#include <cstdint>

namespace slotput::terminal {

enum class TerminalKey : std::uint8_t {
  up,
  down,
  right,
  left,
  home,
  end,
  insert,
  del,
  page_up,
  page_down,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  back_tab,  // Shift-Tab
  // The numeric keypad in application mode: its Enter, digits and signs.
  keypad_enter,
  keypad_0,
  keypad_1,
  keypad_2,
  keypad_3,
  keypad_4,
  keypad_5,
  keypad_6,
  keypad_7,
  keypad_8,
  keypad_9,
  keypad_multiply,
  keypad_plus,
  keypad_comma,
  keypad_minus,
  keypad_period,
  keypad_slash,
  keypad_equals,
};

// The modifiers as xterm numbers them: its modifier parameter is 1 plus these.
namespace modifier {
inline constexpr int kNone = 0;
inline constexpr int kShift = 1;
inline constexpr int kAlt = 2;
inline constexpr int kCtrl = 4;
}  // namespace modifier

struct KeyPress {
  TerminalKey key;
  int modifiers = modifier::kNone;
  friend bool operator==(KeyPress, KeyPress) = default;
};

}  // namespace slotput::terminal
