#!/usr/bin/env bash
# ALARM in a real terminal with the simulator: GAMEPORT.SIM is changed from outside, as from a second
# terminal, while the board is watched. Closing contact 3 raises point 3's alarm, A acknowledges it,
# opening the contact returns it, R resets it, a short on channel B shows the line error (recorded as
# the line's fault and, once the channel reads again, its restore), Q quits.
source "$(dirname "$0")/lib/tmux_prelude.sh"

run="$WORK/run"
mkdir -p "$run"
printf '1\r\n2\r\n0\r\n1\r\n0\r\n0\r\n0\r\n' > "$run/SETUP.DAT"
printf 'Pump\r\nFan\r\nBoiler Room\r\n' > "$run/LEGEND.DAT"
for t in 1 2 3 4; do printf '50\r\n100\r\n150\r\n'; done > "$run/IOSET.DAT"
: > "$run/EVENT.DAT"
echo 00000000 > "$run/GAMEPORT.SIM"
RUN_MODE=ALARM start_demo alarm VEX_CLOCK=real VEX_START=2024-03-05T09:05 TERM=xterm-256color

wait_note() { echo " (events: $(grep -c . "$run/EVENT.DAT"))"; }

wait_for 11 12 "********************* ANNUNCIATOR" "the ready window"
tmx send-keys -t alarm Enter
wait_for 21 16 "Date: Tue., Mar.  5, 2024 Current Time is:" "the clock line"
wait_for 12 16 "NO" "point 3 normal"

echo 00100000 > "$run/GAMEPORT.SIM"
wait_for 12 16 "AL" "point 3 in alarm after the contact closed"
wait_for 23 21 "ALARM in PROGRESS" "the information line"
press a 12 16 "AA" "point 3 acknowledged"
echo 00000000 > "$run/GAMEPORT.SIM"
wait_for 12 16 "RN" "point 3 returned after the contact opened"
# R counts once the return is painted and recorded: a press inside that first painting comes
# before the light state moves on, and is ignored (press then presses again).
until_true "$WAIT_S" has_lines 3 "$run/EVENT.DAT" || fail "no RETURN record: $(cat -A "$run/EVENT.DAT")"
press r 12 16 "NO" "point 3 reset"

echo '40 40 300 200' > "$run/GAMEPORT.SIM"
wait_for 21 16 "LINE INPUT ERROR CHANNEL   B *Please Check Wiring **" "the line error on channel B"
tmx send-keys -t alarm a
echo 00000000 > "$run/GAMEPORT.SIM"
wait_for 21 16 "Date: Tue., Mar.  5, 2024" "the clock line back"

press_to_end q
run_ended || fail "Q did not end the run"
[ "$(cat "$WORK/rc")" = 0 ] || fail "exit code $(cat "$WORK/rc"): $(cat "$WORK/stderr")"
wait_for 15 1 "Thanks Again........" "the exit screen"
[ "$(grep -c . "$run/EVENT.DAT")" = 5 ] || fail "EVENT.DAT: $(cat -A "$run/EVENT.DAT")"
[ "$(sed -n 4,5p "$run/EVENT.DAT" | cut -c1-37)" = "$(printf 'CHANNEL B PTS 5-8     Status: *FAULT \nCHANNEL B PTS 5-8     Status: RESTORE')" ] \
    || fail "the channel's records: $(cat -A "$run/EVENT.DAT")"
echo "$NAME: ok"
