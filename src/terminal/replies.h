// The replies that a terminal sends among the keys when it is asked: the cursor
// style (DECRQSS for "SP q") and the state of a mode (DECRQM). The key decoder
// finds where a reply begins and ends; these read what it says.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace slotput::terminal {

// A private mode's state as DECRQM reports it: 0 not known, 1 set, 2 reset,
// 3 set for good, 4 reset for good.
struct ModeReport {
  int mode = 0;
  int value = 0;
  friend bool operator==(const ModeReport&, const ModeReport&) = default;
};

// The cursor style in the body of a DCS string (what lies between "ESC P" and
// ST): "1$r2 q" reports style 2. Nothing for any other string.
std::optional<int> cursor_style_reply(std::string_view dcs_body);

// The mode report in a CSI sequence: its body "?1036;1$" and final "y" report
// mode 1036 set. Nothing for any other sequence.
std::optional<ModeReport> mode_report(std::string_view csi_body, std::uint8_t final_byte);

}  // namespace slotput::terminal
