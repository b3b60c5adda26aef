#!/usr/bin/env python3
"""The mutation run of script/mutants: small faults put into the program's sources one at a
time, each built and judged by the quick suite.

  mutants.py [--seed N] [--count N] [--files PATH...] [--jobs N] [--list] [--out DIR]
             [--survivors-of TSV]

The mutator reads src/**/*.cpp (outside comments, strings and preprocessor lines) and lists
every site of these operators:
  compare   < <= > >= == != turned into its neighbour (< and <=, > and >=, == and !=)
  logic     && into || and back
  constant  an integer constant moved by one (+1, and -1 when it is above 0)
  statement a whole simple statement left out: an assignment, a call, a return, a throw, a
            break or continue (one that no longer compiles is "unbuilt")
  boolean   true into false and back
A seeded sample of them is built in worker trees of their own (a copy of the sources, one
build directory each, kept between runs), several side by side, and each mutant is judged by
the release configuration's ctest less the tests that do not run the program's code. The
verdicts: caught, caught (timeout), survived, unbuilt.
"""

import argparse
import json
import os
import hashlib
import queue
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ROOMS = ["src/host", "src/installer", "src/platform", "src/services", "src/terminal",
         "src/main.cpp"]
# Tests that run none of the program's code: the packaging build (the slow one), the install
# step and the manual page's rendering, which check the build files, and the layout of
# the sources and the lists of files, which a changed operator cannot fail.
EXCLUDED_TESTS = r"^(Package\.|Install\.|ManualPage\.RendersWithoutWarnings$|layer_rooms$|test_sources_listed$)"
# Of the tree, what each worker copies (the tests read the manual page, the README and the
# build files from their own copy of the sources).
COPIED = ["CMakeLists.txt", "CMakePresets.json", "README.md", "LICENSE", "src", "tests",
          "tools", "man", "packaging", "fuzz", "bench", "docs"]

# ---- The lexer: tokens with their place, comments, strings and preprocessor lines skipped ----

PUNCTUATORS = sorted("""<=> <<= >>= ... ->* << >> <= >= == != && || ++ -- += -= *= /= %= &= |= ^=
    -> :: .* { } [ ] ( ) ; : , . ? ~ ! + - * / % ^ & | = < >""".split(), key=len, reverse=True)
NUMBER = re.compile(r"\.?[0-9](?:[eEpP][+-]|'[0-9a-zA-Z]|[0-9a-zA-Z_.])*")
IDENT = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
INTEGER = re.compile(r"^(0[xX][0-9a-fA-F']+|0[bB][01']+|0[0-7']*|[1-9][0-9']*)([uUlLzZ]*)$")


class Token:
    __slots__ = ("kind", "text", "start", "end", "line", "col", "space_before", "space_after")

    def __init__(self, kind, text, start, line, col):
        self.kind, self.text, self.start, self.end = kind, text, start, start + len(text)
        self.line, self.col = line, col
        self.space_before = self.space_after = False


def tokens_of(text):
    out = []
    i, n, line, line_start = 0, len(text), 1, 0
    at_line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line, line_start, at_line_start = line + 1, i + 1, True
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if c == "#" and at_line_start:  # a preprocessor line, with its continuations
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    i, line, line_start = i + 2, line + 1, i + 2
                    continue
                i += 1
            continue
        at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            line += text.count("\n", i, j)
            if "\n" in text[i:j]:
                line_start = text.rfind("\n", i, j) + 1
            i = j
            continue
        col = i - line_start + 1
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(Token("string", text[i:j + 1], i, line, col))
            i = j + 1
            continue
        m = NUMBER.match(text, i)
        if m and (c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit())):
            out.append(Token("number", m.group(0), i, line, col))
            i = m.end()
            continue
        m = IDENT.match(text, i)
        if m:
            # A literal's prefix (u8"...", L'x') belongs to the literal.
            if m.end() < n and text[m.end()] in "\"'" and m.group(0) in ("u8", "u", "U", "L", "R"):
                i = m.end()
                continue
            out.append(Token("ident", m.group(0), i, line, col))
            i = m.end()
            continue
        for p in PUNCTUATORS:
            if text.startswith(p, i):
                out.append(Token("punct", p, i, line, col))
                i += len(p)
                break
        else:
            out.append(Token("punct", c, i, line, col))
            i += 1
    for k, t in enumerate(out):
        t.space_before = t.start > 0 and text[t.start - 1] in " \t\n"
        t.space_after = t.end < n and text[t.end] in " \t\n"
    return out


