#!/usr/bin/env python3
"""Time from a key press to its effect on the terminal, DEMO mode, real clock, no sound.

Runs build/thevexv1 DEMO on a pseudo-terminal of 80x25 with sound off and silent settings (alarm and
reset styles 0, voice off, sequence F), answers the ready window, then cycles point 3 through its
states and times each key until the screen bytes of its effect arrive:
  3 -> "AL" (alarm), A -> the acknowledged block, 3 -> "RN" (return), R -> "NO" (normal).
Goal: under 20 ms.   Usage: bench/key_latency.py [build-dir] [cycles]
"""
import os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_panel import DEMO_STEPS, LEGENDS, SILENT_SETUP, Panel, report, time_steps  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 20
label = "quiet idle off: " if os.environ.get("VEX_QUIET_IDLE") == "off" else ""
env = {"VEX_QUIET_IDLE": "off"} if label else {}

p = Panel(build, "DEMO", {"SETUP.DAT": SILENT_SETUP, "LEGEND.DAT": LEGENDS}, env)
try:
    p.board_up(b"DEMO MODE")
    samples, repeated = time_steps(p, DEMO_STEPS, cycles)
    print("%s(%d presses needed a second press)" % (label, repeated))
    report(label, samples)
finally:
    p.close()
