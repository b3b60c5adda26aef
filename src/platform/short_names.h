// The short-name rules of the disk: which host names the search can show, how
// they are shown, which names are devices, and the classic 8.3 pattern match.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/name_characters.h"

namespace slotput::platform {

// Whether `a` and `b` are equal but for the case of ASCII letters (upper_ascii).
bool same_ignoring_case(std::string_view a, std::string_view b);

// A host name that a user could type: a base of 1 to 8 characters, optionally a
// dot and an extension of 1 to 3, each character one that full paths accept and
// neither "*" nor "?". "." and ".." are not short names.
bool is_short_name(std::string_view name);

// A short name split at its dot; both parts view the name. The extension is
// empty when there is no dot.
struct ShortName {
  std::string_view base;
  std::string_view extension;
};

// The parts of `name`, or nullopt when it is no short name; one pass over it.
std::optional<ShortName> split_short_name(std::string_view name);

// The name as the search shows it: ASCII letters upper-cased.
std::string shown_name(std::string_view name);

// Whether the base of `component` (up to its first dot) is a device name: CON,
// AUX, PRN, NUL, COM1 to COM4, LPT1 to LPT3 or CLOCK$, in any case.
bool is_device_name(std::string_view component);

// The search pattern of a last component, in the 8 + 3 form: split at the first
// dot, cut to 8 and 3, padded with blanks, a "*" filling the rest of its part
// with "?". "?" matches any character, padding blanks included; other
// characters compare without regard to case.
class NamePattern {
 public:
  explicit NamePattern(std::string_view component);

  // `name` is a short name, "." or "..".
  bool matches(std::string_view name) const;
  // The same for a name already split into base and extension (the dot left out);
  // "." and ".." are all base.
  bool matches(std::string_view base, std::string_view extension) const;

 private:
  std::array<char, 11> fields_{};
  // How many leading fields of the base and of the extension hold more than
  // "?": the rest match anything and are not compared.
  std::size_t base_compared_ = 0;
  std::size_t extension_compared_ = 0;
};

}  // namespace slotput::platform
