#!/usr/bin/env bash
# The buttons game port through the real binary, without a real device (no uinput needed): bad
# settings and devices that cannot serve are one line and exit 2; a device that is not there yet runs
# ALARM with four dead timers; the installing guide's IOSET.DAT command writes what portcal writes for the levels
# the buttons count.
source "$(dirname "$0")/lib/prelude.sh"
export LC_ALL=C.UTF-8

refused() {  # name, expected stderr fragment, env...
    local name=$1 want=$2; shift 2
    timeout 20 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none VEX_SCREEN="$WORK/screen.txt" "$@" \
        "$BIN" ALARM </dev/null >out.txt 2>err.txt
    local rc=$?
    [ $rc -eq 2 ] || bad "$name: exit code $rc, not 2"
    grep -q -- "$want" err.txt || bad "$name: stderr lacks '$want': $(cat err.txt)"
    [ "$(wc -l <err.txt)" -eq 1 ] || bad "$name: stderr is not one line: $(cat err.txt)"
    [ -s out.txt ] && bad "$name: something was written to the screen"
    [ -s screen.txt ] && bad "$name: a screen was drawn"
}
echo plain >notadevice
mkfifo events
refused codes "VEX_CONTACTS: '1,2,3' is not eight" VEX_GAMEPORT=buttons VEX_CONTACTS=1,2,3
refused repeated "VEX_CONTACTS:" VEX_GAMEPORT=buttons VEX_CONTACTS=1,2,3,4,5,6,7,7
refused mask "VEX_CONTACTS_NC: '0101' is not eight" VEX_GAMEPORT=buttons VEX_CONTACTS_NC=0101
refused plain "VEX_GAMEPORT: $WORK/notadevice is not an input device" VEX_GAMEPORT="buttons:$WORK/notadevice"
refused fifo "VEX_GAMEPORT: $WORK/events is not an input device" VEX_GAMEPORT="buttons:$WORK/events"
refused name "VEX_GAMEPORT: unknown value 'button'" VEX_GAMEPORT=button

# The installing guide's command, and what portcal measures on the simulator's levels: the same IOSET.DAT.
cmd=$(grep -m1 "^[^#|]*printf '57.*> IOSET.DAT" "$SRC/docs/installing.md")
[ -n "$cmd" ] || bad "docs/installing.md has no command that writes IOSET.DAT with 57"
mkdir readme cal
(cd readme && bash -c "$cmd") || bad "docs/installing.md's command failed: $cmd"
(cd cal && VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none \
    VEX_KEYS="$(printf '{enter}%.0s' $(seq 17))" timeout 60 "$PORTCAL" --drive-sim </dev/null >/dev/null 2>&1) ||
    bad "portcal --drive-sim failed"
cmp -s readme/IOSET.DAT cal/IOSET.DAT || bad "docs/installing.md's IOSET.DAT differs from portcal's: $(od -c readme/IOSET.DAT | head -3)"

# A device not plugged in yet: the board runs, its four timers never drop (-1 on CHECKUP's rows),
# nothing on stderr.
cp readme/IOSET.DAT .
printf '1\r\n2\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' >SETUP.DAT
printf 'P1\r\nP2\r\nP3\r\nP4\r\nP5\r\nP6\r\nP7\r\nP8\r\n' >LEGEND.DAT
timeout 60 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_START=2024-03-05T09:05 VEX_SOUND=none \
    VEX_GAMEPORT="buttons:$WORK/event99" VEX_CONTACTS_NC=11111111 VEX_SCREEN="$WORK/screen.txt" \
    VEX_KEYS='{enter}{wait 2500}' "$BIN" ALARM checkup </dev/null >out.txt 2>err.txt
rc=$?
[ $rc -eq 0 ] || bad "missing device: exit code $rc"
[ -s err.txt ] && bad "missing device: stderr: $(cat err.txt)"
row() { local l; l=$(sed -n "$1p" screen.txt); echo "${l:10:50}"; }
[ "$(row 1)" = "REF: X1= -1  57  100  150   X2= -1  57  100  150  " ] || bad "row 1: $(sed -n 1p screen.txt)"
[ "$(row 2)" = "REF: Y1= -1  57  100  150   Y2= -1  57  100  150  " ] || bad "row 2: $(sed -n 2p screen.txt)"

verdict
