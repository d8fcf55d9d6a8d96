#!/usr/bin/env bash
# MENU from the title to DEMO, headless on the virtual clock: every option screen, the legend editor
# with Backspace, Escape and a long line, the save, Y at the first prompt, then DEMO with one alarm;
# and N, Y into ALARM.
# SETUP.DAT, LEGEND.DAT, EVENT.DAT and EVENT.BAK are checked byte for byte, the title's sounds in the
# speaker log, and the board that DEMO then shows.
source "$(dirname "$0")/lib/prelude.sh"

printf '5\r\n5\r\n1\r\n1\r\n1\r\n1\r\n1\r\n' >SETUP.DAT
printf 'Old 1\r\nOld 2\r\n' >LEGEND.DAT
printf 'an old record\r\n' >EVENT.DAT
printf 'older records\r\n' >EVENT.BAK

title='{wait 6000}{enter}'   # a key after the third tune pass; the menu then reads it and does nothing
screens='H{enter}' screens+='Sa' screens+='Anmh' screens+='Ef' screens+='F' screens+='{down}x'
legends='Front Door{enter}'
legends+='Back Door{bs}{bs}{bs}{bs}Gate{enter}'
legends+='Garage{esc}Shed{enter}'
legends+='abcdefghijklmnopqrstuvwxyz0123{enter}'
legends+='{enter}'
legends+='Smoke{enter}Water Leak{enter}Freezer{enter}'
menu="${title}${screens}L${legends}q"

run() {  # KEYS LOG SCREEN
    timeout 120 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_START=2024-03-05T09:00 VEX_SOUND="log:$2" \
        VEX_SCREEN="$3" VEX_LPT1="$WORK/lpt1.txt" VEX_KEYS="$1" "$BIN" MENU </dev/null >out.txt 2>err.txt
    local rc=$?
    [ $rc -eq 0 ] || bad "exit code $rc"
    [ -s err.txt ] && bad "stderr: $(cat err.txt)"
}

# Y: DEMO in the same run; Enter at its ready window, point 1 into alarm, three seconds of it.
run "${menu}y{enter}1{wait 3000}" sound.log screen.txt

printf '4\r\n5\r\n0\r\n1\r\n0\r\n0\r\n1\r\n' >want_setup
cmp -s SETUP.DAT want_setup || { bad "SETUP.DAT differs:"; od -c SETUP.DAT; }
printf 'Front Door\r\nBack Gate\r\nShed\r\nabcdefghijklmnopqr\r\n\r\nSmoke\r\nWater Leak\r\nFreezer\r\n' >want_legend
cmp -s LEGEND.DAT want_legend || { bad "LEGEND.DAT differs:"; od -c LEGEND.DAT; }
printf 'older records\r\nan old record\r\n' >want_bak
cmp -s EVENT.BAK want_bak || { bad "EVENT.BAK differs:"; od -c EVENT.BAK; }
# EVENT.DAT was emptied by the save; DEMO, recording to file, then wrote the one ALARM of point 1.
[ "$(wc -c <EVENT.DAT)" -eq 73 ] || bad "EVENT.DAT has $(wc -c <EVENT.DAT) bytes"
grep -qaE $'^Front Door {12}Status: \\*ALARM on Tue\\., Mar\\.  5, 2024 at  9:0[0-9] am\r$' EVENT.DAT \
    || { bad "EVENT.DAT line:"; cat -A EVENT.DAT; }
