#include "terminal/description.h"

#include <array>
#include <optional>

namespace slotput::terminal {

namespace {

using enum CursorStyleForm;

// What the program knows of a family of terminals beyond its database entry.
// `always` holds whatever the entry says; `without_entry` stands in for the
// entry where none is found.
struct Always {
  // The forms that its keys send.
  KeyFamily keys = KeyFamily::xterm;
  // Answers DECRQSS for its cursor style (tmux and screen do not; kitty reports
  // 1 while its configured shape is in use, which only CSI 0 SP q brings back).
  bool reports_cursor_style = false;
  // Has mode 1036 and answers DECRQM for it.
  bool reports_meta_mode = false;
  // How its cursor shape is told where its entry names no Ss: GNU screen
  // passes DECSCUSR on to its own terminal; the Linux console has its own form
  // whatever its entry says.
  CursorStyleForm cursor_style = none;
  // Gets the steady cursor shapes, not the blinking ones.
  bool steady_cursor = false;
  // Its keys need the keypad-transmit mode for the run: st's Del, Ins and
  // Ctrl-End, tmux's keypad Enter (a line feed without it).
  bool keypad_transmit = false;
};

struct WithoutEntry {
  // Cursor addressing (CSI row;column H).
  bool moves_cursor = true;
  // Erasing fills with the current background.
  bool erases_with_colour = false;
  // SU and SD.
  bool counted_scroll = false;
};

struct KnownTerminal {
  std::string_view term;  // TERM itself, or its start when `prefix`
  bool prefix = false;
  Always always{};
  WithoutEntry without_entry{};
};

constexpr KeyFamily kRxvt = KeyFamily::rxvt;
constexpr KeyFamily kLinux = KeyFamily::linux_console;
constexpr KeyFamily kSt = KeyFamily::st;

// What an xterm-like terminal stands in with where no entry is found.
constexpr WithoutEntry kAnsiWithBce = {.erases_with_colour = true, .counted_scroll = true};

// The first row that matches is taken: longer names before their prefixes.
constexpr KnownTerminal kKnownTerminals[] = {
    {.term = "dumb", .without_entry = {.moves_cursor = false}},
    {.term = "vt52", .without_entry = {.moves_cursor = false}},
    {.term = "linux",
     .prefix = true,
     .always = {.keys = kLinux, .cursor_style = linux_console},
     .without_entry = {.erases_with_colour = true}},
    {.term = "xterm-kitty",
     .always = {.cursor_style = decscusr},
     .without_entry = {.counted_scroll = true}},
    {.term = "kitty",
     .prefix = true,
     .always = {.cursor_style = decscusr},
     .without_entry = {.counted_scroll = true}},
    {.term = "xterm",
     .prefix = true,
     .always = {.reports_cursor_style = true, .reports_meta_mode = true, .cursor_style = decscusr},
     .without_entry = kAnsiWithBce},
    {.term = "vte",
     .prefix = true,
     .always = {.reports_meta_mode = true, .cursor_style = decscusr},
     .without_entry = kAnsiWithBce},
    {.term = "gnome",
     .prefix = true,
     .always = {.reports_meta_mode = true, .cursor_style = decscusr},
     .without_entry = kAnsiWithBce},
    {.term = "foot",
     .prefix = true,
     .always = {.reports_cursor_style = true, .reports_meta_mode = true, .cursor_style = decscusr},
     .without_entry = kAnsiWithBce},
    // alacritty's blinking cursor stays hidden after keys were typed.
    {.term = "alacritty",
     .prefix = true,
     .always = {.cursor_style = decscusr, .steady_cursor = true},
     .without_entry = kAnsiWithBce},
    {.term = "konsole",
     .prefix = true,
     .always = {.cursor_style = decscusr},
     .without_entry = kAnsiWithBce},
    {.term = "mlterm",
     .prefix = true,
     .always = {.reports_cursor_style = true, .reports_meta_mode = true, .cursor_style = decscusr},
     .without_entry = kAnsiWithBce},
    // tmux erases with the current background but the default foreground, which
    // the cursor is drawn in: its blanks are written, not erased.
    {.term = "tmux",
     .prefix = true,
     .always = {.cursor_style = decscusr, .keypad_transmit = true},
     .without_entry = {.counted_scroll = true}},
    // tmux calls itself screen unless told otherwise: its keypad Enter too.
    {.term = "screen",
     .prefix = true,
     .always = {.cursor_style = decscusr, .keypad_transmit = true},
     .without_entry = {.counted_scroll = true}},
    {.term = "stterm",
     .prefix = true,
     .always = {.keys = kSt, .cursor_style = decscusr, .keypad_transmit = true},
     .without_entry = kAnsiWithBce},
    {.term = "st",
     .prefix = true,
     .always = {.keys = kSt, .cursor_style = decscusr, .keypad_transmit = true},
     .without_entry = kAnsiWithBce},
    {.term = "rxvt-unicode",
     .prefix = true,
     .always = {.keys = kRxvt, .cursor_style = decscusr},
     .without_entry = kAnsiWithBce},
    {.term = "rxvt",
     .prefix = true,
     .always = {.keys = kRxvt},
     .without_entry = {.erases_with_colour = true}},
    {.term = "vt", .prefix = true},
};

// A terminal that neither the table nor the database knows: cursor addressing,
// scroll region, line feed and reverse index, and nothing else.
constexpr KnownTerminal kUnknownTerminal = {.term = "", .prefix = true};

// The longest mode string taken from an entry, so that the way out keeps its
// fixed length.
constexpr std::size_t kLongestMode = 24;

// The keypad-transmit mode, where the entry is missing.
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
  const Always& always = known.always;
  TerminalDescription description;
  description.keys = always.keys;
  description.reports_cursor_style = always.reports_cursor_style;
  description.reports_meta_mode = always.reports_meta_mode;
  description.steady_cursor = always.steady_cursor;
  description.cursor_style = always.cursor_style;
  if (entry == nullptr) {
    description.moves_cursor = known.without_entry.moves_cursor;
    description.erases_with_colour = known.without_entry.erases_with_colour;
    description.counted_scroll = known.without_entry.counted_scroll;
    if (always.keypad_transmit) {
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
    // An entry's Ss is DECSCUSR, where the row names no form of its own.
    if (description.cursor_style == none && entry->extended_text("Ss") != nullptr)
      description.cursor_style = decscusr;
    if (always.keypad_transmit) {
      // An entry's own forms, where it has both and they are of a sane length.
      const auto on = capability(*entry, TerminfoString::keypad_xmit);
      const auto off = capability(*entry, TerminfoString::keypad_local);
      const bool usable = on && off && on->size() <= kLongestMode && off->size() <= kLongestMode;
      description.keypad_on = usable ? *on : std::string(kDecKeypadOn);
      description.keypad_off = usable ? *off : std::string(kDecKeypadOff);
    }
  }
  if (!description.moves_cursor) {
    // Nothing at all is sent to it.
    description = TerminalDescription{};
    description.moves_cursor = false;
    description.scroll_region = false;
    description.hides_cursor = false;
    description.keys = always.keys;
  }
  return description;
}

}  // namespace slotput::terminal
