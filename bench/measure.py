#!/usr/bin/env python3
"""Every measurement of bench/run, each side by side with its peer in the same run, and
the table of figures: figure, target, slotput's value, the peer's value, the ratio,
pass or miss, and the command that reproduces it.

Usage: measure.py BUILD_DIR WORK_DIR [--markdown FILE] [--runs K]
BUILD_DIR holds slotput, make_demo and bench/slotput_bench; WORK_DIR is made afresh.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

# The pseudo-terminal runner is the terminal tests' as well.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
import pty_runner  # noqa: E402
import vt  # noqa: E402

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
ICON_BODY = 1168
ROWS, COLUMNS = 25, 80


class Table:
    def __init__(self):
        self.rows = []

    def add(self, group, figure, value, target, peer="", ratio=None, passed=None, command=""):
        self.rows.append({
            "group": group, "figure": figure, "value": value, "target": target, "peer": peer,
            "ratio": "" if ratio is None else "%.2f" % ratio,
            "result": "" if passed is None else ("pass" if passed else "MISS"),
            "command": command,
        })

    def text(self):
        heads = ["#", "figure", "slotput", "target", "peer", "ratio", "result"]
        keys = ["group", "figure", "value", "target", "peer", "ratio", "result"]
        widths = [max(len(h), *(len(str(r[k])) for r in self.rows)) for h, k in zip(heads, keys)]
        lines = ["  ".join(h.ljust(w) for h, w in zip(heads, widths))]
        lines.append("  ".join("-" * w for w in widths))
        for r in self.rows:
            lines.append("  ".join(str(r[k]).ljust(w) for k, w in zip(keys, widths)))
        return "\n".join(lines)

    def markdown(self):
        out = ["| # | figure | slotput | target | peer (same run) | ratio | result | command |",
               "|---|---|---|---|---|---|---|---|"]
        for r in self.rows:
            command = "`%s`" % r["command"].replace("|", "\\|") if r["command"] else ""
            out.append("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
                r["group"], r["figure"], r["value"], r["target"], r["peer"], r["ratio"],
                r["result"], command))
        return "\n".join(out)


def run(command, cwd, stdin=None, stdout=subprocess.DEVNULL):
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as source:
        return subprocess.run(command, cwd=cwd, stdin=source, stdout=stdout,
                              stderr=subprocess.DEVNULL, check=False)


def syscalls(command, cwd, stdin=None, log="strace.log"):
    """The names of every system call the command makes, in order, with their lines."""
    subprocess.run(["strace", "-f", "-qq", "-o", log] + command, cwd=cwd,
                   stdin=open(stdin, "rb") if stdin else subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    calls = []
    with open(log) as f:
        for line in f:
            line = re.sub(r"^\d+\s+", "", line)  # the pid strace -f puts first
            found = re.match(r"([a-z_0-9]+)\(", line)
            if found:
                calls.append((found.group(1), line))
    return calls


def peak_kib(command, cwd, stdin=None, runs=5):
    """The highest maximum resident set size of `runs` runs, and the spread between
    the runs (the same run varies by some hundred KiB here)."""
    out = os.path.join(cwd, ".time")
    values = []
    for _ in range(runs):
        run(["/usr/bin/time", "-f", "%M", "-o", out] + command, cwd, stdin)
        with open(out) as f:
            values.append(int(f.read().split()[-1]))
    os.remove(out)
    return max(values), max(values) - min(values)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_icon_directory(path, entries, icon, library):
    """The library and `entries` icon files, hard links to copies of `icon` (a file
    system limits the links to one file, ext4 to 65,000)."""
    os.makedirs(path)
    shutil.copyfile(library, os.path.join(path, "VELK.TLB"))
    source = None
    for i in range(entries):
        if i % 50000 == 0:
            source = os.path.join(path, ".icon%d" % (i // 50000))
            shutil.copyfile(icon, source)
        os.link(source, os.path.join(path, "I%05d.ICN" % i))


def ms(seconds):
    return "%.2f ms" % (seconds * 1000)


def prepare(build, work):
    """The demo directory of six icons with a pristine copy of its library, a copy with a
    shorter seventh icon, and the answer files."""
    demo = os.path.join(work, "demo")
    os.makedirs(demo)
    subprocess.run([os.path.join(build, "make_demo"), demo], check=True)
    shutil.copyfile(os.path.join(demo, "RAMP.ICN"), os.path.join(demo, "SIXTH.ICN"))
    pristine = os.path.join(work, "VELK.TLB.pristine")
    shutil.copyfile(os.path.join(demo, "VELK.TLB"), pristine)
    # Beside it, the same with a shorter icon (n = 559), to show what does not depend
    # on the body's length.
    both = os.path.join(work, "demo_short")
    shutil.copytree(demo, both)
    with open(os.path.join(demo, "RAMP.ICN"), "rb") as f:
        write(os.path.join(both, "SHORT.ICN"), f.read()[:600])
    answers = os.path.join(work, "answers.txt")
    write(answers, b"RAMP\r\n1\r\n\r\n")
    write(os.path.join(work, "short.txt"), b"SHORT\r\n1\r\n\r\n")
    write(os.path.join(work, "quit.txt"), b"\r\n")


def transfer(table, build, work, runs):
    slotput = os.path.join(build, "slotput")
    demo, both = os.path.join(work, "demo"), os.path.join(work, "demo_short")
    pristine = os.path.join(work, "VELK.TLB.pristine")
    answers, short_answers = os.path.join(work, "answers.txt"), os.path.join(work, "short.txt")

    def fresh_library(where=demo):
        shutil.copyfile(pristine, os.path.join(where, "VELK.TLB"))

    def counted(where, answer_file):
        fresh_library(where)
        calls = syscalls([slotput], where, answer_file, os.path.join(work, "transfer.strace"))
        return [name for name, _ in calls]

    names = counted(demo, answers)
    preads, pwrites, total = names.count("pread64"), names.count("pwrite64"), len(names)
    long_run, short_run = counted(both, answers), counted(both, short_answers)
    others, short_others = len(long_run) - 2 * ICON_BODY, len(short_run) - 2 * (600 - 41)
    dd = ["dd", "if=RAMP.ICN", "of=VELK.TLB", "bs=1", "skip=33", "seek=971",
          "count=%d" % ICON_BODY, "conv=notrunc,fdatasync", "status=none"]
    fresh_library()
    dd_names = [name for name, _ in syscalls(dd, demo, None, os.path.join(work, "dd.strace"))]
    dd_transfers = dd_names.count("read") + dd_names.count("write")
    six = "bench/run --only 1"
    table.add(1, "pread calls, 1209-byte icon", preads, "= 1168", "", None,
              preads == ICON_BODY, six)
    table.add(1, "pwrite calls, 1209-byte icon", pwrites, "= 1168", "", None,
              pwrites == ICON_BODY, six)
    table.add(1, "reads + writes of the body (dd: read + write)", preads + pwrites, "= 2n = 2336",
              "dd: %d" % dd_transfers, (preads + pwrites) / dd_transfers, preads + pwrites == 2 * ICON_BODY,
              "bench/run --only 1")
    table.add(1, "other calls, n = 1168 and n = 559", "%d and %d" % (others, short_others),
              "equal (none per byte)", "", None, others == short_others, six)
    table.add(1, "calls of the whole run, six icons", total, "<= 2n + 100 = %d" % (
        2 * ICON_BODY + 100), "dd: %d" % len(dd_names), total / len(dd_names),
        total <= 2 * ICON_BODY + 100, six)
    # The final fdatasync of each makes this figure vary from run to run: many pairs.
    pairs = max(runs, 101)
    mine, theirs, ratio, low, high = paired_ratios(([slotput], demo, answers), (dd, demo, None),
                                                   pairs, fresh_library)
    table.add(1, "wall time, whole run vs dd of the body (ratio over %d pairs, spread %.2f to %.2f)"
              % (pairs, low, high), ms(mine), "ratio <= 1", ms(theirs), ratio, ratio <= 1,
              "bench/run --only 1")
    fresh_library()


FREE_SPACE = re.compile(r"^ *[0-9]+ Bytes free *$")


def settle(session):
    """Reads what the terminal still has for us, until it has nothing for 10 ms."""
    while True:
        before = len(session.output)
        session.drain(0.01)
        if len(session.output) == before:
            return


def screens_at(output, marks):
    """The emulated screen (rows of text, free-space figure left out, and the cursor) at
    each mark of the output."""
    screens = []
    for mark in marks:
        rows, cursor = vt.screen_after(output[:mark], ROWS, COLUMNS)
        screens.append({"rows": rows, "cursor": cursor})
    return screens


def without_free_space(screen):
    return ["(free space)" if FREE_SPACE.match(row) else row for row in screen["rows"]], \
        screen["cursor"]


def stepped_run(argv, cwd, keys, log, last, ending=()):
    """Runs `argv` on the pseudo-terminal under strace, sends each of `keys` as one step,
    then `ending` and `last`. Gives the bytes and writes of each step (the first screen
    first), the output and the output's length at the end of each step."""
    session = pty_runner.Session(argv, cwd, ROWS, COLUMNS, log=log)
    session.wait_for_key_wait()
    settle(session)
    marks = [len(session.output)]
    for key in keys:
        session.send(key)
        settle(session)
        marks.append(len(session.output))
    for key in ending:
        session.send(key)
    session.send_last(last)
    steps = pty_runner.steps_from_log(log)
    if sum(b for b, _ in steps) != len(session.output):
        raise RuntimeError("the terminal received other bytes than strace saw written")
    for i in range(1, len(marks)):
        if steps[i][0] != marks[i] - marks[i - 1]:
            raise RuntimeError("step %d: the output read back does not match its writes" % i)
    return steps, bytes(session.output), marks


