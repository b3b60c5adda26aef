// What each byte is in a file name, one table entry for every byte value: a
// plain character, one that a full path refuses, a separator, a wildcard or the
// dot; and the one ASCII upper-casing. Full paths and the short-name rules both
// read them, so that the refused characters are listed in one place.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace slotput::platform {

enum class NameCharacter : std::uint8_t { plain, refused, separator, wildcard, dot };

// Refused besides the control bytes and 7Fh up. A colon passes only as the
// second character of a drive designator, which is read before the table.
inline constexpr std::string_view kRefusedPunctuation = "\"+,:;<=>[]|";

constexpr std::array<NameCharacter, 256> make_name_characters() {
  std::array<NameCharacter, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    NameCharacter kind = NameCharacter::plain;
    if (byte < 0x20 || byte >= 0x7F) kind = NameCharacter::refused;
    table[static_cast<std::size_t>(byte)] = kind;
  }
  for (const char c : kRefusedPunctuation) {
    table[static_cast<unsigned char>(c)] = NameCharacter::refused;
  }
  table['\\'] = table['/'] = NameCharacter::separator;
  table['*'] = table['?'] = NameCharacter::wildcard;
  table['.'] = NameCharacter::dot;
  return table;
}

inline constexpr std::array<NameCharacter, 256> kNameCharacters = make_name_characters();

inline NameCharacter name_character(char c) {
  return kNameCharacters[static_cast<unsigned char>(c)];
}

// Upper-cases the ASCII letters a to z; every other byte stays as it is. The one
// upper-casing there is: of names, drive letters and the letters of Alt keys.
constexpr char upper_ascii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace slotput::platform
