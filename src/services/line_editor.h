// The line editor: one answer line typed at the keyboard with the PC editing
// keys, shown on the screen from the cursor on, wrapping onto following rows;
// and the same line read from redirected standard input, byte by byte.
#pragma once

#include <string>

#include "platform/keyboard.h"
#include "platform/standard_streams.h"
#include "services/screen.h"

namespace slotput::services {

// Runs the editor until Enter and gives back the text (0 to 255 bytes); the
// cursor stays right after it. The break key raises the break stop and a
// keyboard that can deliver no more keys raises 62, both with the cursor moved
// to the end of the text first.
std::string edit_with_keyboard(Screen& screen, platform::Keyboard& keyboard);

// Takes every byte of standard input up to a CR as the line; bytes past the
// 255th are dropped with a beep. Echoes the line on the screen when `echo`.
// The end of input before a CR raises 62.
std::string read_redirected_line(platform::StandardStreams& streams, Screen& screen, bool echo);

}  // namespace slotput::services
