// The PC's character set, code page 437, against Unicode: what each byte looks like
// on the screen, and which byte a typed Unicode character above 7Fh stands for.
#pragma once

#include <cstdint>

namespace slotput::terminal {

// The glyph that byte `byte` shows on the PC screen: ASCII for 20h to 7Eh, the
// PC's symbols for 01h to 1Fh and 7Fh, a blank for 00h, and the accented letters,
// box drawing and Greek and mathematical signs for 80h to FFh.
char32_t cp437_to_unicode(std::uint8_t byte);

// The byte from 80h to FFh whose glyph is `code_point`, or -1 when none is.
int unicode_to_cp437_high(char32_t code_point);

}  // namespace slotput::terminal
