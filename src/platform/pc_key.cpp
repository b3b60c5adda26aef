#include "platform/pc_key.h"

#include "platform/name_characters.h"

namespace slotput::platform {

std::uint8_t alt_letter_scan(std::uint8_t letter) {
  // The letter keys' scan codes, row by row of the PC keyboard, in alphabetical order.
  static constexpr std::uint8_t kByLetter[26] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  letter = static_cast<std::uint8_t>(upper_ascii(static_cast<char>(letter)));
  if (letter < 'A' || letter > 'Z') return 0;
  return kByLetter[letter - 'A'];
}

}  // namespace slotput::platform