ls ./*.tmp* 2>/dev/null && bad "temporary files left"

# The DEMO board read back what was saved: the typed legends in light blue, the P of the command bar
# light red (printer recording off), the F not (file recording on).
cells() { line "$2" | python3 -c 'import sys; r = sys.stdin.read(); print(r[int(sys.argv[1]) - 1:int(sys.argv[2])])' "$1" "$3"; }  # COL ROW LASTCOL
attr() { local row; row=$(line $((26 + $2))); echo "${row:$((2 * ($1 - 1))):2}"; }
for want in "8 21 Front Door" "10 21 Back Gate" "12 21 Shed" "14 21 abcdefghijklmnopqr" "10 59 Smoke" \
            "12 59 Water Leak" "14 59 Freezer"; do
    set -- $want
    row=$1 col=$2; shift 2
    text="$*"
    [ "$(cells "$col" "$row" $((col + ${#text} - 1)))" = "$text" ] || bad "legend at ($col,$row): $(line "$row")"
    # Point 1 is in alarm, its legend painted in the alarm's colours.
    [ "$row$col" = 821 ] || [ "$(attr "$col" "$row")" = "09" ] || bad "legend colour at ($col,$row): $(attr "$col" "$row")"
done
[ "$(cells 59 8 76)" = "                  " ] || bad "legend 5 not empty: $(line 8)"
[ "$(attr 34 1)" = "4C" ] || bad "P letter colour $(attr 34 1)"
[ "$(attr 51 1)" != "4C" ] || bad "F letter shows recording off"
[ "$(cells 49 23 60)" = "│ERR/OPTION:" ] || bad "not the DEMO information line: $(line 23)"

# The alarm sounds in the saved style (mach, 400 Hz first); the default drill (5700 Hz) never plays
# after the start-up. Compared with the same run that stops at the board.
run "${menu}y{enter}" sound0.log screen0.txt
mach=$(grep -c ' tone 400$' sound.log) mach0=$(grep -c ' tone 400$' sound0.log)
[ "$mach" -gt "$mach0" ] || bad "no mach effect for the alarm ($mach, $mach0)"
[ "$(grep -c ' tone 5700$' sound.log)" -eq "$(grep -c ' tone 5700$' sound0.log)" ] || bad "drill played for the alarm"
# Voice off: nothing spoken after DEMO's own words.
[ "$(grep -c ' samples ' sound.log)" -eq "$(grep -c ' samples ' sound0.log)" ] || bad "the alarm was spoken"

# The title's sounds from the log: its speech, then three passes of the 48-note tune (E in octave 1 at
# 82 Hz, A and E of octave 2 at 220 and 165 Hz first), each note 33 ms, then the version spoken.
awk '
    $2 == "samples" { if (tunes) done = 1; next }
    $2 != "tone" || done { next }
    !tunes && prev == 82 && $3 == 220 { tunes = 1; hz[0] = 82; t[0] = prevT; n = 1 }
    tunes { hz[n] = $3; t[n] = $1; n++ }
    { prev = $3; prevT = $1 }
    END {
        if (n != 144) { print n " tune notes"; exit 1 }
        for (i = 0; i < 48; i++) if (hz[i] != hz[i + 48] || hz[i] != hz[i + 96]) { print "passes differ at " i; exit 1 }
        if (hz[2] != 165) { print "tune starts " hz[0] " " hz[1] " " hz[2]; exit 1 }
        # Between passes the key-waiting look may take its millisecond.
        for (i = 1; i < 144; i++) {
            d = t[i] - t[i - 1]; top = (i % 48 == 0) ? 34.5 : 33.5
            if (d < 32.5 || d > top) { print "note " i " lasts " d; exit 1 }
        }
    }' sound0.log || bad "title tune in the speaker log"

# N, then Y: ALARM in the same run, with the settings just saved (all zero, as nothing was chosen).
mkdir alarm && cd alarm || exit 1
run "${title}qnY{enter}" sound.log screen.txt
printf '0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' | cmp -s - SETUP.DAT || bad "ALARM run: SETUP.DAT $(od -c SETUP.DAT)"
[ "$(cells 49 23 60)" = "│ERR\\OPTION:" ] || bad "not the ALARM information line: $(line 23)"
line 4 | grep -qF "The V.E.X.   ANNUNCIATOR SYSTEM" || bad "no board: $(line 4)"
cd .. || exit 1

verdict
