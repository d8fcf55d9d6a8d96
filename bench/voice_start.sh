#!/usr/bin/env bash
# What the clear voice costs at start: wall time and peak resident memory (ru_maxrss) of a whole
# headless run on the virtual clock (start-up, the usage screen, the end; the calibration's seconds
# pass at once, so what is left is the program's own work, the clear voice's synthesis of its
# vocabulary included), one-bit against clear in the same run, RUNS runs each, interleaved.
#   bash bench/voice_start.sh [BUILD_DIR] [RUNS]
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - "$build/thevexv1" "$runs" <<'PY'
import os, statistics, subprocess, sys, time
binary, runs = sys.argv[1], int(sys.argv[2])
env = dict(os.environ, VEX_CONSOLE="headless", VEX_CLOCK="virtual", VEX_SOUND="none", VEX_START="2024-03-05T09:05")
figures = {"onebit": [], "clear": []}
for _ in range(runs):
    for voice in figures:
        t0 = time.monotonic()
        p = subprocess.Popen([binary], env=dict(env, VEX_VOICE=voice), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, err = p.communicate()
        wall = time.monotonic() - t0
        if p.returncode != 0 or err:
            sys.exit(f"{voice}: exit {p.returncode}: {err.decode(errors='replace')}")
        figures[voice].append(wall)
# Peak memory: one run each under getrusage of the children, separately (ru_maxrss is the largest child).
rss = {}
for voice in figures:
    out = subprocess.run([sys.executable, "-c", f"""
import os, resource, subprocess
subprocess.run([{binary!r}], env=dict(os.environ, VEX_VOICE={voice!r}), stdin=subprocess.DEVNULL,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
"""], env=env, capture_output=True, text=True, check=True).stdout
    rss[voice] = int(out)
for voice, walls in figures.items():
    print(f"{voice:7s} start-up to end, virtual clock: median {statistics.median(walls) * 1000:.0f} ms "
          f"(min {min(walls) * 1000:.0f}, max {max(walls) * 1000:.0f}, {len(walls)} runs); peak RSS {rss[voice] / 1024:.1f} MiB")
print(f"clear - onebit: {1000 * (statistics.median(figures['clear']) - statistics.median(figures['onebit'])):+.0f} ms, "
      f"{(rss['clear'] - rss['onebit']) / 1024:+.1f} MiB")
PY
