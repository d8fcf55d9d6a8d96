#!/usr/bin/env bash
# A timer that never drops (a cut wire, a lost device) is a line fault of its channel, through the
# real binary: the clock bar shows the channel's letter, the hi-lo cue and the words sound, the
# channel's points stand still and the other channel is decided as always. Then, on the real clock,
# a wire cut under an acknowledged alarm and mended again writes no false return or alarm.
source "$(dirname "$0")/lib/prelude.sh"
export LC_ALL=C.UTF-8
# The points' records (a line fault's own records, if any, left out).
kinds() { grep -v '^CHANNEL' "$1" | cut -c23-37 | tr -d ' ' | tr '\n' ' '; }

printf '1\r\n2\r\n0\r\n1\r\n1\r\n0\r\n0\r\n' >SETUP.DAT   # file recording on, voice on
printf 'A\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\n' >LEGEND.DAT
for t in 1 2 3 4; do printf '50\r\n100\r\n150\r\n'; done >IOSET.DAT
msg() { printf 'LINE INPUT ERROR CHANNEL %s *Please Check Wiring **' "$1"; }

# name | GAMEPORT.SIM ("-" for none) | VEX_GAMEPORT | letters | points' records
cases=(
    "contacts, a wire of points 7-8 cut|0010001x|sim|  B|Status:*ALARM "
    "counts, X1 never drops|x 20 20 20|sim|A  |"
    "no GAMEPORT.SIM: a lost device|-|sim|A B|"
    "GAMEPORT.SIM a folder|/|sim|A B|"
    "a joystick that is not there|-|joystick:$WORK/event99|A B|"
    "buttons that are not there|-|buttons:$WORK/event99|A B|"
)
# The words of a run with the wiring whole, to tell the line error's words from the start's.
echo 00000000 >GAMEPORT.SIM
timeout 60 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_START=2024-03-05T09:05 VEX_SOUND="log:$WORK/sound.log" \
    VEX_KEYS='{enter}{wait 3000}' "$BIN" ALARM </dev/null >out.txt 2>err.txt
words=$(grep -c ' samples ' sound.log)
for c in "${cases[@]}"; do
    IFS='|' read -r name sim port letters records <<<"$c"
    rm -rf GAMEPORT.SIM sound.log screen.txt
    : >EVENT.DAT
    case "$sim" in
        -) ;;
        /) mkdir GAMEPORT.SIM ;;
        *) echo "$sim" >GAMEPORT.SIM ;;
    esac
    timeout 60 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_START=2024-03-05T09:05 VEX_SOUND="log:$WORK/sound.log" \
        VEX_GAMEPORT="$port" VEX_SCREEN="$WORK/screen.txt" VEX_KEYS='{enter}{wait 3000}' "$BIN" ALARM \
        </dev/null >out.txt 2>err.txt
    rc=$?
    [ $rc -eq 0 ] || { bad "$name: exit code $rc: $(cat err.txt)"; continue; }
    [ "$(cols 21 screen.txt 16 52)" = "$(msg "$letters")" ] || bad "$name: row 21: $(line 21 screen.txt)"
    [ "$(grep -c ' tone 500$' sound.log)" -ge 2 ] || bad "$name: no hi-lo cue"
    [ "$(grep -c ' samples ' sound.log)" -gt "$words" ] || bad "$name: no words"
    [ "$(kinds EVENT.DAT)" = "$records" ] || bad "$name: records '$(kinds EVENT.DAT)', want '$records'"
done

# Buttons that cannot serve, and bad contact settings: one line on stderr, exit code 2, nothing run.
echo plain >plain
for bad in "VEX_GAMEPORT=buttons:$WORK/plain" "VEX_CONTACTS=288,289" "VEX_CONTACTS_NC=0000000x"; do
    rm -f screen.txt
    timeout 20 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none VEX_SCREEN="$WORK/screen.txt" \
        VEX_GAMEPORT=buttons "$bad" "$BIN" ALARM </dev/null >out.txt 2>err.txt
    rc=$?
    [ $rc -eq 2 ] || bad "$bad: exit code $rc"
    [ "$(wc -l <err.txt)" -eq 1 ] || bad "$bad: stderr has $(wc -l <err.txt) lines: $(cat err.txt)"
    grep -q "^thevexv1: ${bad%%=*}: " err.txt || bad "$bad: the setting is not named: $(cat err.txt)"
    [ -s screen.txt ] && bad "$bad: the run started"
done

# The real clock: point 7 alarms and is acknowledged; its wire is cut for two seconds and mended;
# then the contact opens. The records are the alarm, its acknowledgement and the return (and the
# channel's fault and restore, which tell when the cut and the mend were seen).
printf '0\r\n0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n' >SETUP.DAT   # silent, voice off
: >EVENT.DAT
rm -rf GAMEPORT.SIM
echo 00000010 >GAMEPORT.SIM
env VEX_CONSOLE=headless VEX_SOUND=none VEX_START=2024-03-05T09:05 VEX_SCREEN="$WORK/screen.txt" \
    VEX_KEYS='{enter}{wait 1000}A{wait 8000}' "$BIN" ALARM </dev/null >out.txt 2>err.txt &
pid=$!
until_true "$WAIT_S" has_lines 2 EVENT.DAT || bad "real clock: no acknowledged alarm: $(kinds EVENT.DAT)"
echo 0000001x >GAMEPORT.SIM
until_true "$WAIT_S" has_lines 1 EVENT.DAT '^CHANNEL B.*FAULT' || bad "real clock: the cut was not seen"
sleep 2
echo 00000010 >GAMEPORT.SIM
until_true "$WAIT_S" has_lines 1 EVENT.DAT '^CHANNEL B.*RESTORE' || bad "real clock: the mend was not seen"
echo 00000000 >GAMEPORT.SIM
until_true "$WAIT_S" gone "$pid" || { kill -9 "$pid"; bad "the real-clock run did not end"; }
wait "$pid"
rc=$?
[ $rc -eq 0 ] || bad "real clock: exit code $rc: $(cat err.txt)"
[ "$(kinds EVENT.DAT)" = "Status:*ALARM Status:*ACK** Status:RETURN " ] || bad "real clock: records $(kinds EVENT.DAT)"
[ "$(cols 21 screen.txt 16 5)" = "Date:" ] || bad "real clock: the clock line is not back: $(line 21 screen.txt)"

verdict
