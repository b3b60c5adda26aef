#include "platform/short_names.h"

#include <algorithm>

namespace slotput::platform {
namespace {

constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kExtensionLength = 3;

// The characters a full path refuses, those a name that can be opened never
// holds, and the dot, which only separates base and extension.
constexpr std::string_view kRefused = "\"+,:;<=>[]|\\/*?.";

bool allowed_in_name(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x7F && kRefused.find(c) == std::string_view::npos;
}

struct Split {
  std::string_view base;
  std::string_view extension;
  bool has_dot = false;
};

// "." and ".." are all base; any other name splits at its first dot.
Split split(std::string_view name) {
  if (name == "." || name == "..") return {name, {}, false};
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return {name, {}, false};
  return {name.substr(0, dot), name.substr(dot + 1), true};
}

// Copies `part` into `field`, cut and padded with blanks; with `star` a "*"
// fills the rest of the field with "?".
template <std::size_t N>
void fill(std::string_view part, bool star, char (&field)[N]) {
  std::fill(std::begin(field), std::end(field), ' ');
  for (std::size_t i = 0; i < N && i < part.size(); ++i) {
    if (star && part[i] == '*') {
      std::fill(field + i, field + N, '?');
      return;
    }
    field[i] = upper_ascii(part[i]);
  }
}

std::array<char, 11> padded(std::string_view name, bool star) {
  const Split parts = split(name);
  char base[kBaseLength];
  char extension[kExtensionLength];
  fill(parts.base, star, base);
  fill(parts.extension, star, extension);
  std::array<char, 11> out{};
  std::copy(std::begin(base), std::end(base), out.begin());
  std::copy(std::begin(extension), std::end(extension), out.begin() + kBaseLength);
  return out;
}

}  // namespace

char upper_ascii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upper_ascii(x) == upper_ascii(y);
         });
}

bool is_short_name(std::string_view name) {
  const Split parts = split(name);
  if (parts.base.empty() || parts.base.size() > kBaseLength) return false;
  if (parts.has_dot && (parts.extension.empty() || parts.extension.size() > kExtensionLength)) {
    return false;
  }
  return std::all_of(parts.base.begin(), parts.base.end(), allowed_in_name) &&
         std::all_of(parts.extension.begin(), parts.extension.end(), allowed_in_name);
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

NamePattern::NamePattern(std::string_view component) : fields_(padded(component, true)) {}

bool NamePattern::matches(std::string_view name) const {
  const std::array<char, 11> candidate = padded(name, false);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i] != '?' && fields_[i] != candidate[i]) return false;
  }
  return true;
}

}  // namespace slotput::platform
