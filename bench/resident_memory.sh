#!/usr/bin/env bash
# Peak resident memory (VmHWM) of a real-clock DEMO run in a terminal (tmux), with sound through ALSA
# when a device is there (or VEX_SOUND as given). Usage: [VEX_SOUND=...] bench/resident_memory.sh [build-dir]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
sock=vexmem-$$
trap 'tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
printf '1\r\n2\r\n0\r\n1\r\n1\r\n0\r\n0\r\n' > "$work/SETUP.DAT"
: > "$work/EVENT.DAT"
tmux -L $sock new-session -d -x 80 -y 25 -c "$work" "VEX_SOUND=${VEX_SOUND:-auto} $build/thevexv1 DEMO; sleep 30"
pid=""
for _ in $(seq 50); do
  pid=$(pgrep -n -f "$build/thevexv1 DEMO" || true)
  [ -n "$pid" ] && break
  sleep 0.1
done
[ -n "$pid" ] || { echo "thevexv1 did not start"; exit 1; }
sleep 4
for k in Enter Enter 3 a; do tmux -L $sock send-keys "$k"; sleep 1.5; done
sleep 3
grep -E 'VmHWM|VmRSS' /proc/$pid/status
