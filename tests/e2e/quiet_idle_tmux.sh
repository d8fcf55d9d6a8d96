#!/usr/bin/env bash
# An idle DEMO board in a real terminal on the real clock, where the loop and the renderer sleep
# while nothing changes: the DEMO tag keeps blinking, the clock line turns to the next minute when
# it should (not before, and promptly after), and a key is still answered.
source "$(dirname "$0")/lib/tmux_prelude.sh"

mkdir -p "$WORK/run"
printf '1\r\n2\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' > "$WORK/run/SETUP.DAT"
printf 'Pump\r\nFan\r\nBoiler Room\r\n' > "$WORK/run/LEGEND.DAT"
: > "$WORK/run/EVENT.DAT"
# The minute turns 35 s after the start; the board is up well before that.
ms() { echo $(( $(date +%s%N) / 1000000 )); }
t0=$(ms)
start_demo idle VEX_CLOCK=real VEX_START=2024-03-05T09:05:25 TERM=xterm-256color

row() { tmx capture-pane -t idle -p | sed -n "${1}p"; }
cells() { local line; line=$(row "$1"); printf '%s' "${line:$(($2 - 1)):$3}"; }
since() { echo $(( $(ms) - t0 )); }  # milliseconds since the start
wait_for() {  # ROW COL TEXT WHAT MILLISECONDS
    local end=$(( $(ms) + ${5:-30000} ))
    while [ "$(ms)" -lt "$end" ]; do
        [ "$(cells "$1" "$2" ${#3})" = "$3" ] && return 0
        [ -e "$WORK/rc" ] && break
        sleep 0.02
    done
    fail "$4: wanted '$3' at column $2 of row $1 after $(since) ms:
$(tmx capture-pane -t idle -p)"
}

wait_for 11 12 "********************** DEMO MODE" "the ready window" 60000
sleep 0.3
tmx send-keys -t idle Enter
wait_for 21 14 "Date:Tue., Mar.  5, 2024   Current Time is: 9:05 am" "the clock line"

# The tag blinks at 2 Hz with nothing else happening.
seen_on=0 seen_off=0
for _ in $(seq 30); do
    case "$(cells 21 6 4)" in DEMO) seen_on=1 ;; "    ") seen_off=1 ;; esac
    sleep 0.05
done
[ $seen_on = 1 ] && [ $seen_off = 1 ] || fail "the DEMO tag does not blink while idle (on $seen_on, off $seen_off)"

# Still 9:05 shortly before the minute turns; 9:06 within a second after.
elapsed=$(since)
[ "$elapsed" -lt 33500 ] || fail "the board came up too late ($elapsed ms) to watch the minute turn"
while [ "$(since)" -lt 34000 ]; do sleep 0.05; done
[ "$(cells 21 57 8)" = " 9:05 am" ] || fail "the minute turned early: $(row 21)"
while [ "$(since)" -lt 35000 ]; do sleep 0.02; done
wait_for 21 57 " 9:06 am" "the next minute" 1000

# A key after the long sleep is answered at once.
tmx send-keys -t idle 3
wait_for 12 16 "AL" "point 3 in alarm" 2000
tmx send-keys -t idle a
wait_for 12 16 "AA" "point 3 acknowledged" 2000
echo "$NAME: ok"
