#include "terminal/terminal_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/fake_terminal_device.h"
#include "support/printable.h"
#include "support/vt_screen.h"

namespace slotput::terminal {
namespace {

using namespace platform;

using test_support::difference;
using test_support::FakeTerminalDevice;
using test_support::VtScreen;

// Terminals as the program's own table has them, without a database entry.
const TerminalDescription kXterm = describe_terminal("xterm", nullptr);
const TerminalDescription kLinux = describe_terminal("linux", nullptr);

// The conversation with a terminal, on a clock that moves only when told.
struct Talk {
  Talk(const TerminalDescription& description, bool replies_come_back)
      : conversation(description, replies_come_back, [this] { return now; }) {}
  long long now = 0;
  Conversation conversation;
};

std::string style_reply(int style) {
  return "\x1bP1$r" + std::to_string(style) + " q\x1b\\";
}

// The display's cells as a grid, to compare with what the terminal shows.
CellGrid cells_of(const Display& display) {
  CellGrid grid(display.rows(), display.columns());
  for (int row = 1; row <= display.rows(); ++row)
    for (int column = 1; column <= display.columns(); ++column)
      grid.at(row, column) = display.cell(row, column);
  return grid;
}

void write(Display& display, int row, int column, const std::string& text) {
  for (unsigned char byte : text) display.put_cell(row, column++, Cell{byte, 0x07});
}

// An emulated terminal fed every write that the device has had.
VtScreen terminal_after(const FakeTerminalDevice& device, int rows, int columns) {
  VtScreen vt(rows, columns);
  for (const std::string& bytes : device.writes()) vt.feed(bytes);
  return vt;
}

// Nothing goes out before the first wait; then one write sets the terminal up,
// asks for the cursor style where that is wanted, and draws the first screen.
TEST(TerminalDisplayTest, TheFirstWriteSetsTheTerminalUpAndDrawsTheFirstScreen) {
  struct Case {
    const char* name;
    bool linux_console;
    bool ask;
    int queries;
  };
  const Case cases[] = {
      {"asked", false, true, 1},
      {"not asked", false, false, 0},
      {"the Linux console is never asked", true, true, 0},
  };
  for (const Case& c : cases) {
    FakeTerminalDevice device;
    const TerminalDescription& description = c.linux_console ? kLinux : kXterm;
    Talk talk(description, c.ask);
    TerminalDisplay display(device, 25, 80, description, &talk.conversation);
    TerminalRenderer renderer(25, 80, description);
    EXPECT_EQ(device.events(), std::vector<std::string>{"exit sequence"}) << c.name;
    EXPECT_EQ(device.exit_sequence(),
              renderer.finish_sequence(TerminalRenderer::ExitPlace::below_text))
        << c.name;
    write(display, 1, 1, "File? ");
    display.set_cursor(1, 7);
    display.set_cursor_shape(CursorShape::underline);
    display.refresh();
    ASSERT_EQ(device.writes().size(), 1u) << c.name;
    EXPECT_TRUE(device.writes()[0].starts_with(renderer.start())) << c.name;
    const VtScreen vt = terminal_after(device, 25, 80);
    EXPECT_EQ(vt.not_understood(), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(vt.style_queries(), c.queries) << c.name;
    EXPECT_EQ(vt.attribute_queries(), c.queries) << c.name << ": the fence after the questions";
    EXPECT_EQ(vt.row_text(1), "File?") << c.name;
    EXPECT_FALSE(vt.autowrap()) << c.name;
    EXPECT_EQ(vt.region_bottom(), 24) << c.name;
    EXPECT_EQ(vt.cursor_column(), 7) << c.name;
  }
}

// The reported style is what the way out puts back, by a signal or at the end;
// without a report it is the terminal's default.
TEST(TerminalDisplayTest, TheWayOutPutsTheReportedCursorStyleBack) {
  for (const int reported : {-1, 2, 6}) {
    FakeTerminalDevice device;
    {
      Talk talk(kXterm, true);
      TerminalDisplay display(device, 5, 10, kXterm, &talk.conversation);
      display.refresh();
      if (reported >= 0) talk.conversation.take(style_reply(reported));
      const int wanted = reported >= 0 ? reported : 0;
      EXPECT_TRUE(device.exit_sequence().ends_with("\x1b[" + std::to_string(wanted) + " q"))
          << reported;
      display.set_cursor_shape(CursorShape::block);
      display.refresh();
      VtScreen vt = terminal_after(device, 5, 10);
      vt.feed(device.exit_sequence());
      EXPECT_EQ(vt.cursor_style(), wanted) << "by a signal, " << reported;
    }
    const VtScreen vt = terminal_after(device, 5, 10);
    EXPECT_EQ(vt.cursor_style(), reported >= 0 ? reported : 0) << "at the end, " << reported;
    EXPECT_TRUE(vt.cursor_visible());
  }
}

// A signal that comes while a refresh is written, or right after, finds the way back that the
// refresh leaves: it is handed over before the write (the first write's questions are awaited by
// then too), so that mode 1036 turned on by the write is always turned off again.
TEST(TerminalDisplayTest, TheWayBackIsHandedOverBeforeEachWrite) {
  FakeTerminalDevice device;
  Talk talk(kXterm, true);
  // What the writes saw, kept until after the display's last write at its end.
  bool awaited_at_write = false;
  std::string way_back_at_write;
  TerminalDisplay display(device, 5, 10, kXterm, &talk.conversation);
  device.on_write([&] {
    awaited_at_write = talk.conversation.awaiting();
    way_back_at_write = device.exit_sequence();
  });
  display.refresh();
  EXPECT_TRUE(awaited_at_write) << "the questions are awaited before they go out";
  talk.conversation.take("\x1b[?1036;2$y");
  write(display, 1, 1, "A");
  display.refresh();
  ASSERT_NE(device.writes().back().find("\x1b[?1036h"), std::string::npos);
  EXPECT_NE(way_back_at_write.find("\x1b[?1036l"), std::string::npos)
      << test_support::printable(way_back_at_write);
}

TEST(TerminalDisplayTest, EachRefreshIsOneWriteAndNoneWhenNothingChanged) {
  FakeTerminalDevice device;
  TerminalDisplay display(device, 5, 10, kXterm);
  write(display, 2, 1, "HELLO");
  display.set_cursor(2, 6);
  display.set_cursor_shape(CursorShape::underline);
  display.refresh();
  ASSERT_EQ(device.writes().size(), 1u);

  display.refresh();
  write(display, 2, 1, "HELLO");  // the same cells again
  display.set_cursor(2, 6);
  display.set_cursor_shape(CursorShape::underline);
  display.refresh();
  EXPECT_EQ(device.writes().size(), 1u);

  write(display, 3, 1, "WORLD");
  display.bell();
  display.refresh();
  EXPECT_EQ(device.writes().size(), 2u);

  const VtScreen vt = terminal_after(device, 5, 10);
  EXPECT_EQ(difference(vt, cells_of(display)), "");
  EXPECT_EQ(vt.cursor_row(), 2);
  EXPECT_EQ(vt.cursor_column(), 6);
  EXPECT_TRUE(vt.cursor_visible());
  EXPECT_EQ(vt.bells(), 1);
}

TEST(TerminalDisplayTest, WritesOutsideTheScreenAreDropped) {
  FakeTerminalDevice device;
  TerminalDisplay display(device, 5, 10, kXterm);
  display.refresh();
  const std::size_t writes = device.writes().size();
  for (auto [row, column] : {std::pair{0, 1}, {6, 1}, {1, 0}, {1, 11}, {-3, -3}})
    display.put_cell(row, column, Cell{'X', 0x07});
  display.scroll_up(0, 3);
  display.scroll_up(4, 6);
  display.scroll_up(3, 2);
  display.refresh();
  EXPECT_EQ(device.writes().size(), writes);
  EXPECT_EQ(display.cell(0, 1), Cell{});
  EXPECT_EQ(display.cell(1, 11), Cell{});
}

// A scroll of any area of the screen, the bottom row's among them, is shown:
// the rows below it stay, the area's last row comes in blank.
TEST(TerminalDisplayTest, AScrollThatTakesInTheBottomRowIsShown) {
  struct Case {
    int rows;
    int top;
    int bottom;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {3, 1, 3, {"TWO", "THREE", ""}}, {3, 2, 3, {"ONE", "THREE", ""}},
      {3, 3, 3, {"ONE", "TWO", ""}},   {2, 1, 2, {"TWO", ""}},
      {3, 1, 2, {"TWO", "", "THREE"}},
  };
  const char* const texts[] = {"ONE", "TWO", "THREE"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.top) + " to " +
                 std::to_string(c.bottom));
    FakeTerminalDevice device;
    TerminalDisplay display(device, c.rows, 10, kXterm);
    for (int row = 1; row <= c.rows; ++row) write(display, row, 1, texts[row - 1]);
    display.refresh();
    display.scroll_up(c.top, c.bottom);
    display.refresh();
    const VtScreen vt = terminal_after(device, c.rows, 10);
    for (int row = 1; row <= c.rows; ++row)
      EXPECT_EQ(vt.row_text(row), c.shown[static_cast<std::size_t>(row - 1)]) << row;
  }
}

TEST(TerminalDisplayTest, ScrollsOfTheTextAreaAreFoundAndOthersAreDiffed) {
  FakeTerminalDevice device;
  TerminalDisplay display(device, 25, 80, kXterm);
  write(display, 25, 1, "BOTTOM ROW");
  display.refresh();
  for (int i = 0; i < 2500; ++i) {
    display.scroll_up(1, 24);
    write(display, 24, 1, "LINE " + std::to_string(i) + std::string(60, '.'));
  }
  display.refresh();
  EXPECT_LE(device.writes().back().size(), 25u * 90u);

  // Three more rows, each unlike the rows it replaces: the terminal scrolls by
  // three and gets the three rows.
  for (int i = 2500; i < 2503; ++i) {
    display.scroll_up(1, 24);
    write(display, 24, 1, "LINE " + std::to_string(i) + std::string(60, '.'));
  }
  for (int row = 1; row <= 24; ++row)
    write(display, row, 11, std::string(30, static_cast<char>('A' + row % 26)));
  display.refresh();
  for (int i = 2503; i < 2506; ++i) {
    display.scroll_up(1, 24);
    write(display, 24, 1, "LINE " + std::to_string(i) + std::string(60, '.'));
  }
  display.refresh();
  const std::string& scrolled = device.writes().back();
  EXPECT_TRUE(scrolled.starts_with("\x1b[3S") || scrolled.starts_with("\n\n\n")) << scrolled;
  EXPECT_LE(device.writes().back().size(), 3u * 70u + 20u);
  EXPECT_TRUE(terminal_after(device, 25, 80).row_text(24).starts_with("LINE 2505...."));

  write(display, 2, 1, "TWO  ");
  write(display, 3, 1, "THREE");
  display.scroll_up(2, 5);
  display.refresh();

  const VtScreen vt = terminal_after(device, 25, 80);
  EXPECT_EQ(difference(vt, cells_of(display)), "");
  EXPECT_TRUE(vt.row_text(2).starts_with("THREE2484.GGGG")) << vt.row_text(2);
  EXPECT_EQ(vt.row_text(25), "BOTTOM ROW");
  EXPECT_EQ(vt.not_understood(), std::vector<std::string>{});
}

// Random edits between refreshes, as the screen makes them: single cells, runs
// of text, blanked tails, scrolls of the text area. The renderer looks only at
// the columns the display marked, so a cell left unmarked would stay wrong on
// the terminal.
TEST(TerminalDisplayTest, RandomEditsEndOnTheRightScreen) {
  std::mt19937 random(20261221);
  auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const int rows = 25;
  const int columns = 80;
  FakeTerminalDevice device;
  TerminalDisplay display(device, rows, columns, kXterm);
  VtScreen vt(rows, columns);
  std::size_t fed = 0;
  for (int round = 0; round < 400; ++round) {
    const int edits = between(0, 8);
    for (int i = 0; i < edits; ++i) {
      const int row = between(1, rows);
      const int column = between(1, columns);
      const auto byte = static_cast<std::uint8_t>(between(0, 3) == 0 ? ' ' : between(32, 255));
      const auto attribute = static_cast<std::uint8_t>(between(0, 4) == 0 ? between(0, 255) : 0x07);
      switch (between(0, 3)) {
        case 0:
          display.put_cell(row, column, Cell{byte, attribute});
          break;
        case 1:  // a run of text, as an answer or a listing field is written
          for (int c = column; c <= std::min(columns, column + between(1, 20)); ++c)
            display.put_cell(row, c, Cell{static_cast<std::uint8_t>(between(33, 126)), 0x07});
          break;
        case 2:  // the rest of a row blanked, as a shortened answer leaves it
          for (int c = column; c <= columns; ++c) display.put_cell(row, c, Cell{});
          break;
        default:
          display.scroll_up(between(1, rows - 1), rows - 1);
          break;
      }
    }
    display.set_cursor(between(1, rows), between(1, columns));
    display.refresh();
    for (; fed < device.writes().size(); ++fed) vt.feed(device.writes()[fed]);
    ASSERT_EQ(difference(vt, cells_of(display)), "") << "round " << round;
  }
  EXPECT_EQ(vt.not_understood(), std::vector<std::string>{});
}

// A refresh after a change of one row sends that row's change alone, whatever
// the other rows hold.
TEST(TerminalDisplayTest, OnlyTheChangedRowsAreSent) {
  FakeTerminalDevice device;
  TerminalDisplay display(device, 25, 80, kXterm);
  for (int row = 1; row <= 24; ++row) write(display, row, 1, "ROW " + std::to_string(row));
  display.refresh();
  write(display, 24, 7, "X");
  display.set_cursor(24, 8);
  display.refresh();
  EXPECT_EQ(device.writes().back(), "X");
  // The same cell written again changes nothing and sends nothing.
  write(display, 24, 7, "X");
  display.refresh();
  EXPECT_EQ(device.writes().back(), "X");
  EXPECT_EQ(difference(terminal_after(device, 25, 80), cells_of(display)), "");
}

TEST(TerminalDisplayTest, BellsBetweenRefreshesAreCapped) {
  FakeTerminalDevice device;
  TerminalDisplay display(device, 5, 10, kXterm);
  display.refresh();
  for (int i = 0; i < 10000; ++i) display.bell();
  display.refresh();
  EXPECT_EQ(device.writes().back(), std::string(TerminalRenderer::kMostBells, '\a'));
}

TEST(TerminalDisplayTest, AResizeRepaintsWhatFitsAtTheNextRefresh) {
  FakeTerminalDevice device;
  TerminalDisplay display(device, 5, 10, kXterm);
  write(display, 1, 1, "ABCDEFGHIJ");
  write(display, 4, 1, "LAST TEXT");
  display.refresh();
  VtScreen vt = terminal_after(device, 5, 10);
  const std::size_t writes = device.writes().size();

  vt.resize(3, 6);
  device.resize(ScreenSize{3, 6});
  display.refresh();  // nothing changed on the screen, but the terminal did
  ASSERT_EQ(device.writes().size(), writes + 1);
  vt.feed(device.writes().back());
  EXPECT_EQ(difference(vt, cells_of(display), 3, 6), "");

  // A terminal that no longer tells its size is drawn at the screen's size.
  vt.resize(5, 10);
  device.resize(std::nullopt);
  display.refresh();
  vt.feed(device.writes().back());
  EXPECT_EQ(difference(vt, cells_of(display)), "");
  EXPECT_EQ(vt.not_understood(), std::vector<std::string>{});
}

TEST(TerminalDisplayTest, ExitSequenceFollowsTheCursor) {
  FakeTerminalDevice device;
  TerminalDisplay display(device, 5, 10, kLinux);
  display.set_cursor(3, 7);
  display.refresh();
  // Below any text the cursor's own row, from its first column.
  EXPECT_EQ(device.exit_sequence(), "\x1b[r\x1b[3H\x1b[0m\x1b[?7h\x1b[?25h\x1b[?0c");

  // Outside the screen the cursor stays at its edge.
  display.set_cursor(9, 99);
  display.refresh();
  EXPECT_EQ(device.exit_sequence(), "\x1b[r\x1b[5H\x1b[0m\x1b[?7h\x1b[?25h\x1b[?0c");

  // What a signal handler would send puts the terminal back.
  VtScreen vt = terminal_after(device, 5, 10);
  vt.feed(device.exit_sequence());
  EXPECT_TRUE(vt.autowrap());
  EXPECT_TRUE(vt.cursor_visible());
  EXPECT_EQ(vt.linux_cursor(), 0);
  EXPECT_EQ(vt.region_bottom(), 5);
}

// A signal while an answer is typed: the way out that the display hands the
// device leaves the cursor at column 1 of the row below the last row of text,
// the text area scrolled where that row is its last, the bottom row kept.
TEST(TerminalDisplayTest, TheWayOutForASignalLeavesTheCursorBelowTheText) {
  struct Case {
    const char* name;
    int prompt_row;
    int answer_rows;  // rows the typed answer takes, from the prompt's
    int cursor_row;   // the cursor inside the answer
    int wanted_row;   // where the way out leaves it
    bool scrolled;
  };
  const Case cases[] = {
      {"short answer", 2, 1, 2, 3, false},
      {"answer over two rows, cursor on the first", 2, 2, 2, 4, false},
      {"answer on the text area's last row", 4, 1, 4, 4, true},
      {"answer over two rows to the text area's last, cursor on the first", 3, 2, 3, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTerminalDevice device;
    TerminalDisplay display(device, 5, 10, kXterm);
    write(display, 1, 1, "LIST");
    write(display, c.prompt_row, 1, "File? HELL");
    if (c.answer_rows == 2) write(display, c.prompt_row + 1, 1, "O");
    write(display, 5, 1, "1  2");  // the bottom row, which the text never reaches
    display.set_cursor(c.cursor_row, 9);
    display.set_cursor_shape(CursorShape::underline);
    display.refresh();
    VtScreen vt = terminal_after(device, 5, 10);
    vt.feed(device.exit_sequence());
    EXPECT_EQ(vt.cursor_row(), c.wanted_row);
    EXPECT_EQ(vt.cursor_column(), 1);
    EXPECT_EQ(vt.row_text(c.wanted_row), "");
    EXPECT_EQ(vt.row_text(5), "1  2");
    EXPECT_EQ(vt.row_text(c.scrolled ? c.prompt_row - 1 : c.prompt_row), "File? HELL");
    EXPECT_EQ(vt.region_bottom(), 5);
    EXPECT_TRUE(vt.cursor_visible());
    EXPECT_EQ(vt.not_understood(), std::vector<std::string>{});
  }
}

TEST(TerminalDisplayTest, FinishSendsTheLastChangesWithTheWayBackInOneWrite) {
  FakeTerminalDevice device;
  std::size_t finished_writes = 0;
  {
    TerminalDisplay display(device, 5, 10, kXterm);
    display.refresh();
    write(display, 2, 1, "*Break*");
    display.set_cursor(2, 8);
    const std::size_t writes = device.writes().size();
    display.finish();
    ASSERT_EQ(device.writes().size(), writes + 1);
    EXPECT_EQ(device.exit_sequence(), "");
    const std::string& last = device.writes().back();
    EXPECT_TRUE(last.ends_with("\x1b[r\x1b[2;8H\x1b[0m\x1b[?7h\x1b[?25h\x1b[0 q")) << last;

    const VtScreen vt = terminal_after(device, 5, 10);
    EXPECT_EQ(vt.row_text(2), "*Break*");
    EXPECT_EQ(vt.cursor_row(), 2);
    EXPECT_EQ(vt.cursor_column(), 8);
    EXPECT_TRUE(vt.autowrap());

    write(display, 3, 1, "after");
    display.refresh();
    finished_writes = device.writes().size();
    EXPECT_EQ(finished_writes, writes + 1);
  }
  // Finished already: the end of the display sends nothing more.
  EXPECT_EQ(device.writes().size(), finished_writes);
}

TEST(TerminalDisplayTest, TheEndOfTheDisplayFinishesIt) {
  FakeTerminalDevice device;
  {
    TerminalDisplay display(device, 5, 10, kXterm);
    write(display, 1, 1, "BYE");
  }
  ASSERT_EQ(device.writes().size(), 1u) << "set-up, screen and way back in one write";
  EXPECT_NE(device.writes().back().find("BYE"), std::string::npos);
  EXPECT_TRUE(device.writes().back().ends_with("\x1b[?25h\x1b[0 q"));
  EXPECT_EQ(device.exit_sequence(), "");
}

// The first write asks each terminal only what it answers, and only where the
// replies come back among the keys, the fence last; the replies are awaited
// from that write on, until the fence's reply or the bound.
TEST(TerminalDisplayTest, EachTerminalIsAskedWhatItAnswersAndTheReplyIsAwaited) {
  struct Case {
    const char* term;
    bool replies_come_back;
    int style_queries;
    int mode_queries;
  };
  const Case cases[] = {
      {"xterm", true, 1, 1},
      {"xterm", false, 0, 0},
      {"foot", true, 1, 1},
      {"vte-256color", true, 0, 1},
      {"xterm-kitty", true, 0, 0},
      {"tmux-256color", true, 0, 0},
      {"screen", true, 0, 0},
      {"linux", true, 0, 0},
      {"vt100", true, 0, 0},
      {"st-256color", true, 0, 0},
      {"frobnicator", true, 0, 0},
      {"gnome-256color", true, 0, 1},
      {"mlterm-256color", true, 1, 1},
      {"stterm-256color", true, 0, 0},
      {"kitty-direct", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.replies_come_back ? "" : ", replies lost"));
    for (const bool fence_answered : {true, false}) {
      SCOPED_TRACE(fence_answered ? "the fence answered" : "the bound passed");
      FakeTerminalDevice device;
      const TerminalDescription description = describe_terminal(c.term, nullptr);
      Talk talk(description, c.replies_come_back);
      TerminalDisplay display(device, 5, 10, description, &talk.conversation);
      EXPECT_FALSE(talk.conversation.awaiting()) << "nothing asked before the first write";
      display.refresh();
      const VtScreen vt = terminal_after(device, 5, 10);
      EXPECT_EQ(vt.style_queries(), c.style_queries);
      EXPECT_EQ(vt.meta_mode_queries(), c.mode_queries);
      const bool asked = c.style_queries + c.mode_queries > 0;
      EXPECT_EQ(vt.attribute_queries(), asked ? 1 : 0);
      EXPECT_EQ(vt.not_understood(), std::vector<std::string>{});
      EXPECT_EQ(talk.conversation.awaiting(), asked);
      if (c.style_queries > 0) talk.conversation.take(style_reply(2));
      if (c.mode_queries > 0) talk.conversation.take("\x1b[?1036;1$y");
      EXPECT_EQ(talk.conversation.awaiting(), asked) << "until the fence's reply";
      if (fence_answered) {
        talk.conversation.take("\x1b[?64;1;2c");
      } else {
        talk.now += Conversation::kReplyBoundMs - 1;
        EXPECT_EQ(talk.conversation.awaiting(), asked);
        talk.now += 1;
      }
      EXPECT_FALSE(talk.conversation.awaiting());
      display.finish();
    }
  }
}

// The reported mode 1036: off before the run, it is on from the next refresh
// and off again at every way out (the signal's too); on before, untouched.
TEST(TerminalDisplayTest, ModeTenThirtySixIsPutBackAsTheTerminalReportedIt) {
  for (const int reported : {1, 2}) {
    SCOPED_TRACE(reported);
    FakeTerminalDevice device;
    Talk talk(kXterm, true);
    TerminalDisplay display(device, 5, 10, kXterm, &talk.conversation);
    display.refresh();
    talk.conversation.take("\x1b[?1036;" + std::to_string(reported) + "$y");
    talk.conversation.take("\x1b[?7;2$y");  // another mode's report changes nothing
    display.refresh();
    VtScreen vt = terminal_after(device, 5, 10);
    EXPECT_EQ(vt.alt_sends_escape(), reported == 2);
    const std::string by_signal = device.exit_sequence();
    EXPECT_EQ(by_signal.find("\x1b[?1036l") != std::string::npos, reported == 2);
    display.finish();
    const std::string all = [&] {
      std::string bytes;
      for (const std::string& write : device.writes()) bytes += write;
      return bytes;
    }();
    EXPECT_EQ(all.find("\x1b[?1036h") != std::string::npos, reported == 2);
    EXPECT_FALSE(terminal_after(device, 5, 10).alt_sends_escape());
  }
}

}  // namespace
}  // namespace slotput::terminal