def spread(ratios):
    return "%.2f (%.2f to %.2f over %d pairs)" % (statistics.median(ratios), min(ratios),
                                                   max(ratios), len(ratios))


def terminal(table, build, work, runs):
    slotput = os.path.join(build, "slotput")
    big = os.path.join(work, "icons10k")
    pristine = os.path.join(work, "VELK.TLB.pristine")
    make_icon_directory(big, 10000, os.path.join(work, "demo", "RAMP.ICN"), pristine)
    python = os.path.realpath(sys.executable)
    name = b"I00001"
    cycle_keys = [bytes([key]) for key in name] + [b"\r", b"1", b"\r"]
    paste = bytes(ord("A") + i % 26 for i in range(255))
    screens_file = os.path.join(work, "screens.json")

    # Interleaved pairs: the program's cycle, then the peer making the same updates.
    pairs = []
    for _ in range(3):
        shutil.copyfile(pristine, os.path.join(big, "VELK.TLB"))
        steps, output, marks = stepped_run(
            [slotput], big, cycle_keys + [paste],
            os.path.join(work, "pty.strace"), b"\r", ending=[b"\x1b"])
        screens = screens_at(output, marks[:len(cycle_keys) + 1])
        with open(screens_file, "w") as f:
            json.dump(screens, f)
        peer_steps, peer_output, peer_marks = stepped_run(
            [python, os.path.join(BENCH_DIR, "curses_peer.py"), screens_file], work,
            cycle_keys, os.path.join(work, "peer.strace"), b"\x1b")
        peer_screens = screens_at(peer_output, peer_marks)
        differing = [i for i, (mine, theirs) in enumerate(zip(screens, peer_screens))
                     if without_free_space(mine) != without_free_space(theirs)]
        pairs.append((steps, peer_steps, differing))

    steps, peer_steps, _ = pairs[0]
    void = [i for _, _, differing in pairs for i in differing]
    same = "same screens" if not void else "VOID: screens differ at steps %s" % sorted(set(void))
    harness = "bench/run --only 2"
    typed = steps[1:1 + len(name)]
    peer_typed = peer_steps[1:1 + len(name)]
    pasted = steps[1 + len(cycle_keys)]
    most_typed = max(b for b, _ in typed)
    table.add(2, "bytes for a character typed at the end of the answer", most_typed, "<= 3",
              "ncurses: %d" % max(b for b, _ in peer_typed),
              most_typed / max(1, max(b for b, _ in peer_typed)), most_typed <= 3, harness)
    table.add(2, "writes for a paste of 255 characters", pasted[1], "<= 16", "", None,
              pasted[1] <= 16, harness)
    table.add(2, "bytes for that paste", pasted[0], "", "", None, None, harness)

    def cycle_of(step_list):
        return sum(b for b, _ in step_list[1:1 + len(cycle_keys)])

    cycle_ratios = [cycle_of(mine) / cycle_of(theirs) for mine, theirs, _ in pairs]
    first_ratios = [mine[0][0] / theirs[0][0] for mine, theirs, _ in pairs]
    cycle_bytes, peer_cycle = cycle_of(steps), cycle_of(peer_steps)
    table.add(2, "bytes of one whole cycle, 10,000 icons (2,500 rows scrolled)",
              "%d (%s)" % (cycle_bytes, "/".join(str(cycle_of(m)) for m, _, _ in pairs)),
              "<= peer's", "ncurses, same updates: %d (%s)" % (
                  peer_cycle, "/".join(str(cycle_of(t)) for _, t, _ in pairs)),
              statistics.median(cycle_ratios), not void and max(cycle_ratios) <= 1, harness)
    table.add(2, "  ratio of that cycle over interleaved pairs", spread(cycle_ratios), "<= 1",
              same, None, not void, harness)
    table.add(2, "writes of that cycle", sum(w for _, w in steps[1:1 + len(cycle_keys)]),
              "one per key", "ncurses: %d" % sum(w for _, w in peer_steps[1:1 + len(cycle_keys)]),
              None, sum(w for _, w in steps[1:1 + len(cycle_keys)]) <= len(cycle_keys), harness)
    table.add(2, "bytes of the first screen, 10,000 icons", steps[0][0], "<= peer's",
              "ncurses, same screen: %d" % peer_steps[0][0], statistics.median(first_ratios),
              not void and max(first_ratios) <= 1, harness)
    table.add(2, "  ratio of the first screen over interleaved pairs", spread(first_ratios),
              "<= 1", same, None, not void, harness)

    key_cpu(table, build, work, big, screens_file, runs)
    shutil.rmtree(big)