# ---- The sites ----------------------------------------------------------------------------

COMPARE = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
# Words that begin a statement that is not one to leave out (a declaration, a control
# statement) or that make a declaration.
NOT_STATEMENT = set("""alignas asm auto bool case catch char char8_t char16_t char32_t class
    concept const consteval constexpr constinit co_await co_return co_yield decltype default do
    double else enum explicit export extern float for friend goto if inline int long mutable
    namespace operator private protected public register requires short signed static
    static_assert struct switch template thread_local try typedef typename union unsigned using
    virtual void volatile wchar_t while""".split())
ASSIGN = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
# What may stand before the "{" of a function body or a block.
BLOCK_OPENERS = {")", "else", "do", "try", "const", "noexcept", "override", "final", "mutable",
                 "]", "{", "}", ";", ":"}


def brace_kinds(toks):
    """For each token index, the kind of the innermost brace around it: 'block' for a function
    body or a block in one, 'other' for a namespace, a class, an initializer; None at file level."""
    stack, kinds = [], []
    last_boundary = -1  # the index of the last ; { } seen
    for i, t in enumerate(toks):
        kinds.append(stack[-1] if stack else None)
        if t.text == "{":
            head = [x.text for x in toks[last_boundary + 1:i]]
            prev = toks[i - 1].text if i else ""
            if any(w in head for w in ("namespace", "class", "struct", "union", "enum")) and \
                    "(" not in head:
                kind = "other"
            elif prev in BLOCK_OPENERS and not (prev in ("{", "}", ";", ":") and
                                                stack and stack[-1] != "block"):
                kind = "block"
            elif prev not in BLOCK_OPENERS and len(head) >= 2 and "->" in head and \
                    toks[i - 1].kind == "ident":
                kind = "block"  # after a trailing return type
            else:
                kind = "other"
            stack.append(kind)
            last_boundary = i
        elif t.text == "}":
            if stack:
                stack.pop()
            last_boundary = i
        elif t.text == ";":
            last_boundary = i
    return kinds


def statement_end(toks, i):
    """The index of the ";" that ends a statement starting at I, or None when it is not a
    whole statement (a "," or a closing bracket comes first at its own depth)."""
    depth = 0
    for j in range(i, len(toks)):
        x = toks[j].text
        if x in ("(", "[", "{"):
            depth += 1
        elif x in (")", "]", "}"):
            if depth == 0:
                return None
            depth -= 1
        elif depth == 0 and x == ",":
            return None
        elif depth == 0 and x == ";":
            return j
    return None


def statement_kind(toks, i, end):
    first = toks[i]
    if first.text == "return":
        return "return"
    if first.text in ("break", "continue", "throw"):
        return first.text
    if first.kind != "ident" or first.text in NOT_STATEMENT:
        if first.text not in ("++", "--", "*"):
            return None
    # Up to the first "=", "(" or "{" at depth 0, two names side by side (or a template's ">"
    # then a name, a name then "*" or "&" then a name) make a declaration.
    body = toks[i:end]
    for k in range(len(body) - 1):
        a, b = body[k], body[k + 1]
        if a.text in ASSIGN or a.text in ("(", "{"):
            break
        if a.kind == "ident" and b.kind == "ident":
            return None
        if a.text == ">" and b.kind == "ident":
            return None
        if a.text in ("*", "&", "&&") and b.kind == "ident" and k > 0 and \
                body[k - 1].kind == "ident" and a.space_before != a.space_after:
            return None
    depth = 0
    for t in body:
        if t.text in ("(", "[", "{"):
            if depth == 0 and t.text == "(":
                return "call"
            depth += 1
        elif t.text in (")", "]", "}"):
            depth -= 1
        elif depth == 0 and t.text in ASSIGN:
            return "assign"
        elif depth == 0 and t.text in ("++", "--"):
            return "assign"
    return None


