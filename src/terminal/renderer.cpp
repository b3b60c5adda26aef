#include "terminal/renderer.h"

#include <algorithm>
#include <array>

#include "terminal/code_page_437.h"
#include "terminal/scroll_finder.h"

namespace slotput::terminal {

namespace {

// Blink (bit 7) is not shown; every other bit of an attribute is.
int shown_attribute(std::uint8_t attribute) {
  return attribute & 0x7F;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    // Every glyph of the code page lies below U+10000.
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Two cells that the terminal draws alike (00h and 20h are both blank).
bool looks_same(Cell a, Cell b) {
  if (a == b) return true;
  return cp437_to_unicode(a.byte) == cp437_to_unicode(b.byte) &&
         shown_attribute(a.attribute) == shown_attribute(b.attribute);
}

// A cell that erasing with the normal colours leaves.
bool is_erased_blank(Cell cell) {
  if (cell == Cell{}) return true;
  return cp437_to_unicode(cell.byte) == U' ' &&
         shown_attribute(cell.attribute) == kLightGreyOnBlack;
}

// Appends to a fixed array and never past its end.
class FixedText {
 public:
  template <std::size_t N>
  explicit FixedText(std::array<char, N>& storage) : data_(storage.data()), capacity_(N) {}

  FixedText& operator+=(std::string_view bytes) {
    const std::size_t count = std::min(bytes.size(), capacity_ - size_);
    std::copy_n(bytes.data(), count, data_ + size_);
    size_ += count;
    return *this;
  }
  std::string_view text() const { return {data_, size_}; }

 private:
  char* data_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

std::string cursor_position(int row, int column) {
  std::string out;
  Vocabulary::cursor_position(out, row, column);
  return out;
}

}  // namespace

TerminalRenderer::TerminalRenderer(int rows, int columns, const TerminalDescription& description)
    : rows_(rows),
      columns_(columns),
      words_(description),
      shown_rows_(rows),
      shown_columns_(columns),
      text_bottom_(rows - 1),
      region_set_(words_.scroll_region() && rows - 1 >= 2),
      picture_(rows, columns),
      foreign_rows_(static_cast<std::size_t>(rows + 1), 0),
      blank_hash_(ScrollFinder::blank_row_hash(columns)) {}

std::string TerminalRenderer::setup() {
  std::string out;
  Vocabulary::colours(out, kLightGreyOnBlack);
  pen_.attribute = kLightGreyOnBlack;
  if (region_set_)
    words_.scroll_region(out, 1, text_bottom_);
  else
    words_.scroll_region(out, 0, 0);
  // Setting the scroll region homes the cursor.
  pen_.row = 1;
  pen_.column = 1;
  out += Vocabulary::kAutowrapOff;
  out += words_.keypad_on();
  return out;
}

std::string TerminalRenderer::start() {
  std::string out = setup();
  out += words_.hide_cursor();
  visibility_ = Visibility::hidden;
  picture_known_ = false;
  return out;
}

void TerminalRenderer::forget(ScreenSize visible) {
  shown_rows_ = std::min(rows_, visible.rows > 0 ? visible.rows : rows_);
  shown_columns_ = std::min(columns_, visible.columns > 0 ? visible.columns : columns_);
  text_bottom_ = std::min(rows_ - 1, shown_rows_);
  region_set_ = words_.scroll_region() && text_bottom_ >= 2;
  blank_hash_ = ScrollFinder::blank_row_hash(shown_columns_);
  picture_known_ = false;
  resized_ = true;
  pen_ = Pen{};
  visibility_ = Visibility::unknown;
  style_.reset();
  // A stop's way back has put the mode back as reported: it is set again.
  if (meta_mode_ == MetaMode::set) meta_mode_ = MetaMode::to_set;
}

void TerminalRenderer::meta_mode_reported(int value) {
  if (words_.has_meta_mode() && value == 2 && meta_mode_ == MetaMode::untouched)
    meta_mode_ = MetaMode::to_set;
}

std::string TerminalRenderer::render(const Frame& frame) {
  std::string out;
  for (int bell = std::clamp(frame.bells, 0, kMostBells); bell > 0; --bell)
    out += Vocabulary::kBell;
  if (meta_mode_ == MetaMode::to_set) {
    out += Vocabulary::kMetaModeOn;
    meta_mode_ = MetaMode::set;
  }
  to_draw_.assign(static_cast<std::size_t>(shown_rows_ + 1), TouchedColumns{});
  const bool cleared = !picture_known_;
  if (cleared) {
    if (resized_) out += setup();
    use_colours(out, pen_, kLightGreyOnBlack);
    out += Vocabulary::kEraseScreen;
    out += Vocabulary::kCursorHome;
    pen_.row = 1;
    pen_.column = 1;
    picture_.blank();
    // A terminal that erases with its own background shows none of the blanks.
    if (!words_.erases_with_colour()) std::fill(foreign_rows_.begin(), foreign_rows_.end(), 1);
    picture_known_ = true;
    resized_ = false;
  }
  const TouchedColumns whole_row{1, shown_columns_};
  int text_touched = 0;
  for (int row = 1; row <= shown_rows_; ++row) {
    TouchedColumns& span = to_draw_[static_cast<std::size_t>(row)];
    if (cleared || frame.touched == nullptr) {
      span = whole_row;
    } else {
      const TouchedColumns given = (*frame.touched)[static_cast<std::size_t>(row - 1)];
      span = TouchedColumns{std::max(given.first, 1), std::min(given.last, shown_columns_)};
    }
    if (span.any() && row <= text_bottom_) ++text_touched;
  }

  // After a clear the picture is blank and nothing is gained by moving it; with
  // one row changed a shift gains one row at most, and costs the scroll.
  int shift = 0;
  if (region_set_ && text_touched >= 2 && !cleared) {
    // Hashes of the rows, the untouched ones being the picture's.
    picture_hash_.resize(static_cast<std::size_t>(text_bottom_));
    wanted_hash_.resize(static_cast<std::size_t>(text_bottom_));
    for (int row = 1; row <= text_bottom_; ++row) {
      const auto index = static_cast<std::size_t>(row - 1);
      picture_hash_[index] = ScrollFinder::row_hash(picture_, row, shown_columns_);
      wanted_hash_[index] = to_draw_[static_cast<std::size_t>(row)].any()
                                ? ScrollFinder::row_hash(frame.cells, row, shown_columns_)
                                : picture_hash_[index];
    }
    // The rows a scroll brings in are blank only where the terminal erases
    // with the current colour.
    shift = ScrollFinder::best_shift(
        picture_hash_, wanted_hash_,
        words_.erases_with_colour() ? std::optional<std::uint64_t>(blank_hash_) : std::nullopt);
  }

  if (shift == 0) {
    draw_rows(out, pen_, frame.cells, to_draw_);
  } else {
    // Drawn without the scroll, with line feeds (or reverse indexes) and with
    // SU (or SD, where the terminal has them); the shortest goes out.
    std::string best;
    Pen best_pen = pen_;
    draw_rows(best, best_pen, frame.cells, to_draw_);
    const CellGrid unscrolled = picture_;
    std::vector<TouchedColumns> scrolled_rows = to_draw_;
    for (int row = 1; row <= text_bottom_; ++row)
      scrolled_rows[static_cast<std::size_t>(row)] = whole_row;
    enum class Way { line_feeds, scroll_up };
    for (const Way way : {Way::line_feeds, Way::scroll_up}) {
      if (way == Way::scroll_up && !words_.counted_scroll()) continue;
      picture_ = unscrolled;
      std::fill(foreign_rows_.begin(), foreign_rows_.end(), 0);
      std::string candidate;
      Pen candidate_pen = pen_;
      scroll(candidate, candidate_pen, shift, way == Way::line_feeds);
      if (candidate.size() >= best.size()) continue;
      draw_rows(candidate, candidate_pen, frame.cells, scrolled_rows);
      if (candidate.size() >= best.size()) continue;
      best = std::move(candidate);
      best_pen = candidate_pen;
    }
    // Whichever way goes out, the terminal then shows the frame: the picture
    // takes the touched cells below, the others being as drawn.
    picture_ = unscrolled;
    out += best;
    pen_ = best_pen;
  }
  for (int row = 1; row <= shown_rows_; ++row) {
    const TouchedColumns span = to_draw_[static_cast<std::size_t>(row)];
    for (int column = span.first; column <= span.last; ++column)
      picture_.at(row, column) = frame.cells.at(row, column);
  }
  // Every row the terminal filled itself was drawn whole.
  std::fill(foreign_rows_.begin(), foreign_rows_.end(), 0);

  cursor_row_ = std::clamp(frame.cursor_row, 1, rows_);
  cursor_column_ = std::clamp(frame.cursor_column, 1, columns_);
  if (frame.shape == CursorShape::hidden) {
    if (visibility_ != Visibility::hidden) out += words_.hide_cursor();
    visibility_ = Visibility::hidden;
  } else {
    move(out, pen_, frame.cells, std::min(cursor_row_, shown_rows_),
         std::min(cursor_column_, shown_columns_));
    if (visibility_ != Visibility::shown) out += words_.show_cursor();
    visibility_ = Visibility::shown;
    if (style_ != frame.shape) {
      out += words_.cursor_shape(frame.shape);
      style_ = frame.shape;
    }
  }
  return out;
}

void TerminalRenderer::scroll(std::string& out, Pen& pen, int shift, bool line_feeds) {
  // The rows that come in take the current background.
  use_colours(out, pen, kLightGreyOnBlack);
  const int count = shift > 0 ? shift : -shift;
  const int edge = shift > 0 ? text_bottom_ : 1;
  if (line_feeds) {
    // A line feed at the region's last row scrolls it up, a reverse index at
    // its first row down.
    if (pen.row != edge) {
      out += cursor_position(edge, 1);
      pen.row = edge;
      pen.column = 1;
    }
    for (int i = 0; i < count; ++i)
      out += shift > 0 ? Vocabulary::kLineFeed : Vocabulary::kReverseIndex;
  } else {
    // SU and SD scroll the region wherever the cursor is.
    Vocabulary::counted_scroll(out, count, shift < 0);
  }
  for (int i = 0; i < count; ++i) {
    if (shift > 0)
      picture_.scroll_up(1, text_bottom_);
    else
      picture_.scroll_down(1, text_bottom_);
  }
  if (!words_.erases_with_colour()) {
    const int first = shift > 0 ? text_bottom_ - count + 1 : 1;
    const int last = shift > 0 ? text_bottom_ : count;
    for (int row = std::max(first, 1); row <= std::min(last, text_bottom_); ++row)
      foreign_rows_[static_cast<std::size_t>(row)] = 1;
  }
}

void TerminalRenderer::draw_rows(std::string& out, Pen& pen, const CellGrid& wanted,
                                 const std::vector<TouchedColumns>& spans) {
  for (int row = 1; row <= shown_rows_; ++row) {
    const TouchedColumns span = spans[static_cast<std::size_t>(row)];
    if (span.any()) draw_row(out, pen, wanted, row, span.first, span.last);
  }
}

// The changed cells of `row` among columns `first` to `last`. Where a changed
// cell lies in the run of blanks that ends the row, erasing the rest of the row
// is tried too.
void TerminalRenderer::draw_row(std::string& out, Pen& pen, const CellGrid& wanted, int row,
                                int first, int last) {
  if (foreign_rows_[static_cast<std::size_t>(row)] != 0)
    return draw_all_cells(out, pen, wanted, row, first, last);
  // The cells outside first to last are as drawn: only when the last of those
  // inside is blank can a changed cell lie in the row's run of trailing blanks.
  // An erase is of use only where it leaves the current colour.
  int tail = shown_columns_ + 1;
  bool tail_changed = false;
  if (words_.erases_with_colour() && is_erased_blank(wanted.at(row, last))) {
    while (tail > 1 && is_erased_blank(wanted.at(row, tail - 1))) --tail;
    for (int column = std::max(tail, first); column <= last && !tail_changed; ++column)
      tail_changed = !looks_same(picture_.at(row, column), wanted.at(row, column));
  }
  if (!tail_changed) return draw_cells(out, pen, wanted, row, first, last, shown_columns_ + 1);
  plain_.clear();
  Pen plain_pen = pen;
  draw_cells(plain_, plain_pen, wanted, row, first, last, shown_columns_ + 1);
  erased_.clear();
  Pen erased_pen = pen;
  draw_cells(erased_, erased_pen, wanted, row, first, last, tail);
  if (erased_.size() < plain_.size()) {
    out += erased_;
    pen = erased_pen;
  } else {
    out += plain_;
    pen = plain_pen;
  }
}

// The changed cells of `row` from `first` to `last`, left to right; from column
// `tail` on, the first changed cell erases the rest of the row instead.
void TerminalRenderer::draw_cells(std::string& out, Pen& pen, const CellGrid& wanted, int row,
                                  int first, int last, int tail) const {
  for (int column = first; column <= last; ++column) {
    if (looks_same(picture_.at(row, column), wanted.at(row, column))) continue;
    move(out, pen, wanted, row, column);
    if (column >= tail) {
      use_colours(out, pen, kLightGreyOnBlack);
      out += Vocabulary::kEraseRow;
      return;
    }
    put(out, pen, wanted.at(row, column));
  }
}

void TerminalRenderer::draw_all_cells(std::string& out, Pen& pen, const CellGrid& wanted, int row,
                                      int first, int last) const {
  move(out, pen, wanted, row, first);
  for (int column = first; column <= last; ++column) put(out, pen, wanted.at(row, column));
}

// Puts the terminal's cursor at (row, column) the shortest way: where it is,
// a cursor position, or CR and LF, each followed by the cells up to the column
// written again when they are few and in the current colours.
void TerminalRenderer::move(std::string& out, Pen& pen, const CellGrid& wanted, int row,
                            int column) const {
  if (pen.row == row && pen.column == column) return;
  std::string best = cursor_position(row, column);
  auto consider = [&](std::string_view lead, int from_column) {
    std::string candidate(lead);
    if (candidate.size() >= best.size()) return;
    Pen from{row, from_column, pen.attribute};
    if (resend(candidate, from, wanted, row, column, best.size())) best = std::move(candidate);
  };
  // Along the row: backspaces or a relative move, with nothing written again.
  auto consider_plain = [&](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  if (pen.row == row && pen.column > column) {
    const int steps = pen.column - column;
    std::string left;
    if (steps <= 3) {
      for (int step = 0; step < steps; ++step) left += Vocabulary::kBackspace;
    } else {
      Vocabulary::cursor_left(left, steps);
    }
    consider_plain(std::move(left));
  }
  if (pen.row == row && pen.column > 0 && pen.column < column) {
    std::string right;
    Vocabulary::cursor_right(right, column - pen.column);
    consider_plain(std::move(right));
    consider("", pen.column);
  }
  if (pen.row == row) consider(Vocabulary::kCarriageReturn, 1);
  if (pen.row > 0 && pen.row == row - 1 && line_feed_safe(pen.row)) {
    if (pen.column > 0 && pen.column <= column) consider(Vocabulary::kLineFeed, pen.column);
    consider(Vocabulary::kNewLine, 1);
  }
  out += best;
  // Every way ends at the cell, in the colours the pen had: the cells written
  // again are in them.
  pen = Pen{row, column, pen.attribute};
}

// Writes the wanted cells from the pen's column up to `to_column` again; false
// when one needs other colours or `out` would reach `limit` bytes.
bool TerminalRenderer::resend(std::string& out, Pen& pen, const CellGrid& wanted, int row,
                              int to_column, std::size_t limit) const {
  for (int column = pen.column; column < to_column; ++column) {
    const Cell cell = wanted.at(row, column);
    if (pen.attribute != shown_attribute(cell.attribute)) return false;
    append_utf8(out, cp437_to_unicode(cell.byte));
    if (out.size() >= limit) return false;
    pen.column = column + 1;
  }
  return true;
}

void TerminalRenderer::use_colours(std::string& out, Pen& pen, int attribute) {
  if (pen.attribute == attribute) return;
  Vocabulary::colours(out, attribute);
  pen.attribute = attribute;
}

void TerminalRenderer::put(std::string& out, Pen& pen, Cell cell) const {
  use_colours(out, pen, shown_attribute(cell.attribute));
  append_utf8(out, cp437_to_unicode(cell.byte));
  // With autowrap off the cursor stays in the terminal's last column, which may
  // lie beyond the screen's: past the last shown column it is not known.
  pen.column = pen.column > 0 && pen.column < shown_columns_ ? pen.column + 1 : 0;
}

// Whether a line feed at `row` moves the cursor down without scrolling anything.
bool TerminalRenderer::line_feed_safe(int row) const {
  return row < shown_rows_ && !(region_set_ && row == text_bottom_);
}

int TerminalRenderer::last_text_row(int from) const {
  for (int row = std::min(text_bottom_, shown_rows_); row >= from; --row)
    for (int column = 1; column <= shown_columns_; ++column)
      if (!is_erased_blank(picture_.at(row, column))) return row;
  return from - 1;
}

std::string_view TerminalRenderer::finish_sequence(ExitPlace place) {
  // Built after every render: in fixed storage, without an allocation.
  FixedText out(exit_text_);
  int row = std::min(cursor_row_, shown_rows_);
  int column = std::min(cursor_column_, shown_columns_);
  if (place == ExitPlace::below_text) {
    // The row below the text, unless the cursor already stands below it.
    const int last = picture_known_ ? last_text_row(row) : row - 1;
    column = 1;
    if (last >= row) {
      row = last + 1;
      if (region_set_ && last == text_bottom_) {
        // A line feed at the foot of the text area brings a blank row in there.
        out += Vocabulary::kNormalColours;
        Vocabulary::cursor_position(out, last, 1);
        out += Vocabulary::kLineFeed;
        row = last;
      }
      row = std::min(row, shown_rows_);
    }
  }
  // Resetting the scroll region homes the cursor; it goes back afterwards.
  if (words_.scroll_region()) {
    out += Vocabulary::kWholeScreenRegion;
    if (row != 1 || column != 1) Vocabulary::cursor_position(out, row, column);
  } else {
    Vocabulary::cursor_position(out, row, column);
  }
  out += Vocabulary::kNormalColours;
  out += Vocabulary::kAutowrapOn;
  if (meta_mode_ == MetaMode::set) out += Vocabulary::kMetaModeOff;
  out += words_.keypad_off();
  out += words_.show_cursor();
  words_.restore_cursor_shape(out, reported_style_);
  return out.text();
}

std::string TerminalRenderer::finish() {
  std::string out(finish_sequence());
  pen_ = Pen{std::min(cursor_row_, shown_rows_), std::min(cursor_column_, shown_columns_), -1};
  visibility_ = Visibility::shown;
  style_.reset();
  return out;
}

}  // namespace slotput::terminal