def paired_ratios(mine, theirs, runs, before=None):
    """Wall times of two commands run in interleaved pairs (which goes first alternates),
    so that both meet the same load of the machine: the median of each, the median of
    the pairs' ratios and their spread (lowest to highest of the middle 80% of pairs).
    `before`, when given, runs ahead of each command, untimed."""
    times = ([], [])
    for i in range(runs):
        order = (0, 1) if i % 2 == 0 else (1, 0)
        for which in order:
            command, cwd, stdin = (mine, theirs)[which]
            if before:
                before()
            start = time.perf_counter()
            run(command, cwd, stdin)
            times[which].append(time.perf_counter() - start)
    ratios = sorted(a / b for a, b in zip(*times))
    cut = len(ratios) // 10
    middle = ratios[cut:len(ratios) - cut] or ratios
    return (statistics.median(times[0]), statistics.median(times[1]),
            statistics.median(ratios), middle[0], middle[-1])


def mount_tmpfs(where):
    """A fresh tmpfs at `where`; None when it was mounted, else why not."""
    if os.geteuid() != 0:
        return "not root (mounting a tmpfs needs root)"
    os.makedirs(where)
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256m,mode=0755", "tmpfs", where],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        os.rmdir(where)
        return "mount failed: %s" % done.stderr.strip()
    return None