def moved_constant(text, delta):
    m = INTEGER.match(text)
    if not m:
        return None
    digits, suffix = m.group(1).replace("'", ""), m.group(2)
    if digits[:2] in ("0x", "0X"):
        value, form = int(digits, 16), "hex"
    elif digits[:2] in ("0b", "0B"):
        value, form = int(digits[2:], 2), "bin"
    elif len(digits) > 1 and digits[0] == "0":
        value, form = int(digits, 8), "oct"
    else:
        value, form = int(digits), "dec"
    value += delta
    if value < 0:
        return None
    if form == "hex":
        s = "%x" % value
        if any(ch in "ABCDEF" for ch in digits[2:]):
            s = s.upper()
        s = digits[:2] + s.rjust(len(digits) - 2, "0")
    elif form == "bin":
        s = digits[:2] + bin(value)[2:]
    elif form == "oct":
        s = "0" + "%o" % value
    else:
        s = str(value)
    return s + suffix


def sites_of(path, text):
    """Every site in one file: dicts with file, line, col, op, start, end, old, new."""
    toks = tokens_of(text)
    kinds = brace_kinds(toks)
    sites = []

    def add(op, t_start, t_end, old, new, line, col):
        sites.append({"file": path, "line": line, "col": col, "op": op, "start": t_start,
                      "end": t_end, "old": old, "new": new})

    for i, t in enumerate(toks):
        prev = toks[i - 1].text if i else ""
        if t.kind == "punct" and t.text in COMPARE and prev != "operator":
            # "<" and ">" are comparisons only with a blank on both sides (a template's
            # brackets have none inside them as clang-format lays them out).
            if t.text in ("<", ">") and not (t.space_before and t.space_after):
                continue
            add("compare", t.start, t.end, t.text, COMPARE[t.text], t.line, t.col)
        elif t.kind == "punct" and t.text in ("&&", "||") and t.space_before and t.space_after:
            add("logic", t.start, t.end, t.text, "||" if t.text == "&&" else "&&", t.line, t.col)
        elif t.kind == "ident" and t.text in ("true", "false"):
            add("boolean", t.start, t.end, t.text, "false" if t.text == "true" else "true",
                t.line, t.col)
        elif t.kind == "number":
            for delta, name in ((1, "+1"), (-1, "-1")):
                new = moved_constant(t.text, delta)
                if new is not None:
                    add("constant", t.start, t.end, t.text, new, t.line, t.col)
    # Statements: in a block, after ; { } or a case label, ending with ; at their own depth.
    for i, t in enumerate(toks):
        if kinds[i] != "block" or i == 0:
            continue
        prev = toks[i - 1].text
        if prev == ":":
            j = i - 2
            while j >= 0 and toks[j].text not in (";", "{", "}"):
                j -= 1
            if toks[j + 1].text not in ("case", "default"):
                continue
        elif prev not in (";", "{", "}"):
            continue
        if prev == "}" and t.text in ("else", "while", "catch"):
            continue
        end = statement_end(toks, i)
        if end is None:
            continue
        kind = statement_kind(toks, i, end)
        if kind is None:
            continue
        old = text[t.start:toks[end].end]
        shown = " ".join(old.split())
        add("statement", t.start, toks[end].end, shown, "(left out)", t.line, t.col)
        sites[-1]["replace"] = "\n" * old.count("\n")
    sites.sort(key=lambda s: (s["line"], s["col"], s["op"], s["new"]))
    return sites


def source_files(selected):
    files = []
    for base, dirs, names in os.walk(os.path.join(ROOT, "src")):
        dirs.sort()
        for name in sorted(names):
            if name.endswith(".cpp"):
                files.append(os.path.relpath(os.path.join(base, name), ROOT))
    if selected:
        wanted = [os.path.normpath(f) for f in selected]
        files = [f for f in files if any(f == w or f.startswith(w.rstrip("/") + "/")
                                         for w in wanted)]
    return files


