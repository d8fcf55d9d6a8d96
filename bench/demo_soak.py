#!/usr/bin/env python3
"""A long soak of the real binary: DEMO headless on the virtual clock with a seeded random key script
(digits and operator keys), recording to printer and file. Samples the resident memory while it runs
and checks that it stays flat, that the run ends normally and that EVENT.DAT holds only whole records,
as many as the printer got.

Usage: bench/demo_soak.py [build-dir] [keys]   (keys: how many random keys, default 20000)
"""
import os
import random
import re
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
rng = random.Random(7)
keys = ["{enter}{enter}"]  # the printer set-up window and the ready window
for _ in range(count):
    r = rng.random()
    if r < 0.6:
        keys.append(str(rng.randint(1, 8)))
    elif r < 0.95:
        keys.append(rng.choice("aArRpPfFvVxX"))
    else:
        keys.append("{wait %d}" % rng.randint(10, 3000))
script = "".join(keys)
assert len(script) < 120000, "the key script must fit in one environment string"

with tempfile.TemporaryDirectory() as work:
    open(os.path.join(work, "SETUP.DAT"), "wb").write(b"1\r\n2\r\n1\r\n1\r\n1\r\n0\r\n0\r\n")
    open(os.path.join(work, "LEGEND.DAT"), "wb").write(
        b"".join(b"Point %d legend\r\n" % i for i in range(1, 9)))
    open(os.path.join(work, "EVENT.DAT"), "wb").close()
    lpt = os.path.join(work, "LPT1.TXT")
    env = dict(os.environ, VEX_CONSOLE="headless", VEX_CLOCK="virtual", VEX_START="2024-03-05T09:05",
               VEX_SOUND="log:/dev/null", VEX_LPT1=lpt, VEX_KEYS=script)
    start = time.time()
    proc = subprocess.Popen([os.path.join(build, "thevexv1"), "DEMO"], cwd=work, env=env)
    samples = []
    while proc.poll() is None:
        try:
            status = open("/proc/%d/status" % proc.pid).read()
            samples.append(int(re.search(r"VmRSS:\s+(\d+)", status).group(1)))
        except (OSError, AttributeError):
            pass
        time.sleep(0.05)
    took = time.time() - start
    data = open(os.path.join(work, "EVENT.DAT"), "rb").read()
    printed = open(lpt, "rb").read().split(b"\r\n")[11:-1]  # after the 11-line header

lines = data.split(b"\r\n")
bad = [l for l in lines[:-1] if len(l) != 71]
print("keys %d, run %.1f s, exit code %d" % (count, took, proc.returncode))
print("EVENT.DAT: %d records, %d malformed, ends with CR LF: %s; printer records: %d"
      % (len(lines) - 1, len(bad), lines[-1] == b"", len(printed)))
if samples:
    third = max(1, len(samples) // 3)
    early, late = max(samples[:third]), max(samples[-third:])
    print("resident memory: %d kB early, %d kB late, %d kB peak (%d samples)" % (early, late, max(samples), len(samples)))
ok = proc.returncode == 0 and not bad and lines[-1] == b"" and len(printed) == len(lines) - 1
if samples:
    ok = ok and late <= early + 1024  # flat: no more than 1 MB of growth over the run
print("soak: " + ("ok" if ok else "FAILED"))
sys.exit(0 if ok else 1)
