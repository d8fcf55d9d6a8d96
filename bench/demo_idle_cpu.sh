#!/usr/bin/env bash
# CPU use of the DEMO loop with no point active, in a real terminal (tmux) on the real clock, sound off.
# Measures the process's user+system time over 10 s from /proc/PID/stat. Goal: under 0.2% of one core (quiet idle).
# Usage: bench/demo_idle_cpu.sh [build-dir] [seconds]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
secs=${2:-10}
work=$(mktemp -d)
sock=vexcpu-$$
trap 'tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
printf '1\r\n2\r\n0\r\n0\r\n1\r\n0\r\n0\r\n' >"$work/SETUP.DAT"
printf 'One\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSeven\r\nEight\r\n' >"$work/LEGEND.DAT"
: >"$work/EVENT.DAT"
tmux -L $sock new-session -d -x 80 -y 25 -c "$work" "VEX_SOUND=none $build/thevexv1 DEMO; sleep 30"
pid=""
for _ in $(seq 100); do
    # The program is the child of the pane's shell (tmux's own processes carry the same command line).
    pid=$(pgrep -P "$(tmux -L $sock display -p '#{pane_pid}')" -x thevexv1 || true)
    [ -n "$pid" ] && break
    sleep 0.1
done
[ -n "$pid" ] || { echo "thevexv1 did not start"; exit 1; }
# Wait for the ready window, answer it, then wait for the loop's DEMO tag on the clock bar.
for _ in $(seq 200); do tmux -L $sock capture-pane -p | grep -q "DEMO MODE" && break; sleep 0.1; done
tmux -L $sock send-keys Enter
for _ in $(seq 200); do tmux -L $sock capture-pane -p | sed -n 21p | grep -q "Current Time" && break; sleep 0.1; done
sleep 3
# CPU time from the scheduler's own account (nanoseconds, every thread): the tick-sampled
# utime/stime of /proc/PID/stat charge whole ticks and overstate a loop that wakes every millisecond.
cpu_ns() { cat /proc/$pid/task/*/schedstat | awk '{s += $1} END {printf "%d", s}'; }
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
echo "pid $pid: $(cat /proc/$pid/comm) $(tr "\0" " " </proc/$pid/cmdline)"
n0=$(cpu_ns); c0=$(cpu_ticks); t0=$(date +%s.%N)
sleep "$secs"
n1=$(cpu_ns); c1=$(cpu_ticks); t1=$(date +%s.%N)
awk -v n0="$n0" -v n1="$n1" -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" 'BEGIN {
    wall = t1 - t0; cpu = (n1 - n0) / 1e9
    printf "idle DEMO loop: %.3f s CPU in %.2f s = %.2f%% of one core (scheduler account)\n", cpu, wall, 100 * cpu / wall
    printf "                %.2f%% by the tick-sampled utime+stime\n", 100 * (c1 - c0) / hz / wall }'
