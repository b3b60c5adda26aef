// A compiled terminal database entry, taken apart from its bytes as term(5) lays
// them out: the legacy format with 16-bit numbers and the one with 32-bit
// numbers, each with or without the extended (user-defined) capabilities.
// Makes no host calls: the host reads the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slotput::terminal {

// The positions of the predefined capabilities that the terminal's
// description reads, in the order of the compiled format.
enum class TerminfoFlag : int {
  back_color_erase = 28,
};

enum class TerminfoString : int {
  change_scroll_region = 3,
  cursor_address = 10,
  cursor_invisible = 13,
  cursor_normal = 16,
  keypad_local = 88,
  keypad_xmit = 89,
  parm_index = 109,
  parm_rindex = 113,
};

class TerminfoEntry {
 public:
  // The names line: the entry's names separated by '|', its description last.
  const std::string& names() const { return names_; }
  bool flag(TerminfoFlag capability) const;
  // The number, or nothing when absent or cancelled.
  std::optional<int> number(int index) const;
  // The string, or nullptr when absent or cancelled.
  const std::string* text(TerminfoString capability) const;
  // The extended capabilities, by name ("Ss", "Se", "XT", "kDC5"...).
  bool extended_flag(std::string_view name) const;
  const std::string* extended_text(std::string_view name) const;

 private:
  friend std::optional<TerminfoEntry> parse_terminfo(std::string_view bytes);

  struct Extended {
    enum class Kind : std::uint8_t { flag, number, text };
    std::string name;
    Kind kind;
    bool present;
    std::string value;
  };
  const Extended* find_extended(std::string_view name, Extended::Kind kind) const;

  std::string names_;
  std::vector<std::uint8_t> flags_;
  std::vector<int> numbers_;
  std::vector<std::optional<std::string>> strings_;
  std::vector<Extended> extended_;
};

// The entry in `bytes`, or nothing when they are not a compiled entry. An
// extended part that does not hold together is left out; the rest stands.
std::optional<TerminfoEntry> parse_terminfo(std::string_view bytes);

}  // namespace slotput::terminal
