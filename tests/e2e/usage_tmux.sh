#!/usr/bin/env bash
# The real thevexv1 in a real terminal (tmux, 80x25): with no mode word it ends on the usage screen.
# The screen must be what the program drew, in its colours, still visible after the program ends,
# with the terminal's settings restored and the shell's prompt where the program left its cursor.
# Run twice: a 256-colour terminal (16 foreground colours) and an 8-colour one (bright = bold).
source "$(dirname "$0")/lib/tmux_prelude.sh"

# What the program puts on its screen, from a headless run of the same binary: the terminal must show
# exactly this text.
mkdir -p "$WORK/headless"
(cd "$WORK/headless" && VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none VEX_SCREEN="$WORK/model.txt" "$BIN") \
    || fail "headless run failed"
head -n 25 "$WORK/model.txt" | sed 's/[[:space:]]*$//' > "$WORK/expected.txt"

# Attributes of the cell at ROW COL (1-based) of a `capture-pane -e` dump: "FG BG BOLD" as SGR numbers.
cell_style() {
    LC_ALL=C awk -v row="$2" -v want="$3" '
        function apply(p,   a, m, k, v, x) {
            if (p == "") p = "0"
            m = split(p, a, ";")
            for (k = 1; k <= m; k++) {
                v = a[k] + 0
                if (v == 0) { fg = 39; bg = 49; bold = 0 }
                else if (v == 1) bold = 1
                else if (v == 22) bold = 0
                else if ((v >= 30 && v <= 37) || v == 39 || (v >= 90 && v <= 97)) fg = v
                else if ((v >= 40 && v <= 47) || v == 49 || (v >= 100 && v <= 107)) bg = v
                else if (v == 38 || v == 48) {
                    if (a[k + 1] == 5) { x = "5;" a[k + 2]; k += 2 } else { x = "2;" a[k + 2] ";" a[k + 3] ";" a[k + 4]; k += 4 }
                    if (v == 38) fg = "38;" x; else bg = "48;" x
                }
            }
        }
        BEGIN { for (i = 1; i < 256; i++) ord[sprintf("%c", i)] = i; fg = 39; bg = 49; bold = 0 }
        {
            line = $0; n = length(line); col = 0; i = 1
            while (i <= n) {
                c = substr(line, i, 1)
                if (c == "\033" && substr(line, i + 1, 1) == "[") {
                    j = i + 2; params = ""
                    while (j <= n && substr(line, j, 1) ~ /[0-9;:]/) { params = params substr(line, j, 1); j++ }
                    if (substr(line, j, 1) == "m") apply(params)
                    i = j + 1
                    continue
                }
                o = ord[c]
                if (o < 128 || o >= 192) {  # a character starts here (UTF-8 continuation bytes do not)
                    col++
                    if (NR == row && col == want) { print fg, bg, bold; exit }
                }
                i++
            }
        }' "$1"
}