def cpu_ns(pid):
    """The CPU time the process has had, in nanoseconds."""
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def typing_cpu_in_turn(programs, keys, gap=0.005, cpus=None):
    """CPU time per key of each of `programs` ((argv, cwd, ending, last) each), all
    running at once and typed to in turn: each gets every key of `keys`, `gap` seconds
    after its last one, the next program's key coming gap / len(programs) after. So
    whatever else the machine does falls on all of them alike."""
    sessions = []
    for argv, cwd, _, _ in programs:
        session = pty_runner.Session(argv, cwd, ROWS, COLUMNS, cpus=cpus)
        session.wait_for_key_wait()
        settle(session)
        sessions.append(session)
    before = [cpu_ns(session.pid) for session in sessions]
    for key in keys:
        for session in sessions:
            os.write(session.master, key)
            time.sleep(gap / len(sessions))
            session.drain(0.0)
    for session in sessions:
        session.wait_for_key_wait()
    after = [cpu_ns(session.pid) for session in sessions]
    for session, (_, _, ending, last) in zip(sessions, programs):
        for key in ending:
            session.send(key)
        session.send_last(last)
    return [(a - b) / len(keys) for a, b in zip(after, before)]


def quietest_cpu():
    """The processor that was idle the most over a quarter of a second."""
    def idle():
        with open("/proc/stat") as f:
            return {int(fields[0][3:]): int(fields[4]) for fields in
                    (line.split() for line in f) if re.match(r"cpu\d+$", fields[0])}
    before = idle()
    time.sleep(0.25)
    after = idle()
    allowed = os.sched_getaffinity(0)
    return max((cpu for cpu in after if cpu in allowed), key=lambda c: after[c] - before[c])


