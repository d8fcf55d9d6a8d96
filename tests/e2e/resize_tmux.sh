#!/usr/bin/env bash
# The terminal shrinks below 80x25 during a run: a clear message takes the board's place, and when it
# grows again the board comes back exactly as it was (the program's screen is never touched).
source "$(dirname "$0")/lib/tmux_prelude.sh"

start_demo rs

screen() { tmx capture-pane -t rs -p; }
has() { screen | grep -q "$1"; }
wait_for() {  # PATTERN WHAT
    until_true "$WAIT_S" has "$1" || fail "$2:
$(screen)"
}

# DEMO waits at a "PRESS ENTER" window: a still screen to resize under.
wait_for "PRESS ENTER" "DEMO never asked for Enter"
# Two looks half a blink period apart, so blinking cells count in either phase.
sleep 0.2
before1=$(screen)
sleep 0.26
before2=$(screen)

tmx resize-window -t rs -x 60 -y 20
wait_for "at least 80x25" "no message in a 60x20 terminal"
screen | grep -q "60x20" || fail "the message does not give the size: $(screen)"
screen | grep -q "PRESS ENTER" && fail "the board is still drawn in a terminal that is too small"

tmx resize-window -t rs -x 80 -y 25
wait_for "PRESS ENTER" "the board did not come back at 80x25"
same() { local now; now=$(screen); [ "$now" = "$before1" ] || [ "$now" = "$before2" ]; }
until_true 5 same || fail "the board came back changed:
$(diff <(echo "$before1") <(screen))"
[ -e "$WORK/rc" ] && fail "the program ended: rc $(cat "$WORK/rc"), stderr $(cat "$WORK/stderr")"

kill -TERM "$(cat "$WORK/pid")"
run_ended || fail "SIGTERM did not end the run"
echo "resize_tmux: ok"
