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
    # tmux inside an xterm, with its own entry (tmux-256color) and no status line; its server has a
    # socket in the run's directory and is ended with the run.
    {"name": "tmux", "argv": ["xterm", "-geometry", "80x25", "-fa", "DejaVu Sans Mono", "-fs", "11", "-e",
                              "tmux", "-S", "{run}/tmux.sock", "-f", "{run}/tmux.conf", "new-session", "{cmd}"]},
    {"name": "urxvt", "argv": ["urxvt", "-geometry", "80x25", "-fn", "xft:DejaVu Sans Mono:size=11", "-e", "{cmd}"]},
    # foot on Wayland: sway's headless backend, run as an ordinary user, wtype and grim.
    {"name": "foot", "wayland": True, "argv": ["foot", "--window-size-chars=80x25", "{cmd}"]},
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
    # Alt-A beeps and types nothing: the terminal is asked for ESC A where it has mode 1036.
    ("Alt-A", [("type", "ALTB"), ("key", "alt+a")], "ALTB", {}),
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

# What a terminal (or the way it is driven here) cannot do, so that a check tells nothing there:
# (terminal, the end of the check's name, why). Such a check is a SKIP with its reason and what it saw.
LIMITS = [
    ("mlterm", "cursor shows at the first prompt",
     "mlterm draws the underline cursor in its own foreground, black here, unseen on the program's black cells"),
    ("mlterm", "cursor shapes: underline in overtype, block in insert mode",
     "mlterm draws the underline cursor in its own foreground, black here, unseen on the program's black cells"),
    ("screen", "cursor shape as before (screen)",
     "screen answers no DECRQSS: the way out's CSI 0 SP q is xterm's blinking block, not its configured steady one"),
    ("screen", "key Alt-A", "mode 1036 of the xterm outside screen cannot be asked for: its Alt-A sends \u00e1"),
    ("tmux", "key Alt-A", "mode 1036 of the xterm outside tmux cannot be asked for: its Alt-A sends \u00e1"),
    ("foot", "cursor shapes: underline in overtype, block in insert mode",
     "wtype's keyboard goes with each call, and foot without the keyboard draws its block hollow"),
    ("zutty", "cursor shapes: underline in overtype, block in insert mode",
     "zutty draws its block whatever DECSCUSR asks"),
    ("urxvt", "cursor shapes: underline in overtype, block in insert mode",
     "urxvt draws CSI 1 SP q as an underline too"),
    ("urxvt", "cursor shape as before (screen)",
     "urxvt answers no DECRQSS: the way out's CSI 0 SP q leaves its cursor blinking"),
]

# Each terminal's reply to Primary Device Attributes (CSI c), from its first probe.
DA1 = {}
DA1_LOCK = threading.Lock()

RESULTS = []
PER_TERMINAL = []
RESULTS_LOCK = threading.Lock()
CHILDREN = []
CHILDREN_LOCK = threading.Lock()


def report(status, terminal, case, detail=""):
    for name, end, why in LIMITS:
        if name == terminal and case.endswith(end) and status != "SKIP":
            detail = why + "; seen: " + status + (" " + detail if detail else "")
            status = "SKIP"
    line = "%s %s: %s" % (status, terminal, case)
    if detail:
        line += " (%s)" % detail
    with RESULTS_LOCK:
        RESULTS.append(status)
        PER_TERMINAL.append((terminal, status))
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

    def key(self, name):
        self.x(["xdotool", "key", "--delay", "40", name])

    def type_text(self, text):
        self.x(["xdotool", "type", "--delay", "40", text])

    def prepare(self, path):
        """Makes a run's directory the terminal's: nothing to do where it runs as this user."""

    def spawn_terminal(self, argv, env, cwd):
        return spawn(argv, env, cwd=cwd)

    def close(self):
        kill(self.server)


def owned_by(path, uid, gid):
    for top, dirs, files in os.walk(path):
        os.chown(top, uid, gid)
        for name in files:
            os.lchown(os.path.join(top, name), uid, gid)


