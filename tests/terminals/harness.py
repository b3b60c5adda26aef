#!/usr/bin/env python3
"""Runs slotput in real terminal emulators under Xvfb and checks what each way out leaves behind.

harness.py BINARY MAKE_DEMO [--only NAME,NAME] [--jobs N] [--keep]

Each terminal gets an X display of its own. In it a small session script asks the terminal for its
modes and cursor style (probe.py), runs the program in a fresh demo directory, and asks again once
the program has ended; the keys are typed as real key events with xdotool and the screen is read
back with ImageMagick's import. One line per check: PASS, FAIL or SKIP, the terminal and the case;
the last line gives the totals. Every process started here is killed before the harness ends.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROBE = os.path.join(HERE, "probe.py")

# How each terminal is started with a command; "{cmd}" stands for the command's words.
TERMINALS = [
    {"name": "xterm", "argv": ["xterm", "-geometry", "80x25", "-fa", "DejaVu Sans Mono", "-fs", "11", "-e", "{cmd}"]},
    {"name": "mlterm", "argv": ["mlterm", "--sbmod=none", "-g", "80x25", "-e", "{cmd}"]},
    {"name": "st", "argv": ["st", "-g", "80x25", "-e", "{cmd}"]},
    # GTK takes keys only in a window that a window manager has made active.
    {"name": "xfce4-terminal", "wm": True,
     "argv": ["xfce4-terminal", "--disable-server", "--hide-menubar", "--geometry", "80x25", "-x", "{cmd}"]},
    {"name": "kitty", "argv": ["kitty", "-o", "remember_window_size=no", "-o", "initial_window_width=80c",
                               "-o", "initial_window_height=25c", "{cmd}"]},
    {"name": "kitty-beam", "argv": ["kitty", "-o", "remember_window_size=no", "-o", "initial_window_width=80c",
                                    "-o", "initial_window_height=25c", "-o", "cursor_shape=beam", "{cmd}"]},
    {"name": "alacritty", "argv": ["alacritty", "-o", "window.dimensions.columns=80",
                                   "-o", "window.dimensions.lines=25", "-e", "{cmd}"]},
    {"name": "zutty", "argv": ["zutty", "-geometry", "80x25", "-font", "DejaVuSansMono", "-quiet", "-e", "{cmd}"]},
    # GNU screen inside an xterm whose own background is white.
    {"name": "screen", "argv": ["xterm", "-geometry", "80x25", "-bg", "white", "-fg", "black", "-fa", "DejaVu Sans Mono",
                                "-fs", "11", "-e", "screen", "-c", "{run}/screenrc", "{cmd}"]},
]

# The ways out: what is typed (or sent) at the first prompt. "shape" runs also read the cursor's
# shape from the screen before and after; "redirect" runs send standard output to a file.
WAYS = [
    {"way": "quit", "shape": True, "first_prompt": True, "steps": [("key", "Return")]},
    {"way": "failure", "steps": [("type", "A.B"), ("key", "Return"), ("sleep", 0.4), ("type", "5"),
                                 ("key", "Return"), ("sleep", 1.0), ("key", "space")]},
    {"way": "break", "steps": [("type", "ABC"), ("key", "ctrl+c"), ("sleep", 1.0), ("key", "space")]},
    {"way": "sigterm", "steps": [("type", "HELLO"), ("key", "Left"), ("key", "Left"), ("sleep", 0.4),
                                 ("signal", signal.SIGTERM)]},
    {"way": "sighup", "steps": [("type", "HELLO"), ("key", "Left"), ("key", "Left"), ("sleep", 0.4),
                                ("signal", signal.SIGHUP)]},
    {"way": "quit >log", "shape": True, "redirect": True, "steps": [("key", "Return")]},
]

# Key checks: each answer names the file that the program creates (an unknown name becomes an
# empty NAME.ICN), so the file tells which key acted and how.
# Every case uses letters of its own, so that each creates a file that no other case does.
KEY_CASES = [
    ("Del", [("type", "DLXC"), ("key", "Left"), ("key", "Delete")], "DLX", {"DLXC": "Del ignored"}),
    ("Ins", [("type", "INS"), ("key", "Home"), ("key", "Insert"), ("type", "Q")], "QINS",
     {"QNS": "Ins ignored"}),
    ("Ctrl-End", [("type", "CEND"), ("key", "Left"), ("key", "Left"), ("key", "ctrl+End")], "CE",
     {"CEND": "Ctrl-End ignored"}),
    ("Ctrl-Home", [("type", "CHM"), ("key", "ctrl+Home"), ("type", "Z")], "CHMZ",
     {"ZHM": "Ctrl-Home acted as Home"}),
    ("Home", [("type", "HOM"), ("key", "Home"), ("type", "Y")], "YOM", {}),
    ("End", [("type", "END"), ("key", "Home"), ("key", "End"), ("type", "W")], "ENDW", {}),
    ("Ctrl-Left", [("type", "CL FT"), ("key", "ctrl+Left"), ("type", "V")], "CL VT", {}),
    ("keypad Left", [("type", "KPL"), ("key", "KP_Left"), ("type", "U")], "KPU", {"KPL4U": "KP_Left read as 4"}),
    ("keypad Del", [("type", "KPDX"), ("key", "Left"), ("key", "KP_Delete")], "KPD", {"KPDX": "KP_Delete ignored"}),
    ("keypad Home", [("type", "KPH"), ("key", "KP_Home"), ("type", "T")], "TPH", {}),
    ("keypad Enter", [("type", "KPE"), ("key", "KP_Enter")], "KPE", {}),
]

# Keys that a terminal sends as another key's bytes, so that no program can tell them apart.
KEY_QUIRKS = {
    ("alacritty", "keypad Enter"): "alacritty sends 0Ah for keypad Enter, the bytes of Ctrl-J",
    ("zutty", "keypad Left"): "zutty sends the digit 4 for keypad Left",
    ("zutty", "keypad Home"): "zutty sends the digit 7 for keypad Home",
    ("zutty", "keypad Del"): "zutty sends the decimal point for keypad Del",
    ("mlterm", "keypad Del"): "mlterm sends nothing for keypad Del",
    ("st", "Ctrl-Home"): "st sends the bytes of Home for Ctrl-Home (ESC [ 1 ~ with keypad-transmit on)",
}

RESULTS = []
RESULTS_LOCK = threading.Lock()
CHILDREN = []
CHILDREN_LOCK = threading.Lock()


def report(status, terminal, case, detail=""):
    line = "%s %s: %s" % (status, terminal, case)
    if detail:
        line += " (%s)" % detail
    with RESULTS_LOCK:
        RESULTS.append(status)
        print(line, flush=True)


def spawn(argv, env, **kw):
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True, **kw)
    with CHILDREN_LOCK:
        CHILDREN.append(proc)
    return proc


def kill(proc):
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        pass


def kill_all():
    with CHILDREN_LOCK:
        procs = list(CHILDREN)
    for proc in procs:
        kill(proc)


def wait_for(path, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if os.path.exists(path):
            return True
        time.sleep(0.05)
    return False


class Display:
    """One Xvfb server and the X tools run against it."""

    def __init__(self, number, wm=False):
        self.name = ":%d" % number
        self.wm = wm
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        self.env["NO_AT_BRIDGE"] = "1"
        self.server = spawn(["Xvfb", self.name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], self.env)
        for _ in range(100):
            if self.x(["xdpyinfo"], check=False) is not None:
                break
            time.sleep(0.05)
        else:
            raise RuntimeError("Xvfb %s did not start" % self.name)
        if wm:
            spawn(["openbox", "--sm-disable"], self.env)
            time.sleep(0.5)
        return

    def x(self, argv, check=True, timeout=10, data=False):
        try:
            done = subprocess.run(argv, env=self.env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        if done.returncode != 0:
            if check:
                return None
            return None
        return done.stdout if data else done.stdout.decode("latin1")

    def window(self):
        """The largest visible named window: the terminal, as nothing else runs on this display."""
        out = self.x(["xdotool", "search", "--onlyvisible", "--name", "."]) or ""
        best = None
        for wid in out.split():
            geo = self.x(["xdotool", "getwindowgeometry", wid]) or ""
            m = re.search(r"Geometry: (\d+)x(\d+)", geo)
            if m:
                area = int(m.group(1)) * int(m.group(2))
                if best is None or area > best[0]:
                    best = (area, wid)
        return best[1] if best else None

    def focus(self, wid):
        if self.wm:
            self.x(["xdotool", "windowactivate", "--sync", wid], timeout=3)
        self.x(["xdotool", "windowfocus", "--sync", wid], timeout=3)

    def shot(self, wid):
        """The window's pixels: (width, height, RGB bytes)."""
        info = self.x(["xwininfo", "-id", wid]) or ""
        w = re.search(r"Width: (\d+)", info)
        h = re.search(r"Height: (\d+)", info)
        raw = self.x(["import", "-window", wid, "-depth", "8", "rgb:-"], data=True)
        if not (w and h and raw):
            return None
        w, h = int(w.group(1)), int(h.group(1))
        if len(raw) != w * h * 3:
            return None
        return (w, h, raw)

    def save(self, wid, path):
        self.x(["import", "-window", wid, path])

    def close(self):
        kill(self.server)


