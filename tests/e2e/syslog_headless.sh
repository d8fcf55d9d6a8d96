#!/usr/bin/env bash
# Events to the system log from the real binary: a DEMO alarm, its acknowledgement and its return
# arrive as three RFC 5424 messages on a socket the test binds, checked field by field, also with
# printer and file recording off. The same run
# with nobody listening records the same EVENT.DAT, plays the same sounds at the same times, and shows
# the failure once in the ERR/OPTION field.
source "$(dirname "$0")/lib/prelude.sh"

python3 "$LIB/syslog_check.py" "$BIN" "$WORK/listen" listen >"$WORK/messages.json" || bad "with a listener"
python3 "$LIB/syslog_check.py" "$BIN" "$WORK/absent" absent || bad "without a listener"
# The log follows the board, not the recording switches.
python3 "$LIB/syslog_check.py" "$BIN" "$WORK/unrecorded" unrecorded >/dev/null || bad "with recording off"
[ -s "$WORK/unrecorded/EVENT.DAT" ] && bad "recording off wrote EVENT.DAT"

d='Tue., Mar.  5, 2024'
t=' 9:05 am'
legend=$(printf 'Pump "A" [m]\\\001\033\007')
{
    printf '%-21s Status: *ALARM on %s at %s\r\n' "$legend" "$d" "$t"
    printf '%-21s Status: *ACK** on %s at %s\r\n' "$legend" "$d" "$t"
    printf '%-21s Status: RETURN on %s at %s\r\n' "$legend" "$d" "$t"
} >"$WORK/want_event.dat"
for run in listen absent; do
    cmp -s "$WORK/$run/EVENT.DAT" "$WORK/want_event.dat" || { bad "$run: EVENT.DAT differs"; od -c "$WORK/$run/EVENT.DAT" | head; }
done
cmp -s "$WORK/listen/sound.log" "$WORK/absent/sound.log" || bad "a missing log changed the sounds or their times"

export LC_ALL=C.UTF-8
note() { local line; line=$(sed -n 23p "$1"); printf '%s' "${line:62:16}"; }
[ "$(note "$WORK/absent/screen.txt")" = " SYSLOG ERROR!  " ] || bad "no failure note: '$(note "$WORK/absent/screen.txt")'"
[ "$(note "$WORK/listen/screen.txt")" != " SYSLOG ERROR!  " ] || bad "a failure note with a listener"
# Apart from that note, the two boards are the same.
diff <(sed -e 23d -e 49d "$WORK/listen/screen.txt") <(sed -e 23d -e 49d "$WORK/absent/screen.txt") >/dev/null \
    || bad "the boards differ beyond the note"

verdict
