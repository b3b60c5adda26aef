// Whole texts written at once end where the same characters written one at a
// time end: on the screen (wrapping at W, scrolling at the last text row, the
// bottom row untouched) and on redirected output (the same bytes, the same column).
#include <gtest/gtest.h>

#include <string>

#include "services/console.h"
#include "services/screen.h"
#include "support/console_rig.h"
#include "support/memory_display.h"

namespace slotput::services {
namespace {

using test_support::ConsoleRig;
using test_support::MemoryDisplay;

std::string text_of(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

struct Start {
  int row;     // the row written to before the text
  int column;  // 1 to W + 1, reached by writing column - 1 characters
};

// A screen brought to `start`, with the label line on so that a scroll that
// reached the bottom row would show.
void bring_to(Screen& screen, const Start& start) {
  screen.toggle_labels();
  for (int row = 1; row < start.row; ++row) screen.end_line();
  for (int column = 1; column < start.column; ++column) screen.write_char('.');
}

TEST(ConsoleWriting, ScreenTextsWrapAndScrollAsCharacterByCharacter) {
  for (const int width : {80, 40}) {
    const Start starts[] = {{1, 1},  {1, width / 2}, {1, width},      {1, width + 1},
                            {24, 1}, {24, width},    {24, width + 1}, {23, width - 1}};
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t lengths[] = {0, 1, w - 1, w, w + 1, 2 * w, 30 * w + 7};
    for (const Start& start : starts) {
      for (const std::size_t length : lengths) {
        const std::string text = text_of(length);
        MemoryDisplay whole_display(25, width), single_display(25, width);
        Screen whole(whole_display), single(single_display);
        bring_to(whole, start);
        bring_to(single, start);
        whole.write_text(text);
        for (const char c : text) single.write_char(static_cast<std::uint8_t>(c));
        const std::string where =
            "width " + std::to_string(width) + " row " + std::to_string(start.row) + " column " +
            std::to_string(start.column) + " length " + std::to_string(length);
        EXPECT_EQ(whole_display.picture(), single_display.picture()) << where;
        EXPECT_EQ(whole.cursor_row(), single.cursor_row()) << where;
        EXPECT_EQ(whole.cursor_column(), single.cursor_column()) << where;
        EXPECT_EQ(whole_display.cursor_row(), single_display.cursor_row()) << where;
        EXPECT_EQ(whole_display.cursor_column(), single_display.cursor_column()) << where;
      }
    }
  }
}

TEST(ConsoleWriting, AWholeRowEndsInColumnWPlusOneAndALineEndMovesOneRow) {
  MemoryDisplay display(25, 80);
  Screen screen(display);
  screen.write_text(text_of(80));
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 81);
  EXPECT_EQ(display.cursor_column(), 80);
  screen.end_line();
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(display.row_text(1), text_of(80));
  EXPECT_EQ(display.row_text(2), "");
}

// The same texts and line ends through the console, once as whole texts and
// once a character at a time.
TEST(ConsoleWriting, ConsoleTextsGiveTheSameBytesAndColumns) {
  const std::string texts[] = {"C", ":\\", "", "ARROW   .ICN      ", text_of(200), "\x07\x1a\xdb"};
  for (const bool to_screen : {false, true}) {
    ConsoleRig whole("", false, to_screen), single("", false, to_screen);
    for (const std::string& text : texts) {
      whole.console.write_text(text);
      for (const char c : text) single.console.write_char(static_cast<std::uint8_t>(c));
      EXPECT_EQ(whole.console.current_column(), single.console.current_column())
          << (to_screen ? "screen" : "redirected") << " after \"" << text << '"';
      if (text.size() % 2 == 0) {
        whole.console.end_line();
        single.console.end_line();
      }
    }
    EXPECT_EQ(whole.streams.output(), single.streams.output());
    EXPECT_EQ(whole.display.picture(), single.display.picture());
    EXPECT_EQ(whole.display.cursor_row(), single.display.cursor_row());
    EXPECT_EQ(whole.display.cursor_column(), single.display.cursor_column());
  }
}

TEST(ConsoleWriting, RedirectedTextsGoOutAsTheyStandAndCountColumns) {
  ConsoleRig rig;
  rig.console.write_text("C:\\");
  EXPECT_EQ(rig.console.current_column(), 4);
  rig.console.end_line();
  rig.console.write_text(text_of(100));
  EXPECT_EQ(rig.console.current_column(), 101) << "no wrap at W on redirected output";
  rig.console.end_line();
  EXPECT_EQ(rig.streams.output(), "C:\\\r\n" + text_of(100) + "\r\n");
  EXPECT_EQ(rig.display.picture(), MemoryDisplay(25, 80).picture()) << "nothing on the screen";
}

}  // namespace
}  // namespace slotput::services