def pixel(img, x, y):
    w, h, raw = img
    x, y = min(max(0, x), w - 1), min(max(0, y), h - 1)
    i = (y * w + x) * 3
    return raw[i], raw[i + 1], raw[i + 2]


def differs(a, b):
    return abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]) > 90


def lit_box(img, x0, y0, x1, y1, bg):
    """Bounding box and count of the pixels in [x0,x1)x[y0,y1) that differ from bg."""
    w, h, _ = img
    xs, ys, n = [], [], 0
    for y in range(max(0, y0), min(h, y1)):
        for x in range(max(0, x0), min(w, x1)):
            if differs(pixel(img, x, y), bg):
                xs.append(x)
                ys.append(y)
                n += 1
    if not n:
        return None
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1, n)


def most_common(img, x0, y0, x1, y1, step=3):
    counts = {}
    for y in range(y0, y1, step):
        for x in range(x0, x1, step):
            p = pixel(img, x, y)
            counts[p] = counts.get(p, 0) + 1
    return max(counts, key=counts.get)


def cell_grid(img):
    """Finds the cell size and the origin from the blocks that the probe draws on rows 10 and 20."""
    w, h, _ = img
    bg = most_common(img, 0, h // 2, w, h)
    y0, y1 = int(h * 0.60), int(h * 0.92)
    left = lit_box(img, 0, y0, int(w * 0.3), y1, bg)
    right = lit_box(img, int(w * 0.7), y0, w, y1, bg)
    top = lit_box(img, 0, int(h * 0.2), int(w * 0.3), int(h * 0.55), bg)
    if not left or not right or not top:
        return None
    cw = (right[0] - left[0]) / 60.0
    ch = (left[1] - top[1]) / 10.0
    if cw < 3 or ch < 5:
        return None
    # A block's middle is its cell's middle, whatever the font leaves above and below it.
    mx, my = (left[0] + left[2]) / 2.0, (left[1] + left[3]) / 2.0
    return {"cw": cw, "ch": ch, "x": mx - 9.5 * cw, "y": my - 19.5 * ch, "bg": bg}


def cell_shape(img, grid, row, col, bg=None):
    """What is drawn in one cell: none, block, hollow, underline, beam or other."""
    x0 = int(grid["x"] + (col - 1) * grid["cw"])
    y0 = int(grid["y"] + (row - 1) * grid["ch"])
    x1 = int(x0 + grid["cw"])
    y1 = int(y0 + grid["ch"])
    box = lit_box(img, x0, y0, x1, y1, bg or grid["bg"])
    if not box:
        return "none"
    bw, bh = box[2] - box[0], box[3] - box[1]
    cw, ch = x1 - x0, y1 - y0
    fill = box[4] / float(cw * ch)
    if fill > 0.6:
        return "block"
    if bw > 0.7 * cw and bh > 0.7 * ch:
        return "hollow"
    if bh < 0.4 * ch and box[3] > y0 + ch // 2:
        return "underline"
    if bw < 0.4 * cw:
        return "beam"
    return "other"


def watch_shape(disp, wid, grid, row, col, shots=6, bg=None):
    """The cursor's shape over about 1.5 s: the shape, with " blinking" when it comes and goes."""
    seen = []
    for _ in range(shots):
        img = disp.shot(wid)
        if img:
            seen.append(cell_shape(img, grid, row, col, bg))
        time.sleep(0.2)
    shapes = sorted(set(s for s in seen if s != "none"))
    if not shapes:
        return "none"
    return "/".join(shapes) + (" blinking" if "none" in seen else "")


class Run:
    """One start of a terminal with the session script, on its display."""

    def __init__(self, disp, term, binary, make_demo, base, label, redirect=False, shape=False):
        self.disp, self.term = disp, term
        self.dir = os.path.join(base, label)
        os.makedirs(self.dir)
        demo = os.path.join(self.dir, "demo")
        os.makedirs(demo)
        subprocess.run([make_demo, demo], check=True, capture_output=True, timeout=20)
        flags = "--alt --shape" if shape else "--alt"
        with open(os.path.join(self.dir, "screenrc"), "w") as f:
            f.write("startup_message off\nvbell off\n")
        script = os.path.join(self.dir, "session.sh")
        with open(script, "w") as f:
            f.write('cd "%s"\n' % self.dir)
            f.write('python3 "%s" before.json %s\n' % (PROBE, flags))
            f.write('(cd demo; exec sh -c \'echo $$ > ../pid; exec "$0"\' "%s"%s)\n'
                    % (binary, " > ../log" if redirect else ""))
            f.write('python3 "%s" after.json %s\n' % (PROBE, flags))
            f.write(': > done\nsleep 120\n')
        cmd = ["sh", script]
        argv = []
        for word in term["argv"]:
            if word == "{cmd}":
                argv += cmd
            else:
                argv.append(word.replace("{run}", self.dir))
        # GNU screen's sockets and a terminal's own (alacritty's IPC socket) go in the run's
        # directory, not in /tmp, so that nothing is left behind.
        env = dict(disp.env, SCREENDIR=os.path.join(self.dir, "screens"),
                   XDG_RUNTIME_DIR=os.path.join(self.dir, "runtime"))
        os.makedirs(env["SCREENDIR"], mode=0o700)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        self.proc = spawn(argv, env, cwd=self.dir)
        self.wid = None

    def path(self, name):
        return os.path.join(self.dir, name)

    def window(self):
        if not self.wid:
            self.wid = self.disp.window()
        return self.wid

    def act(self, steps):
        wid = self.window()
        for kind, arg in steps:
            if kind == "sleep":
                time.sleep(arg)
                continue
            if kind == "signal":
                try:
                    with open(self.path("pid")) as f:
                        os.kill(int(f.read().strip()), arg)
                except (OSError, ValueError):
                    pass
                continue
            self.disp.focus(wid)
            if kind == "type":
                self.disp.x(["xdotool", "type", "--delay", "40", arg])
            else:
                self.disp.x(["xdotool", "key", "--delay", "40", arg])
            time.sleep(0.05)

    def probe(self, name, shape):
        """Types Alt-a for the probe and reads the cursor's shape; returns (answers, shape, grid)."""
        out = self.path(name)
        if not wait_for(out + ".alt-wait", 20):
            return None, None, None
        time.sleep(0.1)
        self.act([("key", "alt+a")])
        seen, grid = None, None
        if shape:
            if wait_for(out + ".shape-wait", 10):
                time.sleep(0.3)
                self.disp.focus(self.window())
                self.disp.save(self.window(), out + ".png")
                img = self.disp.shot(self.window())
                grid = cell_grid(img) if img else None
                if grid:
                    seen = watch_shape(self.disp, self.window(), grid, 20, 40)
            open(out + ".shape-done", "w").close()
        if not wait_for(out, 10):
            return None, seen, grid
        with open(out) as f:
            return json.load(f), seen, grid

    def pid(self):
        try:
            with open(self.path("pid")) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def finish(self):
        pid = self.pid()
        kill(self.proc)
        if pid:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def compare_modes(name, way, before, after):
    answered = {m: v for m, v in before["modes"].items() if v is not None and v != 0}
    if not answered:
        report("SKIP", name, way + ": modes put back", "no DECRQM answer")
    else:
        diffs = ["%s %s->%s" % (m, v, after["modes"].get(m)) for m, v in sorted(answered.items())
                 if after["modes"].get(m) != v]
        report("FAIL" if diffs else "PASS", name, way + ": modes put back (DECRQM)",
               ", ".join(diffs) if diffs else " ".join("%s=%s" % kv for kv in sorted(answered.items())))
    for key, label in (("cursor_style", "cursor style put back (DECRQSS SP q)"),
                       ("scroll_region", "scroll region put back (DECRQSS r)"),
                       ("sgr", "pen put back (DECRQSS m)")):
        b, a = before["decrqss"].get(key), after["decrqss"].get(key)
        if b is None:
            report("SKIP", name, way + ": " + label, "no DECRQSS answer")
        else:
            report("PASS" if a == b else "FAIL", name, way + ": " + label, "%r -> %r" % (b, a))
    b, a = before.get("alt_a", ""), after.get("alt_a", "")
    if not b:
        report("SKIP", name, way + ": Alt-a as before", "no bytes for Alt-a before the run")
    else:
        report("PASS" if a == b else "FAIL", name, way + ": Alt-a as before", "%s -> %s" % (b, a or "nothing"))
    cur = after.get("cursor")
    if cur is None:
        report("SKIP", name, way + ": cursor at column 1 afterwards", "no cursor position report")
    else:
        report("PASS" if cur[1] == 1 else "FAIL", name, way + ": cursor at column 1 afterwards",
               "row %d column %d" % tuple(cur))
    report("PASS" if not after.get("stray") else "FAIL", name, way + ": nothing left in the input",
           after.get("stray") or "")


def run_way(disp, term, binary, make_demo, base, way):
    name = term["name"]
    label = way["way"].replace(" ", "").replace(">", "-")
    run = Run(disp, term, binary, make_demo, base, label, way.get("redirect", False), way.get("shape", False))
    try:
        before, shape_before, grid = run.probe("before.json", way.get("shape", False))
        if before is None:
            report("FAIL", name, way["way"] + ": terminal started", "the probe did not run")
            return
        if not wait_for(run.path("pid"), 10):
            report("FAIL", name, way["way"] + ": program started")
            return
        time.sleep(1.2)
        if way.get("first_prompt"):
            first_prompt(run, name, grid)
        run.act(way["steps"])
        after, shape_after, _ = run.probe("after.json", way.get("shape", False))
        if after is None:
            report("FAIL", name, way["way"] + ": program ended", "no probe after the run")
            return
        compare_modes(name, way["way"], before, after)
        if way.get("shape"):
            if not shape_before or shape_before == "none":
                report("SKIP", name, way["way"] + ": cursor shape as before (screen)", "cursor not found on the screen")
            else:
                report("PASS" if shape_after == shape_before else "FAIL", name,
                       way["way"] + ": cursor shape as before (screen)", "%s -> %s" % (shape_before, shape_after))
    finally:
        run.finish()


def first_prompt(run, name, grid):
    """At the first prompt: the cursor shows after "? ", and in screen every cell is black."""
    run.disp.focus(run.window())
    run.disp.save(run.window(), run.path("first-prompt.png"))
    img = run.disp.shot(run.window())
    if img is None:
        report("SKIP", name, "first prompt", "no screenshot")
        return
    if name == "screen":
        w, h, raw = img
        white = 0
        total = 0
        for y in range(6, h - 6, 2):
            base = y * w * 3
            for x in range(6, w - 6, 2):
                i = base + x * 3
                total += 1
                if raw[i] > 200 and raw[i + 1] > 200 and raw[i + 2] > 200:
                    white += 1
        share = 100.0 * white / total
        report("PASS" if share < 2 else "FAIL", name, "first screen black on a white terminal",
               "%.1f%% of the window white" % share)
    if grid is None:
        report("SKIP", name, "cursor shows at the first prompt", "cell grid not found")
        return
    bg = pixel(img, int(grid["x"] + 60 * grid["cw"]), int(grid["y"] + 4.5 * grid["ch"]))
    seen = watch_shape(run.disp, run.window(), grid, 5, 30, shots=5, bg=bg)
    report("PASS" if seen != "none" else "FAIL", name, "cursor shows at the first prompt", seen)


def run_keys(disp, term, binary, make_demo, base):
    name = term["name"]
    run = Run(disp, term, binary, make_demo, base, "keys")
    try:
        before, _, _ = run.probe("before.json", False)
        if before is None or not wait_for(run.path("pid"), 10):
            report("FAIL", name, "keys: terminal started")
            return
        demo = run.path("demo")
        known = set(os.listdir(demo))
        time.sleep(1.2)
        for label, steps, want, faults in KEY_CASES:
            if (name, label) in KEY_QUIRKS:
                report("SKIP", name, "key " + label, KEY_QUIRKS[(name, label)])
                continue
            end = [] if steps[-1] == ("key", "KP_Enter") else [("key", "Return")]
            run.act(steps + end + [("sleep", 0.3), ("type", "5"), ("key", "Return"), ("sleep", 0.5)])
            now = set(os.listdir(demo))
            made = sorted(n[:-4] if n.endswith(".ICN") else n for n in now - known)
            known = now
            if made == [want]:
                report("PASS", name, "key " + label, want + ".ICN")
            else:
                got = ", ".join(made) or "no file"
                why = [faults[m] for m in made if m in faults]
                report("FAIL", name, "key " + label, "want %s.ICN, got %s%s" % (want, got, (": " + why[0]) if why else ""))
        run.act([("key", "Return")])
        run.probe("after.json", False)
    finally:
        run.finish()


def run_terminal(number, term, binary, make_demo, base, ways):
    name = term["name"]
    exe = term["argv"][0]
    if shutil.which(exe) is None or (name == "screen" and shutil.which("screen") is None):
        report("SKIP", name, "all cases", "not installed")
        return
    disp = None
    try:
        disp = Display(number, term.get("wm", False))
        tbase = os.path.join(base, name)
        os.makedirs(tbase)
        for way in ways:
            run_way(disp, term, binary, make_demo, tbase, way)
        if name != "kitty-beam":
            run_keys(disp, term, binary, make_demo, tbase)
    except Exception as exc:  # one terminal's trouble must not stop the others
        import traceback
        report("FAIL", name, "harness", repr(exc) + " " + traceback.format_exc().replace("\n", " | "))
    finally:
        if disp:
            disp.close()


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    binary, make_demo = os.path.abspath(args[0]), os.path.abspath(args[1])
    only, jobs, keep = None, 4, False
    rest = args[2:]
    while rest:
        opt = rest.pop(0)
        if opt == "--only":
            only = set(rest.pop(0).split(","))
        elif opt == "--jobs":
            jobs = int(rest.pop(0))
        elif opt == "--keep":
            keep = True
    base = tempfile.mkdtemp(prefix="slotput-terminals-")
    terms = [t for t in TERMINALS if only is None or t["name"] in only]

    def stop(signum, frame):
        kill_all()
        sys.exit(1)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        threads = []
        pending = list(enumerate(terms))
        while pending or threads:
            threads = [t for t in threads if t.is_alive()]
            while pending and len(threads) < jobs:
                i, term = pending.pop(0)
                number = 150 + i + (os.getpid() % 50) * 12
                t = threading.Thread(target=run_terminal, args=(number, term, binary, make_demo, base, WAYS),
                                     daemon=True)
                t.start()
                threads.append(t)
            time.sleep(0.1)
        if only is None or "dumb" in only or "vt100" in only:
            import ptyrun
            for term in ("dumb", "vt100"):
                if only is None or term in only:
                    ptyrun.check(term, binary, make_demo, base, report)
    finally:
        kill_all()
        if keep:
            print("runs kept in " + base, flush=True)
        else:
            shutil.rmtree(base, ignore_errors=True)
    passed, failed, skipped = (RESULTS.count(s) for s in ("PASS", "FAIL", "SKIP"))
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.path.insert(0, HERE)
    sys.exit(main())