def key_cpu(table, build, work, big, screens_file, runs):
    """CPU per character typed at the end of the answer, keys 5 ms apart: the program,
    the ncurses peer making the same update, and the floor (a key read, a byte written),
    all three at once on one processor and typed to in turn; and each alone, one after
    the other, for comparison."""
    slotput = os.path.join(build, "slotput")
    floor = os.path.join(build, "bench", "key_echo")
    python = os.path.realpath(sys.executable)
    with open(screens_file) as f:
        first = json.load(f)[:1]
    with open(screens_file, "w") as f:
        json.dump(first, f)
    keys = [bytes([ord("A") + i % 26]) for i in range(40)]
    programs = [([slotput], big, [b"\x1b"], b"\r"),
                ([python, os.path.join(BENCH_DIR, "curses_peer.py"), screens_file], work, [],
                 b"\x1b"),
                ([floor], work, [], b"\x1b")]
    command = "bench/run --only 2"
    us = lambda value: "%.1f us" % (value / 1000)

    # All three at once, on the processor that was the least busy: no program gains or
    # loses by moving between processors, or by running while the machine is quieter.
    together = {"mine": [], "theirs": [], "floors": []}
    for _ in range(runs):
        shutil.copyfile(os.path.join(work, "VELK.TLB.pristine"), os.path.join(big, "VELK.TLB"))
        mine, theirs, floor_cost = typing_cpu_in_turn(programs, keys, cpus={quietest_cpu()})
        together["mine"].append(mine)
        together["theirs"].append(theirs)
        together["floors"].append(floor_cost)
    ratios = [m / t for m, t in zip(together["mine"], together["theirs"])]
    floor_ratios = [f / t for f, t in zip(together["floors"], together["theirs"])]
    ratio = statistics.median(ratios)
    table.add(2, "CPU per key typed at the end of the answer, keys 5 ms apart, typed to in "
              "turn (median of %d runs)" % runs, us(statistics.median(together["mine"])),
              "ratio <= 0.6", "ncurses: %s" % us(statistics.median(together["theirs"])),
              ratio, ratio <= 0.6, command)
    table.add(2, "  ratio over the runs", spread(ratios), "", "", None, None, command)
    table.add(2, "CPU per key of the floor (a key read, a byte written), typed to in turn",
              us(statistics.median(together["floors"])), "reported",
              "ncurses: %s" % us(statistics.median(together["theirs"])),
              statistics.median(floor_ratios), None, command)
    table.add(2, "  floor's ratio over the runs", spread(floor_ratios), "", "", None, None,
              command)
    table.add(2, "  program against the floor (median over the runs)", "%.2f" % statistics.median(
        [m / f for m, f in zip(together["mine"], together["floors"])]), "reported", "", None,
        None, command)

    # Each alone, one after the other: the figures of each program's own quiet moments.
    alone = {"mine": [], "theirs": [], "floors": []}
    cpus = {quietest_cpu()}
    for _ in range(runs):
        shutil.copyfile(os.path.join(work, "VELK.TLB.pristine"), os.path.join(big, "VELK.TLB"))
        for name, program in zip(("mine", "theirs", "floors"), programs):
            alone[name].append(typing_cpu_in_turn([program], keys, cpus=cpus)[0])
    low, peer_low, floor_low = min(alone["mine"]), min(alone["theirs"]), min(alone["floors"])
    table.add(2, "CPU per key, each program alone (lowest of %d)" % runs, us(low), "reported",
              "ncurses: %s" % us(peer_low), low / peer_low, None, command)
    table.add(2, "  ratio over interleaved pairs", spread(
        [m / t for m, t in zip(alone["mine"], alone["theirs"])]), "", "", None, None, command)
    table.add(2, "  the floor alone (lowest)", us(floor_low), "reported",
              "ncurses: %s" % us(peer_low), floor_low / peer_low, None, command)


