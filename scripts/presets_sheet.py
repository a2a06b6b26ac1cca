#!/usr/bin/env python3
"""Writes a contact sheet of displays: one row per display, frames taken over some virtual time.

    scripts/presets_sheet.py                         # every preset -> build/presets-sheet.png
    scripts/presets_sheet.py --out x.png --per 8 --seconds 60 presets/Aurora.MDR presets/Tide.MDR
    scripts/presets_sheet.py --music song.ogg ...    # with music published by mandra-listen

Needs ImageMagick's montage.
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

FRAME_MS = 16


def parse_args():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("files", nargs="*", help="display files (default: every presets/*.MDR)")
    p.add_argument("--build", default=os.path.join(root, "build"))
    p.add_argument("--out", default=None, help="the sheet (default: BUILD/presets-sheet.png)")
    p.add_argument("--size", default="240x135", help="size of one frame (default 240x135)")
    p.add_argument("--per", type=int, default=5, help="frames per display (default 5)")
    p.add_argument("--seconds", type=float, default=60.0, help="virtual time the frames span (default 60)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--music", help="a sound file played silently by mandra-listen while rendering")
    a = p.parse_args()
    if not a.files:
        a.files = sorted(glob.glob(os.path.join(root, "presets", "*.MDR")))
    if a.out is None:
        a.out = os.path.join(a.build, "presets-sheet.png")
    return a


def render_row(args, path, env, work):
    name = os.path.splitext(os.path.basename(path))[0]
    folder = os.path.join(work, "%s.frames" % abs(hash(path)))
    home = os.path.join(work, "%s.home" % abs(hash(path)))
    os.makedirs(home)
    # The displays beside it are saved displays too, so a play list finds its items.
    saved = os.path.join(home, "displays")
    os.makedirs(saved)
    for other in glob.glob(os.path.join(os.path.dirname(os.path.abspath(path)), "*.MDR")):
        shutil.copy(other, saved)
    frames = int(args.seconds * 1000 / FRAME_MS)
    every = max(1, frames // args.per)
    cmd = [os.path.join(args.build, "bin", "mandra"), "render", "--file", path, "--size", args.size,
           "--frames", str(every * args.per), "--every", str(every), "--sequence", folder, "--seed", str(args.seed)]
    if args.music:
        cmd.append("--live-sound")
    r = subprocess.run(cmd, env=dict(env, MANDRA_HOME=home), capture_output=True, text=True)
    if r.returncode != 0:
        print("%s: %s" % (name, r.stderr.strip()), file=sys.stderr)
        return name, []
    return name, sorted(glob.glob(os.path.join(folder, "*.png")))


def label_font():
    """ImageMagick's own default font may be missing; take the desktop's sans font file."""
    try:
        path = subprocess.run(["fc-match", "-f", "%{file}", "Liberation Sans"], capture_output=True,
                              text=True).stdout.strip()
    except OSError:
        return []
    return ["-font", path] if path and os.path.exists(path) else []


def main():
    args = parse_args()
    if shutil.which("montage") is None:
        print("presets_sheet: ImageMagick's montage is needed", file=sys.stderr)
        return 2
    env = dict(os.environ)
    env["MANDRA_SHM"] = "/mandra-sheet-%d" % os.getpid()
    env.setdefault("GST_PLUGIN_PATH", os.path.join(args.build, "lib", "gstreamer-1.0"))
    work = tempfile.mkdtemp(prefix="mandra-sheet-")
    listen = None
    try:
        if args.music:
            listen = subprocess.Popen([os.path.join(args.build, "bin", "mandra-listen"), "--silent", args.music],
                                      env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.5)
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            rows = list(pool.map(lambda f: render_row(args, f, env, work), args.files))
        tiles = []
        for name, pictures in rows:
            for i in range(args.per):
                picture = pictures[i] if i < len(pictures) else "xc:gray20"
                tiles += ["-label", name if i == 0 else "", picture]
        w, h = args.size.split("x")
        cmd = ["montage", "-background", "gray12", "-fill", "white", "-pointsize", "11"] + label_font() + tiles + [
            "-tile", "%dx" % args.per, "-geometry", "%sx%s+2+2" % (w, h), args.out]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        print("contact sheet of %d displays written to %s" % (len(rows), args.out))
    finally:
        if listen is not None and listen.poll() is None:
            listen.terminate()
            listen.wait(timeout=5)
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
