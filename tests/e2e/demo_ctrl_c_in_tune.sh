#!/usr/bin/env bash
# Ctrl-C during a tune ends the whole run at once with exit code 0, the speaker silenced: here the
# error tune of a file record that fails (file recording on, no EVENT.DAT) in point 3's first alarm.
source "$(dirname "$0")/lib/prelude.sh"

printf '1\r\n2\r\n0\r\n1\r\n1\r\n0\r\n0\r\n' >SETUP.DAT   # file recording on, printer off, sequence F
printf 'Front Door\r\nBack Door\r\nVoice Option\r\n' >LEGEND.DAT
# 3 at the loop's key step; Ctrl-C at the next look for a key, which is the error tune's after its
# first note (the alarm sound and the spoken number before it look at no key); Q would end on the
# exit screen if the Ctrl-C were lost.
keys='{enter}3{wait 100}{ctrl-c}{wait 5000}q'
timeout 60 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND="log:$WORK/sound.log" VEX_SCREEN="$WORK/screen.txt" \
    VEX_KEYS="$keys" "$BIN" DEMO </dev/null >out.txt 2>err.txt
rc=$?
[ $rc -eq 0 ] || bad "exit code $rc, not 0"
[ -s err.txt ] && bad "stderr: $(cat err.txt)"
[ "$(tail -1 sound.log | cut -d' ' -f2)" = off ] || bad "the speaker was left sounding: $(tail -1 sound.log)"
# One note of the tune sounded after the alarm: its first (330 Hz, as the tune begins "o3e").
[ "$(grep -c ' tone ' sound.log)" -gt 0 ] && [ "$(grep ' tone ' sound.log | tail -1 | cut -d' ' -f3)" = 330 ] ||
    bad "the run did not end in the tune's first note: $(grep ' tone ' sound.log | tail -1)"
grep -q 'Thanks for Using' screen.txt && bad "the exit screen was reached"
sed -n 23p screen.txt | grep -q 'ALARM in PROGRESS' || bad "the board was not left as the tune found it"
grep -q 'DISK ERROR' screen.txt && bad "the failure went on past the tune"
[ -e EVENT.DAT ] && bad "EVENT.DAT was created"

verdict "Ctrl-C in a tune ends the run with exit code 0"
