// The display on a character terminal: the wanted cells, cursor and shape are
// kept here, and each refresh sends the difference to the terminal in one write.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/terminal_device.h"
#include "terminal/conversation.h"
#include "terminal/description.h"
#include "terminal/renderer.h"

namespace slotput::terminal {

using platform::GridDisplay;
using platform::TerminalDevice;

class TerminalDisplay : public GridDisplay {
 public:
  // The terminal, as `description` says it is, is set up for the run in the
  // first write, which also asks the questions of `conversation` (where there
  // is one); what its replies report is taken as they come: the cursor style
  // that the way out puts back, mode 1036 turned on where it was off.
  TerminalDisplay(TerminalDevice& device, int rows, int columns,
                  const TerminalDescription& description, Conversation* conversation = nullptr);
  ~TerminalDisplay() override;  // finish() when it has not run
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void put_cell(int row, int column, Cell cell) override;
  void scroll_up(int top, int bottom) override;
  void set_cursor(int row, int column) override;
  void set_cursor_shape(CursorShape shape) override;
  void bell() override;
  void refresh() override;

  // Sends what is left to draw and puts the terminal back; the display draws
  // nothing afterwards.
  void finish();

 private:
  // The difference to send, or nothing when nothing changed.
  std::optional<std::string> render();

  TerminalDevice& device_;
  TerminalRenderer renderer_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  CursorShape shape_ = CursorShape::hidden;
  // The columns of each row changed since the last render (index row - 1), so
  // that the others are not compared again.
  std::vector<TouchedColumns> touched_;
  int bells_ = 0;  // since the last render, at most the renderer sends
  bool changed_ = true;
  bool finished_ = false;
  std::string setup_;  // the set-up, until the first write sends it
  Conversation* conversation_;
  // Takes what the terminal's replies reported so far.
  void take_reports();
  // Hands the device the way out for a signal, after every change.
  void keep_exit_sequence();
};

}  // namespace slotput::terminal
