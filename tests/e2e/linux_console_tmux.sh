#!/usr/bin/env bash
# The board as the kiosk shows it on the Linux console: DEMO with TERM=linux in a real terminal
# (tmux, 80x25). The box and shade glyphs arrive as themselves, the eight console colours with bold
# for the bright ones are where the board puts them, and a point in alarm blinks, drawn by the
# program itself, on and off.
source "$(dirname "$0")/lib/tmux_prelude.sh"
infocmp linux >/dev/null 2>&1 || fail "no terminfo entry for linux (ncurses-base provides it)"

# What the board holds after the ready window, from a headless run of the same binary.
mkdir -p "$WORK/model" "$WORK/run"
for d in "$WORK/model" "$WORK/run"; do
    printf '1\r\n2\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' > "$d/SETUP.DAT"   # no recording, no voice, sequence F
    printf 'Pump\r\nFan\r\nBoiler Room\r\n' > "$d/LEGEND.DAT"
done
(cd "$WORK/model" && VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none VEX_START=2024-03-05T09:05 \
    VEX_KEYS='{enter}' VEX_SCREEN="$WORK/model.txt" "$BIN" DEMO) || fail "headless run failed"

start_demo linux VEX_START=2024-03-05T09:05 TERM=linux

# "FG BG BOLD" of the cell at ROW COL, as SGR numbers, from a capture with escapes.
style() {
    tmx capture-pane -t linux -p -e | sed -n "${1}p" | python3 -c '
import re, sys
line, want = sys.stdin.read(), int(sys.argv[1])
fg, bg, bold, col = 39, 49, 0, 0
for m in re.finditer(r"\x1b\[([0-9;]*)m|\x1b\[[0-9;?]*[A-Za-z]|(.)", line, re.S):
    if m.group(2) is None:
        if m.group(1) is not None:
            for p in (m.group(1) or "0").split(";"):
                v = int(p or 0)
                if v == 0: fg, bg, bold = 39, 49, 0
                elif v == 1: bold = 1
                elif v == 22: bold = 0
                elif 30 <= v <= 37 or v == 39: fg = v
                elif 40 <= v <= 47 or v == 49: bg = v
        continue
    col += 1
    if col == want:
        # Black cells may be left to the console, whose own background is black.
        print(fg, 40 if bg == 49 else bg, bold)
        break
' "$2"
}

wait_for 11 12 "********************** DEMO MODE" "the ready window"
tmx send-keys -t linux Enter
wait_for 12 21 "Boiler Room" "point 3's legend"

# Every row but the clock line (virtual time runs on) is the program's own screen, glyph for glyph,
# once the drawing has caught up.
head -n 25 "$WORK/model.txt" | sed -e '21d' -e 's/[[:space:]]*$//' > "$WORK/want.txt"
as_model() {
    screen | head -n 25 | sed -e '21d' -e 's/[[:space:]]*$//' > "$WORK/shown.txt"
    diff -u "$WORK/want.txt" "$WORK/shown.txt" > "$WORK/diff.txt"
}
until_true 10 as_model || fail "TERM=linux shows another board:
$(cat "$WORK/diff.txt")"

# Colours: 8 console colours, bright ones bold.
for want in "4 26 33 41 1 title: yellow on red" "3 3 37 40 1 board frame: white on black" "2 1 34 40 0 background: blue on black" \
            "8 16 32 40 1 NO: light green on black" "8 21 34 40 1 legend: light blue on black" "1 1 33 41 1 command key: yellow on red" \
            "1 4 31 41 1 command word: light red on red" "18 5 31 40 0 key sample: red on black" "17 3 31 47 0 key box: red on grey" \
            "21 14 33 44 1 clock bar: yellow on blue" "25 2 33 41 1 banner: yellow on red"; do
    set -- $want
    got=$(style "$1" "$2")
    [ "$got" = "$3 $4 $5" ] || fail "row $1 col $2 (${*:6}) has style '$got', not '$3 $4 $5'"
done

# An alarm blinks: the red block and its blank half both show within a few periods.
press 3 12 16 "AL" "point 3 in alarm"
seen_on=0 seen_off=0
blinked() {
    local c
    c=$(cells 12 10 4)
    [ "$c" = "████" ] && seen_on=1
    [ "$c" = "    " ] && seen_off=1
    [ $seen_on = 1 ] && [ $seen_off = 1 ]
}
until_true 10 blinked
[ $seen_on = 1 ] || fail "the alarm cell never showed its block: '$(cells 12 10 4)'"
[ $seen_off = 1 ] || fail "the alarm cell never blinked off"
[ "$(style 12 16)" = "33 40 0" ] || fail "AL is not brown on black: $(style 12 16)"

press a 12 16 "AA" "point 3 acknowledged"
[ "$(cells 12 10 4)" = "▓▓▓▓" ] || fail "the acknowledged cell is '$(cells 12 10 4)'"
press 3 12 16 "RN" "point 3 returned"
press r 12 16 "NO" "point 3 reset"
[ "$(cells 12 10 4)" = "░░░░" ] || fail "the normal cell is '$(cells 12 10 4)'"

press_to_end q
run_ended || fail "Q did not end the run"
[ "$(cat "$WORK/rc")" = 0 ] || fail "exit code $(cat "$WORK/rc"): $(cat "$WORK/stderr")"
[ -s "$WORK/stderr" ] && fail "stderr: $(cat "$WORK/stderr")"
cmp -s "$WORK/stty.before" "$WORK/stty.after" || fail "stty settings not restored"
echo "linux_console_tmux: ok"
