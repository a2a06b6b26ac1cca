#!/usr/bin/env python3
"""Fails when an include runs up a floor.

Each folder is a library standing only on the floors below it. A file may include its own folder
and any folder of a lower floor; folders of one floor do not include each other unless a pair is
allowed below. Prints every offending include with its file and line; exit status 1 when any.
    scripts/check_floors.py [SOURCE_DIR]
"""
import os
import pathlib
import re
import sys

FLOORS = [
    ["include"],
    ["platform"],
    ["sound"],
    ["core"],
    ["palette"],
    ["store", "modules"],
    ["run"],
    ["host", "config", "plugins", "setup", "uninstall", "auraicon", "audiotap", "imgfilter", "dock"],
]
# Folders of one floor that may stand on each other: (includer, included).
ALLOWED_SIDEWAYS = {
    ("config", "host"),  # the dialog starts previews and tests with the host's start-up pieces
    # The program and the Edit Displays page bind plug-ins through the loader.
    ("host", "plugins"),
    ("config", "plugins"),
    ("setup", "host"),  # the wizard is the program in setup mode
    # The launcher and the uninstaller find and undo the saver's registration with setup's code.
    ("dock", "setup"),
    ("uninstall", "setup"),
}
# Sub-folders held to a stricter rule than their folder: (path prefix, the folders they may include).
NARROWER = [
    # The GStreamer element itself is loaded into other programs' pipelines: sound and platform only.
    ("audiotap/", {"audiotap", "sound", "platform", "include"}),
]
WIDER = ["audiotap/listen/"]  # the companion program stands on the whole floor below
# Folders that are not floors: tests, benchmarks, fuzz targets and examples may include anything.
UNCHECKED = {"tests", "bench", "fuzz", "examples", "scripts", "docs", "presets", "build"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')


def floor_of(folder):
    for level, names in enumerate(FLOORS):
        if folder in names:
            return level
    return None


def allowed(rel, target):
    folder = rel.split("/", 1)[0]
    if target == folder:
        return True
    for prefix, folders in NARROWER:
        if rel.startswith(prefix) and not any(rel.startswith(w) for w in WIDER):
            return target in folders
    mine, theirs = floor_of(folder), floor_of(target)
    if theirs is None:
        return False
    if theirs < mine:
        return True
    return theirs == mine and (folder, target) in ALLOWED_SIDEWAYS


def SourceFiles(root):
    """The C and C++ files of the floors, never looking into build folders, hidden folders or the
    folders that are not floors (the test suite writes scratch files below some of them)."""
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        if rel_dir == ".":
            dirnames[:] = [d for d in dirnames if d not in UNCHECKED and not d.startswith(("build", "."))]
            continue
        dirnames[:] = [d for d in dirnames if not d.startswith(".")]
        for name in filenames:
            if os.path.splitext(name)[1] in {".h", ".hpp", ".c", ".cpp", ".cc"}:
                yield pathlib.Path(dirpath) / name


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    bad = []
    for path in sorted(SourceFiles(root)):
        rel = path.relative_to(root).as_posix()
        folder = rel.split("/", 1)[0]
        if floor_of(folder) is None:
            bad.append(f"{rel}: folder '{folder}' is on no floor (add it to scripts/check_floors.py)")
            continue
        try:
            text = path.read_text(errors="replace")
        except OSError:
            continue  # gone while we looked (a test's scratch file)
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if m and floor_of(m.group(1)) is not None and not allowed(rel, m.group(1)):
                bad.append(f"{rel}:{number}: includes {m.group(1)}/, which is not below {folder}/")
    for b in bad:
        print(b)
    print(f"floors: {len(bad)} include(s) running up" if bad else "floors: every include runs down")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
