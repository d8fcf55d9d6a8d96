#!/usr/bin/env python3
"""Key -> cell and GAMEPORT.SIM -> cell of the real program beside its baselines, in one run.

Keys: DEMO (silent settings, sound off) cycles point 3 through its states as bench/key_latency.py
does (3 -> "AL", A -> the acknowledged block, 3 -> "RN", R -> "NO"); each press goes in turn also to
`cat` on a raw terminal (timed until the byte comes back) and to a bare ncurses program
(bench/bare_curses.c, built here with cc; timed until it has drawn the key).
Files: ALARM with the simulator, where GAMEPORT.SIM is replaced by a rename (written under another
name first, timed from the rename) that closes contact 3 (until "AL") or opens it (until "RN"); the
same rename in a folder of its own is timed until `inotifywait -m` prints its line.
All on terminals of 80x25; the program's own cost is its median less the baseline's (goal: < 0.5 ms).
Usage: bench/input_latency.py [build-dir] [cycles]
"""
import os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_panel import DEMO_STEPS, LEGENDS, SILENT_SETUP, Panel, PtyProcess, spread  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 25
scratch = tempfile.mkdtemp(prefix="vexlat-")
term = dict(os.environ, TERM="xterm-256color")


def line(name, v):
    s = spread(v)
    print("  %-34s n=%3d  p50 %5.2f  p95 %5.2f  p99 %5.2f  max %5.2f ms"
          % (name, len(v), s["p50"], s["p95"], s["p99"], s["max"]))
    return s["p50"]


def replace(path, text):
    with open(path + ".new", "wb") as f:
        f.write(text)
    t0 = time.monotonic()
    os.rename(path + ".new", path)
    return t0


def keys():
    bare = os.path.join(scratch, "bare_curses")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "ncursesw"], capture_output=True, text=True)
    libs = flags.stdout.split() if flags.returncode == 0 else ["-lncursesw"]
    subprocess.run(["cc", "-O2", "-o", bare, os.path.join(here, "bare_curses.c")] + libs, check=True)
    cat = PtyProcess(["cat"], scratch, term, raw=True)
    curses = PtyProcess([bare], scratch, term)
    panel = Panel(build, "DEMO", {"SETUP.DAT": SILENT_SETUP, "LEGEND.DAT": LEGENDS})
    try:
        curses.wait_for(b"ready", 0, 10)
        panel.board_up(b"DEMO MODE")
        steps = DEMO_STEPS
        ms = {"cat": [], "bare": [], "panel": []}
        for _ in range(cycles):
            for key, effect in steps:
                for name, proc, needle, rest in (("cat", cat, key, 0.02), ("bare", curses, key * 2, 0.02),
                                                 ("panel", panel, effect, 0.1)):
                    mark = proc.mark()
                    t0 = time.monotonic()
                    proc.key(key)
                    ms[name].append((proc.wait_for(needle, mark, 5) - t0) * 1000)
                    proc.settle(rest)
        print("key -> cell, %d presses each, interleaved:" % len(ms["panel"]))
        c = line("cat on a raw terminal (echo)", ms["cat"])
        b = line("bare ncurses program (draws it)", ms["bare"])
        p = line("thevexv1 DEMO (the point's cell)", ms["panel"])
        print("  own cost: %.2f ms over cat, %.2f ms over bare ncurses (goal < 0.5 ms)" % (p - c, p - b))
    finally:
        for proc in (cat, curses, panel):
            proc.close()


def files():
    watched = os.path.join(scratch, "watched")
    os.mkdir(watched)
    with open(os.path.join(watched, "GAMEPORT.SIM"), "wb") as f:
        f.write(b"00000000\n")
    iw = PtyProcess(["inotifywait", "-m", "-e", "moved_to", "--format", "%f", watched], scratch, term)
    panel = Panel(build, "ALARM", {"SETUP.DAT": SILENT_SETUP, "LEGEND.DAT": LEGENDS,
                                   "IOSET.DAT": b"50\r\n100\r\n150\r\n" * 4, "GAMEPORT.SIM": b"00000000\n"},
                  {"VEX_GAMEPORT": "sim"})
    try:
        iw.wait_for(b"Watches established", 0, 10)
        panel.board_up(b"ANNUNCIATOR ***", 60)
        ms = {"inotifywait": [], "panel": []}
        sim = panel.path("GAMEPORT.SIM")
        for _ in range(cycles):
            for text, effect in ((b"00100000\n", b"AL"), (b"00000000\n", b"RN")):
                mark = iw.mark()
                t0 = replace(os.path.join(watched, "GAMEPORT.SIM"), text)
                ms["inotifywait"].append((iw.wait_for(b"GAMEPORT.SIM", mark, 5) - t0) * 1000)
                iw.settle(0.02)
                mark = panel.mark()
                t0 = replace(sim, text)
                ms["panel"].append((panel.wait_for(effect, mark, 5) - t0) * 1000)
                panel.settle(0.3)  # R counts once the return is painted
                key = b"a" if effect == b"AL" else b"r"
                mark = panel.mark()
                panel.key(key)
                panel.wait_for("\u2593".encode() if key == b"a" else b"NO", mark, 5)
                panel.settle(0.2)
        print("GAMEPORT.SIM renamed -> cell, %d renames each, interleaved:" % len(ms["panel"]))
        i = line("inotifywait -m (its line)", ms["inotifywait"])
        p = line("thevexv1 ALARM sim (AL / RN)", ms["panel"])
        print("  own cost: %.2f ms over inotifywait (goal < 0.5 ms)" % (p - i))
    finally:
        iw.close()
        panel.close()


try:
    keys()
    files()
finally:
    shutil.rmtree(scratch, ignore_errors=True)