class WaylandDisplay:
    """sway's headless backend with one output, software-rendered; wtype types, grim reads.

    sway refuses to run as root: as root, sway and the terminal run as the user nobody, with the
    runtime directory and each run's directory theirs. The terminal's window floats at its own
    size, and a screenshot is of that window alone."""

    def __init__(self, base):
        self.dir = os.path.join(base, "wayland")
        os.makedirs(self.dir)
        self.runtime = os.path.join(self.dir, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        config = os.path.join(self.dir, "config")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution 1280x1024 background #000000 solid_color\n"
                    "default_border none\ndefault_floating_border none\n"
                    "for_window [app_id=\".\"] floating enable\n")
        self.user = None
        if os.geteuid() == 0:
            self.user = (65534, 65534)  # nobody, nogroup
            # The directories above the runs must be passable for that user.
            for path in (base, os.path.dirname(base)):
                os.chmod(path, os.stat(path).st_mode | 0o711)
            owned_by(self.dir, *self.user)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir,
                    "XDG_RUNTIME_DIR": self.runtime, "LANG": os.environ.get("LANG", "C.UTF-8"),
                    "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self.server = self.spawn_as_user(["sway", "-c", config], self.env, self.dir)
        socket = os.path.join(self.runtime, "wayland-1")
        if not wait_for(socket, 15):
            raise RuntimeError("sway did not start")
        self.env["WAYLAND_DISPLAY"] = "wayland-1"
        for _ in range(100):
            socks = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc.")]
            if socks:
                self.env["SWAYSOCK"] = os.path.join(self.runtime, socks[0])
                break
            time.sleep(0.05)

    def spawn_as_user(self, argv, env, cwd):
        if self.user:
            return spawn(argv, env, cwd=cwd, user=self.user[0], group=self.user[1], extra_groups=[])
        return spawn(argv, env, cwd=cwd)

    def run(self, argv, timeout=10, data=False):
        try:
            done = subprocess.run(argv, env=self.env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        if done.returncode != 0:
            return None
        return done.stdout if data else done.stdout.decode("latin1")

    def window(self):
        """The terminal's window rectangle as "x,y wxh"."""
        tree = self.run(["swaymsg", "-t", "get_tree"])
        if not tree:
            return None
        found = []

        def walk(node):
            if node.get("app_id") or node.get("pid"):
                r = node["rect"]
                if r["width"] > 0:
                    found.append("%d,%d %dx%d" % (r["x"], r["y"], r["width"], r["height"]))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(json.loads(tree))
        return found[0] if found else None

    def focus(self, wid):
        """The one window has the keyboard."""

    def shot(self, wid):
        raw = self.run(["grim", "-g", wid, "-t", "ppm", "-"], data=True)
        if not raw:
            return None
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", raw)
        if not m:
            return None
        w, h = int(m.group(1)), int(m.group(2))
        pixels = raw[m.end():]
        if len(pixels) != w * h * 3:
            return None
        return (w, h, pixels)

    def save(self, wid, path):
        self.run(["grim", "-g", wid, path])

    @staticmethod
    def key_words(name):
        """An xdotool key name ("ctrl+End", "KP_Enter") in wtype's words."""
        *mods, key = name.split("+")
        words = []
        for m in mods:
            words += ["-M", m]
        words += ["-k", key]
        for m in reversed(mods):
            words += ["-m", m]
        return words

    def press_all(self, steps):
        """Keys and text in one wtype call: its keyboard comes and goes with each call, and foot
        loses keys typed right after it came. It waits a little before the first."""
        argv = ["wtype", "-d", "40", "-s", "150"]
        for kind, arg in steps:
            argv += (self.key_words(arg) if kind == "key" else ["--", arg] if arg.startswith("-") else [arg])
            argv += ["-s", "50"]
        self.run(argv, timeout=30)

    def key(self, name):
        self.press_all([("key", name)])

    def type_text(self, text):
        self.press_all([("type", text)])

    def prepare(self, path):
        if self.user:
            owned_by(path, *self.user)

    def spawn_terminal(self, argv, env, cwd):
        env = dict(env, **self.env)
        env["HOME"] = cwd
        return self.spawn_as_user(argv, env, cwd)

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

    def __init__(self, disp, term, binary, make_demo, base, label, redirect=False, shape=False, typed=False):
        self.disp, self.term = disp, term
        self.dir = os.path.join(base, label)
        os.makedirs(self.dir)
        demo = os.path.join(self.dir, "demo")
        os.makedirs(demo)
        subprocess.run([make_demo, demo], check=True, capture_output=True, timeout=20)
        flags = "--alt --shape" if shape else "--alt"
        with open(os.path.join(self.dir, "screenrc"), "w") as f:
            f.write("startup_message off\nvbell off\n")
        with open(os.path.join(self.dir, "tmux.conf"), "w") as f:
            f.write("set -g default-terminal tmux-256color\nset -g status off\n")
        start = 'exec sh -c \'echo $$ > ../pid; exec "$0"\' "%s"%s' % (binary, " > ../log" if redirect else "")
        with open(os.path.join(self.dir, "go"), "w") as f:
            f.write(start + "\n")
        os.chmod(os.path.join(self.dir, "go"), 0o755)
        script = os.path.join(self.dir, "session.sh")
        with open(script, "w") as f:
            f.write('cd "%s"\n' % self.dir)
            f.write('python3 "%s" before.json %s\n' % (PROBE, flags))
            if typed:
                # The program is started by typing its command in an interactive shell.
                f.write('cd demo; PS1="$ " sh -i\ncd ..\n')
            else:
                f.write('(cd demo; %s)\n' % start)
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
        disp.prepare(self.dir)
        self.proc = disp.spawn_terminal(argv, env, self.dir)
        self.wid = None

    def path(self, name):
        return os.path.join(self.dir, name)

    def window(self):
        if not self.wid:
            self.wid = self.disp.window()
        return self.wid

    def act(self, steps):
        wid = self.window()
        if hasattr(self.disp, "press_all"):
            # The keys between two sleeps or signals in one call.
            batch = []
            for kind, arg in steps + [("sleep", 0)]:
                if kind in ("type", "key"):
                    batch.append((kind, arg))
                    continue
                if batch:
                    self.disp.press_all(batch)
                    batch = []
                if kind == "sleep":
                    time.sleep(arg)
                elif kind == "signal":
                    self.signal(arg)
            return
        for kind, arg in steps:
            if kind == "sleep":
                time.sleep(arg)
                continue
            if kind == "signal":
                self.signal(arg)
                continue
            self.disp.focus(wid)
            if kind == "type":
                self.disp.type_text(arg)
            else:
                self.disp.key(arg)
            time.sleep(0.05)

    def signal(self, number):
        try:
            with open(self.path("pid")) as f:
                os.kill(int(f.read().strip()), number)
        except (OSError, ValueError):
            pass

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
        sock = self.path("tmux.sock")
        if os.path.exists(sock):
            subprocess.run(["tmux", "-S", sock, "kill-server"], capture_output=True, timeout=10)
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
        with DA1_LOCK:
            DA1.setdefault(name, before.get("da1"))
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
    if name in CURSOR_COLOUR_CHECKED:
        colour = cursor_colour(run.disp, run.window(), grid, 5, 30, bg)
        if colour is None:
            report("SKIP", name, "cursor light grey on a blank cell", "cursor not found on the screen")
        else:
            grey = all(abs(c - 0xE5) <= 24 for c in colour)
            report("PASS" if grey else "FAIL", name, "cursor light grey on a blank cell",
                   "#%02x%02x%02x, want #e5e5e5" % colour)
    # The underline in overtype mode, the block in insert mode.
    label = "cursor shapes: underline in overtype, block in insert mode"
    run.act([("key", "Insert"), ("sleep", 0.3)])
    inserting = watch_shape(run.disp, run.window(), grid, 5, 30, shots=5, bg=bg)
    run.act([("key", "Insert"), ("sleep", 0.3)])
    good = seen.startswith("underline") and inserting.startswith("block")
    report("PASS" if good else "FAIL", name, label, "overtype %s, insert %s" % (seen, inserting))


# Where the colour of the cursor on a blank cell is checked: light grey, as the cell's colours.
CURSOR_COLOUR_CHECKED = {"xterm", "screen", "tmux"}


def cursor_colour(disp, wid, grid, row, col, bg, shots=8):
    """The commonest colour of the cursor's pixels in one cell, from the first shot it shows in."""
    x0 = int(grid["x"] + (col - 1) * grid["cw"])
    y0 = int(grid["y"] + (row - 1) * grid["ch"])
    for _ in range(shots):
        img = disp.shot(wid)
        if img:
            counts = {}
            for y in range(y0, int(y0 + grid["ch"])):
                for x in range(x0, int(x0 + grid["cw"])):
                    p = pixel(img, x, y)
                    if differs(p, bg):
                        counts[p] = counts.get(p, 0) + 1
            if counts:
                return max(counts, key=counts.get)
        time.sleep(0.2)
    return None


def run_typed(disp, term, binary, make_demo, base):
    """The program started the usual way, by typing its command in a shell in the terminal: the
    cursor must show at the first prompt, in most of 40 samples over 6 s."""
    name = term["name"]
    run = Run(disp, term, binary, make_demo, base, "typed", shape=True, typed=True)
    label = "typed in a shell: cursor shows at the first prompt"
    try:
        before, _, grid = run.probe("before.json", True)
        if before is None or grid is None:
            report("SKIP", name, label, "cell grid not found")
            return
        time.sleep(0.5)
        run.act([("type", "../go"), ("key", "Return")])
        if not wait_for(run.path("pid"), 10):
            report("FAIL", name, label, "the program did not start")
            return
        time.sleep(0.8)
        img = disp.shot(run.window())
        if img is None:
            report("SKIP", name, label, "no screenshot")
            return
        bg = pixel(img, int(grid["x"] + 60 * grid["cw"]), int(grid["y"] + 4.5 * grid["ch"]))
        shown, taken = 0, 0
        end = time.monotonic() + 6.0
        for i in range(40):
            img = disp.shot(run.window())
            if img:
                taken += 1
                shown += cell_shape(img, grid, 5, 30, bg) != "none"
            time.sleep(max(0.0, (end - time.monotonic()) / (40 - i) - 0.02))
        report("PASS" if taken and shown * 4 >= taken else "FAIL", name, label,
               "shown in %d of %d samples over 6 s" % (shown, taken))
    finally:
        run.finish()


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
    needed = [term["argv"][0]] + {"screen": ["screen"], "tmux": ["tmux"],
                                  "foot": ["sway", "wtype", "grim", "swaymsg"]}.get(name, [])
    missing = [exe for exe in needed if shutil.which(exe) is None]
    if missing:
        report("SKIP", name, "all cases", "not installed: " + " ".join(missing))
        return
    disp = None
    try:
        if term.get("wayland"):
            disp = WaylandDisplay(os.path.join(base, name + "-display"))
        else:
            disp = Display(number, term.get("wm", False))
        tbase = os.path.join(base, name)
        os.makedirs(tbase)
        for way in ways:
            run_way(disp, term, binary, make_demo, tbase, way)
        if name != "kitty-beam":
            run_keys(disp, term, binary, make_demo, tbase)
            run_typed(disp, term, binary, make_demo, tbase)
        reply = DA1.get(name)
        report("PASS" if reply else "FAIL", name, "answers Primary Device Attributes (CSI c)",
               reply or "no reply within 2 s")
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
    for name in sorted(DA1):
        print("DA1 %s: %s" % (name, DA1[name] or "no reply"), flush=True)
    passed, failed, skipped = (RESULTS.count(s) for s in ("PASS", "FAIL", "SKIP"))
    for name in [t["name"] for t in terms] + ["TERM=dumb", "TERM=vt100"]:
        mine = [s for t, s in PER_TERMINAL if t == name]
        if mine:
            print("  %s: %d passed, %d failed, %d skipped"
                  % (name, mine.count("PASS"), mine.count("FAIL"), mine.count("SKIP")), flush=True)
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.path.insert(0, HERE)
    sys.exit(main())
