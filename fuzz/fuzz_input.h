// What the fuzz targets share: reading choices off the front of the input, so that a corpus file
// reads as what it feeds, and a check that stops the run with a message the crash report shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace slotput::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  std::size_t left() const { return size_ - pos_; }
  // The next byte, or 0 once the input is used up.
  std::uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
  // A number from 0 to count - 1 taken from one byte.
  std::size_t below(std::size_t count) { return byte() % count; }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }
  // Up to `count` bytes.
  std::string bytes(std::size_t count) {
    const std::size_t n = count < left() ? count : left();
    std::string text(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return text;
  }
  std::string rest() { return bytes(left()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The text with control bytes and bytes from 7Fh up written as \xNN, for messages.
inline std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Stops the run as a crash when `holds` is false; libFuzzer keeps the input that did it.
inline void check(bool holds, const char* what, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", shown(detail).c_str());
  std::abort();
}

}  // namespace slotput::fuzz
