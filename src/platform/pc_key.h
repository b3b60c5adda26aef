// A key press as the PC keyboard reports it: the character the key yields (0 for
// a key that yields none) and the key's scan code. The scan code only matters
// when the character is 0; for a key that yields a character it may be 0.
#pragma once

#include <cstdint>

namespace slotput::platform {

struct PcKey {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
  friend bool operator==(PcKey, PcKey) = default;
};

// Scan codes of the keys that yield no character.
namespace scan {
inline constexpr std::uint8_t kCtrlBreak = 0x00;  // with character 0: Ctrl-Break
inline constexpr std::uint8_t kCtrl2 = 0x03;      // with character 0: Ctrl-2 (NUL)
inline constexpr std::uint8_t kShiftTab = 0x0F;
inline constexpr std::uint8_t kF1 = 0x3B;  // F1 to F10 are 3Bh to 44h
inline constexpr std::uint8_t kF10 = 0x44;
inline constexpr std::uint8_t kHome = 0x47;
inline constexpr std::uint8_t kUp = 0x48;
inline constexpr std::uint8_t kPageUp = 0x49;
inline constexpr std::uint8_t kLeft = 0x4B;
inline constexpr std::uint8_t kRight = 0x4D;
inline constexpr std::uint8_t kEnd = 0x4F;
inline constexpr std::uint8_t kDown = 0x50;
inline constexpr std::uint8_t kPageDown = 0x51;
inline constexpr std::uint8_t kInsert = 0x52;
inline constexpr std::uint8_t kDelete = 0x53;
inline constexpr std::uint8_t kShiftF1 = 0x54;  // Shift-F1 to Shift-F10: 54h to 5Dh
inline constexpr std::uint8_t kCtrlF1 = 0x5E;   // Ctrl-F1 to Ctrl-F10: 5Eh to 67h
inline constexpr std::uint8_t kAltF1 = 0x68;    // Alt-F1 to Alt-F10: 68h to 71h
inline constexpr std::uint8_t kCtrlPrintScreen = 0x72;
inline constexpr std::uint8_t kCtrlLeft = 0x73;
inline constexpr std::uint8_t kCtrlRight = 0x74;
inline constexpr std::uint8_t kCtrlEnd = 0x75;
inline constexpr std::uint8_t kCtrlPageDown = 0x76;
inline constexpr std::uint8_t kCtrlHome = 0x77;
inline constexpr std::uint8_t kAlt1 = 0x78;  // Alt-1 to Alt-0: 78h to 81h
inline constexpr std::uint8_t kAltMinus = 0x82;
inline constexpr std::uint8_t kAltEquals = 0x83;
inline constexpr std::uint8_t kCtrlPageUp = 0x84;
inline constexpr std::uint8_t kF11 = 0x85;
inline constexpr std::uint8_t kF12 = 0x86;
inline constexpr std::uint8_t kShiftF11 = 0x87;
inline constexpr std::uint8_t kShiftF12 = 0x88;
inline constexpr std::uint8_t kCtrlF11 = 0x89;
inline constexpr std::uint8_t kCtrlF12 = 0x8A;
inline constexpr std::uint8_t kAltF11 = 0x8B;
inline constexpr std::uint8_t kAltF12 = 0x8C;
// Keys with no place in the key table; they yield no character and are ignored.
inline constexpr std::uint8_t kCtrlUp = 0x8D;
inline constexpr std::uint8_t kCtrlDown = 0x91;
inline constexpr std::uint8_t kCtrlInsert = 0x92;
inline constexpr std::uint8_t kCtrlDelete = 0x93;
inline constexpr std::uint8_t kAltHome = 0x97;
inline constexpr std::uint8_t kAltUp = 0x98;
inline constexpr std::uint8_t kAltPageUp = 0x99;
inline constexpr std::uint8_t kAltLeft = 0x9B;
inline constexpr std::uint8_t kAltRight = 0x9D;
inline constexpr std::uint8_t kAltEnd = 0x9F;
inline constexpr std::uint8_t kAltDown = 0xA0;
inline constexpr std::uint8_t kAltPageDown = 0xA1;
inline constexpr std::uint8_t kAltInsert = 0xA2;
inline constexpr std::uint8_t kAltDelete = 0xA3;
}  // namespace scan

// Alt with a letter: the scan code of the letter's key (Alt-Q is 10h, Alt-A 1Eh,
// Alt-Z 2Ch), 0 for a byte that is not a letter.
std::uint8_t alt_letter_scan(std::uint8_t letter);

}  // namespace slotput::platform
