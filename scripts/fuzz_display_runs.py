#!/usr/bin/env python3
"""Seeded damage of display files, each played with `mandra render` (best under a sanitizer build).

Every case is a display text made from the shipped first-run displays or from a generated display
with many modules of every type, then damaged (digits flipped, huge and negative numbers, swapped
ranges, odd sources and senses, truncated and duplicated lines and sections), played at a size from
1x1 to 1920x1080. A case whose run crashes, hangs, prints a sanitizer report or fails for another
reason than "no display that can be played" is kept in the output folder with its command line.

    scripts/fuzz_display_runs.py --mandra build-asan/bin/mandra --cases 500 --jobs 6 --out /tmp/fuzz
"""
import argparse
import concurrent.futures
import glob
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PALETTE_PARAMETERS = ["Scale", "Density", "FadeFactor", "RampDecay", "Seconds", "CycleRate", "Event",
                      "Direction", "MorphRate", "Intensity"]
COLOURS = ["Red", "Green", "Blue"]
HOSTILE = [0, 1, -1, 2, 10, 100, 255, 256, 1000, 65535, 65536, 1 << 24, 2147483647, -2147483648,
           -2147483647, 2147483646, -100, -1000, 99999]
SOURCES = list(range(0, 32)) + [-1, 32, 33, 100, 2147483647, -2147483648]
SIZES = [(1, 1), (1, 2), (2, 1), (2, 2), (3, 3), (1, 50), (50, 1), (7, 5), (16, 9), (33, 17), (64, 48),
         (160, 100), (320, 200), (1, 1080), (1920, 1), (640, 480), (1920, 1080)]


def control_tables():
    """Module type name -> [(control name, limit low or None, limit high or None)] from the module tables."""
    tables = {}
    for path in sorted(glob.glob(os.path.join(ROOT, "modules", "*.cpp"))):
        text = open(path, encoding="utf-8").read()
        m = re.search(r"ControlDef k(\w+)Controls\[\] = \{(.*?)\n\};", text, re.S)
        if not m:
            continue
        rows = re.findall(r'\.name = "([^"]+)", \.limit_lo = ([^,]+), \.limit_hi = ([^,]+),', m.group(2))

        if not rows:
            sys.exit(f"fuzz_display_runs: no control rows read from {path}; the table's layout changed")

        def number(t):
            t = t.strip()
            return int(t) if re.fullmatch(r"-?\d+", t) else None

        tables[m.group(1)] = [(name, number(lo), number(hi)) for name, lo, hi in rows]
    return tables


def hostile_number(rng, lo=None, hi=None):
    pick = rng.random()
    if lo is not None and hi is not None and pick < 0.5:
        return rng.choice([lo, hi, lo - 1, hi + 1, rng.randint(min(lo, hi), max(lo, hi))])
    return rng.choice(HOSTILE)


def control_line(rng, name, lo, hi):
    fields = [rng.choice(SOURCES), hostile_number(rng, lo, hi), hostile_number(rng, lo, hi),
              hostile_number(rng, lo, hi), rng.choice(HOSTILE + [10, 10, 5])]
    if rng.random() < 0.3 and lo is not None and hi is not None:
        fields[2], fields[3] = hi, lo  # a swapped range
    count = 5 if rng.random() < 0.8 else rng.randint(0, 5)
    return "%s=%s" % (name, " ".join(str(f) for f in fields[:count]))


def generated_display(rng, tables, quick=False):
    lines = ["[Header]", "Magic=1107313153", "ClearFirst=%d" % rng.choice([0, 1, 2, -1])]
    types = list(tables)
    if quick:
        chosen = [rng.choice(types)]
    elif rng.random() < 0.3:
        chosen = types  # every type at once
    else:
        chosen = rng.sample(types, rng.randint(1, 4))
    for t in chosen:
        if t == "Random" and rng.random() < 0.5:
            continue
        for n in range(1 if quick else rng.choice([1, 1, 1, 2, 3, 8])):
            lines.append("[%s]" % (t if n == 0 else "%s%d" % (t, n)))
            lines.append("Used=1")
            for name, lo, hi in tables[t]:
                if rng.random() < 0.7:
                    lines.append(control_line(rng, name, lo, hi))
    if rng.random() < 0.15:
        lines += ["[Sequencer]", "Used=1", "SeqItems=%d" % rng.choice([1, 2, 3, 100]), "OrderedPlay=1",
                  "0=[D] Bezier", "0A=%d %d" % (rng.choice([0, 1, 16, -1, 2147483647]), rng.choice([0, 1])),
                  "1=[D] Plasma", "1A=1 1", "2=nothing"]
    lines.append("[Palette]")
    for c in COLOURS:
        lines.append("%sEffect=%d" % (c, rng.choice([0, 1, 2, 3, 4, 5, 6, 7, 8, 255, -1, 2147483647])))
    for p in PALETTE_PARAMETERS:
        for c in COLOURS:
            if rng.random() < 0.5:
                lines.append(control_line(rng, p + c, None, None))
    if rng.random() < 0.2:
        lines.append("AllEffect=%d" % rng.choice([0, 3, 6, 7, 100, -5]))
    return lines


