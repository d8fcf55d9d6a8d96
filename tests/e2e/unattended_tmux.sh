#!/usr/bin/env bash
# Unattended start in a real terminal, on the real clock: with VEX_UNATTENDED=2 every wait before
# monitoring (the LEGEND.DAT notice, the printer windows of a printer that is not there, the SORRY box,
# the ready window; or the SETUP.DAT notice) goes on by itself, counting down in the window's bottom
# edge, and the board then alarms on a contact with no key pressed. A key still ends a wait at once.
# ALARM without IOSET.DAT ends with exit code 3, its message left on the screen.
source "$(dirname "$0")/lib/tmux_prelude.sh"

# The kiosk unit starts the panel this way, and again whenever it ends.
unit="$SRC/packaging/thevex-kiosk.service.in"
grep -qx 'Environment=VEX_UNATTENDED=10' "$unit" || fail "the kiosk unit does not set VEX_UNATTENDED=10"
grep -qx 'Restart=always' "$unit" || fail "the kiosk unit does not restart the panel whenever it ends"

run="$WORK/run"
mkdir -p "$run"
for t in 1 2 3 4; do printf '50\r\n100\r\n150\r\n'; done > "$run/IOSET.DAT"
: > "$run/EVENT.DAT"

# Waits for the ready window's countdown and then for the board, and closes contact 3.
board_alarms() {  # WHAT
    wait_for 11 12 "********************* ANNUNCIATOR" "$1: the ready window"
    wait_for 15 64 " 1 s " "$1: the ready window's countdown"
    wait_for 21 16 "Date: Tue., Mar.  5, 2024 Current Time is:" "$1: the clock line, with no key pressed"
    wait_for 12 16 "NO" "$1: point 3 normal"
    echo 00100000 > "$run/GAMEPORT.SIM"
    wait_for 12 16 "AL" "$1: point 3 in alarm after the contact closed"
}
finish() {  # WHAT
    echo 00000000 > "$run/GAMEPORT.SIM"
    press a 12 16 "RN" "$1: point 3 acknowledged and returned"
    press r 12 16 "NO" "$1: point 3 reset"
    press_to_end q
    run_ended || fail "$1: Q did not end the run"
    [ "$(cat "$WORK/rc")" = 0 ] || fail "$1: exit code $(cat "$WORK/rc"): $(cat "$WORK/stderr")"
    [ -s "$WORK/stderr" ] && fail "$1: stderr: $(cat "$WORK/stderr")"
    tmx kill-session -t "$SESSION" 2>/dev/null
    rm -f "$WORK/rc" "$WORK/pid"
}

# 1. No LEGEND.DAT; printer recording on, with no printer at VEX_LPT1.
printf '1\r\n2\r\n1\r\n1\r\n0\r\n0\r\n0\r\n' > "$run/SETUP.DAT"
echo 00000000 > "$run/GAMEPORT.SIM"
RUN_MODE=ALARM start_demo printer VEX_CLOCK=real VEX_START=2024-03-05T09:05 VEX_UNATTENDED=2 \
    VEX_LPT1="$WORK/no/such/printer" TERM=xterm-256color
wait_for 2 2 " << Disk ERROR >> Can NOT Read LEGEND.DAT File.. " "the LEGEND.DAT notice"
wait_for 5 45 " 1 s " "the notice's countdown"
wait_for 11 12 "******************** PRINTER SETUP" "the printer setup window"
wait_for 11 12 "******************** PRINTER ERROR" "the printer error window"
wait_for 12 35 "LAST TRY!" "the last try"
wait_for 3 4 "SORRY,Only LPT1: Supported (CK)" "the SORRY box"
wait_for 4 30 " 1 s " "the SORRY box's countdown"
board_alarms "printer"
[ "$(cells 23 63 16)" = "Printer Mode OFF" ] || fail "no printer note: $(row 23)"
finish "printer"

# 2. No SETUP.DAT (and still no LEGEND.DAT).
rm "$run/SETUP.DAT"
echo 00000000 > "$run/GAMEPORT.SIM"
RUN_MODE=ALARM start_demo nosetup VEX_CLOCK=real VEX_START=2024-03-05T09:05 VEX_UNATTENDED=2 TERM=xterm-256color
wait_for 2 2 " *Can NOT Open SETUP.DAT file to READ* " "the SETUP.DAT notice"
wait_for 5 35 " 1 s " "the SETUP.DAT notice's countdown"
board_alarms "no SETUP.DAT"
finish "no SETUP.DAT"

# 3. A key answers at once: a long countdown, and one key at the ready window.
printf '1\r\n2\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' > "$run/SETUP.DAT"
printf 'Pump\r\nFan\r\nBoiler Room\r\n' > "$run/LEGEND.DAT"
echo 00000000 > "$run/GAMEPORT.SIM"
RUN_MODE=ALARM start_demo key VEX_CLOCK=real VEX_START=2024-03-05T09:05 VEX_UNATTENDED=3600 TERM=xterm-256color
wait_for 15 61 " 3600 s " "the ready window's long countdown"
press x 21 16 "Date: Tue., Mar.  5, 2024" "the board after one key"
wait_for 12 16 "NO" "a key: point 3 normal"
echo 00100000 > "$run/GAMEPORT.SIM"
wait_for 12 16 "AL" "a key: point 3 in alarm after the contact closed"
finish "a key"

# 4. No IOSET.DAT: exit code 3, the message stays on the screen.
rm "$run/IOSET.DAT"
RUN_MODE=ALARM start_demo noioset VEX_START=2024-03-05T09:05 VEX_UNATTENDED=2 TERM=xterm-256color
timeout 120 tmux -L "$SOCK" wait-for done || fail "no IOSET.DAT: the run did not end"
[ "$(cat "$WORK/rc")" = 3 ] || fail "no IOSET.DAT: exit code $(cat "$WORK/rc"), not 3"
wait_for 1 1 'Cant Find "IOSET.DAT" File, Run PORTCAL.EXE First to Create' "no IOSET.DAT: the message"
echo "$NAME: ok"
