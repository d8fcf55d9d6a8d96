#!/usr/bin/env bash
# CPU use of an idle board (every point normal) in a real terminal (tmux) on the real clock, sound
# off, for DEMO and ALARM (simulator, all contacts open): first with VEX_QUIET_IDLE=off (the loops
# wake every millisecond, the renderer every 10 ms: the baseline), then with quiet idle. CPU time is
# the scheduler's account of every thread. Goal: under 0.2% of one core with quiet idle.
# Usage: bench/idle_cpu.sh [build-dir] [seconds]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
secs=${2:-10}
work=$(mktemp -d)
sock=""
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
printf '1\r\n2\r\n0\r\n0\r\n1\r\n0\r\n0\r\n' >"$work/SETUP.DAT"
printf 'One\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSeven\r\nEight\r\n' >"$work/LEGEND.DAT"
for t in 1 2 3 4; do printf '50\r\n100\r\n150\r\n'; done >"$work/IOSET.DAT"
echo 00000000 >"$work/GAMEPORT.SIM"
: >"$work/EVENT.DAT"

measure() {  # MODE QUIET(on|off) READY-TEXT
    local mode=$1 quiet=$2 ready=$3 pid="" n0 n1 t0 t1
    [ -n "$sock" ] && tmux -L "$sock" kill-server 2>/dev/null || true
    sock=vexidle-$$-$mode-$quiet
    tmux -L $sock new-session -d -x 80 -y 25 -c "$work" "VEX_SOUND=none VEX_QUIET_IDLE=$quiet $build/thevexv1 $mode; sleep 30"
    for _ in $(seq 100); do
        pid=$(pgrep -P "$(tmux -L $sock display -p '#{pane_pid}')" -x thevexv1 || true)
        [ -n "$pid" ] && break
        sleep 0.1
    done
    [ -n "$pid" ] || { echo "thevexv1 did not start"; exit 1; }
    for _ in $(seq 300); do tmux -L $sock capture-pane -p | grep -q "$ready" && break; sleep 0.1; done
    sleep 0.5
    tmux -L $sock send-keys Enter
    for _ in $(seq 200); do tmux -L $sock capture-pane -p | sed -n 21p | grep -q "Current Time" && break; sleep 0.1; done
    sleep 3
    cpu_ns() { cat /proc/$pid/task/*/schedstat | awk '{s += $1} END {printf "%d", s}'; }
    n0=$(cpu_ns); t0=$(date +%s.%N)
    sleep "$secs"
    n1=$(cpu_ns); t1=$(date +%s.%N)
    awk -v n0="$n0" -v n1="$n1" -v t0="$t0" -v t1="$t1" -v m="$mode" -v q="$quiet" 'BEGIN {
        wall = t1 - t0; cpu = (n1 - n0) / 1e9
        printf "idle %-5s quiet idle %-3s: %.4f s CPU in %.2f s = %.3f%% of one core\n", m, q, cpu, wall, 100 * cpu / wall }'
}
measure DEMO off "DEMO MODE"
measure DEMO on "DEMO MODE"
measure ALARM off "ANNUNCIATOR \*\*\*"
measure ALARM on "ANNUNCIATOR \*\*\*"