def all_sites(files):
    sites = []
    for f in files:
        with open(os.path.join(ROOT, f), encoding="utf-8") as handle:
            sites.extend(sites_of(f, handle.read()))
    texts, seen = {}, {}
    for n, s in enumerate(sites, 1):
        s["site"] = n
        if s["file"] not in texts:
            with open(os.path.join(ROOT, s["file"]), encoding="utf-8") as handle:
                texts[s["file"]] = handle.read().split("\n")
        line = texts[s["file"]][s["line"] - 1]
        s["line_text"] = line.strip()
        s["line_col"] = s["col"] - (len(line) - len(line.lstrip()))
        key = (s["file"], s["line_text"], s["line_col"], s["op"], s["new"])
        s["repeat"] = seen.get(key, 0)
        seen[key] = s["repeat"] + 1
    return sites


def identity(site):
    """What names a mutant apart from where its file's other lines stand: the file, the text of
    its line, where in that line, and the change."""
    return "\0".join([site["file"], site["line_text"], str(site["line_col"]), site["op"],
                      site["new"], str(site["repeat"])])


def drawn(sites, seed, count):
    """The sample: the count sites whose identity, hashed with the seed, comes first. An edit
    elsewhere in the sources leaves every other site's place in the draw as it was."""
    if count <= 0 or count >= len(sites):
        return list(sites)
    def rank(s):
        return hashlib.sha256(("%d\0%s" % (seed, identity(s))).encode("utf-8")).digest()
    return sorted(sites, key=rank)[:count]


def verdicts_in(path):
    """The verdicts of an earlier results.tsv, by mutant identity ("caught (timeout)" counts as
    caught)."""
    found = {}
    with open(path, encoding="utf-8") as handle:
        head = handle.readline().rstrip("\n").split("\t")
        for row in handle:
            r = dict(zip(head, row.rstrip("\n").split("\t")))
            if "line_text" not in r:
                sys.exit("script/mutants: %s is from a run that named no line texts" % path)
            r["line_col"], r["repeat"] = int(r["line_col"]), int(r["repeat"])
            found[identity(r)] = "caught" if r["verdict"].startswith("caught") else r["verdict"]
    return found


def room_of(path):
    for room in ROOMS:
        if path == room or path.startswith(room + "/"):
            return room
    return path


def mutated(text, site):
    return text[:site["start"]] + site.get("replace", site["new"]) + text[site["end"]:]


# ---- The workers ------------------------------------------------------------------------

def run(cmd, cwd, log, timeout, env=None):
    """Runs CMD with its output in LOG; its status, or None when it outlived TIMEOUT (its
    process group is ended)."""
    with open(log, "wb") as out:
        proc = subprocess.Popen(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                                env=env, start_new_session=True)
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            return None


def sync_tree(dest):
    """Copies the sources into DEST, writing only the files that differ, so that the worker's
    build directory rebuilds only what changed since its last run."""
    wanted = set()
    for entry in COPIED:
        source = os.path.join(ROOT, entry)
        if os.path.isfile(source):
            pairs = [(source, os.path.join(dest, entry))]
        elif os.path.isdir(source):
            pairs = []
            for base, dirs, names in os.walk(source):
                dirs[:] = [d for d in dirs if d not in ("__pycache__",)]
                for name in names:
                    full = os.path.join(base, name)
                    pairs.append((full, os.path.join(dest, os.path.relpath(full, ROOT))))
        else:
            continue
        for src, dst in pairs:
            wanted.add(dst)
            with open(src, "rb") as handle:
                data = handle.read()
            try:
                with open(dst, "rb") as handle:
                    if handle.read() == data:
                        continue
            except FileNotFoundError:
                os.makedirs(os.path.dirname(dst), exist_ok=True)
            with open(dst, "wb") as handle:
                handle.write(data)
            shutil.copymode(src, dst)
    for entry in COPIED:
        top = os.path.join(dest, entry)
        if os.path.isdir(top):
            for base, dirs, names in os.walk(top):
                for name in names:
                    full = os.path.join(base, name)
                    if full not in wanted and "__pycache__" not in full:
                        os.remove(full)


