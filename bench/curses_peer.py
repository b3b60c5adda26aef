"""The peer for the terminal figures: ncurses (through Python's curses module) doing the
same actions as slotput on a screen of the terminal's size, one step per key:

  start:      a listing screen (rows of four 18-column fields) with a prompt under it
  each key:   the key's character added at the end of the prompt's answer
  Enter:      24 new rows: the screen cleared and drawn again with other names
  Esc:        the end

Each step is refreshed once, so the bytes written for it are what ncurses sends for it.
"""

import curses
import random
import string


def listing_rows(seed, count):
    """Rows of four fields with names of six letters that differ from screen to screen."""
    generator = random.Random(seed)
    rows = []
    for _ in range(count):
        names = ["".join(generator.choice(string.ascii_uppercase) for _ in range(6))
                 for _ in range(4)]
        rows.append("".join("%-8s.ICN      " % name for name in names))
    return rows


def main(screen):
    curses.raw()
    curses.noecho()
    lines, columns = screen.getmaxyx()
    text_rows = lines - 1
    for row, text in enumerate(listing_rows(0, text_rows - 1)):
        screen.addstr(row, 0, text[: columns - 1])
    prompt = "*.ICN FILE OR ENTER TO QUIT? "
    screen.addstr(text_rows - 1, 0, prompt)
    screen.refresh()
    first = 1
    while True:
        key = screen.getch()
        if key == 27:
            return
        if key in (10, 13):
            screen.erase()
            for row, text in enumerate(listing_rows(first, text_rows - 1)):
                screen.addstr(row, 0, text[: columns - 1])
            screen.addstr(text_rows - 1, 0, prompt)
            first += 1
        else:
            screen.addch(key)
        screen.refresh()


curses.wrapper(main)
