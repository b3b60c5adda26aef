#include "terminal/description.h"

#include <array>
#include <optional>

namespace slotput::terminal {

namespace {

// What the program knows of a family of terminals beyond its database entry:
// the queries it answers and the forms the entry does not name; the rest
// stands for the entry where none is found.
struct KnownTerminal {
  std::string_view term;  // TERM itself, or its start when `prefix`
  bool prefix;
  KeyFamily keys;
  bool moves_cursor;
  bool erases_with_colour;
  // The terminal erases with the current colour whatever its entry says.
  bool erases_with_colour_always;
  bool counted_scroll;
  CursorStyleForm cursor_style;
  bool reports_cursor_style;
  bool reports_meta_mode;
  // Its keys need the keypad-transmit mode: Del, Ins and Ctrl-End send the
  // usual forms only with it on.
  bool keypad_transmit;
};

using enum CursorStyleForm;
constexpr KeyFamily kXterm = KeyFamily::xterm;
constexpr KeyFamily kRxvt = KeyFamily::rxvt;
constexpr KeyFamily kLinux = KeyFamily::linux_console;
constexpr KeyFamily kSt = KeyFamily::st;

// The first row that matches is taken: longer names before their prefixes.
// Columns: prefix, keys, cursor addressing, erase with the current colour
// (where no entry tells; "bce!" whatever it tells), SU/SD, cursor style form,
// DECRQSS answered, DECRQM and mode 1036, keypad-transmit mode needed.
// tmux and screen answer neither DECRQSS nor DECRQM; kitty reports 1 while its
// configured shape is in use, which only CSI 0 SP q brings back; mode 1036 is
// xterm's, and VTE and foot have it too.
// clang-format off
constexpr KnownTerminal kKnownTerminals[] = {
    // TERM          prefix keys   cup    bce    bce!   SU/SD  style          DECRQSS 1036   keypad
    {"dumb",         false, kXterm, false, false, false, false, none,          false, false, false},
    {"vt52",         false, kXterm, false, false, false, false, none,          false, false, false},
    {"linux",        true,  kLinux, true,  true,  false, false, linux_console, false, false, false},
    {"xterm-kitty",  false, kXterm, true,  false, false, true,  decscusr,      false, false, false},
    {"kitty",        true,  kXterm, true,  false, false, true,  decscusr,      false, false, false},
    {"xterm",        true,  kXterm, true,  true,  false, true,  decscusr,      true,  true,  false},
    {"vte",          true,  kXterm, true,  true,  false, true,  decscusr,      false, true,  false},
    {"gnome",        true,  kXterm, true,  true,  false, true,  decscusr,      false, true,  false},
    {"foot",         true,  kXterm, true,  true,  false, true,  decscusr,      true,  true,  false},
    {"alacritty",    true,  kXterm, true,  true,  false, true,  decscusr,      false, false, false},
    {"konsole",      true,  kXterm, true,  true,  false, true,  decscusr,      false, false, false},
    {"mlterm",       true,  kXterm, true,  true,  false, true,  decscusr,      true,  false, false},
    {"tmux",         true,  kXterm, true,  true,  true,  true,  decscusr,      false, false, false},
    {"screen",       true,  kXterm, true,  false, false, true,  none,          false, false, false},
    {"stterm",       true,  kSt,    true,  true,  false, true,  decscusr,      false, false, true},
    {"st",           true,  kSt,    true,  true,  false, true,  decscusr,      false, false, true},
    {"rxvt-unicode", true,  kRxvt,  true,  true,  false, true,  decscusr,      false, false, false},
    {"rxvt",         true,  kRxvt,  true,  true,  false, false, none,          false, false, false},
    {"vt",           true,  kXterm, true,  false, false, false, none,          false, false, false},
};
// clang-format on

// A terminal that neither the table nor the database knows: cursor addressing,
// scroll region, line feed and reverse index, and nothing else.
constexpr KnownTerminal kUnknownTerminal = {
    "", true, KeyFamily::xterm, true, false, false, false, none, false, false, false};

// The longest mode string taken from an entry, so that the way out keeps its
// fixed length.
constexpr std::size_t kLongestMode = 24;

// st's keypad-transmit mode, where its entry is missing.
constexpr std::string_view kDecKeypadOn = "\x1b[?1h\x1b=";
constexpr std::string_view kDecKeypadOff = "\x1b[?1l\x1b>";

const KnownTerminal& known_terminal(std::string_view term) {
  for (const KnownTerminal& known : kKnownTerminals) {
    if (known.prefix ? term.starts_with(known.term) : term == known.term) return known;
  }
  return kUnknownTerminal;
}

// A capability's text without its padding ("$<5>"), which a terminal emulator
// needs none of.
std::string without_padding(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t start = text.find("$<");
    if (start == std::string_view::npos) break;
    const std::size_t end = text.find('>', start);
    if (end == std::string_view::npos) break;
    out += text.substr(0, start);
    text.remove_prefix(end + 1);
  }
  out += text;
  return out;
}

std::optional<std::string> capability(const TerminfoEntry& entry, TerminfoString name) {
  const std::string* const text = entry.text(name);
  if (text == nullptr) return std::nullopt;
  return without_padding(*text);
}

bool contains(const std::optional<std::string>& text, std::string_view part) {
  return text && text->find(part) != std::string::npos;
}

}  // namespace