# Text of row ROW of a plain capture from column COL, LEN characters (all when omitted).
text_at() {
    local line
    line=$(sed -n "${2}p" "$1")
    if [ $# -ge 4 ]; then printf '%s' "${line:$(($3 - 1)):$4}"; else printf '%s' "${line:$(($3 - 1))}"; fi
}

run_usage() {  # TERM  NAME
    local term=$1 name=$2 dir="$WORK/$2"
    mkdir -p "$dir/run"
    cat > "$dir/runner.sh" <<EOF
#!/bin/sh
export TERM=$term VEX_CLOCK=virtual VEX_SOUND=none
cd "$dir/run"
stty -g > "$dir/stty.before"
"$BIN" 2> "$dir/stderr"
echo \$? > "$dir/rc"
stty -g > "$dir/stty.after"
stty -a > "$dir/stty.all"
tmux -L "$SOCK" wait-for -S done-$name
tmux -L "$SOCK" wait-for go-$name
PS1='vex\$ ' exec sh -i
EOF
    chmod +x "$dir/runner.sh"
    tmx new-session -d -s "$name" -x 80 -y 25 "$dir/runner.sh" || fail "$name: cannot start tmux"
    run_ended "done-$name" || fail "$name: the program did not end"

    tmx capture-pane -t "$name" -p > "$dir/plain.txt"
    tmx capture-pane -t "$name" -p -e > "$dir/styled.txt"
    local cursor
    cursor=$(tmx display -p -t "$name" '#{cursor_x} #{cursor_y} #{cursor_flag} #{alternate_on}')

    [ "$(cat "$dir/rc")" = 0 ] || fail "$name: exit code $(cat "$dir/rc"); stderr: $(cat "$dir/stderr")"
    [ -s "$dir/stderr" ] && fail "$name: unexpected stderr: $(cat "$dir/stderr")"

    # The whole screen, as the program holds it.
    sed 's/[[:space:]]*$//' "$dir/plain.txt" | head -n 25 > "$dir/shown.txt"
    diff -u "$WORK/expected.txt" "$dir/shown.txt" > "$dir/diff.txt" \
        || fail "$name: the terminal does not show the program's screen:
$(cat "$dir/diff.txt")"

    # Texts and box corners where the usage screen puts them.
    [ "$(text_at "$dir/plain.txt" 7 3)" = "THEVEXV1 MENU      (Do this FIRST to SET-UP Options)  ║" ] \
        || fail "$name: row 7 is '$(text_at "$dir/plain.txt" 7 1)'"
    [ "$(text_at "$dir/plain.txt" 9 3 13)" = "THEVEXV1 DEMO" ] || fail "$name: no DEMO line at row 9"
    [ "$(text_at "$dir/plain.txt" 14 3 25)" = "Make Sure You RUN PORTCAL" ] || fail "$name: no PORTCAL line at row 14"
    local r c want got
    for want in "1 1 ┌" "1 57 ┐" "4 1 └" "4 57 ┘" "5 1 ╔" "5 57 ╗" "15 1 ╚" "15 57 ╝" "18 1 ╓" "18 26 ╖" "23 1 ╙" "23 26 ╜"; do
        set -- $want
        got=$(text_at "$dir/plain.txt" "$1" "$2" 1)
        [ "$got" = "$3" ] || fail "$name: row $1 col $2 is '$got', not '$3'"
    done

    # Colours, as SGR numbers: "FG BG BOLD".
    local checks
    if [ "$name" = colour16 ]; then
        checks=("7 3 93 40 0 MENU: yellow on black" "9 3 32 40 0 DEMO: green on black" "11 3 91 40 0 ALARM: light red on black"
                "14 3 94 40 0 PORTCAL: light blue on black" "1 1 97 44 0 banner box: white on blue"
                "5 1 97 41 0 frame: white on red" "19 3 93 41 0 notice: yellow on red")
    else
        checks=("7 3 33 40 1 MENU: yellow (bold brown) on black" "9 3 32 40 0 DEMO: green on black"
                "11 3 31 40 1 ALARM: light red (bold red) on black" "14 3 34 40 1 PORTCAL: light blue (bold blue) on black"
                "1 1 37 44 1 banner box: white (bold grey) on blue" "19 3 33 41 1 notice: yellow (bold brown) on red" "5 1 37 41 1 frame: white (bold grey) on red")
    fi
    for want in "${checks[@]}"; do
        set -- $want
        got=$(cell_style "$dir/styled.txt" "$1" "$2")
        [ "$got" = "$3 $4 $5" ] || fail "$name: cell $1,$2 ($6 ${*:7}) has style '$got', not '$3 $4 $5'"
    done

    # The terminal after the end: settings restored, normal screen, cursor visible at row 24, column 1.
    cmp -s "$dir/stty.before" "$dir/stty.after" || fail "$name: stty settings changed: $(cat "$dir/stty.before") -> $(cat "$dir/stty.after")"
    grep -Eq '(^| )echo( |$)' "$dir/stty.all" || fail "$name: echo is off after the program"
    grep -Eq '(^| )icanon( |$)' "$dir/stty.all" || fail "$name: icanon is off after the program"
    [ "$cursor" = "0 23 1 0" ] || fail "$name: cursor x,y,visible,alternate = '$cursor', want '0 23 1 0'"

    # The shell's prompt then appears right there, with the board above it.
    tmux -L "$SOCK" wait-for -S "go-$name"
    prompted() { tmx capture-pane -t "$name" -p > "$dir/after.txt"; [ "$(text_at "$dir/after.txt" 24 1 4)" = 'vex$' ]; }
    until_true "$WAIT_S" prompted
    [ "$(text_at "$dir/after.txt" 24 1 4)" = 'vex$' ] || fail "$name: no shell prompt at row 24: '$(sed -n 24p "$dir/after.txt")'"
    [ "$(text_at "$dir/after.txt" 7 3 13)" = "THEVEXV1 MENU" ] || fail "$name: the usage screen is gone once the prompt is back"
    tmx kill-session -t "$name"
}

if infocmp tmux-256color >/dev/null 2>&1; then T16=tmux-256color; else T16=screen-256color; fi
run_usage "$T16" colour16
run_usage screen colour8
echo "usage_tmux: ok"
