#include "installer/transfer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/stop.h"
#include "support/faulty_file_system.h"
#include "support/library_layout.h"
#include "support/memory_file_system.h"

namespace slotput::installer {
namespace {

using namespace test_support::layout;
using test_support::Call;
using test_support::FaultyFileSystem;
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

// Opens the library and the icon as the main loop does, each with its one-byte field.
void open_library_and_icon(services::RecordFiles& files, services::TextVariable& library_field,
                           services::TextVariable& icon_field) {
  files.open_record_file("VELK.TLB", kLibraryFile, 1);
  files.bind_record_field(kLibraryFile, {{1, &library_field}});
  files.open_record_file("DOG.ICN", kIconFile, 1);
  files.bind_record_field(kIconFile, {{1, &icon_field}});
}

Installed install(std::size_t icon_length, float s) {
  MemoryFileSystem fs;
  fs.add_file("/VELK.TLB", library_pattern());
  fs.add_file("/DOG.ICN", icon_of(icon_length));
  platform::Disk disk(fs, {{'C', "/", ""}}, 'C');
  services::RecordFiles files(disk);
  services::TextVariable library_field, icon_field;
  open_library_and_icon(files, library_field, icon_field);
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
      {1209, 1, kSlot1, 0},
      {1209, 49, kSlot49, 0},
      {1209, 1.5f, kSlot2, 0},
      {1209, 24.5f, kSlot24, 0},
      {1209, 23.5f, kSlot24, 0},
      {1209, 26.6f, kSlot27, 0},
      {1209, 36, kSlot36, kSlot36Companion},
      {1209, 27, kSlot27, kSlot27Companion},
      {600, 27, kSlot27, kSlot27Companion},
      {42, 5, kSlot5, 0},
      {41, 5, kSlot5, 0},
      {0, 5, kSlot5, 0},
      {2361, 23.5f, kSlot24, 0},  // a 2320-byte body fills a double region exactly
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
  // The companion's first 8 positions hold body bytes 585 to 592.
  for (std::size_t p = kSlot27Companion; p <= kSlot27Companion + 7; ++p)
    EXPECT_EQ(installed.library[p - 1], icon[33 + 584 + (p - kSlot27Companion)]) << p;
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

// A file system whose icon file may report a length of its own from a chosen
// file_size call on, as a file of 2 GiB would, without holding its bytes.
class SizedFileSystem : public FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  std::optional<std::uint64_t> reported;
  int from_call = 1;
  int file_size(int fd, std::uint64_t& size) override {
    const int error = FaultyFileSystem::file_size(fd, size);
    if (error == 0 && reported && count(Call::file_size) >= from_call) size = *reported;
    return error;
  }
};

struct Changed {
  std::string library;
  std::uint16_t code = 0;
  std::uint16_t site = 0;
};

// Installs an icon of `icon_length` bytes at slot `s` while the icon file gets
// `grown` more bytes (of value 0xEE) just before the transfer's `k`-th length,
// or reports `reported` as its length from then on.
Changed install_changing(std::size_t icon_length, float s, int k, std::size_t grown,
                         std::optional<std::uint64_t> reported = std::nullopt) {
  MemoryFileSystem memory;
  memory.add_file("/VELK.TLB", library_pattern());
  memory.add_file("/DOG.ICN", icon_of(icon_length));
  SizedFileSystem fs(memory);
  fs.reported = reported;
  fs.from_call = k;
  platform::Disk disk(fs, {{'C', "/", ""}}, 'C');
  services::RecordFiles files(disk);
  services::TextVariable library_field, icon_field;
  open_library_and_icon(files, library_field, icon_field);
  int icon_handle = -1;
  for (const auto& call : fs.calls())
    if (call.call == Call::open && call.path == "/DOG.ICN" && call.error == 0)
      icon_handle = call.handle;
  if (grown > 0) {
    fs.before(Call::file_size, k, [&] {
      const std::string more(grown, '\xEE');
      std::size_t done = 0;
      memory.pwrite(icon_handle, more.data(), more.size(), icon_length, done);
    });
  }
  Changed changed;
  try {
    transfer_icon(s, files, {library_field, icon_field});
  } catch (const Stop& stop) {
    changed.code = stop.code;
    changed.site = stop.site;
  }
  files.close_record_file();
  changed.library = memory.contents("/VELK.TLB");
  return changed;
}

// An icon file that changes between the first pass's length and the companion
// pass's: the companion pass is judged by the length it takes, and one that
// would leave the region is refused before its first byte; the first pass's
// bytes stay.
TEST(Transfer, CompanionPassIsCheckedWithTheLengthItTakes) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  struct Case {
    const char* label;
    std::size_t icon_length;
    float s;
    std::size_t grown;                      // bytes appended before the companion length
    std::optional<std::uint64_t> reported;  // or the length it reports from then on
    std::uint16_t code;
    std::size_t companion_bytes;  // companion bytes written (from body byte 585 on)
  };
  const Case cases[] = {
      {"slot 27 grows by 1200", 1209, 27, 1200, std::nullopt, 5, 0},
      {"slot 36 grows by 1200", 1209, 36, 1200, std::nullopt, 5, 0},
      {"slot 27 grows to one byte past the region", 1209, 27, 577, std::nullopt, 5, 0},
      {"slot 27 grows to fill the region exactly", 1209, 27, 576, std::nullopt, 0, 1160},
      {"slot 36 reports 2 GiB", 1209, 36, 0, kMax, 5, 0},
      {"a short icon for slot 27 grows past 585 body bytes", 600, 27, 1200, std::nullopt, 5, 0},
      {"a short icon for slot 27 grows but keeps below 585", 600, 27, 25, std::nullopt, 0, 0},
  };
  const std::string library = library_pattern();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Changed changed = install_changing(c.icon_length, c.s, 2, c.grown, c.reported);
    EXPECT_EQ(changed.code, c.code);
    if (c.code != 0) {
      EXPECT_EQ(changed.site, kAtCompanionLength);
    }
    std::string icon = icon_of(c.icon_length) + std::string(c.grown, '\xEE');
    std::string expected = library;
    const std::size_t position = c.s == 27 ? kSlot27 : kSlot36;
    const std::size_t companion = c.s == 27 ? kSlot27Companion : kSlot36Companion;
    copy_into(expected, icon, 33, c.icon_length - 8, position);
    copy_into(expected, icon, 33 + 584, 33 + 584 + c.companion_bytes, companion);
    EXPECT_TRUE(changed.library == expected);
  }
}

// A length near 2 GiB is refused at the region check with nothing written: the
// body's end is not wrapped round to a small number.
TEST(Transfer, BodyOfNearly2GiBIsRefusedBeforeAnyWrite) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  for (const float s : {1.0f, 27.0f, 49.0f}) {
    const Changed changed = install_changing(1209, s, 1, 0, kMax);
    EXPECT_EQ(changed.code, 5) << s;
    EXPECT_EQ(changed.site, kAtRegionCheck) << s;
    EXPECT_TRUE(changed.library == library_pattern()) << s;
  }
}

}  // namespace
}  // namespace slotput::installer