def leftovers(scratch, binaries):
    """Ends what a mutant's tests left behind: tmux servers with their socket in SCRATCH,
    processes of the worker's own binaries, mounts under SCRATCH; then empties SCRATCH."""
    for base, _, names in os.walk(scratch):
        for name in names:
            if name.endswith(".sock"):
                subprocess.run(["tmux", "-S", os.path.join(base, name), "kill-server"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % pid) in binaries:
                    os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass
    try:
        with open("/proc/mounts") as handle:
            mounts = [line.split()[1] for line in handle]
        for point in sorted((m for m in mounts if m.startswith(scratch + "/")), reverse=True):
            subprocess.run(["umount", "-l", point], stderr=subprocess.DEVNULL)
    except OSError:
        pass
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, exist_ok=True)
    os.chmod(scratch, 0o1777)


class Worker:
    def __init__(self, slot, out, jobs, test_timeout):
        self.slot, self.jobs, self.test_timeout = slot, jobs, test_timeout
        self.home = os.path.join(out, "worker%d" % slot)
        self.tree = os.path.join(self.home, "tree")
        self.build = os.path.join(self.tree, "build", "release")
        self.scratch = os.path.join(self.home, "tmp")
        self.logs = os.path.join(self.home, "logs")
        self.binaries = {os.path.join(self.build, "slotput"),
                         os.path.join(self.build, "make_demo"),
                         os.path.join(self.build, "tests", "slotput_unit_tests"),
                         os.path.join(self.build, "tests", "slotput_sweep_tests"),
                         os.path.join(self.build, "tests", "slotput_e2e_tests")}
        self.current = None  # (path, original text) of the file now mutated

    def env(self):
        env = dict(os.environ, TMPDIR=self.scratch)
        return env

    def prepare(self):
        """The worker's copy of the sources, configured as the release preset with warnings
        not fatal (a mutant that only warns is built), built, and its suite run unmutated."""
        os.makedirs(self.logs, exist_ok=True)
        sync_tree(self.tree)
        leftovers(self.scratch, self.binaries)
        status = run(["cmake", "--preset", "release", "-DSLOTPUT_WERROR=OFF",
                      "-DCMAKE_CXX_FLAGS=-Werror=return-type"], self.tree,
                     os.path.join(self.logs, "configure.log"), 600)
        if status != 0:
            return "configure failed: %s" % os.path.join(self.logs, "configure.log")
        started = time.time()
        status = run(["cmake", "--build", self.build, "-j", str(self.jobs)], self.tree,
                     os.path.join(self.logs, "build.log"), 3600)
        if status != 0:
            return "the unmutated build failed: %s" % os.path.join(self.logs, "build.log")
        self.build_seconds = time.time() - started
        started = time.time()
        status = self.ctest(os.path.join(self.logs, "baseline.ctest.log"), stop=False)
        self.baseline_seconds = time.time() - started
        leftovers(self.scratch, self.binaries)
        if status != 0:
            return "the unmutated suite fails: %s" % os.path.join(self.logs, "baseline.ctest.log")
        return None

    def ctest(self, log, stop=True):
        cmd = ["ctest", "--test-dir", self.build, "-j", str(self.jobs), "-E", EXCLUDED_TESTS,
               "--timeout", str(self.test_timeout), "--no-tests=error"]
        if stop:
            cmd.append("--stop-on-failure")
        return run(cmd, self.tree, log, 3600, self.env())

    def restore(self):
        if self.current:
            path, text = self.current
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(text)
            self.current = None

    def judge(self, site):
        path = os.path.join(self.tree, site["file"])
        if not self.current or self.current[0] != path:
            self.restore()
            with open(path, encoding="utf-8") as handle:
                self.current = (path, handle.read())
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(mutated(self.current[1], site))
        result = {"verdict": "", "build_s": 0.0, "test_s": 0.0, "caught_by": ""}
        log = os.path.join(self.logs, "mutant%d" % site["site"])
        started = time.time()
        status = run(["cmake", "--build", self.build, "-j", str(self.jobs)], self.tree,
                     log + ".build.log", 1200)
        result["build_s"] = round(time.time() - started, 1)
        if status != 0:
            result["verdict"] = "unbuilt"
            return result
        os.remove(log + ".build.log")
        started = time.time()
        status = self.ctest(log + ".ctest.log")
        result["test_s"] = round(time.time() - started, 1)
        leftovers(self.scratch, self.binaries)
        with open(log + ".ctest.log", encoding="utf-8", errors="replace") as handle:
            output = handle.read()
        failed = re.findall(r"^\s*\d+/\d+ Test +#\d+: (\S+) .*?\*\*\*(Failed|Timeout|Exception)",
                            output, re.M)
        if status == 0 and "100% tests passed" in output:
            result["verdict"] = "survived"
        elif failed and all(kind == "Timeout" for _, kind in failed):
            result["verdict"] = "caught (timeout)"
        else:
            result["verdict"] = "caught"
        result["caught_by"] = " ".join(name for name, _ in failed[:3])
        if result["verdict"] != "survived":
            os.remove(log + ".ctest.log")
        return result


