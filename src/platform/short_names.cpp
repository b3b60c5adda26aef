/*
 * Turns a typed pattern into eleven fixed fields, eight for the base and three for the extension,
 * and compares names with them one field at a time. The pattern is cut, padded and upper-cased
 * once, when it is constructed; a name is only split into views and folded as it is compared, so
 * matching builds no strings. A separate strict check accepts or refuses names by length, dot
 * position and the character table.
 */
#include "platform/short_names.h"

#include <algorithm>

namespace slotput::platform {
namespace {

constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kExtensionLength = 3;

struct Split {
  std::string_view base;
  std::string_view extension;
};

// "." and ".." are all base; any other name splits at its first dot.
Split split(std::string_view name) {
  if (name == "." || name == "..") return {name, {}};
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return {name, {}};
  // The later dots stay in the extension: "A.B.C" gives "A" and "B.C".
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// `part` cut to `length` and padded with blanks; with `star` a "*" fills the
// rest of the field with "?".
std::string field(std::string_view part, std::size_t length, bool star) {
  std::string out(part.substr(0, length));
  const std::size_t star_at = star ? out.find('*') : std::string::npos;
  if (star_at != std::string::npos) out.resize(star_at);
  std::transform(out.begin(), out.end(), out.begin(), upper_ascii);
  out.resize(length, star_at != std::string::npos ? '?' : ' ');
  return out;
}

std::array<char, 11> padded(std::string_view name, bool star) {
  const Split parts = split(name);
  const std::string fields =
      field(parts.base, kBaseLength, star) + field(parts.extension, kExtensionLength, star);
  std::array<char, 11> out{};
  std::copy(fields.begin(), fields.end(), out.begin());
  return out;
}

// The first `compared` fields of a padded part against `part`, which is cut and
// padded with blanks as it goes; "?" matches anything.
bool part_matches(const char* fields, std::size_t compared, std::string_view part) {
  // Running past the end of `part` yields blanks, so the pattern "READ" refuses "README" at its
  // fifth field, where a blank meets "M".
  for (std::size_t i = 0; i < compared; ++i) {
    if (fields[i] == '?') continue;
    const char c = i < part.size() ? upper_ascii(part[i]) : ' ';
    if (c != fields[i]) return false;
  }
  return true;
}

}  // namespace

bool same_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes must be compared first: this form of std::equal reads as many characters from `b` as
  // `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upper_ascii(x) == upper_ascii(y);
         });
}

bool is_short_name(std::string_view name) {
  return split_short_name(name).has_value();
}

std::optional<ShortName> split_short_name(std::string_view name) {
  constexpr std::size_t npos = std::string_view::npos;
  if (name.empty() || name.size() > kBaseLength + 1 + kExtensionLength) return std::nullopt;
  std::size_t dot = npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    switch (name_character(name[i])) {
      case NameCharacter::plain:
        break;
      case NameCharacter::dot:
        if (dot != npos) return std::nullopt;
        dot = i;
        break;
      default:
        return std::nullopt;
    }
  }
  // The first length test lets through up to 12 characters, so a name without a dot needs its own
  // limit of 8.
  if (dot == npos) {
    if (name.size() > kBaseLength) return std::nullopt;
    return ShortName{name, {}};
  }
  const std::size_t extension_length = name.size() - dot - 1;
  // Refuses ".A", "A." and "."; a second dot, as in "..", has already ended the loop.
  if (dot == 0 || dot > kBaseLength || extension_length == 0 ||
      extension_length > kExtensionLength) {
    return std::nullopt;
  }
  return ShortName{name.substr(0, dot), name.substr(dot + 1)};
}

std::string shown_name(std::string_view name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), upper_ascii);
  return out;
}

bool is_device_name(std::string_view component) {
  static constexpr std::string_view kDevices[] = {"CON",  "AUX",  "PRN",  "NUL",  "COM1", "COM2",
                                                  "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  const std::string_view base = component.substr(0, component.find('.'));
  return std::any_of(std::begin(kDevices), std::end(kDevices),
                     [base](std::string_view device) { return same_ignoring_case(base, device); });
}

NamePattern::NamePattern(std::string_view component) : fields_(padded(component, true)) {
  // Ends as one past the last field that isn't "?". "A?B*" gives 3, and part_matches skips the
  // inner "?". "*.*" gives 0 for both parts and matches every name, while "*" leaves a blank
  // extension that must match.
  for (std::size_t i = 0; i < kBaseLength; ++i) {
    if (fields_[i] != '?') base_compared_ = i + 1;
  }
  for (std::size_t i = 0; i < kExtensionLength; ++i) {
    if (fields_[kBaseLength + i] != '?') extension_compared_ = i + 1;
  }
}

bool NamePattern::matches(std::string_view name) const {
  const Split parts = split(name);
  return matches(parts.base, parts.extension);
}

bool NamePattern::matches(std::string_view base, std::string_view extension) const {
  return part_matches(fields_.data(), base_compared_, base) &&
         part_matches(fields_.data() + kBaseLength, extension_compared_, extension);
}

}  // namespace slotput::platform
