#!/usr/bin/env python3
"""Time from a key press to its effect on the terminal, DEMO mode, real clock, no sound.

Runs build/thevexv1 DEMO on a pseudo-terminal of 80x25 with sound off and silent settings (alarm and
reset styles 0, voice off, sequence F), answers the ready window, then cycles point 3 through its
states and times each key until the screen bytes of its effect arrive:
  3 -> "AL" (alarm), A -> the acknowledged block, 3 -> "RN" (return), R -> "NO" (normal).
Goal: under 20 ms.   Usage: bench/key_latency.py [build-dir] [cycles]
"""
import os, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_panel import LEGENDS, SILENT_SETUP, Panel, report  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 20
label = "quiet idle off: " if os.environ.get("VEX_QUIET_IDLE") == "off" else ""
env = {"VEX_QUIET_IDLE": "off"} if label else {}

p = Panel(build, "DEMO", {"SETUP.DAT": SILENT_SETUP, "LEGEND.DAT": LEGENDS}, env)
try:
    p.wait_for(b"DEMO MODE", 0, 30)
    time.sleep(0.3)
    p.key(b"\r")
    p.wait_for(b"Current Time", 0, 10)
    p.settle(1.0)
    steps = [(b"3", b"AL"), (b"a", "\u2593".encode()), (b"3", b"RN"), (b"r", b"NO")]
    samples = {"key %s -> %s" % (k.decode(), e.decode()): [] for k, e in steps}
    repeated = 0
    for _ in range(cycles):
        for key, effect in steps:
            mark = p.mark()
            t0 = time.monotonic()
            p.key(key)
            t1 = p.wait_for(effect, mark, 0.5, must=False)
            if t1 is None:
                # A press that was not taken (the loop was busy as it came): press again, as an
                # operator would, and time the second press.
                repeated += 1
                mark = p.mark()
                t0 = time.monotonic()
                p.key(key)
                t1 = p.wait_for(effect, mark, 5)
            samples["key %s -> %s" % (key.decode(), effect.decode())].append((t1 - t0) * 1000)
            p.settle(0.1)
    print("%s(%d presses needed a second press)" % (label, repeated))
    report(label, samples)
finally:
    p.close()
