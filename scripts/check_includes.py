#!/usr/bin/env python3
"""Fails when a source file of the program includes a header of a folder
above its own.

The folders of vellumix/ are floors, lowest first; code may include what
lies on its own floor or below.  Tests and benchmarks (`*_test.cpp`,
`*_bench.cpp`) are programs of their own that may drive several floors at
once, so only the libraries' sources are checked.  Run from anywhere:
prints each upward include as "file:line: floor -> floor" and exits 1.
"""
import pathlib
import re
import sys

# Lowest first.  Folders on one line form one floor.
FLOORS = [
    ["services", "unicode"],  # shared services and the Unicode data
    ["model"],                # the configuration model: view model, key map, INI files
    ["startup"],              # the command line, batch runs, the single-instance link
    ["windowlogic"],          # the window's decisions without widgets (UiPort)
    ["textprep"],             # text preparation
    ["editors"],              # picture list, styles, adjustment lists
    ["job"],                  # the typesetting job
    ["pdf"],                  # PDF plumbing
    ["output"],               # finishing, report, page model
    ["editors/gui"],
    ["output/gui"],
    ["gui"],                  # the main window
    ["gui/tools", "tools", "main.cpp"],  # the programs
]
FLOOR_OF = {room: n for n, rooms in enumerate(FLOORS) for room in rooms}
INCLUDE = re.compile(r'^\s*#\s*include\s+"vellumix/([^"]+)"')


def room_of(rel):
    """The floor's room of a path below vellumix/ ("job/texmodel.h" -> "job")."""
    parts = rel.split("/")
    for depth in (2, 1):
        room = "/".join(parts[:depth]) if len(parts) > depth else None
        if room in FLOOR_OF:
            return room
    return parts[0] if parts[0] in FLOOR_OF else None


def main():
    top = pathlib.Path(__file__).resolve().parent.parent / "vellumix"
    problems = []
    for path in sorted(top.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.stem.endswith(("_test", "_bench")):
            continue
        rel = path.relative_to(top).as_posix()
        src = room_of(rel)
        if src is None:
            problems.append(f"{rel}: folder on no floor (add it to scripts/check_includes.py)")
            continue
        for n, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            dst = room_of(m.group(1))
            if dst is None:
                problems.append(f"{rel}:{n}: includes vellumix/{m.group(1)}, a folder on no floor")
            elif FLOOR_OF[dst] > FLOOR_OF[src]:
                problems.append(f"{rel}:{n}: {src} -> {dst} (vellumix/{m.group(1)})")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) point up; see docs/architecture.md", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
