#include "terminal/terminal_display.h"

#include <algorithm>
#include <utility>

namespace slotput::terminal {

TerminalDisplay::TerminalDisplay(TerminalDevice& device, int rows, int columns,
                                 const TerminalDescription& description, bool replies_come_back)
    : GridDisplay(rows, columns),
      device_(device),
      renderer_(rows, columns, description),
      touched_(static_cast<std::size_t>(rows), TouchedColumns{1, columns}),
      setup_(renderer_.start()) {
  const Vocabulary& words = renderer_.vocabulary();
  if (replies_come_back && words.asks_cursor_style()) {
    questions_ += Vocabulary::kCursorStyleQuery;
    awaiting_style_ = true;
  }
  if (replies_come_back && words.asks_meta_mode()) {
    questions_ += Vocabulary::kMetaModeQuery;
    awaiting_meta_mode_ = true;
  }
  // The way back is known before the terminal is changed.
  keep_exit_sequence();
}

void TerminalDisplay::keep_exit_sequence() {
  // A signal may come while an answer is typed: the shell's prompt goes below it.
  device_.set_exit_sequence(renderer_.finish_sequence(TerminalRenderer::ExitPlace::below_text));
}

TerminalDisplay::~TerminalDisplay() {
  finish();
}

void TerminalDisplay::put_cell(int row, int column, Cell cell) {
  if (!inside(row, column) || grid_.at(row, column) == cell) return;
  GridDisplay::put_cell(row, column, cell);
  touched_[static_cast<std::size_t>(row - 1)].add(column);
  changed_ = true;
}

void TerminalDisplay::scroll_up(int top, int bottom) {
  if (top < 1 || top > bottom || bottom > grid_.rows()) return;
  GridDisplay::scroll_up(top, bottom);
  // The renderer finds the scroll itself, from the rows.
  std::fill(touched_.begin() + (top - 1), touched_.begin() + bottom,
            TouchedColumns{1, grid_.columns()});
  changed_ = true;
}

void TerminalDisplay::set_cursor(int row, int column) {
  row = std::clamp(row, 1, grid_.rows());
  column = std::clamp(column, 1, grid_.columns());
  if (row == cursor_row_ && column == cursor_column_) return;
  cursor_row_ = row;
  cursor_column_ = column;
  changed_ = true;
}

void TerminalDisplay::set_cursor_shape(CursorShape shape) {
  if (shape == shape_) return;
  shape_ = shape;
  changed_ = true;
}

void TerminalDisplay::bell() {
  bells_ = std::min(bells_ + 1, TerminalRenderer::kMostBells);
  changed_ = true;
}

std::optional<std::string> TerminalDisplay::render() {
  if (device_.take_resized()) {
    renderer_.forget(device_.current_size().value_or(ScreenSize{0, 0}));
    changed_ = true;
  }
  if (!changed_) return std::nullopt;
  const Frame frame{grid_, cursor_row_, cursor_column_, shape_, bells_, &touched_};
  std::string bytes = renderer_.render(frame);
  std::fill(touched_.begin(), touched_.end(), TouchedColumns{});
  bells_ = 0;
  changed_ = false;
  return bytes;
}

// The first write sets the terminal up, asks its questions (the replies come
// among the keys) and draws the first screen.
void TerminalDisplay::refresh() {
  if (finished_) return;
  std::optional<std::string> bytes = render();
  if (!bytes) return;
  if (!setup_.empty()) {
    std::string out = std::exchange(setup_, std::string{});
    out += questions_;
    *bytes = out + *bytes;
  }
  if (!bytes->empty()) device_.write_all(*bytes);
  keep_exit_sequence();
}

bool TerminalDisplay::awaiting_replies() const {
  // Nothing was asked before the first write.
  return setup_.empty() && !finished_ && (awaiting_style_ || awaiting_meta_mode_);
}

// At the very end nothing would read a reply any more: nothing is asked.
void TerminalDisplay::finish() {
  if (finished_) return;
  finished_ = true;
  std::string bytes = std::exchange(setup_, std::string{});
  bytes += render().value_or(std::string{});
  bytes += renderer_.finish();
  device_.write_all(bytes);
  // The terminal is back as it was; a signal from now on has nothing to undo.
  device_.set_exit_sequence({});
}

void TerminalDisplay::cursor_style_reported(int style) {
  awaiting_style_ = false;
  renderer_.set_reported_style(style);
  if (!finished_) keep_exit_sequence();
}

void TerminalDisplay::mode_reported(int mode, int value) {
  if (mode != Vocabulary::kMetaMode) return;
  awaiting_meta_mode_ = false;
  renderer_.meta_mode_reported(value);
  // The mode goes on with the next refresh.
  changed_ = true;
}

}  // namespace slotput::terminal
