"""Runs a program on a pseudo-terminal of a given size as its controlling terminal, feeds it
input and reads what it sends: for the benchmarks (bench/measure.py) step by step, with the bytes
and write calls counted for each step, and for the terminal tests (tests/terminals/harness.py)
keys typed at a pace and every byte kept.

A step ends when the program waits for the next key: it is blocked in poll(2) with no
time limit, or in read(2), on the terminal (seen in /proc/PID/syscall), after it has
taken the step's input (its read-call count in /proc/PID/io went up). No fixed sleeps.

The writes are counted by strace (-e trace=write,poll,read): the log is cut into steps
at every wait that blocks, so each step's figures are exact whatever the terminal's
reads merge. The bytes read back from the terminal's master side are kept as a check.
"""

import fcntl
import os
import re
import select
import struct
import subprocess
import termios
import time

WAIT_LIMIT = 60.0  # seconds; guards against a hang, it is no speed check

SYS_READ, SYS_POLL, SYS_PPOLL, SYS_PSELECT6, SYS_SELECT = 0, 7, 271, 270, 23
NO_LIMIT = (0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF)


class Session:
    def __init__(self, argv, cwd, rows=25, columns=80, log=None, env=None, cpus=None,
                 term="xterm", locale="C.UTF-8"):
        """`env` is added to the environment after TERM=`term` and LC_ALL=`locale` (None: the
        caller's own)."""
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.log = log
        command = list(argv)
        if log is not None:
            command = ["strace", "-qq", "-s", "0", "-e", "trace=write,poll,ppoll,read,pselect6",
                       "-e", "signal=none", "-o", log, "--"] + command
        full_env = dict(os.environ)
        full_env["TERM"] = term
        if locale is not None:
            full_env["LC_ALL"] = locale
        if env:
            full_env.update(env)

        def become_terminal_session():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if cpus:  # the program and its peers on the same processors
                os.sched_setaffinity(0, cpus)

        self.process = subprocess.Popen(command, cwd=cwd, stdin=slave, stdout=slave,
                                        stderr=slave, env=full_env,
                                        preexec_fn=become_terminal_session, close_fds=True)
        os.close(slave)
        self.output = bytearray()
        self.pid = self._program_pid(os.path.realpath(argv[0]))

    def _program_pid(self, program):
        """The program itself: the child of strace that runs it, once it does."""
        if self.log is None:
            return self.process.pid
        deadline = time.monotonic() + WAIT_LIMIT
        while time.monotonic() < deadline:
            self.drain(0.001)
            try:
                with open(f"/proc/{self.process.pid}/task/{self.process.pid}/children") as f:
                    children = f.read().split()
            except OSError:
                children = []
            for child in children:
                try:
                    if os.readlink(f"/proc/{child}/exe") == program:
                        return int(child)
                except OSError:
                    pass
            if self.process.poll() is not None:
                raise RuntimeError("the program ended before it started")
        raise RuntimeError("strace did not start the program")

    def drain(self, timeout=0.0):
        """Reads what the terminal has for us; waits at most `timeout` for the first byte."""
        while True:
            ready, _, _ = select.select([self.master], [], [], timeout)
            if not ready:
                return
            try:
                data = os.read(self.master, 65536)
            except OSError:  # the program has ended and closed the terminal
                return
            if not data:
                return
            self.output += data
            timeout = 0.0

    def read_for(self, seconds):
        """Reads what the terminal sends for `seconds`, or until the program has closed it."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], max(0, end - time.monotonic()))
            if not ready:
                return
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.output += data

    def type(self, data):
        """Types `data` on the terminal and goes on at once."""
        os.write(self.master, data)

    def kill(self):
        """Ends the program, if it still runs, and closes the terminal."""
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.close(self.master)

    def _reads(self):
        with open(f"/proc/{self.pid}/io") as f:
            for line in f:
                if line.startswith("syscr:"):
                    return int(line.split()[1])
        return 0

    def _waiting_for_a_key(self):
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"/proc/{self.pid}/syscall") as f:
                fields = f.read().split()
        except OSError:
            return False
        if state != "S" or not fields or fields[0] == "running":
            return False
        number = int(fields[0])
        args = [int(x, 16) for x in fields[1:7]]
        if number == SYS_POLL:
            return args[2] in NO_LIMIT
        if number == SYS_PPOLL:
            return args[2] == 0  # no timespec: no limit
        return number == SYS_READ

    def wait_for_key_wait(self, reads_before=None):
        """Until the program has taken its input and waits for a key again."""
        deadline = time.monotonic() + WAIT_LIMIT
        while time.monotonic() < deadline:
            self.drain(0.0005)
            if self.process.poll() is not None:
                raise RuntimeError("the program ended while a key wait was expected")
            if reads_before is not None and self._reads() <= reads_before:
                continue
            if self._waiting_for_a_key():
                return
        raise RuntimeError("the program did not come back to a key wait")

    def send(self, data):
        """Sends `data` as typed (or pasted) at once and waits for the next key wait."""
        before = self._reads()
        os.write(self.master, data)
        self.wait_for_key_wait(before)

    def send_last(self, data):
        """Sends the input that ends the program and waits for its end."""
        os.write(self.master, data)
        deadline = time.monotonic() + WAIT_LIMIT
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                self.process.kill()
                raise RuntimeError("the program did not end")
            self.drain(0.005)
        self.drain(0.05)
        os.close(self.master)
        return self.process.returncode


WRITE = re.compile(r"^write\((\d+), .*\)\s+= (\d+)")
# The call with which each program waits for a key: a read of the terminal that no
# poll reporting it readable came just before (both slotput and ncurses' getch block
# in read), or a poll without a time limit.
POLL_WAIT = re.compile(r"^poll\(.*, 1, -1\)")
READ_WAIT = re.compile(r"^read\(0,")
READY = re.compile(r"^poll\(.*= 1 ")


def steps_from_log(path):
    """The log cut at each key wait: [(bytes, writes)] for every step, the last one
    running to the end."""
    steps = [[0, 0]]
    after_poll = False  # a read right after a wait in poll belongs to that wait
    with open(path) as f:
        for line in f:
            written = WRITE.match(line)
            if written:
                steps[-1][0] += int(written.group(2))
                steps[-1][1] += 1
            elif POLL_WAIT.match(line):
                steps.append([0, 0])
            elif READ_WAIT.match(line) and not after_poll:
                steps.append([0, 0])
            after_poll = bool(READY.match(line))
    return [tuple(step) for step in steps]
