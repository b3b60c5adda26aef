#include "services/full_path.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/name_characters.h"
#include "platform/stop.h"
#include "services/error_catalogue.h"

namespace slotput::services {
namespace {

constexpr std::size_t kMaxPath = 128;
constexpr int kMaxBase = 8;
// "C:" and the root's own separator right after it.
constexpr std::size_t kRootSeparator = 2;

bool is_separator(char c) {
  return platform::name_character(c) == platform::NameCharacter::separator;
}

enum class State { start, one_dot, two_dots, base, extension };

// The full path as it is made, refused when it would grow past the limit.
class PathBuilder {
 public:
  explicit PathBuilder(char drive_letter) : path_(drive_letter) {}

  void append(char c) {
    if (path_.size() >= kMaxPath) raise_error(error::kBadFileName);
    path_.append(c);
  }

  void append(std::string_view text) {
    for (char c : text) append(c);
  }

  // Puts a dot in front of the last character (the ninth of a base).
  void insert_dot_before_last() {
    if (path_.size() >= kMaxPath) raise_error(error::kBadFileName);
    path_.insert_before_last('.');
  }

  void drop(std::size_t count) { path_.truncate(path_.size() - count); }

  // The path ends with the separator after a removed ".."; removes the component
  // before it, keeping the separator in front of that one.
  void climb() {
    if (path_.size() - 1 <= kRootSeparator) raise_error(error::kBadFileName);
    drop(1);
    path_.truncate(path_.last_component_start());
  }

  bool ends_with_separator() const { return path_.ends_with_separator(); }

  // Drops a trailing separator unless it is the root's own.
  void drop_trailing_separator() {
    if (path_.size() - 1 > kRootSeparator && ends_with_separator()) drop(1);
  }

  FullPath take() { return std::move(path_); }

 private:
  FullPath path_;
};

}  // namespace

FullPath make_full_path(std::string_view pattern, const platform::Disk& disk) {
  char letter = 0;
  if (pattern.size() >= 2 && pattern[1] == ':') {
    letter = platform::upper_ascii(pattern[0]);
    pattern.remove_prefix(2);
  } else {
    letter = static_cast<char>('A' + disk.current_drive());
  }
  const int drive_number = static_cast<unsigned char>(letter) - 64;

  // Asked also when the path starts at the root, so that a drive that does not
  // exist is refused either way.
  const std::optional<std::string> current = disk.current_directory(drive_number);
  if (!current) raise_error(error::kDeviceUnavailable);

  PathBuilder path(letter);
  if (pattern.empty() || !is_separator(pattern.front())) {
    path.append('\\');
    path.append(*current);
    if (!path.ends_with_separator()) path.append('\\');
  }

  State state = State::start;
  int base_length = 0;
  for (char typed : pattern) {
    if (platform::name_character(typed) == platform::NameCharacter::refused) {
      raise_error(error::kBadFileName);
    }
    const char c = platform::upper_ascii(typed);
    path.append(c);
    const bool separator = is_separator(c);
    switch (state) {
      case State::start:
        if (separator) break;
        if (c == '.') {
          state = State::one_dot;
        } else {
          state = State::base;
          base_length = 1;
        }
        break;
      case State::one_dot:
        if (separator) {
          path.drop(2);  // "." and this separator
          state = State::start;
        } else if (c == '.') {
          state = State::two_dots;
        } else {
          state = State::extension;
        }
        break;
      case State::two_dots:
        if (!separator) raise_error(error::kBadFileName);
        path.drop(3);  // "..", this separator
        path.climb();
        state = State::start;
        break;
      case State::base:
        if (separator) {
          state = State::start;
        } else if (c == '.') {
          state = State::extension;
        } else if (++base_length > kMaxBase) {
          path.insert_dot_before_last();
          state = State::extension;
        }
        break;
      case State::extension:
        if (separator) {
          state = State::start;
        } else if (c == '.') {
          raise_error(error::kBadFileName);
        }
        break;
    }
  }

  if (state == State::one_dot) {
    path.drop(1);
    path.drop_trailing_separator();
  } else if (state == State::two_dots) {
    path.drop(2);
    path.climb();
    path.drop_trailing_separator();
  }

  return path.take();
}

}  // namespace slotput::services