TerminalDescription describe_terminal(std::string_view term, const TerminfoEntry* entry) {
  const KnownTerminal& known = known_terminal(term);
  TerminalDescription description;
  description.keys = known.keys;
  description.reports_cursor_style = known.reports_cursor_style;
  description.reports_meta_mode = known.reports_meta_mode;
  if (entry == nullptr) {
    description.moves_cursor = known.moves_cursor;
    description.erases_with_colour = known.erases_with_colour;
    description.counted_scroll = known.counted_scroll;
    description.cursor_style = known.cursor_style;
    if (known.keypad_transmit) {
      description.keypad_on = kDecKeypadOn;
      description.keypad_off = kDecKeypadOff;
    }
  } else {
    // The renderer speaks ECMA-48: an entry that addresses the cursor any
    // other way is a terminal it cannot draw on.
    description.moves_cursor =
        contains(capability(*entry, TerminfoString::cursor_address), "\x1b[%i%p1%d;%p2%dH");
    description.erases_with_colour = entry->flag(TerminfoFlag::back_color_erase);
    description.scroll_region =
        capability(*entry, TerminfoString::change_scroll_region).value_or("").starts_with("\x1b[");
    description.counted_scroll = capability(*entry, TerminfoString::parm_index) == "\x1b[%p1%dS" &&
                                 capability(*entry, TerminfoString::parm_rindex) == "\x1b[%p1%dT";
    description.hides_cursor =
        contains(capability(*entry, TerminfoString::cursor_invisible), "\x1b[?25l") &&
        contains(capability(*entry, TerminfoString::cursor_normal), "\x1b[?25h");
    // An entry's Ss is DECSCUSR; the Linux console has its own form whatever it says.
    description.cursor_style =
        entry->extended_text("Ss") != nullptr && known.cursor_style != linux_console
            ? decscusr
            : known.cursor_style;
    if (known.keypad_transmit) {
      // An entry's own forms, where it has both and they are of a sane length.
      const auto on = capability(*entry, TerminfoString::keypad_xmit);
      const auto off = capability(*entry, TerminfoString::keypad_local);
      const bool usable = on && off && on->size() <= kLongestMode && off->size() <= kLongestMode;
      description.keypad_on = usable ? *on : std::string(kDecKeypadOn);
      description.keypad_off = usable ? *off : std::string(kDecKeypadOff);
    }
  }
  if (known.erases_with_colour_always) description.erases_with_colour = true;
  if (!description.moves_cursor) {
    // Nothing at all is sent to it.
    description = TerminalDescription{};
    description.moves_cursor = false;
    description.scroll_region = false;
    description.hides_cursor = false;
    description.keys = known.keys;
  }
  return description;
}

}  // namespace slotput::terminal
