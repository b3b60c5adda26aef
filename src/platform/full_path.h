// A full path as a value: "C:\ICONS\DOG.ICN" made once (services/full_path.h)
// and taken by the disk. It keeps the text as made, each separator as typed, and
// where each separator stands, so that its drive, its directories and its last
// component are read off it without taking the text apart again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/name_characters.h"

namespace slotput::platform {

class FullPath {
 public:
  // Room for a made path (at most 128 characters) with a pattern put after it.
  static constexpr std::size_t kCapacity = 255;

  // The drive letter (upper-cased) and ":"; the root's separator and the rest
  // are appended.
  explicit FullPath(char drive_letter) {
    text_ += upper_ascii(drive_letter);
    text_ += ':';
  }

  // A full path given whole, "C:\A\B": a drive letter, a colon and a separator
  // begin it (std::invalid_argument otherwise).
  static FullPath of_text(std::string_view text) {
    if (text.size() < 3 || text[1] != ':' || name_character(text[2]) != NameCharacter::separator) {
      throw std::invalid_argument("not a full path");
    }
    FullPath path(text[0]);
    path.append(text.substr(2));
    return path;
  }

  char drive_letter() const { return text_[0]; }
  // 1 for A, 2 for B and so on.
  int drive_number() const { return static_cast<unsigned char>(text_[0]) - 64; }

  std::string_view text() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool ends_with_separator() const {
    return count_ > 0 && separators_[count_ - 1] == text_.size() - 1;
  }

  // Where the last component begins: right after the last separator.
  std::size_t last_component_start() const {
    return count_ > 0 ? std::size_t{separators_[count_ - 1]} + 1 : 2;
  }
  // What follows the last separator; empty when the path ends with one.
  std::string_view last_component() const {
    return std::string_view(text_).substr(last_component_start());
  }

  // The components between two separators, from the root: directory(0) follows
  // the root's separator (the one after the colon). One is empty where two
  // separators stand together.
  std::size_t directory_count() const { return count_ > 0 ? count_ - 1 : 0; }
  std::string_view directory(std::size_t i) const {
    const std::size_t start = std::size_t{separators_[i]} + 1;
    return std::string_view(text_).substr(start, separators_[i + 1] - start);
  }

  // ---- Making: characters appended at the end, and the end cut back.

  void append(char c) {
    if (text_.size() >= kCapacity) throw std::length_error("full path too long");
    if (name_character(c) == NameCharacter::separator) {
      separators_[count_++] = static_cast<std::uint8_t>(text_.size());
    }
    text_ += c;
  }
  void append(std::string_view characters) {
    for (const char c : characters) append(c);
  }
  // Puts `c` in front of the last character, which is no separator.
  void insert_before_last(char c) {
    if (text_.size() >= kCapacity) throw std::length_error("full path too long");
    text_.insert(text_.size() - 1, 1, c);
  }
  // Cuts the path back to its first `size` characters.
  void truncate(std::size_t size) {
    text_.resize(size);
    while (count_ > 0 && separators_[count_ - 1] >= size) --count_;
  }

 private:
  std::string text_;
  std::array<std::uint8_t, kCapacity> separators_{};  // positions, in order
  std::size_t count_ = 0;
};

}  // namespace slotput::platform