def listing(table, build, work, runs):
    """Start to first prompt in directories of icon files, against `ls -U` of the same
    directory: both list it whole, both write to /dev/null, and the pairs are interleaved."""
    slotput = os.path.join(build, "slotput")
    quit_answer = os.path.join(work, "quit.txt")
    command = "bench/run --only 3"
    peaks = {}

    def measure(where, entries, place):
        make_icon_directory(where, entries, os.path.join(work, "demo", "RAMP.ICN"),
                            os.path.join(work, "VELK.TLB.pristine"))
        mine, theirs, ratio, low, high = paired_ratios(
            ([slotput], where, quit_answer), (["ls", "-U"], where, None), runs)
        table.add(3, "start to first prompt, %d entries%s (ratio over %d pairs, spread %.2f to %.2f)"
                  % (entries, place, runs, low, high), ms(mine), "ratio <= 1",
                  "ls -U: %s" % ms(theirs), ratio, ratio <= 1, command)
        peaks[entries], spread = peak_kib([slotput], where, quit_answer)
        theirs_kib, _ = peak_kib(["ls", "-U"], where)
        table.add(3, "peak memory, %d entries%s (highest of 5; spread %d KiB)"
                  % (entries, place, spread), "%d KiB" % peaks[entries], "<= 4096 KiB",
                  "ls -U: %d KiB" % theirs_kib, peaks[entries] / theirs_kib,
                  peaks[entries] <= 4096, command)
        shutil.rmtree(where)

    # In process (bench/listing_bench.cpp): the console calls and the allocations of a
    # whole listing, which must not grow with the entries.
    result = subprocess.run([os.path.join(build, "bench", "slotput_bench"),
                             "--benchmark_filter=BM_Listing/", "--benchmark_format=json",
                             "--benchmark_min_time=0.1"],
                            capture_output=True, text=True, check=True)
    found = {b["name"]: b for b in json.loads(result.stdout)["benchmarks"]}
    small, large = found["BM_Listing/1000"], found["BM_Listing/10000"]
    allocated = (round(small["allocations_per_listing"]), round(large["allocations_per_listing"]))
    table.add(3, "allocations per listing, 1,000 and 10,000 entries (memory)",
              "%d and %d" % allocated, "equal (none per entry)", "", None,
              allocated[0] == allocated[1], command)
    writes = round(large["writes_per_entry"] * 10000)
    table.add(3, "console writes per listing, 10,000 entries (memory)", writes,
              "<= 10,000 fields + 2,500 row ends + 10", "", None, writes <= 12510, command)
    table.add(3, "time per listing, 10,000 entries (memory)", "%.3f ms" % large["real_time"],
              "", "", None, None, command)

    for entries in (1000, 10000, 100000):
        measure(os.path.join(work, "listing%d" % entries), entries, "")
    growth = peaks[100000] - peaks[1000]
    # Holding the names alone would cost some 40 bytes an entry: about 4 MiB at 100,000.
    table.add(3, "peak memory growth, 1,000 to 100,000 entries", "%d KiB" % growth,
              "none (<= 128 KiB, under the spread)", "", None, growth <= 128, command)

    # A million entries on a tmpfs of its own, where the directory costs no disk reads.
    mount = os.path.join(work, "tmpfs")
    why_not = mount_tmpfs(mount)
    if why_not:
        print("bench/run: the 1,000,000-entry listing is skipped: %s" % why_not, file=sys.stderr)
        table.add(3, "start to first prompt, 1000000 entries (tmpfs)", "skipped", "ratio <= 1",
                  why_not, None, None, command)
        return
    try:
        measure(os.path.join(mount, "listing1000000"), 1000000, " (tmpfs)")
    finally:
        subprocess.run(["umount", mount], check=False)
        os.rmdir(mount)


