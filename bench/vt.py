"""A terminal emulator for the bench: pyte's screen (Debian package python3-pyte) with SU
and SD (CSI n S, CSI n T), which pyte leaves out. Used to check that the program and its peer end on the
same screen."""

import pyte


class Screen(pyte.Screen):
    def scroll_up_lines(self, count=None, *args, **kwargs):
        """SU: the scroll region moves up `count` rows; the cursor stays."""
        top, bottom = (self.margins.top, self.margins.bottom) if self.margins else (
            0, self.lines - 1)
        x, y = self.cursor.x, self.cursor.y
        self.cursor.y = bottom
        for _ in range(max(1, count or 1)):
            self.index()
        self.cursor.x, self.cursor.y = x, y


    def scroll_down_lines(self, count=None, *args, **kwargs):
        """SD: the scroll region moves down `count` rows; the cursor stays."""
        top = self.margins.top if self.margins else 0
        x, y = self.cursor.x, self.cursor.y
        self.cursor.y = top
        for _ in range(max(1, count or 1)):
            self.reverse_index()
        self.cursor.x, self.cursor.y = x, y


class Stream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, S="scroll_up_lines", T="scroll_down_lines")


def screen_after(data, rows, columns):
    """The screen (rows of text, cursor row and column from 1) after `data`."""
    screen = Screen(columns, rows)
    stream = Stream(screen)
    stream.feed(bytes(data))
    return [screen.display[row].rstrip() for row in range(rows)], (
        screen.cursor.y + 1, screen.cursor.x + 1)
