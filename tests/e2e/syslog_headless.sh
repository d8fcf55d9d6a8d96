#!/usr/bin/env bash
# Events to the system log from the real binary: a DEMO alarm, its acknowledgement and its return
# arrive as three RFC 5424 messages on a socket the test binds, checked field by field, also with
# printer and file recording off. The same run
# with nobody listening records the same EVENT.DAT, plays the same sounds at the same times, and shows
# the failure once in the ERR/OPTION field.
set -u
bin="$(cd "$1" && pwd)/thevexv1"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

python3 "$here/lib/syslog_check.py" "$bin" "$work/listen" listen >"$work/messages.json" || bad "with a listener"
python3 "$here/lib/syslog_check.py" "$bin" "$work/absent" absent || bad "without a listener"
# The log follows the board, not the recording switches.
python3 "$here/lib/syslog_check.py" "$bin" "$work/unrecorded" unrecorded >/dev/null || bad "with recording off"
[ -s "$work/unrecorded/EVENT.DAT" ] && bad "recording off wrote EVENT.DAT"

d='Tue., Mar.  5, 2024'
t=' 9:05 am'
legend=$(printf 'Pump "A" [m]\\\001\033\007')
{
    printf '%-21s Status: *ALARM on %s at %s\r\n' "$legend" "$d" "$t"
    printf '%-21s Status: *ACK** on %s at %s\r\n' "$legend" "$d" "$t"
    printf '%-21s Status: RETURN on %s at %s\r\n' "$legend" "$d" "$t"
} >"$work/want_event.dat"
for run in listen absent; do
    cmp -s "$work/$run/EVENT.DAT" "$work/want_event.dat" || { bad "$run: EVENT.DAT differs"; od -c "$work/$run/EVENT.DAT" | head; }
done
cmp -s "$work/listen/sound.log" "$work/absent/sound.log" || bad "a missing log changed the sounds or their times"

export LC_ALL=C.UTF-8
note() { local line; line=$(sed -n 23p "$1"); printf '%s' "${line:62:16}"; }
[ "$(note "$work/absent/screen.txt")" = " SYSLOG ERROR!  " ] || bad "no failure note: '$(note "$work/absent/screen.txt")'"
[ "$(note "$work/listen/screen.txt")" != " SYSLOG ERROR!  " ] || bad "a failure note with a listener"
# Apart from that note, the two boards are the same.
diff <(sed -e 23d -e 49d "$work/listen/screen.txt") <(sed -e 23d -e 49d "$work/absent/screen.txt") >/dev/null \
    || bad "the boards differ beyond the note"

[ $fail -eq 0 ] && echo "syslog_headless: ok"
exit $fail
