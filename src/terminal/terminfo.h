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

// The positions of the predefined capabilities that the program reads, in the
// order of the compiled format.
enum class TerminfoFlag : int {
  generic_type = 6,
  hard_copy = 7,
  back_color_erase = 28,
};

enum class TerminfoString : int {
  change_scroll_region = 3,
  clear_screen = 5,
  clr_eol = 6,
  cursor_address = 10,
  cursor_invisible = 13,
  cursor_normal = 16,
  key_backspace = 55,
  key_dc = 59,
  key_down = 61,
  key_f1 = 66,
  key_f10 = 67,
  key_f2 = 68,
  key_f3 = 69,
  key_f4 = 70,
  key_f5 = 71,
  key_f6 = 72,
  key_f7 = 73,
  key_f8 = 74,
  key_f9 = 75,
  key_home = 76,
  key_ic = 77,
  key_left = 79,
  key_npage = 81,
  key_ppage = 82,
  key_right = 83,
  key_up = 87,
  keypad_local = 88,
  keypad_xmit = 89,
  parm_index = 109,
  parm_rindex = 113,
  scroll_forward = 129,
  scroll_reverse = 130,
  key_btab = 148,
  exit_am_mode = 152,
  key_end = 164,
  key_f11 = 216,
  key_f12 = 217,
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
