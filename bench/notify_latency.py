#!/usr/bin/env python3
"""The loop's key-to-screen time with a notify command that sleeps 10 s for every record, against
none, in one run: DEMO on a pseudo-terminal of 80x25, real clock, no sound, point 3 cycled through
alarm, acknowledgement, return and reset (every record runs the command, so its four slots stay full
and its queue overflows). Goal: the same times as without.
Usage: bench/notify_latency.py [build-dir] [cycles]
"""
import os, stat, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_panel import DEMO_STEPS, LEGENDS, SILENT_SETUP, Panel, report, time_steps  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 20
folder = tempfile.mkdtemp(prefix="vex-notify-")
sleeper = os.path.join(folder, "sleep10")
with open(sleeper, "w") as f:
    f.write("#!/bin/sh\nexec sleep 10\n")
os.chmod(sleeper, stat.S_IRWXU)

for label, env in (("no notify command: ", {}),
                   ("sleep 10 s per record: ", {"VEX_NOTIFY": sleeper,
                                                "VEX_NOTIFY_KINDS": "ALARM,ACKNOWLEDGED,RETURN"})):
    p = Panel(build, "DEMO", {"SETUP.DAT": SILENT_SETUP, "LEGEND.DAT": LEGENDS}, env)
    try:
        p.board_up(b"DEMO MODE")
        samples, repeated = time_steps(p, DEMO_STEPS, cycles)
        print("%s(%d presses needed a second press)" % (label, repeated))
        report(label, samples)
    finally:
        p.close()
os.unlink(sleeper)
os.rmdir(folder)
