#!/usr/bin/env bash
# A headless run ends on TERM as a terminal run does: TERM inside point 3's first alarm sound, before
# its record, gives exit 143, the ALARM record in EVENT.DAT, the final screen with the AL cell, and a
# whole speaker log.
source "$(dirname "$0")/lib/prelude.sh"

printf 'One\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSeven\r\nEight\r\n' >LEGEND.DAT
printf '1\r\n2\r\n0\r\n1\r\n1\r\n0\r\n0\r\n' >SETUP.DAT   # drill alarm sound, file recording, voice on
: >EVENT.DAT
# The start-up plays the drill's first tone as well: count how often, on the virtual clock.
env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND="log:$WORK/startup.log" VEX_KEYS='{enter}{wait 100}' \
    "$BIN" DEMO </dev/null >/dev/null 2>&1
before=$(grep -c ' tone 5700$' startup.log)
: >EVENT.DAT
drills() { local n; n=$(grep -c ' tone 5700$' sound.log 2>/dev/null); echo "${n:-0}"; }
VEX_CONSOLE=headless VEX_CLOCK=real VEX_SOUND="log:$WORK/sound.log" VEX_SCREEN="$WORK/screen.txt" \
    VEX_KEYS='{enter}3{wait 600000}' "$BIN" DEMO </dev/null >out.txt 2>err.txt &
pid=$!
# The drill's first tone: the alarm painting has begun, its record is not written yet.
drilling() { [ "$(drills)" -gt "$before" ]; }
until_true "$WAIT_S" drilling || bad "the alarm sound never started"
kill -TERM $pid
wait $pid
rc=$?
[ $rc -eq 143 ] || bad "exit code $rc: $(cat err.txt)"
[ "$(grep -c 'Status: \*ALARM' EVENT.DAT)" -eq 1 ] || bad "EVENT.DAT: $(cat EVENT.DAT)"
sed -n 12p screen.txt | grep -q '│████│ AL │ Three' || bad "final screen: $(sed -n 12p screen.txt)"
tail -c 1 sound.log | od -c | grep -q '\\n' || bad "the speaker log ends inside a line"
verdict
