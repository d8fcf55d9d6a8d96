#!/usr/bin/env bash
# DEMO in a real terminal as an operator works it: keys typed through tmux raise an alarm on point 3,
# acknowledge it, return it, reset it and quit. The board shows each look in its colours, EVENT.DAT
# holds the three records, the exit screen stays with the prompt below it and the terminal is sane.
source "$(dirname "$0")/lib/tmux_prelude.sh"

mkdir -p "$WORK/run"
printf '1\r\n2\r\n0\r\n1\r\n1\r\n0\r\n0\r\n' > "$WORK/run/SETUP.DAT"
printf 'Pump\r\nFan\r\nBoiler Room\r\n' > "$WORK/run/LEGEND.DAT"
: > "$WORK/run/EVENT.DAT"
start_demo demo VEX_START=2024-03-05T09:05 TERM=xterm-256color

# SGR codes of one cell: the escape sequences in effect where column COL of row ROW is drawn.
sgr_at() {
    tmx capture-pane -t demo -p -e | sed -n "${1}p" | python3 -c '
import re, sys
line, want, col, sgr = sys.stdin.read(), int(sys.argv[1]), 0, []
for m in re.finditer(r"\x1b\[([0-9;:]*)m|\x1b\[[0-9;?]*[A-Za-z]|(.)", line, re.S):
    if m.group(2) is None:
        if m.group(1) is not None:
            sgr = [] if m.group(1) in ("", "0") else sgr + [m.group(1)]
        continue
    col += 1
    if col == want:
        print(";".join(sgr))
        break
' "$2"
}

wait_for 11 12 "********************** DEMO MODE" "the ready window"
tmx send-keys -t demo Enter
wait_for 21 14 "Date:Tue., Mar.  5, 2024" "the clock line"
wait_for 12 21 "Boiler Room" "point 3's legend"

press 3 12 16 "AL" "point 3 in alarm"
case "$(sgr_at 12 16)" in *33*) ;; *) fail "AL should be brown (SGR 33): $(sgr_at 12 16)" ;; esac
case "$(sgr_at 12 21)" in *31*47*|*47*31*) ;; *) fail "the legend in alarm should be red on grey: $(sgr_at 12 21)" ;; esac
wait_for 23 21 "ALARM in PROGRESS" "the information line"

press a 12 16 "AA" "point 3 acknowledged"
[ "$(cells 12 10 4)" = "▓▓▓▓" ] || fail "acknowledged cell: $(row 12)"

press 3 12 16 "RN" "point 3 returned"

press r 12 16 "NO" "point 3 reset"
[ "$(cells 12 10 4)" = "░░░░" ] || fail "normal cell: $(row 12)"

press_to_end q
run_ended || fail "Q did not end the run"
[ "$(cat "$WORK/rc")" = 0 ] || fail "exit code $(cat "$WORK/rc"): $(cat "$WORK/stderr")"
wait_for 15 1 "Thanks Again........" "the exit screen"
wait_for 17 1 " The V.E.X.  OFF at " "the OFF stamp"
cmp -s "$WORK/stty.before" "$WORK/stty.after" || fail "stty settings not restored"
[ "$(tmx display -p -t demo '#{alternate_on} #{cursor_flag} #{cursor_y}')" = "0 1 18" ] ||
    fail "the prompt belongs on row 19 with a cursor: $(tmx display -p -t demo '#{alternate_on} #{cursor_flag} #{cursor_y}')"

# Virtual time runs on while the alarm sounds, so the times differ from run to run; the rest is exact.
python3 - "$WORK/run/EVENT.DAT" <<'PY' || fail "EVENT.DAT:
$(cat -A "$WORK/run/EVENT.DAT")"
import re, sys
data = open(sys.argv[1], "rb").read().decode("cp437")
lines = data.split("\r\n")
assert lines[-1] == "" and len(lines) == 4, lines
for line, status in zip(lines, [" Status: *ALARM ", " Status: *ACK** ", " Status: RETURN "]):
    assert re.fullmatch(r"Boiler Room {10}" + re.escape(status) + r"on Tue\., Mar\.  5, 2024 at [ 1]\d:[0-5]\d [ap]m", line), line
PY
echo "demo_tmux: ok"
