#!/usr/bin/env bash
# MENU in a real terminal, as a person meets it. First run, on the real clock: Ctrl-C typed while the
# title is drawn ends the program after the tune's first note, with exit code 0, the title left on
# the screen and the terminal sane. Second run: the title's colours, then legends typed key by key
# with typos, Backspace and Escape, a character from UTF-8 that CP437 has and one it has not, a pasted
# long line; the save; N and N at the prompts. LEGEND.DAT and SETUP.DAT are checked byte for byte.
source "$(dirname "$0")/lib/tmux_prelude.sh"

# "FG BG" of one cell as SGR numbers, from a capture with escapes.
colours_at() {  # ROW COL
    tmx capture-pane -t "$SESSION" -p -e | sed -n "${1}p" | python3 -c '
import re, sys
line, want, col, fg, bg = sys.stdin.read(), int(sys.argv[1]), 0, 39, 49
for m in re.finditer(r"\x1b\[([0-9;:]*)m|\x1b\[[0-9;?]*[A-Za-z]|(.)", line, re.S):
    if m.group(2) is None:
        if m.group(1) is not None:
            codes = [int(c) for c in re.split("[;:]", m.group(1)) if c] or [0]
            for c in codes:
                if c == 0: fg, bg = 39, 49
                elif 30 <= c <= 37 or 90 <= c <= 97 or c == 39: fg = c
                elif 40 <= c <= 47 or 100 <= c <= 107 or c == 49: bg = c
        continue
    col += 1
    if col == want:
        print(fg, 40 if bg == 49 else bg)  # the renderer leaves black to the default background
        break
' "$2"
}
expect_colours() {  # ROW COL "FG BG" WHAT
    local got
    got=$(colours_at "$1" "$2")
    [ "$got" = "$3" ] || fail "$4: colours at ($2,$1) are '$got', wanted '$3'"
}
finished() {  # WHAT: the run ended with code 0 and the terminal as it was
    run_ended || fail "$1: the run did not end"
    [ "$(cat "$WORK/rc")" = 0 ] || fail "$1: exit code $(cat "$WORK/rc"): $(cat "$WORK/stderr")"
    cmp -s "$WORK/stty.before" "$WORK/stty.after" || fail "$1: stty settings not restored"
    [ "$(tmx display -p -t "$SESSION" '#{alternate_on}')" = 0 ] || fail "$1: left on the alternate screen"
}

# 1. Ctrl-C before the tunes: waiting in the buffer, it is read after the first note.
RUN_MODE=MENU start_demo title VEX_CLOCK=real TERM=xterm-256color
wait_for 1 30 "The V.E.X. Makers" "the presenter line"
tmx send-keys -t title C-c
finished "Ctrl-C in the title"
# The title filled the screen, so the fresh line for the shell below it moved it up by one row.
wait_for 19 20 "* A Home or Business Software Alarm System *" "the title left on the screen"
rm -f "$WORK/rc" "$WORK/pid" "$WORK/stty.before" "$WORK/stty.after"

# 2. The whole set-up, typed.
RUN_MODE=MENU start_demo menu VEX_START=2024-03-05T09:05 TERM=xterm-256color
wait_for 18 32 "Please Press Enter" "the title's prompt"
expect_colours 1 2 "93 40" "the frame: yellow"
expect_colours 1 48 "91 40" "the presenter line's last word: light red"
expect_colours 3 15 "94 40" "the logo: light blue"
expect_colours 3 20 "34 40" "the logo's shading: blue"
expect_colours 10 30 "91 40" "row 10's words: light red"
expect_colours 12 15 "31 40" "the ANNUNCIATOR banner: red"
expect_colours 16 32 "32 40" "the Software line: green"
expect_colours 20 20 "94 40" "the product line: light blue"
expect_colours 22 21 "91 40" "the credit: light red"
# A key during the three tune passes is discarded; press presses again until the menu comes.
press Enter 8 34 "SET-UP MENU" "the set-up menu"
expect_colours 8 34 "93 44" "SET-UP MENU: yellow on blue"
tmx send-keys -t menu l

# Each legend: wait until the request has been made (the previous legend is on the board, the entry
# field blank), then type as a person would.
legend_field() { cells "$1" "$2" 18; }
prompted() { [ "$(cells 19 16 18)" = "                  " ] && [ "$(cells 19 4 12)" = "    Legend :" ]; }
typed() {  # POINT_ROW POINT_COL KEYS...: waits for the prompt, sends each argument as keys
    until_true "$WAIT_S" prompted || fail "no legend prompt for the legend at row $1, column $2:
$(screen)"
    # The request is spoken and the keyboard flushed after the prompt is drawn.
    sleep 0.3
    shift 2
    local k
    for k in "$@"; do
        case "$k" in
            BSpace|Escape|Enter) tmx send-keys -t menu "$k" ;;
            *) tmx send-keys -t menu -l "$k" ;;
        esac
        sleep 0.05
    done
}
typed 8 21 "Front Dorr" BSpace BSpace "or" Enter
wait_for 8 21 "Front Door" "legend 1 on the board"
typed 10 21 "Garage" Escape "Back Gate" Enter
wait_for 10 21 "Back Gate" "legend 2"
typed 12 21 "Café" Enter
wait_for 12 21 "Café" "legend 3"
typed 14 21 "Price €5" Enter
wait_for 14 21 "Price 5" "legend 4, the euro sign refused"
typed 8 59 "abcdefghijklmnopqrstuvwxyz0123" Enter   # one burst, as a paste
wait_for 8 59 "abcdefghijklmnopqr" "legend 5, its first 18"
expect_colours 8 59 "92 40" "a new legend: light green"
typed 10 59 "Smoke" Enter
wait_for 10 59 "Smoke" "legend 6"
typed 12 59 Enter
sleep 0.5
typed 14 59 "Freezer" Enter
wait_for 8 34 "SET-UP MENU" "the menu back after the legends"
tmx send-keys -t menu q
wait_for 1 1 "Run DEMO MODE? Y/N" "the first prompt"
tmx send-keys -t menu n
wait_for 1 1 "Run ANNUNCIATOR MODE? Y/N" "the second prompt"
tmx send-keys -t menu n
finished "N, N at the prompts"
wait_for 1 1 "Thanks for Using The V.E.X.  Ver. 1.1" "the exit screen"

printf 'Front Door\r\nBack Gate\r\nCaf\x82\r\nPrice 5\r\nabcdefghijklmnopqr\r\nSmoke\r\n\r\nFreezer\r\n' |
    cmp -s - "$WORK/run/LEGEND.DAT" || fail "LEGEND.DAT: $(od -c "$WORK/run/LEGEND.DAT")"
printf '0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' | cmp -s - "$WORK/run/SETUP.DAT" || fail "SETUP.DAT: $(od -c "$WORK/run/SETUP.DAT")"
[ -e "$WORK/run/EVENT.DAT" ] && [ ! -s "$WORK/run/EVENT.DAT" ] || fail "no empty EVENT.DAT"
echo "menu_tmux: ok"
