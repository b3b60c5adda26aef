#include "terminal/terminal_display.h"

#include <algorithm>
#include <utility>

namespace slotput::terminal {

TerminalDisplay::TerminalDisplay(TerminalDevice& device, int rows, int columns,
                                 const TerminalDescription& description, Conversation* conversation)
    : GridDisplay(rows, columns),
      device_(device),
      renderer_(rows, columns, description),
      touched_(static_cast<std::size_t>(rows), TouchedColumns{1, columns}),
      setup_(renderer_.start()),
      conversation_(conversation) {
  if (conversation_ != nullptr) conversation_->on_change([this] { take_reports(); });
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
  const bool first = !setup_.empty();
  if (first) {
    std::string out = std::exchange(setup_, std::string{});
    if (conversation_ != nullptr) out += conversation_->questions();
    *bytes = out + *bytes;
  }
  // The way back and the awaited replies are known before the terminal is changed, so that a
  // signal during or right after the write finds them.
  keep_exit_sequence();
  if (first && conversation_ != nullptr) conversation_->asked();
  if (!bytes->empty()) device_.write_all(*bytes);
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

void TerminalDisplay::take_reports() {
  if (finished_) return;
  const Reports& reports = conversation_->reports();
  if (reports.cursor_style) renderer_.set_reported_style(*reports.cursor_style);
  // Mode 1036 goes on with the next refresh.
  if (reports.meta_mode) {
    renderer_.meta_mode_reported(*reports.meta_mode);
    changed_ = true;
  }
  keep_exit_sequence();
}

}  // namespace slotput::terminal
