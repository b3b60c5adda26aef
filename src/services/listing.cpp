#include "services/listing.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/stop.h"
#include "services/error_catalogue.h"
#include "services/full_path.h"

namespace slotput::services {
namespace {

constexpr int kFieldWidth = 18;
constexpr std::size_t kNameField = 8;
constexpr std::size_t kExtensionField = 4;

// Name field of 8, extension field of 4 (from the first dot), marker field of 6,
// made in place: nothing is allocated for an entry.
class ListingField {
 public:
  explicit ListingField(const platform::FoundEntry& entry) {
    const std::string_view name = entry.name;
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    text_.fill(' ');
    base.copy(text_.data(), kNameField);
    extension.copy(text_.data() + kNameField, kExtensionField);
    if (entry.attributes == platform::kDirectory) {
      std::string_view("<DIR>").copy(text_.data() + kNameField + kExtensionField, 5);
    }
  }

  std::string_view text() const { return {text_.data(), text_.size()}; }

 private:
  std::array<char, kFieldWidth> text_;
};

}  // namespace

void list_files(std::string_view pattern, Console& console, platform::Disk& disk) {
  FullPath search = make_full_path(pattern, disk);
  const int drive_number = search.drive_number();

  const auto directory = disk.current_directory(drive_number);
  if (!directory) raise_error(error::kDeviceUnavailable);
  console.write_char(static_cast<std::uint8_t>(search.drive_letter()));
  console.write_text(":\\");
  console.write_text(*directory);
  console.end_line();

  // A path that names a directory is searched for all its entries.
  if (search.ends_with_separator()) search.append("*.*");

  // The field shows only whether an entry is a writable directory.
  auto entry =
      disk.find_first(search, platform::kDirectory, platform::AttributeDetail::directory_marker);
  if (!entry) raise_error(error::kFileNotFound);
  while (entry) {
    console.write_text(ListingField(*entry).text());
    if ((console.current_column() - 1) + kFieldWidth >= console.width()) console.end_line();
    entry = disk.find_next();
  }
  console.end_line();

  const std::uint64_t free_bytes = disk.free_space(drive_number);
  // Appended rather than joined with operator+, over which g++ 12 at -O3 warns falsely.
  std::string free_line = " ";
  free_line += std::to_string(free_bytes);
  free_line += " Bytes free";
  console.write_text(free_line);
  console.end_line();
}

}  // namespace slotput::services
