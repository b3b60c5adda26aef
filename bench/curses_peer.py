"""The peer for the terminal figures: ncurses (through Python's curses module) making the
program's own updates, one refresh per key.

Usage: curses_peer.py SCREENS
SCREENS is a JSON list of screens that the program showed in the same run, one for its
start and one after each key of the measured steps: {"rows": [...], "cursor": [row,
column]}. The peer draws the first at its start and the next after each key; ncurses finds
the difference itself (with its scroll detection, idlok on). After the last screen a
printable key is added at the cursor, as the program adds a character typed at the end of
an answer. Esc ends it.
"""

import curses
import json
import sys


def draw(screen, wanted, lines, columns):
    for row in range(lines):
        text = wanted["rows"][row] if row < len(wanted["rows"]) else ""
        text = text[:columns].ljust(columns)
        try:
            screen.addstr(row, 0, text)
        except curses.error:  # the last cell of the screen moves the cursor out of it
            pass
    row, column = wanted["cursor"]
    screen.move(min(row, lines) - 1, min(column, columns) - 1)


def main(screen, screens):
    curses.raw()
    curses.noecho()
    screen.idlok(True)
    curses.curs_set(1)
    lines, columns = screen.getmaxyx()
    draw(screen, screens[0], lines, columns)
    screen.refresh()
    step = 1
    while True:
        key = screen.getch()
        if key == 27:
            return
        if step < len(screens):
            draw(screen, screens[step], lines, columns)
            step += 1
        elif 32 <= key < 127:
            screen.addch(key)
        screen.refresh()


with open(sys.argv[1]) as f:
    curses.wrapper(main, json.load(f))
