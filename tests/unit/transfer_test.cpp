#include "installer/transfer.h"

#include <gtest/gtest.h>

#include "platform/stop.h"
#include "support/memory_file_system.h"

namespace slotput::installer {
namespace {

using test_support::MemoryFileSystem;

constexpr std::size_t kLibrarySize = 64000;

std::string library_pattern() {
  std::string bytes(kLibrarySize, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
  return bytes;
}

// Icon bytes that differ from the library's and include zero bytes.
std::string icon_of(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

struct Installed {
  std::string library;
  std::uint16_t code = 0;
};

Installed install(std::size_t icon_length, float s) {
  MemoryFileSystem fs;
  fs.add_file("/VELK.TLB", library_pattern());
  fs.add_file("/DOG.ICN", icon_of(icon_length));
  platform::Disk disk(fs, {{'C', "/", ""}}, 'C');
  services::RecordFiles files(disk);
  services::TextVariable library_field, icon_field;
  files.open_record_file("VELK.TLB", kLibraryFile, 1);
  files.bind_record_field(kLibraryFile, {{1, &library_field}});
  files.open_record_file("DOG.ICN", kIconFile, 1);
  files.bind_record_field(kIconFile, {{1, &icon_field}});
  Installed installed;
  try {
    transfer_icon(s, files, {library_field, icon_field});
  } catch (const Stop& stop) {
    installed.code = stop.code;
  }
  files.close_record_file();
  installed.library = fs.contents("/VELK.TLB");
  return installed;
}

// The library expected after copying icon bytes [from, to) of `icon` to
// library position `position` on (positions are 1-based).
void copy_into(std::string& library, const std::string& icon, std::size_t from, std::size_t to,
               std::size_t position) {
  for (std::size_t k = from; k < to; ++k) library[position - 1 + k - from] = icon[k];
}

TEST(Transfer, BodyGoesToTheSlotPositionsAndNothingElseChanges) {
  struct Case {
    std::size_t icon_length;
    float s;
    std::size_t position;   // library position of the body's first byte
    std::size_t companion;  // 0 for none
  };
  const Case cases[] = {
      {1209, 1, 972, 0},        {1209, 49, 62796, 0},     {1209, 1.5f, 2140, 0},
      {1209, 24.5f, 27836, 0},  {1209, 23.5f, 27836, 0},  {1209, 26.6f, 32492, 0},
      {1209, 36, 45308, 46468}, {1209, 27, 32492, 33652}, {600, 27, 32492, 33652},
      {42, 5, 5644, 0},         {41, 5, 5644, 0},         {0, 5, 5644, 0},
      {2361, 23.5f, 27836, 0},  // a 2320-byte body fills a double region exactly
  };
  for (const Case& c : cases) {
    const std::string icon = icon_of(c.icon_length);
    std::string expected = library_pattern();
    if (c.icon_length > 41) {
      copy_into(expected, icon, 33, c.icon_length - 8, c.position);
      if (c.companion && c.icon_length - 41 >= 585)
        copy_into(expected, icon, 33 + 584, c.icon_length - 8, c.companion);
    }
    const Installed installed = install(c.icon_length, c.s);
    EXPECT_EQ(installed.code, 0) << c.s << " " << c.icon_length;
    EXPECT_TRUE(installed.library == expected) << c.s << " " << c.icon_length;
  }
}

TEST(Transfer, CompanionPassWinsWhereThePassesOverlap) {
  const Installed installed = install(1209, 27);
  const std::string icon = icon_of(1209);
  // Positions 33652 to 33659 hold body bytes 585 to 592.
  for (std::size_t p = 33652; p <= 33659; ++p)
    EXPECT_EQ(installed.library[p - 1], icon[33 + 584 + (p - 33652)]) << p;
}

TEST(Transfer, BodyTooBigForItsRegionIsRefusedBeforeAnyWrite) {
  struct Case {
    std::size_t icon_length;
    float s;
  };
  // One byte past the region; for 27 and 36 the companion pass limits the body to 1744.
  const Case cases[] = {{1210, 1}, {1210, 49}, {2362, 23.5f}, {1786, 27}, {1786, 36}, {5000, 1}};
  for (const Case& c : cases) {
    const Installed installed = install(c.icon_length, c.s);
    EXPECT_EQ(installed.code, 5) << c.s << " " << c.icon_length;
    EXPECT_TRUE(installed.library == library_pattern()) << c.s;
  }
  EXPECT_EQ(install(1785, 27).code, 0);
}

}  // namespace
}  // namespace slotput::installer
