#!/usr/bin/env python3
"""Asks the terminal it runs in for its modes and cursor style and writes the answers to a file.

probe.py OUT [--alt] [--shape]

Queries, in one write: the cursor position (CPR), DECRQM for the private modes the program may
change, DECRQSS for the cursor style, the scroll region and the pen, and last a primary device
attribute request that every terminal answers, so that the end of the replies is known without
waiting for the ones that never come. Bytes that were waiting before the queries (a reply left
over from the program, typed keys) are recorded as "stray".

--alt waits for one key typed from outside (the harness types Alt-a) and records its bytes.
--shape draws full blocks at row 10 column 10 and on row 20 (columns 10 and 70) and leaves the cursor at row 20,
column 40, then waits until the harness has looked at it (file OUT.shape-done).
The answers go to OUT as JSON; OUT.alt-wait and OUT.shape-wait tell the harness when to act.
"""
import json
import os
import re
import select
import sys
import termios
import time
import tty

MODES = [1, 7, 25, 66, 1036, 1037, 1039]
DECRQSS = {"cursor_style": " q", "scroll_region": "r", "sgr": "m"}


def read_until(fd, done, limit):
    data = b""
    end = time.monotonic() + limit
    while not done(data):
        left = end - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            break
        chunk = os.read(fd, 4096)
        if not chunk:
            break
        data += chunk
    return data


def drain(fd, quiet):
    """Reads whatever arrives until the line has been quiet for `quiet` seconds."""
    data = b""
    while True:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return data
        chunk = os.read(fd, 4096)
        if not chunk:
            return data
        data += chunk


def wait_file(path, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end and not os.path.exists(path):
        time.sleep(0.02)


def main():
    out = sys.argv[1]
    flags = set(sys.argv[2:])
    fd = os.open("/dev/tty", os.O_RDWR | os.O_NOCTTY)
    saved = termios.tcgetattr(fd)
    result = {"term": os.environ.get("TERM", "")}
    try:
        tty.setraw(fd)
        result["stray"] = drain(fd, 0.3).hex()
        query = b"\x1b[6n"
        for mode in MODES:
            query += b"\x1b[?%d$p" % mode
        for name, what in DECRQSS.items():
            query += b"\x1bP$q" + what.encode() + b"\x1b\\"
        query += b"\x1b[c"
        os.write(fd, query)
        da1 = re.compile(rb"\x1b\[\?[0-9;]*c")
        replies = read_until(fd, lambda d: da1.search(d) is not None, 2.0)
        replies += drain(fd, 0.1)
        result["raw"] = replies.hex()
        found_da1 = da1.search(replies)
        result["answered_da1"] = found_da1 is not None
        result["da1"] = found_da1.group(0).decode("latin1").replace("\x1b", "ESC ") if found_da1 else None
        cpr = re.search(rb"\x1b\[(\d+);(\d+)R", replies)
        result["cursor"] = [int(cpr.group(1)), int(cpr.group(2))] if cpr else None
        result["modes"] = {}
        for mode in MODES:
            m = re.search(rb"\x1b\[\?%d;(\d+)\$y" % mode, replies)
            result["modes"][str(mode)] = int(m.group(1)) if m else None
        # DECRQSS replies are DCS 1 $ r <setting> ST (valid) or DCS 0 $ r ST (not known).
        found = re.findall(rb"\x1bP([01])\$r([^\x1b]*)\x1b\\", replies)
        result["decrqss"] = {}
        for name, what in DECRQSS.items():
            value = None
            for valid, body in found:
                text = body.decode("latin1")
                kind = " q" if text.endswith(" q") else text[-1:]
                if valid == b"1" and kind == what:
                    value = text
            result["decrqss"][name] = value
        result["decrqss_any"] = len(found) > 0
        if "--alt" in flags:
            open(out + ".alt-wait", "w").close()
            key = read_until(fd, lambda d: len(d) > 0, 6.0)
            key += drain(fd, 0.3)
            result["alt_a"] = key.hex()
        if "--shape" in flags:
            os.write(fd, b"\x1b[0m\x1b[2J\x1b[10;10H\xe2\x96\x88\x1b[20;10H\xe2\x96\x88\x1b[20;70H\xe2\x96\x88\x1b[20;40H")
            open(out + ".shape-wait", "w").close()
            wait_file(out + ".shape-done", 20.0)
            os.write(fd, b"\x1b[20;1H\x1b[2K")
    finally:
        termios.tcsetattr(fd, termios.TCSAFLUSH, saved)
    with open(out + ".tmp", "w") as f:
        json.dump(result, f)
    os.rename(out + ".tmp", out)


main()
