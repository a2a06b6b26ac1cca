#!/usr/bin/env python3
"""Plays displays offscreen for some minutes of virtual time and tells how dark they look.

For every display file given (or every preset in presets/), `mandra render --brightness` samples
the shown frame every few frames; a sampled frame is dark when its mean brightness is under 2 %.
Printed per display: the share of dark samples, the longest dark stretch in seconds of virtual
time, and the mean share of the frame lit.

    scripts/dark_frames.py                                  # every preset, 2 minutes, in silence
    scripts/dark_frames.py --minutes 10 --size 640x360 presets/Aurora.MDR
    scripts/dark_frames.py --music song.ogg                 # with music published by mandra-listen
    scripts/dark_frames.py --active                         # the first-run "Active" display
    scripts/dark_frames.py --markdown                       # the figures as a table for presets/README.md
"""
import argparse
import concurrent.futures
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

DARK_MEAN = 0.02
# The least virtual time of one frame (the 60-a-second pace); throttling only makes frames longer.
FRAME_MS = 16


def parse_args():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("files", nargs="*", help="display files (default: every presets/*.MDR)")
    p.add_argument("--build", default=os.path.join(root, "build"), help="build folder (default: build)")
    p.add_argument("--minutes", type=float, default=2.0, help="virtual minutes per display (default 2)")
    p.add_argument("--size", default="320x180", help="frame size (default 320x180)")
    p.add_argument("--every", type=int, default=15, help="sample every N frames (default 15, about 0.25 s)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--jobs", type=int, default=4, help="displays rendered at once (default 4)")
    p.add_argument("--music", help="a sound file played silently by mandra-listen while rendering")
    p.add_argument("--active", action="store_true",
                   help="play what a user's first run plays (a fresh MANDRA_HOME, no display named)")
    p.add_argument("--markdown", action="store_true", help="print a Markdown table")
    p.add_argument("--verbose", action="store_true", help="also print every dark stretch (virtual ms)")
    p.add_argument("--fail-over", type=float, default=None,
                   help="exit 1 when a display has more than this share (percent) of dark samples")
    a = p.parse_args()
    if not a.files and not a.active:
        a.files = sorted(glob.glob(os.path.join(root, "presets", "*.MDR")))
    return a


def measure(args, path, env):
    """Renders one display (path, or the first-run "Active" when path is None); returns its figures."""
    mandra = os.path.join(args.build, "bin", "mandra")
    frames = int(args.minutes * 60000 / FRAME_MS) + 1
    home = tempfile.mkdtemp(prefix="mandra-dark-")
    try:
        run_env = dict(env, MANDRA_HOME=home)
        if path is not None:
            # The displays beside it are saved displays too, so a play list finds its items.
            saved = os.path.join(home, "displays")
            os.makedirs(saved)
            for other in glob.glob(os.path.join(os.path.dirname(os.path.abspath(path)), "*.MDR")):
                shutil.copy(other, saved)
        cmd = [mandra, "render", "--size", args.size, "--frames", str(frames), "--seed", str(args.seed),
               "--brightness", str(args.every)]
        if path is not None:
            cmd += ["--file", path]
        if args.music:
            cmd.append("--live-sound")
        out = subprocess.run(cmd, env=run_env, capture_output=True, text=True)
        if out.returncode != 0:
            return {"error": out.stderr.strip() or "render failed"}
        samples = []
        for line in out.stdout.splitlines():
            w = line.split()
            if len(w) >= 5 and w[0] == "brightness":
                samples.append((int(w[2]), float(w[3]), float(w[4])))
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if not samples:
        return {"error": "no samples"}
    limit = samples[0][0] + args.minutes * 60000
    samples = [s for s in samples if s[0] <= limit]
    return figures(samples)


def figures(samples):
    dark = [s[1] < DARK_MEAN for s in samples]
    longest = 0
    stretches = []
    start = None
    for i, (t, _, _) in enumerate(samples):
        if dark[i]:
            if start is None:
                # The stretch began after the last lit sample.
                start = samples[i - 1][0] if i > 0 else t
            end = samples[i + 1][0] if i + 1 < len(samples) else t
            longest = max(longest, end - start)
            if stretches and stretches[-1][0] == start:
                stretches[-1] = (start, end)
            else:
                stretches.append((start, end))
        else:
            start = None
    return {
        "samples": len(samples),
        "seconds": (samples[-1][0] - samples[0][0]) / 1000.0,
        "dark": 100.0 * sum(dark) / len(samples),
        "longest": longest / 1000.0,
        "mean": 100.0 * sum(s[1] for s in samples) / len(samples),
        "lit": 100.0 * sum(s[2] for s in samples) / len(samples),
        "stretches": stretches,
    }


class Music:
    """mandra-listen --silent publishing a file into a private shared block, over and over."""

    def __init__(self, args, env):
        self.cmd = [os.path.join(args.build, "bin", "mandra-listen"), "--silent", args.music]
        self.env = env
        self.proc = None
        self.stop = False

    def __enter__(self):
        self.proc = subprocess.Popen(self.cmd, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.5)  # the block is made and the first spectrum published
        return self

    def keep_playing(self):
        if self.proc.poll() is not None:
            self.proc = subprocess.Popen(self.cmd, env=self.env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=5)


def main():
    args = parse_args()
    env = dict(os.environ)
    env["MANDRA_SHM"] = "/mandra-dark-%d" % os.getpid()
    env.setdefault("GST_PLUGIN_PATH", os.path.join(args.build, "lib", "gstreamer-1.0"))
    targets = [None] if args.active else args.files
    music = Music(args, env) if args.music else None
    results = {}
    if music:
        music.__enter__()
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = {pool.submit(measure, args, t, env): t for t in targets}
            pending = set(futures)
            while pending:
                done, pending = concurrent.futures.wait(pending, timeout=1.0)
                for f in done:
                    results[futures[f]] = f.result()
                if music:
                    music.keep_playing()
    finally:
        if music:
            music.__exit__(None, None, None)

    worst = 0.0
    if args.markdown:
        print("| Display | Dark frames | Longest dark (s) | Lit | Mean brightness |")
        print("|---|---:|---:|---:|---:|")
    for t in targets:
        name = "Active (first run)" if t is None else os.path.splitext(os.path.basename(t))[0]
        r = results[t]
        if "error" in r:
            print("%s: %s" % (name, r["error"]))
            worst = 100.0
            continue
        worst = max(worst, r["dark"])
        if args.markdown:
            print("| %s | %.1f %% | %.2f | %.0f %% | %.1f %% |" % (name, r["dark"], r["longest"], r["lit"], r["mean"]))
        else:
            print("%-34s dark %5.1f %%  longest dark %5.2f s  lit %5.1f %%  mean %5.1f %%  (%d samples, %.0f s)"
                  % (name, r["dark"], r["longest"], r["lit"], r["mean"], r["samples"], r["seconds"]))
        if args.verbose:
            for a, b in r["stretches"]:
                print("    dark from %d ms to %d ms" % (a, b))
    if args.fail_over is not None and worst > args.fail_over:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
