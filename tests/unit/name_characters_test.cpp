// The one table of name characters, for every byte value, and the two rules
// that read it: the characters a full path refuses, and those of a short name.
#include "platform/name_characters.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/disk.h"
#include "platform/short_names.h"
#include "platform/stop.h"
#include "services/full_path.h"
#include "support/memory_file_system.h"
#include "support/raised.h"

namespace slotput::platform {
namespace {

// Written out here on their own, not taken from the table.
bool refused(int byte) {
  switch (byte) {
    case 0x22:  // "
    case 0x2B:  // +
    case 0x2C:  // ,
    case 0x3A:  // :
    case 0x3B:  // ;
    case 0x3C:  // <
    case 0x3D:  // =
    case 0x3E:  // >
    case 0x5B:  // [
    case 0x5D:  // ]
    case 0x7C:  // |
      return true;
    default:
      // The switch names the refused printable characters; this covers the control bytes, 0x7F and
      // all bytes above it. The byte must come in as 0 to 255.
      return byte < 0x20 || byte >= 0x7F;
  }
}

// Whatever no rule claims is plain, which includes the space, 0x20.
NameCharacter expected_kind(int byte) {
  if (refused(byte)) return NameCharacter::refused;
  if (byte == '\\' || byte == '/') return NameCharacter::separator;
  if (byte == '*' || byte == '?') return NameCharacter::wildcard;
  if (byte == '.') return NameCharacter::dot;
  return NameCharacter::plain;
}

// Gives the code of the stop raised while the path is built, or nothing when the pattern is
// accepted. The path itself is dropped.
std::optional<std::uint16_t> raised_by_full_path(const std::string& pattern) {
  test_support::MemoryFileSystem fs;
  const Disk disk(fs, {Drive{'C', "/", ""}}, 'C');
  return test_support::raised([&] { (void)services::make_full_path(pattern, disk); });
}

TEST(NameCharacters, EveryByteValueHasItsKind) {
  // An int counter is needed, as an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(name_character(static_cast<char>(byte)), expected_kind(byte)) << "byte " << byte;
  }
}

TEST(NameCharacters, FullPathsRefuseExactlyTheRefusedBytes) {
  for (int byte = 0; byte < 256; ++byte) {
    // Two letters stand in front so that a colon cannot be taken for the end of a drive letter, as
    // it could in "a:c". Appending a char to a std::string also keeps the zero byte.
    const std::string pattern = std::string("ab") + static_cast<char>(byte) + "c";
    const auto code = raised_by_full_path(pattern);
    if (refused(byte)) {
      EXPECT_EQ(code, std::optional<std::uint16_t>(64)) << "byte " << byte;
    } else {
      EXPECT_EQ(code, std::nullopt) << "byte " << byte;
    }
  }
}

TEST(NameCharacters, ShortNamesHoldOnlyPlainCharactersAndOneDot) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string name = std::string("a") + static_cast<char>(byte) + "c";
    const NameCharacter kind = expected_kind(byte);
    // Between two letters a dot separates name and extension, as in "a.c", so it is allowed here.
    // Alone, in the check below, it is not a short name, while a single space is.
    EXPECT_EQ(is_short_name(name), kind == NameCharacter::plain || kind == NameCharacter::dot)
        << "byte " << byte;
    EXPECT_EQ(is_short_name(std::string(1, static_cast<char>(byte))), kind == NameCharacter::plain)
        << "byte " << byte << " alone";
  }
}

}  // namespace
}  // namespace slotput::platform
