// What a terminal can do and how it says it, made once at the start from TERM
// and the terminal database's entry for it: the renderer, the way out and the
// key decoder take their forms from it.
#pragma once

#include <string>
#include <string_view>

#include "terminal/key_family.h"
#include "terminal/terminfo.h"

namespace slotput::terminal {

// How the terminal is told the cursor's shape.
enum class CursorStyleForm {
  none,           // not at all
  decscusr,       // CSI n SP q
  linux_console,  // CSI ? n c, the size of the block in eighths
};

struct TerminalDescription {
  // Moves the cursor to a row and column (CSI row;column H). Without it the
  // terminal gets no escape sequence at all: the program writes lines.
  bool moves_cursor = true;
  // Erasing fills with the current background; otherwise with the terminal's own.
  bool erases_with_colour = false;
  // Takes a scroll region (CSI top;bottom r).
  bool scroll_region = true;
  // Scrolls the region by a count (SU, SD), not only by line feed and reverse index.
  bool counted_scroll = false;
  // Hides and shows the cursor (CSI ?25 l/h).
  bool hides_cursor = true;
  CursorStyleForm cursor_style = CursorStyleForm::none;
  // Gets the steady cursor shapes (DECSCUSR 4 and 2) in place of the blinking
  // ones (3 and 1): one whose blinking cursor can stay in its hidden phase.
  bool steady_cursor = false;
  // Answers DECRQSS for its cursor style with the style that puts the user's
  // cursor back; where it does not, the way out asks for the default (0).
  bool reports_cursor_style = false;
  // Has mode 1036 (Alt sends ESC) and answers DECRQM for it.
  bool reports_meta_mode = false;
  // The keypad-transmit mode, turned on for the run where its keys need it;
  // empty otherwise.
  std::string keypad_on;
  std::string keypad_off;
  // The forms that its keys send.
  KeyFamily keys = KeyFamily::xterm;

  friend bool operator==(const TerminalDescription&, const TerminalDescription&) = default;
};

// The description for TERM `term`, from its entry in the terminal database
// where there is one (nullptr: none found) and the program's own table for
// what the database does not tell. An unknown terminal without an entry gets
// the forms every ANSI terminal takes, and nothing it might not.
TerminalDescription describe_terminal(std::string_view term, const TerminfoEntry* entry);

}  // namespace slotput::terminal
