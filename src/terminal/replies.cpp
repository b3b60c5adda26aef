#include "terminal/replies.h"

namespace slotput::terminal {

namespace {

// The decimal number that `text` is wholly made of, up to `most_digits` long.
std::optional<int> number(std::string_view text, std::size_t most_digits) {
  if (text.empty() || text.size() > most_digits) return std::nullopt;
  int value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + (digit - '0');
  }
  return value;
}

}  // namespace

// "ESC P", a digit (which terminals use differently), "$r", the style's number
// and " q", then ST.
std::optional<int> cursor_style_reply(std::string_view dcs_body) {
  if (dcs_body.size() < 6 || dcs_body[0] < '0' || dcs_body[0] > '9') return std::nullopt;
  if (dcs_body.substr(1, 2) != "$r" || !dcs_body.ends_with(" q")) return std::nullopt;
  return number(dcs_body.substr(3, dcs_body.size() - 5), 3);
}

// "CSI ?", the mode's number, ";", its state, "$y".
std::optional<ModeReport> mode_report(std::string_view csi_body, std::uint8_t final_byte) {
  if (final_byte != 'y' || !csi_body.starts_with('?') || !csi_body.ends_with('$'))
    return std::nullopt;
  const std::string_view fields = csi_body.substr(1, csi_body.size() - 2);
  const std::size_t semicolon = fields.find(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  const std::optional<int> mode = number(fields.substr(0, semicolon), 5);
  const std::optional<int> value = number(fields.substr(semicolon + 1), 1);
  if (!mode || !value) return std::nullopt;
  return ModeReport{*mode, *value};
}

}  // namespace slotput::terminal