def lookup(table, build, work, runs):
    slotput = os.path.join(build, "slotput")
    where = os.path.join(work, "lookup100000")
    make_icon_directory(where, 100000, os.path.join(work, "demo", "RAMP.ICN"),
                        os.path.join(work, "VELK.TLB.pristine"))
    answers = os.path.join(work, "lookup.txt")
    write(answers, b"I54321\r\n1\r\n\r\n")

    def between_listing_and_open(host_name):
        calls = syscalls([slotput], where, answers, os.path.join(work, "lookup.strace"))
        start = next(i for i, (name, _) in enumerate(calls) if name == "statfs")
        end = next(i for i, (name, line) in enumerate(calls)
                   if i > start and name == "openat" and host_name in line)
        window = [name for name, _ in calls[start + 1:end + 1]]
        return window.count("getdents64"), len(window)

    exact_reads, exact_calls = between_listing_and_open("I54321.ICN")
    os.rename(os.path.join(where, "I54321.ICN"), os.path.join(where, "i54321.icn"))
    blind_reads, blind_calls = between_listing_and_open("i54321.icn")
    os.rename(os.path.join(where, "i54321.icn"), os.path.join(where, "I54321.ICN"))
    command = "bench/run --only 4"
    table.add(4, "directory reads to open I54321.ICN, 100,000 entries", exact_reads,
              "0 (not the whole directory)",
              "host name i54321.icn: %d" % blind_reads, None, exact_reads == 0, command)
    table.add(4, "calls from the answers to the open", exact_calls, "",
              "host name i54321.icn: %d" % blind_calls, None, None, command)
    shutil.rmtree(where)


def startup(table, build, work, runs):
    slotput = os.path.join(build, "slotput")
    demo = os.path.join(work, "demo")
    quit_answer = os.path.join(work, "quit.txt")
    mine, theirs, ratio, low, high = paired_ratios(([slotput], demo, quit_answer),
                                                   (["ls"], demo, None), runs)
    table.add(5, "start-up to first prompt, six icons (ratio over %d pairs, spread %.2f to %.2f)"
              % (runs, low, high), ms(mine), "reported", "ls: %s" % ms(theirs), ratio, None,
              "bench/run --only 5")


def in_process(table, build, work, runs):
    binary = os.path.join(build, "bench", "slotput_bench")
    result = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=0.1"],
                            capture_output=True, text=True, check=True)
    found = {b["name"]: b for b in json.loads(result.stdout)["benchmarks"]}
    command = "bench/run --only G"
    for entries in (1000, 10000):
        marker, exact = found["BM_ListingSearch/%d" % entries], found["BM_ExactSearch/%d" % entries]
        table.add("G", "looks at entries per listing search, %d entries" % entries,
                  "%g" % marker["looks_per_search"], "not per entry",
                  "every bit: %g" % exact["looks_per_search"], None,
                  marker["looks_per_search"] <= 1, command)
        table.add("G", "time per listing search, %d entries (memory)" % entries,
                  "%.3f ms" % marker["real_time"], "",
                  "every bit: %.3f ms" % exact["real_time"],
                  marker["real_time"] / exact["real_time"], None, command)
    opened = found["BM_OpenExactName/10000"]
    table.add("G", "directory reads per open of an exact name, 10,000 entries",
              "%g" % opened["directory_reads_per_open"], "0", "", None,
              opened["directory_reads_per_open"] == 0, command)
    typed = found["BM_RenderTypedCharacter"]["bytes_per_key"]
    table.add("G", "renderer bytes per character typed at the end", "%g" % typed, "<= 3", "", None,
              typed <= 3, command)
    screen = found["BM_RenderNewScreen"]["bytes_per_screen"]
    table.add("G", "renderer bytes for a screen of new rows", "%.0f" % screen,
              "<= %d" % (ROWS * (COLUMNS + 10)), "", None, screen <= ROWS * (COLUMNS + 10),
              command)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("work")
    parser.add_argument("--markdown")
    parser.add_argument("--runs", type=int, default=21, help="timed runs of each command")
    parser.add_argument("--only", default="12345G", help="the groups to measure, e.g. 2 or 34")
    args = parser.parse_args()
    build, work = os.path.abspath(args.build), os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    prepare(build, work)
    table = Table()
    groups = {"1": transfer, "2": terminal, "3": listing, "4": lookup, "5": startup,
              "G": in_process}
    for group, measurement in groups.items():
        if group in args.only:
            measurement(table, build, work, args.runs)
    print(table.text())
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(table.markdown() + "\n")
    return 0 if all(r["result"] != "MISS" for r in table.rows) else 1


if __name__ == "__main__":
    sys.exit(main())
