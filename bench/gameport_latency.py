#!/usr/bin/env python3
"""Time from a change of GAMEPORT.SIM to its effect on the terminal, ALARM mode, real clock.

Runs build/thevexv1 ALARM with the simulator on a pseudo-terminal of 80x25, sound off and silent
settings (alarm and reset styles 0, voice off, sequence F), so what is measured is the input path
(inotify, the pass, the renderer) and not the sound that the system plays before it moves on. Each
cycle closes contact 3 (timed until "AL" arrives), presses A, opens it (timed until "RN") and
presses R. Run once with VEX_QUIET_IDLE=off as the baseline and once without.
Goal: under 20 ms.   Usage: bench/gameport_latency.py [build-dir] [cycles]
"""
import os, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_panel import LEGENDS, SILENT_SETUP, Panel, report  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 20


def run(quiet):
    files = {
        "SETUP.DAT": SILENT_SETUP,
        "LEGEND.DAT": LEGENDS,
        "IOSET.DAT": b"50\r\n100\r\n150\r\n" * 4,
        "GAMEPORT.SIM": b"00000000\n",
    }
    env = {"VEX_GAMEPORT": "sim"}
    if not quiet:
        env["VEX_QUIET_IDLE"] = "off"
    p = Panel(build, "ALARM", files, env)

    def contacts(text):
        with open(p.path("GAMEPORT.SIM"), "wb") as f:
            f.write(text)

    try:
        p.board_up(b"ANNUNCIATOR ***", 60)
        samples = {"file -> AL": [], "file -> RN": []}
        for _ in range(cycles):
            mark = p.mark()
            t0 = time.monotonic()
            contacts(b"00100000\n")
            samples["file -> AL"].append((p.wait_for(b"AL", mark, 5) - t0) * 1000)
            p.settle(0.2)
            p.key(b"a")
            p.settle(0.3)
            mark = p.mark()
            t0 = time.monotonic()
            contacts(b"00000000\n")
            samples["file -> RN"].append((p.wait_for(b"RN", mark, 5) - t0) * 1000)
            p.settle(0.3)  # R counts once the return is painted
            p.key(b"r")
            p.wait_for(b"NO", mark, 5)
            p.settle(0.2)
        report("quiet idle on : " if quiet else "quiet idle off: ", samples)
    finally:
        p.close()


run(False)
run(True)
