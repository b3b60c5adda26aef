// A small terminal emulator for tests: it interprets what the terminal renderer
// sends (cursor position, CR, LF and reverse index within the scroll region, SU, SD, erase in line
// and in display, colours, scroll region, autowrap, cursor modes and shapes, bells, UTF-8 glyphs,
// the question for the cursor style) and records every other sequence as not understood, so that
// a test can compare what a terminal would show with the wanted screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cell_grid.h"

namespace slotput::test_support {

class VtScreen {
 public:
  // A cell's colours as a PC attribute; kDefaultColours while either colour is
  // the terminal's own (never set, or reset with SGR 0).
  static constexpr int kDefaultColours = -1;
  struct Glyph {
    char32_t code_point = U' ';
    int attribute = kDefaultColours;
  };

  // `erases_with_colour`: erasing and scrolling fill with the current
  // background (bce), not with the terminal's own, which GNU screen does.
  VtScreen(int rows, int columns, bool erases_with_colour = true);

  void feed(std::string_view bytes);
  // The terminal window changes size as xterm does: the cells that still fit
  // stay, the scroll region becomes the whole screen, the cursor stays inside.
  void resize(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  const Glyph& at(int row, int column) const;
  // Row `row` as UTF-8, trailing blanks left out.
  std::string row_text(int row) const;

  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_style() const { return cursor_style_; }  // CSI n SP q; -1 never set
  int linux_cursor() const { return linux_cursor_; }  // CSI ? n c; -1 never set
  bool autowrap() const { return autowrap_; }
  bool alt_sends_escape() const { return alt_sends_escape_; }
  int region_top() const { return region_top_; }
  int region_bottom() const { return region_bottom_; }
  int bells() const { return bells_; }
  // How often it was asked for its cursor style (DECRQSS "SP q").
  int style_queries() const { return style_queries_; }
  // How often it was asked for mode 1036 (DECRQM).
  int meta_mode_queries() const { return meta_mode_queries_; }
  // How often it was asked for its primary device attributes (CSI c).
  int attribute_queries() const { return attribute_queries_; }
  // The keypad-transmit mode: cursor keys in application mode (CSI ?1h) and
  // the keypad in application mode (ESC =).
  bool keypad_transmit() const { return application_cursor_keys_ && application_keypad_; }
  // Every sequence or byte that it did not understand, as received.
  const std::vector<std::string>& not_understood() const { return not_understood_; }

 private:
  Glyph& cell(int row, int column);
  int attribute() const;
  Glyph blank() const { return Glyph{U' ', erases_with_colour_ ? attribute() : kDefaultColours}; }
  void control(unsigned char byte);
  void glyph(char32_t code_point);
  void line_feed();
  void reverse_index();
  void scroll_region_up();
  void scroll_region_down();
  void sequence(const std::string& parameters, const std::string& intermediates, char final);
  void select_graphic_rendition(const std::vector<int>& values);
  void reject(std::string what) { not_understood_.push_back(std::move(what)); }

  int rows_;
  int columns_;
  std::vector<Glyph> cells_;
  int row_ = 1;
  int column_ = 1;
  bool wrap_pending_ = false;
  int region_top_ = 1;
  int region_bottom_;
  bool autowrap_ = true;
  bool cursor_visible_ = true;
  bool alt_sends_escape_ = false;
  int cursor_style_ = -1;
  int linux_cursor_ = -1;
  int bells_ = 0;
  int style_queries_ = 0;
  int meta_mode_queries_ = 0;
  int attribute_queries_ = 0;
  bool application_cursor_keys_ = false;
  bool application_keypad_ = false;
  bool erases_with_colour_;
  int foreground_ = -1;  // terminal colour 0 to 7, -1 the terminal's own
  int background_ = -1;
  bool bright_ = false;
  bool bold_ = false;
  std::vector<std::string> not_understood_;

  // Parser state.
  enum class State { ground, escape, control_sequence, device_control };
  State state_ = State::ground;
  std::string parameters_;
  std::string intermediates_;
  char32_t pending_code_point_ = 0;
  int pending_continuations_ = 0;
  std::string pending_bytes_;
};

// Empty when the terminal's cells in rows 1 to `rows`, columns 1 to `columns`
// show the cells of `grid` there (its glyphs, its colours with blink left out);
// otherwise where and how the first cell differs.
std::string difference(const VtScreen& screen, const platform::CellGrid& grid, int rows,
                       int columns);
inline std::string difference(const VtScreen& screen, const platform::CellGrid& grid) {
  return difference(screen, grid, grid.rows(), grid.columns());
}

}  // namespace slotput::test_support
