#!/usr/bin/env bash
# A steady ALARM board (every point normal, nothing blinking) lets the loop and the renderer sleep
# until something happens; a resize is such a thing. Shrunk below 80x25 the message shows at once,
# grown again the board comes back, each long before the minute would wake anything.
source "$(dirname "$0")/lib/tmux_prelude.sh"

run="$WORK/run"
mkdir -p "$run"
printf '0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' > "$run/SETUP.DAT"
printf 'Pump\r\nFan\r\nBoiler Room\r\n' > "$run/LEGEND.DAT"
for t in 1 2 3 4; do printf '50\r\n100\r\n150\r\n'; done > "$run/IOSET.DAT"
echo 00000000 > "$run/GAMEPORT.SIM"
# The minute turns 55 s after the start: the resizes are done well before.
RUN_MODE=ALARM start_demo steady VEX_CLOCK=real VEX_START=2024-03-05T09:05:05 TERM=xterm-256color

wait_for 11 12 "********************* ANNUNCIATOR" "the ready window"
press Enter 21 16 "Date: Tue., Mar.  5, 2024 Current Time is:  9:05 am" "the clock line"
# The board has settled once two looks a second apart agree.
before=$(screen)
settled() { sleep 1; local now; now=$(screen); [ "$now" = "$before" ] && return 0; before=$now; return 1; }
until_true "$WAIT_S" settled || fail "the board never settled:
$(screen)"

# Promptness is the behaviour here: the loop would otherwise sleep until the minute, 55 s after the
# start. The bound leaves room for a loaded machine and stays far below that.
ms() { echo $(( $(date +%s%N) / 1000000 )); }
within() {  # MILLISECONDS PATTERN WHAT
    local end=$(( $(ms) + $1 ))
    while [ "$(ms)" -lt "$end" ]; do
        screen | grep -q -- "$2" && return 0
        sleep 0.02
    done
    fail "$3 within $1 ms:
$(screen)"
}
tmx resize-window -t steady -x 60 -y 20
within 5000 "at least 80x25" "no message in a 60x20 terminal"
tmx resize-window -t steady -x 80 -y 25
within 5000 "ANNUNCIATOR SYSTEM" "the board did not come back at 80x25"
same() { [ "$(screen)" = "$before" ]; }
until_true 5 same || fail "the board came back changed:
$(diff <(echo "$before") <(screen))"
row 21 | grep -q "Current Time is:  9:05 am" || fail "the minute turned during the test: $(row 21)"
kill -TERM "$(cat "$WORK/pid")"
run_ended || fail "SIGTERM did not end the run"
echo "$NAME: ok"
