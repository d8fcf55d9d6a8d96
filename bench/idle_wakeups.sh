#!/usr/bin/env bash
# Wake-ups and CPU of a monitoring board that has nothing to show or play, in a real terminal (tmux)
# on the real clock, sound off, ALARM with the simulator: first with VEX_QUIET_IDLE=off (the loops
# wake every millisecond, the renderer every 10 ms: the baseline), then with quiet idle.
#   steady:  every point normal, nothing blinking. Goal: under 0.1 wake-ups a second.
#   silent8: all eight contacts closed, unacknowledged, alarm sound style 0 and the voice off (the
#            status cells blink). Goal: under 0.5% of one core.
#   writer:  steady, while another program appends a line to a file beside the data files ten times
#            a second (a log kept open, as a printer file is). Goal: as steady; only GAMEPORT.SIM
#            wakes the loop.
#   links:   steady with every site link on and idle: MQTT connected to a mosquitto started here
#            (commands on), Modbus TCP and the web view listening, the system log, no client.
#            Goal: under 0.2 wake-ups a second.
#   viewers: links, with 16 SSE viewers reading /events. Goal: each viewer at most the beat's own
#            wake-up (one every 2 s) over links.
# Each line also gives the wake-ups of every named thread (vex-mqtt, vex-web-*, ...).
# Wake-ups are the voluntary context switches of every thread (each sleep ends in one wake-up), from
# /proc/PID/task/*/status; preemptions (involuntary switches, the machine's other load) are shown
# beside them. CPU time is the scheduler's account of every thread. A window of a minute or more
# takes in the clock line's minute turn.
# Usage: bench/idle_wakeups.sh [build-dir] [seconds] [case...]   (cases: steady silent8 writer links
# viewers; all by default)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
secs=${2:-120}
cases=" ${*:3} "
[ "$cases" = "  " ] && cases=" steady silent8 writer links viewers "
want() { [[ "$cases" == *" $1 "* ]]; }
work=$(mktemp -d)
sock=""
broker=""
viewers=""
trap '[ -n "$sock" ] && tmux -L "$sock" kill-server 2>/dev/null; [ -n "$viewers" ] && kill $viewers 2>/dev/null
      [ -n "$broker" ] && kill "$broker" 2>/dev/null; rm -rf "$work"' EXIT
# No sounds, no printer, no file, no voice, no automatic steps.
printf '0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' >"$work/SETUP.DAT"
printf 'One\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSeven\r\nEight\r\n' >"$work/LEGEND.DAT"
for t in 1 2 3 4; do printf '50\r\n100\r\n150\r\n'; done >"$work/IOSET.DAT"
: >"$work/EVENT.DAT"

