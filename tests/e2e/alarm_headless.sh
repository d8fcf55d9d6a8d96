#!/usr/bin/env bash
# ALARM from start to the exit screen, headless, with the game-port simulator: point 3 alarms from
# GAMEPORT.SIM, is acknowledged, returns when the file changes during the run, is reset, then Q. Then
# a line error on both channels with CHECKUP, the missing IOSET.DAT notice (exit code 3), and a joystick device
# that cannot serve.
source "$(dirname "$0")/lib/prelude.sh"
export LC_ALL=C.UTF-8

printf '1\r\n2\r\n0\r\n1\r\n0\r\n0\r\n0\r\n' >SETUP.DAT   # file recording on, voice off, sequence F
: >EVENT.DAT
printf 'Front Door\r\nBack Door\r\nVoice Option\r\nGarage\r\nSmoke\r\nWater\r\nFreezer\r\nEvent Recorder\r\n' >LEGEND.DAT
for t in 1 2 3 4; do printf '50\r\n100\r\n150\r\n'; done >IOSET.DAT
echo 00100000 >GAMEPORT.SIM

# 1. The real clock, so the file can change while the board runs: once the acknowledgement is on
# record, the contact opens again; the R comes seconds later, time for a loaded machine to see it.
(until_true "$WAIT_S" has_lines 2 EVENT.DAT && echo 00000000 >GAMEPORT.SIM) &
keys='{enter}{wait 2500}A{wait 4000}R{wait 1500}Q'
timeout 120 env VEX_CONSOLE=headless VEX_START=2024-03-05T09:05 VEX_SOUND="log:$WORK/sound.log" \
    VEX_SCREEN="$WORK/screen.txt" VEX_KEYS="$keys" "$BIN" ALARM </dev/null >out.txt 2>err.txt
rc=$?
[ $rc -eq 0 ] || bad "exit code $rc"
[ -s err.txt ] && bad "stderr: $(cat err.txt)"
d='Tue., Mar.  5, 2024'
{
    printf 'Voice Option          Status: *ALARM on %s at  9:05 am\r\n' "$d"
    printf 'Voice Option          Status: *ACK** on %s at  9:05 am\r\n' "$d"
    printf 'Voice Option          Status: RETURN on %s at  9:05 am\r\n' "$d"
} >want_event.dat
cmp -s EVENT.DAT want_event.dat || { bad "EVENT.DAT differs:"; cat -A EVENT.DAT; }
[ "$(line 1 screen.txt | cut -c1-37)" = "Thanks for Using The V.E.X.  Ver. 1.1" ] || bad "no exit screen: $(line 1 screen.txt)"
grep -q ' tone 5700$' sound.log || bad "no alarm sound"
grep -q ' tone 37$' sound.log || bad "no reset sound"

# 2. Line errors on both channels, with the diagnostic display, on the virtual clock. The Q is
# taken: no point is decided while both channels are out of range, so the board is all clear.
printf '1\r\n2\r\n0\r\n0\r\n1\r\n0\r\n0\r\n' >SETUP.DAT
echo '300 200 65535 450' >GAMEPORT.SIM
timeout 60 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_START=2024-03-05T09:05 VEX_SOUND="log:$WORK/sound2.log" \
    VEX_SCREEN="$WORK/screen2.txt" VEX_KEYS='{enter}{wait 300}' "$BIN" ALARM checkup </dev/null >out.txt 2>err.txt
rc=$?
[ $rc -eq 0 ] || bad "line error run: exit code $rc"
[ "$(cols 21 screen2.txt 16 52)" = "LINE INPUT ERROR CHANNEL A B *Please Check Wiring **" ] ||
    bad "row 21: $(line 21 screen2.txt)"
[ "$(cols 1 screen2.txt 11 52)" = "REF: X1= 300  50  100  150   X2= 200  50  100  150  " ] || bad "row 1: $(line 1 screen2.txt)"
[ "$(cols 2 screen2.txt 11 51)" = "REF: Y1= -1  50  100  150   Y2= 450  50  100  150  " ] || bad "row 2: $(line 2 screen2.txt)"
# The hi-lo cue, and the three words for each channel, on every pass until acknowledged.
[ "$(grep -c ' tone 1000$' sound2.log)" -ge 4 ] || bad "hi-lo cue missing"
grep -q ' samples ' sound2.log || bad "no speech"

# 3. No IOSET.DAT: the notice, and the run ends there with exit code 3, a failure a supervisor retries.
rm IOSET.DAT
timeout 60 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none VEX_SCREEN="$WORK/screen3.txt" \
    VEX_KEYS='{enter}' "$BIN" ALARM </dev/null >out.txt 2>err.txt
rc=$?
[ $rc -eq 3 ] || bad "missing IOSET.DAT: exit code $rc"
[ -s err.txt ] && bad "missing IOSET.DAT: stderr: $(cat err.txt)"
[ "$(line 1 screen3.txt)" = "Cant Find \"IOSET.DAT\" File, Run PORTCAL.EXE First to Create$(printf '%21s' '')" ] ||
    bad "notice: $(line 1 screen3.txt)"
[ "$(line 2 screen3.txt)" = "$(printf '%80s' '')" ] || bad "screen not cleared"

# 4. A joystick device that is no input device: one line on stderr, exit 2, nothing run.
echo plain >notadevice
timeout 20 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none VEX_SCREEN="$WORK/screen4.txt" \
    VEX_GAMEPORT="joystick:$WORK/notadevice" "$BIN" ALARM </dev/null >out.txt 2>err.txt
rc=$?
[ $rc -eq 2 ] || bad "joystick: exit code $rc"
[ "$(wc -l <err.txt)" -eq 1 ] || bad "joystick: stderr has $(wc -l <err.txt) lines"
grep -q "notadevice" err.txt || bad "joystick: device not named: $(cat err.txt)"
[ -s screen4.txt ] && bad "joystick: the run started"

verdict
