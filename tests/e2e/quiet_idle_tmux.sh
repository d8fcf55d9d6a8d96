#!/usr/bin/env bash
# An idle DEMO board in a real terminal on the real clock, where the loop and the renderer sleep
# while nothing changes: the DEMO tag keeps blinking, the clock line turns to the next minute when
# it should (not before, and promptly after), and a key is still answered.
source "$(dirname "$0")/lib/tmux_prelude.sh"

mkdir -p "$WORK/run"
printf '1\r\n2\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' > "$WORK/run/SETUP.DAT"
printf 'Pump\r\nFan\r\nBoiler Room\r\n' > "$WORK/run/LEGEND.DAT"
: > "$WORK/run/EVENT.DAT"
# The minute turns 35 s after the program's clock starts: after t0 (taken before the program is
# started) and before the ready window is first seen (t1). The board is up well before that.
ms() { echo $(( $(date +%s%N) / 1000000 )); }
t0=$(ms)
start_demo idle VEX_CLOCK=real VEX_START=2024-03-05T09:05:25 TERM=xterm-256color

since() { echo $(( $(ms) - t0 )); }  # milliseconds since t0
# A real-time bound where promptness is the behaviour: TEXT at ROW COL by the time END (ms) comes.
wait_until_ms() {  # END ROW COL TEXT WHAT
    while [ "$(ms)" -lt "$1" ]; do
        shows "$2" "$3" "$4" && return 0
        [ -e "$WORK/rc" ] && break
        sleep 0.02
    done
    shows "$2" "$3" "$4" && return 0
    fail "$5: wanted '$4' at column $3 of row $2 after $(since) ms:
$(screen)"
}

wait_for 11 12 "********************** DEMO MODE" "the ready window"
t1=$(ms)
press Enter 21 14 "Date:Tue., Mar.  5, 2024   Current Time is: 9:05 am" "the clock line"

# The tag blinks at 2 Hz with nothing else happening: both looks come within a few periods.
seen_on=0 seen_off=0
blinked() {
    case "$(cells 21 6 4)" in DEMO) seen_on=1 ;; "    ") seen_off=1 ;; esac
    [ $seen_on = 1 ] && [ $seen_off = 1 ]
}
until_true 10 blinked || fail "the DEMO tag does not blink while idle (on $seen_on, off $seen_off)"

# Still 9:05 shortly before the minute turns; 9:06 within two seconds after it has turned.
elapsed=$(since)
[ "$elapsed" -lt 33500 ] || fail "the board came up too late ($elapsed ms) to watch the minute turn"
while [ "$(since)" -lt 34000 ]; do sleep 0.05; done
[ "$(cells 21 57 8)" = " 9:05 am" ] || fail "the minute turned early: $(row 21)"
wait_until_ms $((t1 + 35000 + 2000)) 21 57 " 9:06 am" "the next minute"

# A key after the long sleep is answered at once.
tmx send-keys -t idle 3
wait_until_ms $(( $(ms) + 3000 )) 12 16 "AL" "point 3 in alarm"
tmx send-keys -t idle a
wait_until_ms $(( $(ms) + 3000 )) 12 16 "AA" "point 3 acknowledged"
echo "$NAME: ok"
