// The short-name rules and the 8.3 matcher. Input: a pattern, a zero byte, a name. For any bytes
// nothing crashes; for a short name (or "." and ".."): "*.*" and "????????.???" match it, case
// never matters, a "?" in place of a character never loses a match, the name's own base and
// extension with "*" match it, and, for names without blanks, a pattern without wildcards
// matches only the same name and "*" only names without an extension; a short name split into
// base and extension matches as the whole name does.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "platform/short_names.h"

namespace {

using slotput::fuzz::check;
using slotput::platform::is_short_name;
using slotput::platform::NamePattern;

bool matches(std::string_view pattern, std::string_view name) {
  return NamePattern(pattern).matches(name);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = all.find('\0');
  const std::string_view pattern = all.substr(0, zero);
  const std::string_view name = zero == std::string_view::npos ? all : all.substr(zero + 1);

  // Any bytes: these only answer.
  const bool short_name = is_short_name(name);
  const std::string shown = slotput::platform::shown_name(name);
  check(shown.size() == name.size(), "the shown name has the name's length", name);
  static_cast<void>(slotput::platform::is_device_name(name));
  if (short_name) {
    check(is_short_name(shown) && is_short_name(lower(name)),
          "a short name in either case is a short name", name);
  }
  if (!short_name && name != "." && name != "..") {
    static_cast<void>(matches(pattern, name));
    return 0;
  }

  const bool match = matches(pattern, name);
  check(matches("*.*", name) && matches("????????.???", name), "*.* matches every name", name);
  check(matches(pattern, shown) == match && matches(pattern, lower(name)) == match,
        "the name's case does not matter", name);
  check(matches(slotput::platform::shown_name(pattern), name) == match &&
            matches(lower(pattern), name) == match,
        "the pattern's case does not matter", pattern);
  // Blanks are what the parts are padded with, so "A " is the same name as "A" to the matcher;
  // the rules that compare whole names hold for names without blanks.
  const bool blank_free = name.find(' ') == std::string_view::npos;
  if (is_short_name(pattern) && pattern.find(' ') == std::string_view::npos && blank_free) {
    check(match == slotput::platform::same_ignoring_case(pattern, name),
          "a pattern without wildcards matches only the same name", pattern);
  }
  if (match) {
    std::string wider(pattern);
    for (char& c : wider) {
      if (c == '.' || c == '*') continue;
      const char was = c;
      c = '?';
      check(matches(wider, name), "a ? in place of a character loses no match", pattern);
      c = was;
    }
  }
  if (short_name) {
    const auto parts = slotput::platform::split_short_name(name);
    check(parts && NamePattern(pattern).matches(parts->base, parts->extension) == match,
          "the split name matches as the whole name does", name);
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string extension(dot == std::string_view::npos ? "" : name.substr(dot + 1));
    check(matches("*." + extension, name), "*.EXT matches a name with that extension", name);
    check(matches(std::string(base) + ".*", name), "BASE.* matches a name with that base", name);
    if (blank_free) {
      check(matches("*", name) == extension.empty(), "* matches only names without extension",
            name);
      check(matches(base, name) == extension.empty(), "the base alone matches only the bare name",
            name);
    }
  }
  return 0;
}
