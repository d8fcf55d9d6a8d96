#!/usr/bin/env bash
# A point reset while its contact is already on again is a new alarm: DEMO, point 3 alarms, is
# acknowledged, returns, and R with 3 at once; the second alarm is announced (AL, then AA after A)
# and recorded, so EVENT.DAT holds ALARM, ACK, RETURN, ALARM, then both acknowledgements.
source "$(dirname "$0")/lib/prelude.sh"

printf '0\r\n0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n' >SETUP.DAT   # file recording only, sequence F
: >EVENT.DAT
printf 'One\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSeven\r\nEight\r\n' >LEGEND.DAT
keys='{enter}3{wait 2000}a{wait 2000}3{wait 2000}r3{wait 3000}5{wait 2000}a{wait 2000}'
timeout 120 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_START=2024-03-05T09:05 VEX_SOUND=none \
    VEX_SCREEN="$WORK/screen.txt" VEX_KEYS="$keys" "$BIN" DEMO </dev/null >out.txt 2>err.txt
rc=$?
[ $rc -eq 0 ] || bad "exit code $rc: $(cat err.txt)"
got=$(cut -c1-36 EVENT.DAT | tr -d '\r' | sed 's/  */ /g')
want='Three Status: *ALARM
Three Status: *ACK**
Three Status: RETURN
Three Status: *ALARM
Five Status: *ALARM
Three Status: *ACK**
Five Status: *ACK**'
[ "$got" = "$want" ] || bad "EVENT.DAT: $got"
sed -n 12p screen.txt | grep -q '│▓▓▓▓│ AA │ Three' || bad "point 3's cell: $(sed -n 12p screen.txt)"
verdict
