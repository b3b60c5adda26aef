// The line editor on random keys over a scripted keyboard and a display in memory.
// Input: the screen size, where the answer begins, then the keys: a byte is that character key
// (00h: Ctrl-2), FFh FFh ends a burst of keys that arrive together, FFh FEh is the character FFh,
// FFh and any other byte the key with that scan code and no character.
// Each time the editor waits for the next burst the cursor shows in the text area, its index
// lies within the answer, and the bottom row is blank, or shows the label line when Ctrl-T asked
// for it. At a few of the waits the answer typed so far (found by a second run of the same keys
// ended with Enter) is at most 255 long and shown from where it began, the cells after it are
// blank and the prompt is as it was. Nothing is ever drawn outside the text area but the label
// line, and only the text area scrolls. At the end the cursor is hidden, right after the answer.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "platform/display.h"
#include "platform/pc_key.h"
#include "platform/stop.h"
#include "services/line_editor.h"
#include "services/screen.h"
#include "support/memory_display.h"
#include "support/scripted_keyboard.h"

namespace {

using slotput::fuzz::check;
using slotput::platform::CursorShape;
using slotput::platform::PcKey;
using Burst = slotput::test_support::ScriptedKeyboard::Burst;

constexpr std::size_t kMaxBursts = 32;
constexpr std::size_t kMaxKeys = 400;
constexpr std::size_t kAnswerChecks = 6;
constexpr std::uint8_t kCtrlT = 0x14;

struct Setup {
  int rows = 25;
  int columns = 80;
  int start_row = 1;     // the row the answer begins in
  int start_column = 1;  // 1 to columns + 1: the cell after the prompt
};

bool ends_edit(PcKey key) {
  return key.character == 0x0D || key.character == 0x03 || key == PcKey{0, 0};
}

// A display that refuses any cell outside the text area, except on the bottom row while the
// label line may be drawn, and any scroll of other rows than the text area's.
class CheckingDisplay : public slotput::test_support::MemoryDisplay {
 public:
  CheckingDisplay(int rows, int columns, bool checking)
      : MemoryDisplay(rows, columns), checking_(checking) {}

  void put_cell(int row, int column, slotput::platform::Cell cell) override {
    if (checking_) {
      check(column >= 1 && column <= columns(), "no cell is drawn beside the screen");
      check(row >= 1 && (row < rows() || (row == rows() && bottom_allowed_)),
            "nothing is drawn outside the text area but the label line");
      check(cell.attribute == slotput::platform::kLightGreyOnBlack, "cells are light grey");
    }
    MemoryDisplay::put_cell(row, column, cell);
  }
  void scroll_up(int top, int bottom) override {
    if (checking_) check(top == 1 && bottom == rows() - 1, "only the text area scrolls");
    ++scrolls_;
    MemoryDisplay::scroll_up(top, bottom);
  }

  void allow_bottom_row(bool allowed) { bottom_allowed_ = allowed; }
  int scrolls() const { return scrolls_; }

 private:
  bool checking_;
  bool bottom_allowed_ = false;
  int scrolls_ = 0;
};

// The screen with the prompt written up to where the answer begins, and the keys.
struct Rig {
  Rig(const Setup& s, std::vector<Burst> bursts, bool checking)
      : setup(s),
        display(s.rows, s.columns, checking),
        screen(display),
        keyboard(std::move(bursts)) {
    screen.move_cursor(s.start_row, 1);
    for (int column = 1; column < s.start_column; ++column) screen.write_char('P');
  }

  // Where character `index` of the answer is now: row (below 1 once scrolled away), column.
  std::pair<int, int> cell_of(long index) const {
    const long position = setup.start_column - 1 + index;
    return {setup.start_row - display.scrolls() + static_cast<int>(position / setup.columns),
            static_cast<int>(position % setup.columns) + 1};
  }

