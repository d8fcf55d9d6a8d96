#!/usr/bin/env bash
# DEMO from start to the exit screen, headless on the virtual clock: point 3 alarms, is acknowledged,
# returns and is reset, then Q. EVENT.DAT, the printer file and the final screen are checked byte for byte.
source "$(dirname "$0")/lib/prelude.sh"

printf '1\r\n2\r\n1\r\n1\r\n1\r\n0\r\n0\r\n' >SETUP.DAT   # printer and file recording on, sequence F
: >EVENT.DAT
printf 'Front Door\r\nBack Door\r\nVoice Option\r\nGarage\r\nSmoke\r\nWater\r\nFreezer\r\nEvent Recorder\r\n' >LEGEND.DAT

# Enter for the printer window and the ready window; then 3 (alarm), A, 3 (input off), R and Q,
# each after a pause so the loop sees the point in every state.
keys='{enter}{enter}3{wait 3000}A{wait 3000}3{wait 3000}R{wait 3000}Q'
timeout 60 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_START=2024-03-05T09:05 VEX_SOUND="log:$WORK/sound.log" \
    VEX_SCREEN="$WORK/screen.txt" VEX_LPT1="$WORK/lpt1.txt" VEX_KEYS="$keys" "$BIN" DEMO </dev/null >out.txt 2>err.txt
rc=$?
[ $rc -eq 0 ] || bad "exit code $rc"
[ -s err.txt ] && bad "stderr: $(cat err.txt)"

d='Tue., Mar.  5, 2024'
t=' 9:05 am'
{
    printf 'Voice Option          Status: *ALARM on %s at %s\r\n' "$d" "$t"
    printf 'Voice Option          Status: *ACK** on %s at %s\r\n' "$d" "$t"
    printf 'Voice Option          Status: RETURN on %s at %s\r\n' "$d" "$t"
} >want_event.dat
cmp -s EVENT.DAT want_event.dat || { bad "EVENT.DAT differs:"; od -c EVENT.DAT | head -20; }

# The printer: the 11 header lines, then one 77-character line per event, each with CR LF.
[ "$(wc -l <lpt1.txt)" -eq 14 ] || bad "printer file has $(wc -l <lpt1.txt) lines"
[ "$(grep -c $'\r$' lpt1.txt)" -eq 14 ] || bad "printer lines without CR LF"
banner=$(sed -n 3p lpt1.txt | tr -d '\r')
[ ${#banner} -eq 76 ] || bad "banner line is ${#banner} characters"
{
    printf '\r\n\r\n'
    printf '%s\r\n' "$banner"
    printf '\r\n\r\n\r\n'
    printf '***************************** EVENT RECORDER *******************************\r\n'
    printf '\r\n\r\n'
    printf -- '----------------------------------------------------------------------------\r\n'
    printf '\r\n'
    printf 'Voice Option         Status: ALARM STATE   on %s at %s\r\n' "$d" "$t"
    printf 'Voice Option         Status: ACKNOWLEDGED  on %s at %s\r\n' "$d" "$t"
    printf 'Voice Option         Status: RETURN NORMAL on %s at %s\r\n' "$d" "$t"
} >want_lpt1.txt
cmp -s lpt1.txt want_lpt1.txt || { bad "printer file differs:"; diff <(cat -A lpt1.txt) <(cat -A want_lpt1.txt); }

# The exit screen: texts, the 52-character OFF stamp in black on light grey, the cursor at (1,19).
[ "$(line 1)" = "Thanks for Using The V.E.X.  Ver. 1.1$(printf '%43s' '')" ] || bad "row 1: $(line 1)"
[ "$(line 6 | cut -c1-20)" = "The V.E.X.  Ver. 1.1" ] || bad "row 6: $(line 6)"
[ "$(line 15 | cut -c1-20)" = "Thanks Again........" ] || bad "row 15: $(line 15)"
stamp=" The V.E.X.  OFF at  9:05 am on $d "
[ "$(line 17 | cut -c1-52)" = "$stamp" ] || bad "row 17: $(line 17)"
attrs17=$(line $((26 + 17)))
[ "${attrs17:0:104}" = "$(printf '70%.0s' $(seq 52))" ] || bad "row 17 attributes: ${attrs17:0:110}"
[ "${attrs17:104:2}" != "70" ] || bad "stamp longer than 52 characters"
[ "$(tail -1 screen.txt | cut -d' ' -f1-3)" = "cursor 1 19" ] || bad "cursor: $(tail -1 screen.txt)"

# The sounds of the alarm (drill, 5700 Hz), of the return (con-low, 37 Hz) and speech were played.
grep -q ' tone 5700$' sound.log || bad "no alarm sound"
grep -q ' tone 37$' sound.log || bad "no reset sound"
grep -q ' samples ' sound.log || bad "no speech"

verdict
