// A terminal that the program asks its questions: its cursor style (it takes
// DECSCUSR and answers DECRQSS) and mode 1036 (it answers DECRQM), each where
// the test says so.
#pragma once

#include "terminal/description.h"

namespace slotput::test_support {

inline terminal::TerminalDescription asking_terminal(bool style = true, bool meta_mode = true) {
  terminal::TerminalDescription description;
  description.cursor_style = terminal::CursorStyleForm::decscusr;
  description.reports_cursor_style = style;
  description.reports_meta_mode = meta_mode;
  return description;
}

}  // namespace slotput::test_support