# A broker for the links case: a port below the kernel's own range, another one if it is taken.
start_broker() {
    local i
    for i in $(seq 20); do
        bport=$((10000 + RANDOM % 20000))
        printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nuser %s\n' "$bport" "$(id -un)" >"$work/mosquitto.conf"
        mosquitto -c "$work/mosquitto.conf" >"$work/broker.log" 2>&1 &
        broker=$!
        for _ in $(seq 100); do grep -q " running" "$work/broker.log" && return 0; kill -0 $broker 2>/dev/null || break; sleep 0.05; done
        broker=""
    done
    echo "no broker"; exit 1
}
per_thread() { for t in /proc/"$pid"/task/*; do awk -v n="$(cat "$t/comm")" '/^voluntary_ctxt_switches/ {print n, $2}' "$t/status"; done |
    awk '{s[$1] += $2} END {for (n in s) printf "%s=%d ", n, s[n]}'; }

measure() {  # NAME CONTACTS QUIET(on|off) [writer|links|viewers]
    local name=$1 contacts=$2 quiet=$3 writer=${4:-} pid="" wpid="" c0 c1 n0 n1 t0 t1 env="" th0 th1
    [ -n "$sock" ] && tmux -L "$sock" kill-server 2>/dev/null || true
    echo 00000000 >"$work/GAMEPORT.SIM"
    sock=vexwake-$$-$name-$quiet
    if [ "$writer" = links ] || [ "$writer" = viewers ]; then
        [ -n "$broker" ] || start_broker
        : >"$work/log.sock.txt"
        env="VEX_MQTT=127.0.0.1:$bport VEX_MQTT_COMMANDS=on VEX_MODBUS=127.0.0.1:0 VEX_WEB=127.0.0.1:0 VEX_SYSLOG=unix:$work/log.sock"
        rm -f "$work/log.sock"
        python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM); s.bind(sys.argv[1]); [s.recv(9000) for _ in iter(int, 1)]' "$work/log.sock" &
        viewers="$viewers $!"
        # The log is there before the panel starts: its first note would otherwise be a log failure.
        for _ in $(seq 100); do [ -S "$work/log.sock" ] && break; sleep 0.05; done
    fi
    tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
        "TERM=xterm-256color VEX_SOUND=none VEX_QUIET_IDLE=$quiet $env $build/thevexv1 ALARM 2>$work/stderr.txt; sleep 30"
    for _ in $(seq 100); do
        pid=$(pgrep -P "$(tmux -L "$sock" display -p '#{pane_pid}')" -x thevexv1 || true)
        [ -n "$pid" ] && break
        sleep 0.1
    done
    [ -n "$pid" ] || { echo "thevexv1 did not start"; exit 1; }
    for _ in $(seq 300); do tmux -L "$sock" capture-pane -p | grep -q "ANNUNCIATOR \*\*\*" && break; sleep 0.1; done
    # A key typed while a sound plays is discarded: press again until the board is up.
    local up=0
    for _ in $(seq 20); do
        tmux -L "$sock" send-keys Enter
        sleep 1
        tmux -L "$sock" capture-pane -p | sed -n 21p | grep -q "Current Time" && { up=1; break; }
    done
    [ $up = 1 ] || { echo "the board did not come up"; tmux -L "$sock" capture-pane -p; exit 1; }
    echo "$contacts" >"$work/GAMEPORT.SIM"
    sleep 3
    [ "$contacts" = 11111111 ] && { tmux -L "$sock" capture-pane -p | grep -c " AL " | grep -qx 4 ||
        { echo "not every point is in alarm"; tmux -L "$sock" capture-pane -p; exit 1; }; }
    switches() { cat /proc/"$pid"/task/*/status | awk '/^voluntary_ctxt_switches/ {s += $2} END {printf "%d", s}'; }
    preempted() { cat /proc/"$pid"/task/*/status | awk '/^nonvoluntary_ctxt_switches/ {s += $2} END {printf "%d", s}'; }
    cpu_ns() { cat /proc/"$pid"/task/*/schedstat | awk '{s += $1} END {printf "%d", s}'; }
    if [ "$writer" = viewers ]; then
        local wport
        wport=$(sed -n 's/^thevexv1: VEX_WEB: listening on 127\.0\.0\.1 port \([0-9]*\)$/\1/p' "$work/stderr.txt")
        [ -n "$wport" ] || { echo "the web view did not say its port"; exit 1; }
        for _ in $(seq 16); do curl -sN "http://127.0.0.1:$wport/events" >/dev/null & viewers="$viewers $!"; done
        sleep 3
    elif [ "$writer" = writer ]; then
        bash -c 'exec 3>>"$1"; while :; do echo "a line of the neighbour" >&3; sleep 0.1; done' _ "$work/NEIGHBOUR.LOG" &
        wpid=$!
        sleep 1
    fi
    c0=$(switches); p0=$(preempted); n0=$(cpu_ns); t0=$(date +%s.%N); th0=$(per_thread)
    sleep "$secs"
    c1=$(switches); p1=$(preempted); n1=$(cpu_ns); t1=$(date +%s.%N); th1=$(per_thread)
    [ -n "$wpid" ] && kill "$wpid" 2>/dev/null && wait "$wpid" 2>/dev/null || true
    awk -v c0="$c0" -v c1="$c1" -v p0="$p0" -v p1="$p1" -v n0="$n0" -v n1="$n1" -v t0="$t0" -v t1="$t1" \
        -v m="$name" -v q="$quiet" 'BEGIN {
        wall = t1 - t0; cpu = (n1 - n0) / 1e9
        printf "ALARM %-7s quiet idle %-3s: %8.3f wake-ups a second, %.3f%% of one core (%d wake-ups, %d preemptions, %.4f s CPU in %.1f s)\n",
               m, q, (c1 - c0) / wall, 100 * cpu / wall, c1 - c0, p1 - p0, cpu, wall }'
    # Wake-ups a second of each thread (by name) over the window.
    awk -v a="$th0" -v b="$th1" -v w="$(awk -v t0="$t0" -v t1="$t1" 'BEGIN {print t1 - t0}')" 'BEGIN {
        n = split(a, x, " "); for (i = 1; i <= n; i++) { split(x[i], kv, "="); s0[kv[1]] = kv[2] }
        n = split(b, y, " "); line = "    by thread:"
        for (i = 1; i <= n; i++) { split(y[i], kv, "="); line = line sprintf(" %s %.3f", kv[1], (kv[2] - s0[kv[1]]) / w) }
        print line }'
    if [ -n "$viewers" ]; then kill $viewers 2>/dev/null; wait $viewers 2>/dev/null || true; viewers=""; fi
}
if want steady; then measure steady 00000000 off; measure steady 00000000 on; fi
if want silent8; then measure silent8 11111111 off; measure silent8 11111111 on; fi
if want writer; then measure writer 00000000 on writer; fi
if want links; then measure links 00000000 on links; fi
if want viewers; then measure viewers 00000000 on viewers; fi
