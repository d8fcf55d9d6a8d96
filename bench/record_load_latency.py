#!/usr/bin/env python3
"""Key -> cell with file recording on, without and with another program's large fsync'd write on the
same disk, in one run.

DEMO on a terminal of 80x25, sound off, silent settings with file recording on (SETUP.DAT line 4 is 1,
EVENT.DAT there), so every alarm, acknowledgement and return is a record. It cycles point 3 through
its states as bench/key_latency.py does (3 -> "AL", A -> the acknowledged block, 3 -> "RN", R -> "NO"):
first PRESSES presses on a quiet disk, then PRESSES more while
`dd if=/dev/zero of=big bs=1M count=2000 conv=fsync` writes into the same folder (started again
whenever it ends). A press whose effect has not shown within 5 s was lost: it is counted, pressed
again, and the second press is timed. Goal: no key lost, p95 under 20 ms under the writer.
Usage: bench/record_load_latency.py [build-dir] [presses]
"""
import os, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_panel import DEMO_STEPS, LEGENDS, Panel, spread  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
presses = int(sys.argv[2]) if len(sys.argv) > 2 else 60
RECORDING = b"0\r\n0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n"  # styles 0, file recording on, voice off, sequence F
steps = DEMO_STEPS

p = Panel(build, "DEMO", {"SETUP.DAT": RECORDING, "LEGEND.DAT": LEGENDS, "EVENT.DAT": b""})
writer = None
dd_runs = 0


def keep_writing():
    global writer, dd_runs
    if writer is None or writer.poll() is not None:
        writer = subprocess.Popen(["dd", "if=/dev/zero", "of=" + p.path("big"), "bs=1M", "count=2000",
                                   "conv=fsync"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        dd_runs += 1


def phase(loaded):
    ms, lost, step = [], 0, 0
    while len(ms) < presses:
        key, effect = steps[step % len(steps)]
        step += 1
        for _ in range(10):
            if loaded:
                keep_writing()
            mark = p.mark()
            t0 = time.monotonic()
            p.key(key)
            t1 = p.wait_for(effect, mark, 5, must=False)
            if t1 is not None:
                ms.append((t1 - t0) * 1000)
                break
            lost += 1
        else:
            raise SystemExit("10 presses of %r in a row had no effect" % key)
        p.settle(0.1)
    return ms, lost


try:
    p.board_up(b"DEMO MODE")
    quiet, quiet_lost = phase(False)
    keep_writing()
    time.sleep(1.0)  # the writer's dirty pages build up before the first press
    busy, busy_lost = phase(True)
    writer.kill()
    writer.wait()
    p.settle(0.5)  # the last records flushed
    records = len(open(p.path("EVENT.DAT"), "rb").read()) // 73
    for name, v, lost in (("quiet disk", quiet, quiet_lost), ("dd conv=fsync writing", busy, busy_lost)):
        s = spread(v)
        print("key -> cell, file recording on, %-22s p50 %7.2f  p95 %7.2f  max %7.2f ms  lost %d of %d"
              % (name + ":", s["p50"], s["p95"], s["max"], lost, len(v) + lost))
    print("EVENT.DAT: %d records; dd started %d times" % (records, dd_runs))
finally:
    if writer is not None and writer.poll() is None:
        writer.kill()
        writer.wait()
    p.close()