def damage(rng, lines):
    lines = list(lines)
    for _ in range(rng.randint(0, 12)):
        if not lines:
            break
        i = rng.randrange(len(lines))
        kind = rng.randrange(9)
        if kind == 0:  # a digit flipped
            digits = [k for k, ch in enumerate(lines[i]) if ch.isdigit()]
            if digits:
                k = rng.choice(digits)
                lines[i] = lines[i][:k] + str(rng.randrange(10)) + lines[i][k + 1:]
        elif kind == 1:  # a number made huge or negative
            nums = list(re.finditer(r"-?\d+", lines[i]))
            if nums:
                m = rng.choice(nums)
                lines[i] = lines[i][:m.start()] + str(rng.choice(HOSTILE)) + lines[i][m.end():]
        elif kind == 2:  # a truncated line
            lines[i] = lines[i][:rng.randrange(len(lines[i]) + 1)]
        elif kind == 3:  # a duplicated line
            lines.insert(rng.randrange(len(lines) + 1), lines[i])
        elif kind == 4:  # a dropped line
            del lines[i]
        elif kind == 5:  # a duplicated section
            starts = [k for k, l in enumerate(lines) if l.startswith("[")]
            if starts:
                s = rng.choice(starts)
                e = next((k for k in starts if k > s), len(lines))
                lines[e:e] = lines[s:e]
        elif kind == 6:  # an odd source
            m = re.match(r"([^=\[]+)=(-?\d+)(.*)", lines[i])
            if m:
                lines[i] = "%s=%d%s" % (m.group(1), rng.choice(SOURCES), m.group(3))
        elif kind == 7:  # a renumbered section
            m = re.match(r"\[([A-Za-z]+)\d*\]", lines[i])
            if m:
                lines[i] = "[%s%d]" % (m.group(1), rng.choice([1, 2, 3, 255, 256, 4294967295]))
        else:  # whole-file truncation
            lines = lines[:rng.randrange(len(lines) + 1)]
    return lines


def first_run_displays(mandra, work):
    home = os.path.join(work, "seed-home")
    env = dict(os.environ, MANDRA_HOME=home, MANDRA_SHM="/mandra-fuzz-seed-%d" % os.getpid())
    subprocess.run([mandra, "render", "--size", "8x8", "--frames", "1", "--out", os.path.join(work, "seed.png")],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    seeds = []
    for path in sorted(glob.glob(os.path.join(home, "**", "*.MDR"), recursive=True)):
        with open(path, encoding="latin-1") as f:
            seeds.append(f.read().splitlines())
    return seeds


def run_case(mandra, work, index, text, size, frames):
    folder = os.path.join(work, "case-%06d" % index)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "case.MDR")
    with open(path, "w", encoding="latin-1", newline="") as f:
        f.write(text)
    env = dict(os.environ, MANDRA_HOME=os.path.join(folder, "home"), MANDRA_SHM="/mandra-fuzz-%d-%d" % (os.getpid(), index),
               ASAN_OPTIONS="detect_leaks=1:abort_on_error=0", UBSAN_OPTIONS="print_stacktrace=1",
               LSAN_OPTIONS="suppressions=" + os.path.join(work, "leaks.supp"))
    cmd = [mandra, "render", "--file", path, "--size", "%dx%d" % size, "--frames", str(frames), "--seed", str(index)]
    # A frame over a few seconds at a small size is a hang; big sizes are given more.
    limit = 60 + frames * (5 if size[0] * size[1] < 100000 else 30)
    try:
        p = subprocess.run(cmd, env=env, capture_output=True, text=True, errors="replace", timeout=limit)
        rc, err = p.returncode, p.stderr
    except subprocess.TimeoutExpired:
        rc, err = "timeout", ""
    fine = rc == 0 or (rc == 2 and "holds no display that can be played" in err)
    if fine and "runtime error" not in err and "Sanitizer" not in err:
        shutil.rmtree(folder, ignore_errors=True)
        return None
    shutil.rmtree(os.path.join(folder, "home"), ignore_errors=True)
    with open(os.path.join(folder, "result.txt"), "w") as f:
        f.write(" ".join(cmd) + "\nrc=%s\n%s" % (rc, err))
    first = next((l for l in err.splitlines() if "runtime error" in l or "ERROR:" in l or "SUMMARY" in l), str(rc))
    return "%s: %s" % (folder, first.strip())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mandra", default=os.path.join(ROOT, "build-asan", "bin", "mandra"))
    ap.add_argument("--cases", type=int, default=200)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--out", default=None)
    ap.add_argument("--frames", type=int, default=0, help="every case this many frames (default: a few, chosen)")
    ap.add_argument("--quick", action="store_true", help="one module a display, sizes up to 64x48")
    args = ap.parse_args()
    work = args.out or tempfile.mkdtemp(prefix="mandra-fuzz-")
    os.makedirs(work, exist_ok=True)
    mandra = os.path.abspath(args.mandra)
    rng = random.Random(args.seed)
    tables = control_tables()
    with open(os.path.join(work, "leaks.supp"), "w") as f:
        f.write("leak:libfontconfig\n")  # the font library's own caches, kept until exit
    seeds = first_run_displays(mandra, work)
    cases = []
    for i in range(args.cases):
        if seeds and rng.random() < 0.3:
            lines = rng.choice(seeds)
        else:
            lines = generated_display(rng, tables, args.quick)
        lines = damage(rng, lines)
        size = rng.choice([s for s in SIZES if s[0] * s[1] <= 3072] if args.quick else SIZES)
        frames = rng.choice([1, 2, 5, 20, 60]) if size[0] * size[1] < 100000 else rng.choice([1, 3])
        if args.frames:
            frames = args.frames
        cases.append((args.seed * 1000000 + i, "\r\n".join(lines) + "\r\n", size, frames))
    faults = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for result in pool.map(lambda c: run_case(mandra, work, *c), cases):
            if result:
                faults += 1
                print(result, flush=True)
    print("%d cases, %d faults, kept in %s" % (len(cases), faults, work))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
