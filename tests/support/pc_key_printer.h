// PC keys as the test framework prints them in a failure's message: {character,scan} in hex.
#pragma once

#include <cstdio>
#include <ostream>

#include "platform/pc_key.h"

namespace slotput::platform {

// Found by the test framework beside PcKey.
inline void PrintTo(const PcKey& key, std::ostream* out) {
  char text[16];
  std::snprintf(text, sizeof text, "{%02X,%02X}", key.character, key.scan);
  *out << text;
}

}  // namespace slotput::platform
