"""Runs slotput on a bare pseudo-terminal with a given TERM and checks the bytes it writes.

A dumb terminal must get no escape sequence at all; a VT100 none of xterm's own: mode 1036, DECRQSS
and other control strings, the cursor style (DECSCUSR) and the scroll up/down sequences (SU/SD).
"""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import termios
import time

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
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(demo)
        env = dict(os.environ, TERM=term)
        os.execve(binary, [binary], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    out = b""

    def read(limit):
        nonlocal out
        end = time.monotonic() + limit
        while time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], max(0, end - time.monotonic()))
            if not ready:
                return
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            out += chunk

    try:
        read(0.6)
        for key in keys:
            os.write(fd, key)
            read(0.4)
        read(0.6)
    finally:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
        os.waitpid(pid, 0)
        os.close(fd)
    return out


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
