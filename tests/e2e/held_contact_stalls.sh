#!/usr/bin/env bash
# A contact held closed for a long run on the real clock, with the process stopped and continued
# again and again at random moments (as a loaded machine preempts it): the count of the held timer
# must never come out short, so the records are the alarm and its acknowledgement and nothing else.
source "$(dirname "$0")/lib/prelude.sh"

printf '0\r\n0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n' >SETUP.DAT   # silent, file recording on, voice off
: >EVENT.DAT
printf 'A\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\n' >LEGEND.DAT
for t in 1 2 3 4; do printf '50\r\n100\r\n150\r\n'; done >IOSET.DAT
echo 00100000 >GAMEPORT.SIM

seconds=${VEX_STALL_SECONDS:-15}
# A busy neighbour on the panel's own core, so the scheduler also preempts it wherever it stands. The
# core is the last of those this script may use (under taskset, core nproc-1 may not be one of them).
cpu=$(python3 -c 'import os; print(max(os.sched_getaffinity(0)))')
taskset -c "$cpu" sh -c 'while :; do :; done' &
hog=$!
# Its own session: stopping a member of an orphaned process group would bring it a hangup.
setsid taskset -c "$cpu" env VEX_CONSOLE=headless VEX_SOUND=none VEX_QUIET_IDLE=off VEX_START=2024-03-05T09:05 \
    VEX_KEYS="{enter}{wait 1000}A{wait $((seconds * 1000))}" "$BIN" ALARM </dev/null >out.txt 2>err.txt &
pid=$!
stops=0
end=$((SECONDS + seconds + WAIT_S))
# Pauses of a few milliseconds by bash itself (a read that times out on a pipe nobody writes), so a
# loaded machine's slow forks do not thin out the stops.
exec {idle}<> <(:)
pause() { read -r -t "$1" -u "$idle" _; }
while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $end ]; do
    kill -STOP "$pid" 2>/dev/null
    pause 0.00$((RANDOM % 3 + 1))
    kill -CONT "$pid" 2>/dev/null
    stops=$((stops + 1))
    pause 0.00$((RANDOM % 9 + 1))
done
until_true "$WAIT_S" gone "$pid" || { kill -9 "$pid"; bad "the run did not end"; }
wait "$pid"
rc=$?
[ $rc -eq 0 ] || bad "exit code $rc: $(cat err.txt)"
[ "$stops" -ge 300 ] || bad "only $stops stops"
kinds=$(cut -c23-37 EVENT.DAT | tr -d ' ' | tr '\n' ' ')
[ "$kinds" = "Status:*ALARM Status:*ACK** " ] || bad "records after $stops stops: $(grep -c . EVENT.DAT) lines: $kinds"
verdict "$stops stops, no false record"
