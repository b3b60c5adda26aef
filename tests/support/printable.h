// Bytes made readable for a failed check's message: the escape and the other control bytes
// written as \x1B, \r, \n (a new line after it, so that long output keeps its lines) and \t.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace slotput::test_support {

inline std::string printable(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '\r') {
      text += "\\r";
    } else if (u == '\n') {
      text += "\\n\n";
    } else if (u == '\t') {
      text += "\\t";
    } else if (u == '\\') {
      text += "\\\\";
    } else if (u < 0x20 || u >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      text += hex;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace slotput::test_support
