"""Runs slotput on a bare pseudo-terminal (tests/support/pty_runner.py) with a given TERM and checks
the bytes it writes.

A dumb terminal must get no escape sequence at all; a VT100 none of xterm's own: mode 1036, DECRQSS
and other control strings, the cursor style (DECSCUSR) and the scroll up/down sequences (SU/SD).
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pty_runner  # noqa: E402

FORBIDDEN = {
    "vt100": [
        (rb"\x1b\[\?1036[hl]", "mode 1036"),
        (rb"\x1bP", "a control string (DCS)"),
        (rb"\x1b\[[0-9]* q", "the cursor style (DECSCUSR)"),
        (rb"\x1b\[[0-9]*[ST]", "scroll up/down (SU/SD)"),
    ],
    "dumb": [(rb"\x1b", "an escape sequence")],
}


def session(term, binary, demo, keys):
    """The bytes that the program writes while `keys` are typed, one group every 0.4 s."""
    run = pty_runner.Session([binary], demo, 25, 80, term=term, locale=None)
    try:
        run.read_for(0.6)
        for key in keys:
            run.type(key)
            run.read_for(0.4)
        run.read_for(0.6)
    finally:
        run.kill()
    return bytes(run.output)


def check(term, binary, make_demo, base, report):
    demo = os.path.join(base, "pty-" + term)
    os.makedirs(demo)
    subprocess.run([make_demo, demo], check=True, capture_output=True, timeout=20)
    # A name, a slot, then an empty answer to quit; and in a second run a break.
    for way, keys in (("quit", [b"ABC\r", b"5\r", b"\r"]), ("break", [b"AB\x03", b" "])):
        out = session(term, binary, demo, keys)
        with open(os.path.join(base, "pty-%s-%s.bin" % (term, way)), "wb") as f:
            f.write(out)
        found = []
        for pattern, what in FORBIDDEN[term]:
            m = re.search(pattern, out)
            if m:
                found.append("%s %r" % (what, m.group(0)))
        report("FAIL" if found else "PASS", "TERM=" + term, way + ": no xterm-only sequences",
               "; ".join(found) if found else "%d bytes" % len(out))
