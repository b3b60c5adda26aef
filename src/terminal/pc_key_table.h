// The PC key that each key of a terminal stands for: the cursor, editing and
// function keys with their modifiers, the control bytes, and ESC before a key,
// which is Alt with it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/pc_key.h"
#include "terminal/terminal_key.h"

namespace slotput::terminal {

using platform::PcKey;

inline constexpr PcKey kPcEsc{0x1B, 0x01};
inline constexpr PcKey kPcBackspace{0x08, 0x0E};

// Ctrl wins over Alt, Alt over Shift. The grey cursor and editing keys ignore
// Shift, as on the PC.
PcKey pc_key(KeyPress press);

// A control byte other than ESC (00h included, which is Ctrl-2): that control
// character, with the scan code of the key that gives it with Ctrl on the PC.
PcKey pc_control_key(std::uint8_t byte);

// Alt with the key that gives `byte`: Alt with a letter, a digit, "-" or "="
// has a PC code; Ctrl-C stays the break key. Nothing for any other byte: Alt
// with it yields no character on the PC.
std::optional<PcKey> pc_alt_key(std::uint8_t byte);

}  // namespace slotput::terminal