  Setup setup;
  CheckingDisplay display;
  slotput::services::Screen screen;
  slotput::test_support::ScriptedKeyboard keyboard;
};

// The answer after the first `count` bursts: the same keys, then Enter.
std::string answer_after(const Setup& setup, const std::vector<Burst>& bursts, std::size_t count) {
  std::vector<Burst> script(bursts.begin(), bursts.begin() + static_cast<long>(count));
  script.push_back({PcKey{0x0D, 0x1C}});
  Rig rig(setup, std::move(script), false);
  try {
    return slotput::services::edit_with_keyboard(rig.screen, rig.keyboard);
  } catch (const slotput::Stop&) {
    check(false, "the keys before a wait end no edit");
  }
  return {};
}

void check_bottom_row(const Rig& rig, bool labels_on) {
  const int columns = rig.setup.columns;
  std::string expected(static_cast<std::size_t>(columns), ' ');
  if (labels_on) {
    for (int key = 1; key <= columns / 8; ++key) {
      const std::string number = std::to_string(key);
      expected.replace(static_cast<std::size_t>((key - 1) * 8), number.size(), number);
    }
  }
  for (int column = 1; column <= columns; ++column) {
    check(rig.display.cell(rig.setup.rows, column).byte ==
              static_cast<std::uint8_t>(expected[static_cast<std::size_t>(column - 1)]),
          labels_on ? "the bottom row shows the label line" : "the bottom row stays blank");
  }
}

// The prompt, the answer and blanks after it, on the rows that the longest answer can reach, as
// far as they are still on the text area.
void check_text_area(const Rig& rig, const std::string& answer) {
  const Setup& s = rig.setup;
  const int start_row = s.start_row - rig.display.scrolls();
  const int last_row = std::min(s.rows - 1, start_row + (s.start_column + 256) / s.columns + 1);
  for (int row = std::max(1, start_row); row <= last_row; ++row) {
    for (int column = 1; column <= s.columns; ++column) {
      const std::uint8_t byte = rig.display.cell(row, column).byte;
      const long index =
          static_cast<long>(row - start_row) * s.columns + (column - 1) - (s.start_column - 1);
      if (index < 0) {
        check(byte == (row == start_row ? 'P' : ' '), "the prompt stays as it was");
      } else if (index < static_cast<long>(answer.size())) {
        check(byte == static_cast<std::uint8_t>(answer[static_cast<std::size_t>(index)]),
              "the answer is shown from where it began", answer);
      } else {
        check(byte == ' ', "the cells after the answer are blank", answer);
      }
    }
  }
  if (start_row > 1) {
    for (int column = 1; column <= s.columns; ++column)
      check(rig.display.cell(start_row - 1, column).byte == ' ',
            "the row above the prompt stays blank");
  }
}

// The display's cursor in the cell right after the answer (column W after a character in W).
void check_cursor_after(const Rig& rig, const std::string& answer) {
  int row = 0;
  int column = 0;
  if (answer.empty()) {
    // Where the answer began, in column W + 1 when the prompt filled its row.
    row = std::max(rig.setup.start_row - rig.display.scrolls(), 1);
    column = rig.setup.start_column;
  } else {
    std::tie(row, column) = rig.cell_of(static_cast<long>(answer.size()) - 1);
    row = std::max(row, 1);
    ++column;
  }
  column = std::min(column, rig.setup.columns);
  check(rig.display.cursor_row() == row && rig.display.cursor_column() == column,
        "the cursor ends right after the answer", answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  slotput::fuzz::Input input(data, size);
  static constexpr int kRows[] = {25, 2, 3, 4, 25, 50};
  static constexpr int kColumns[] = {80, 40, 1, 7, 8, 16, 80, 132};
  Setup setup;
  setup.rows = input.pick(kRows);
  setup.columns = input.pick(kColumns);
  setup.start_row = 1 + static_cast<int>(input.below(static_cast<std::size_t>(setup.rows - 1)));
  setup.start_column =
      1 + static_cast<int>(input.below(static_cast<std::size_t>(setup.columns + 1)));

  std::vector<Burst> bursts(1);
  std::size_t keys = 0;
  while (!input.empty() && keys < kMaxKeys) {
    const std::uint8_t byte = input.byte();
    if (byte != 0xFF) {
      bursts.back().push_back(byte == 0 ? PcKey{0, slotput::platform::scan::kCtrl2}
                                        : PcKey{byte, 0});
    } else {
      const std::uint8_t next = input.byte();
      if (next == 0xFF) {
        if (bursts.size() == kMaxBursts) break;
        bursts.emplace_back();
        continue;
      }
      bursts.back().push_back(next == 0xFE ? PcKey{0xFF, 0} : PcKey{0, next});
    }
    ++keys;
  }

  // Ctrl-T presses acted on before each wait; the keys after the one that ends the edit are not.
  std::vector<int> toggles_before{0};
  bool ended = false;
  for (const Burst& burst : bursts) {
    int toggles = toggles_before.back();
    for (const PcKey key : burst) {
      if (ended) break;
      if (key.character == kCtrlT) ++toggles;
      ended = ends_edit(key);
    }
    toggles_before.push_back(toggles);
  }

  Rig rig(setup, bursts, true);
  std::size_t waits = 0;
  std::string answer;
  // The answer so far takes a second run of the keys, so it is found at a few of the waits
  // only, evenly spread, the last one among them: at most kAnswerChecks + 1 second runs.
  const std::size_t stride =
      std::max<std::size_t>(1, (bursts.size() + kAnswerChecks - 1) / kAnswerChecks);
  rig.keyboard.on_wait([&] {
    const bool known = waits % stride == 0 || waits == bursts.size();
    if (known) {
      answer = waits == 0 ? std::string() : answer_after(setup, bursts, waits);
      check(answer.size() <= 255, "the answer holds at most 255 characters", answer);
    }
    const CursorShape shape = rig.display.shape();
    check(shape == CursorShape::underline || shape == CursorShape::block,
          "the cursor shows while the editor waits");
    const int row = rig.display.cursor_row();
    const int column = rig.display.cursor_column();
    const auto [start_row, start_column] = rig.cell_of(0);
    // On a text area too small for the answer its beginning scrolls away, and the cursor with it.
    check(row < setup.rows && column >= 1 && column <= setup.columns &&
              (row >= 1 || setup.start_row - rig.display.scrolls() < 1),
          "the cursor is in the text area");
    long index = static_cast<long>(row - start_row) * setup.columns + (column - start_column);
    // Shown in the last column, the cursor may stand just past the character there: the end
    // of the text, when the next row has no character yet.
    if (column == setup.columns && known && index + 1 == static_cast<long>(answer.size()) &&
        (setup.start_column - 1 + index + 1) % setup.columns == 0)
      ++index;
    if (column == setup.columns && index == -1) index = 0;  // the prompt filled its row
    check(index >= 0 && index <= (known ? static_cast<long>(answer.size()) : 255),
          "the cursor index lies within the answer", answer);
    if (known) check_text_area(rig, answer);
    check_bottom_row(rig, toggles_before[waits] % 2 == 1);
    // The next burst may draw the label line when it holds a Ctrl-T.
    bool toggles = false;
    if (waits < bursts.size()) {
      for (const PcKey key : bursts[waits]) toggles = toggles || key.character == kCtrlT;
    }
    rig.display.allow_bottom_row(toggles);
    ++waits;
  });

  std::optional<std::uint16_t> stop;
  try {
    answer = slotput::services::edit_with_keyboard(rig.screen, rig.keyboard);
  } catch (const slotput::Stop& raised) {
    stop = raised.code;
  }
  check(rig.display.shape() == CursorShape::hidden, "the cursor is hidden after the edit");
  check(!stop || *stop == 62 || *stop == slotput::kBreakMarker,
        "an edit ends with Enter, the break key or the end of the keys");
  check(answer.size() <= 255, "the answer holds at most 255 characters", answer);
  const int row = rig.display.cursor_row();
  check(row >= 1 && row < setup.rows, "the cursor stays in the text area");
  if (!stop || *stop == 62) {
    // Enter, or keys that ran out: the cursor goes to the end of the answer.
    check_text_area(rig, answer);
    check_cursor_after(rig, answer);
  }
  check_bottom_row(rig, toggles_before.back() % 2 == 1);
  return 0;
}
