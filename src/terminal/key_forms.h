// The forms that each family of terminals sends for its keys, one table a
// family: a sequence's introducer, parameters and final byte give the key it
// stands for and the modifiers held with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "terminal/key_family.h"
#include "terminal/terminal_key.h"

namespace slotput::terminal {

// How a key's sequence begins.
enum class Introducer : std::uint8_t {
  csi,             // ESC [
  ss3,             // ESC O
  linux_function,  // ESC [ [ : the Linux console's F1 to F5
  escape,          // ESC and one byte that starts no sequence
};

// A sequence as the decoder took it apart.
struct KeySequence {
  Introducer introducer;
  std::string_view body;  // the bytes between the introducer and the final byte
  std::uint8_t final_byte;
};

// The key that the terminals of `family` send `sequence` for, or nothing when
// it names no key there.
std::optional<KeyPress> find_key(KeyFamily family, const KeySequence& sequence);

}  // namespace slotput::terminal