# ---- The report -------------------------------------------------------------------------

FIELDS = ["site", "file", "line", "col", "op", "old", "new", "verdict", "build_s", "test_s",
          "caught_by", "line_text", "line_col", "repeat"]


def tsv_row(values):
    return "\t".join(str(v).replace("\t", " ").replace("\n", " ") for v in values) + "\n"


def room_table(results):
    lines = ["%-16s %7s %7s %9s %8s %7s %6s" % ("room", "mutants", "caught", "(timeout)",
                                                  "survived", "unbuilt", "score")]
    rows = {}
    for r in results:
        for key in (room_of(r["file"]), "all"):
            row = rows.setdefault(key, {"n": 0, "caught": 0, "timeout": 0, "survived": 0,
                                        "unbuilt": 0})
            row["n"] += 1
            if r["verdict"] == "caught":
                row["caught"] += 1
            elif r["verdict"] == "caught (timeout)":
                row["caught"] += 1
                row["timeout"] += 1
            else:
                row[r["verdict"]] += 1
    summary = {}
    for key in [room for room in ROOMS if room in rows] + ["all"]:
        row = rows[key]
        built = row["caught"] + row["survived"]
        score = "%.0f%%" % (100.0 * row["caught"] / built) if built else "-"
        row["score"] = round(row["caught"] / built, 3) if built else None
        lines.append("%-16s %7d %7d %9d %8d %7d %6s" % (key, row["n"], row["caught"],
                                                         row["timeout"], row["survived"],
                                                         row["unbuilt"], score))
        summary[key] = row
    return "\n".join(lines), summary


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=100, help="mutants to draw (0: every site)")
    parser.add_argument("--files", nargs="+", default=[],
                        help="only these files or folders (e.g. src/services src/main.cpp)")
    parser.add_argument("--jobs", type=int, default=6, help="parallel jobs in all")
    parser.add_argument("--workers", type=int, default=0,
                        help="worker trees (default: half the jobs, at least one)")
    parser.add_argument("--timeout", type=int, default=60, help="seconds for one test")
    parser.add_argument("--list", action="store_true", help="list every site and stop")
    parser.add_argument("--survivors-of", metavar="TSV",
                        help="judge only the drawn mutants not caught in this earlier results.tsv")
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "mutants"))
    args = parser.parse_args()

    files = source_files(args.files)
    if not files:
        sys.exit("script/mutants: no source file matches %s" % " ".join(args.files))
    sites = all_sites(files)
    if args.list:
        sys.stdout.write(tsv_row(["site", "file", "line", "col", "op", "old", "new"]))
        for s in sites:
            sys.stdout.write(tsv_row([s[k] for k in ("site", "file", "line", "col", "op", "old",
                                                       "new")]))
        counts = {}
        for s in sites:
            counts[s["op"]] = counts.get(s["op"], 0) + 1
        print("%d sites in %d files: %s" % (len(sites), len(files), ", ".join(
            "%s %d" % kv for kv in sorted(counts.items()))), file=sys.stderr)
        return 0

    sample = drawn(sites, args.seed, args.count)
    if args.survivors_of:
        before = verdicts_in(args.survivors_of)
        kept = [s for s in sample if before.get(identity(s)) != "caught"]
        print("== %d of the %d drawn were not caught in %s; only those are judged" % (
            len(kept), len(sample), args.survivors_of), flush=True)
        sample = kept
        if not sample:
            return 0
    sample.sort(key=lambda s: (s["file"], s["line"], s["col"], s["op"], s["new"]))
    workers_n = args.workers or max(1, args.jobs // 2)
    workers_n = min(workers_n, args.jobs, len(sample))
    share = max(1, args.jobs // workers_n)
    os.makedirs(args.out, exist_ok=True)
    print("== %d sites in %d files; %d drawn (seed %d); %d workers of %d jobs each" %
          (len(sites), len(files), len(sample), args.seed, workers_n, share), flush=True)

    # Chunks of one file each (a large file in several), handed out in turn, so that a worker
    # rebuilds one file from one mutant to the next.
    chunk_size = max(1, min(8, len(sample) // (workers_n * 4) or 1))
    chunks, current = queue.Queue(), []
    for s in sample:
        if current and (current[-1]["file"] != s["file"] or len(current) >= chunk_size):
            chunks.put(current)
            current = []
        current.append(s)
    if current:
        chunks.put(current)

    started = time.time()
    workers = [Worker(k + 1, args.out, share, args.timeout) for k in range(workers_n)]
    failures = []

    def prepare(w):
        problem = w.prepare()
        if problem:
            failures.append("worker %d: %s" % (w.slot, problem))

    threads = [threading.Thread(target=prepare, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        for f in failures:
            print("script/mutants: " + f, file=sys.stderr)
        return 1
    prepared = time.time()
    print("== workers ready in %.0f s (build %s s, unmutated suite %s s)" % (
        prepared - started, "/".join("%.0f" % w.build_seconds for w in workers),
        "/".join("%.0f" % w.baseline_seconds for w in workers)), flush=True)

    results, lock = [], threading.Lock()
    tsv = open(os.path.join(args.out, "results.tsv"), "w", encoding="utf-8")
    tsv.write(tsv_row(FIELDS))

    def work(w):
        try:
            while True:
                try:
                    chunk = chunks.get_nowait()
                except queue.Empty:
                    return
                for s in chunk:
                    r = dict(s)
                    r.update(w.judge(s))
                    with lock:
                        results.append(r)
                        tsv.write(tsv_row([r[k] for k in FIELDS]))
                        tsv.flush()
                        print("%4d/%d  %-17s %s:%d:%d %s %s -> %s  (build %.0f s, tests %.0f s)" % (
                            len(results), len(sample), r["verdict"], r["file"], r["line"],
                            r["col"], r["op"], r["old"], r["new"], r["build_s"], r["test_s"]),
                            flush=True)
        finally:
            w.restore()

    threads = [threading.Thread(target=work, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    tsv.close()
    finished = time.time()

    results.sort(key=lambda r: (r["file"], r["line"], r["col"]))
    table, summary = room_table(results)
    survivors = [r for r in results if r["verdict"] == "survived"]
    judged = [r for r in results if r["verdict"] != "unbuilt"]
    per_mutant = (finished - prepared) * workers_n / len(results) if results else 0
    print()
    print(table)
    print()
    print("survivors (%d):" % len(survivors))
    for r in survivors:
        print("  %s:%d:%d  %s  %s -> %s" % (r["file"], r["line"], r["col"], r["op"], r["old"],
                                             r["new"]))
    print()
    print("times: %.0f s in all (%.0f s preparing the workers, %.0f s for %d mutants); %.0f s "
          "per mutant in a worker (build %.1f s, tests %.1f s on average of the built)" % (
              finished - started, prepared - started, finished - prepared, len(results),
              per_mutant,
              sum(r["build_s"] for r in results) / max(1, len(results)),
              sum(r["test_s"] for r in judged) / max(1, len(judged))))
    with open(os.path.join(args.out, "summary.json"), "w", encoding="utf-8") as handle:
        json.dump({"seed": args.seed, "count": len(sample), "sites": len(sites),
                   "files": args.files or ["src"], "jobs": args.jobs, "workers": workers_n,
                   "seconds": {"total": round(finished - started), "prepare":
                               round(prepared - started), "mutants": round(finished - prepared)},
                   "rooms": summary, "mutants": [{k: r[k] for k in FIELDS} for r in results]},
                  handle, indent=1)
    print("results: %s/results.tsv and %s/summary.json" % (args.out, args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
