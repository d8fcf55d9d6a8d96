#!/usr/bin/env bash
# A run broken off (a stop signal, Ctrl-C in a tune) leaves the cursor on a fresh line below what the
# program drew, so the shell's next words ("EXIT=..." here, as a prompt would be) write over nothing:
# every row of the last screen stays whole above them. The DEMO board fills the terminal, so it
# scrolls up by one, as does the title's frame; the start-up banner leaves room below.
source "$(dirname "$0")/lib/tmux_prelude.sh"

# Starts MODE in session NAME; after the program the runner prints EXIT=code where the cursor is.
start_run() {  # NAME MODE [VAR=value ...]
    local name=$1 mode=$2 dir="$WORK/$1"
    shift 2
    mkdir -p "$dir/run"
    printf '1\r\n2\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' > "$dir/run/SETUP.DAT"
    printf 'Pump\r\nFan\r\nBoiler Room\r\n' > "$dir/run/LEGEND.DAT"
    : > "$dir/run/EVENT.DAT"
    cat > "$dir/runner.sh" <<RUNNER
#!/bin/sh
export VEX_SOUND=none TERM=xterm-256color $*
cd "$dir/run"
sh -c 'echo \$\$ > "$dir/pid"; exec "$BIN" $mode' 2> "$dir/stderr"
rc=\$?
echo \$rc > "$dir/rc"
printf 'EXIT=%s' \$rc
tmux -L "$SOCK" wait-for -S done-$name
exec sleep 60
RUNNER
    chmod +x "$dir/runner.sh"
    tmx new-session -d -s "$name" -x 80 -y 25 "$dir/runner.sh" || fail "$name: cannot start tmux"
}
capture() { tmx capture-pane -t "$1" -p; }
has_text() {  # NAME ROW TEXT
    capture "$1" | sed -n "${2}p" | grep -qF -- "$3"
}
has_text_or_ended() {  # NAME ROW TEXT; SEEN set once the text was there (it may blink away again)
    if has_text "$@"; then SEEN=1; return 0; fi
    [ -e "$WORK/$1/rc" ]
}
await_text() {  # NAME ROW TEXT WHAT
    SEEN=
    until_true "$WAIT_S" has_text_or_ended "$1" "$2" "$3"
    [ -n "$SEEN" ] && return 0
    has_text "$1" "$2" "$3" && return 0
    fail "$1: $4: wanted '$3' in row $2:
$(capture "$1")"
}
# The rows that hold text and stay the same over six looks within 0.4 s (a blinking text is caught
# in both phases), numbered; empty rows are left out.
steady_rows() {  # NAME
    local i
    for i in 1 2 3 4 5 6; do capture "$1" | nl -ba -w1 -s'|'; sleep 0.07; done |
        awk -F'|' '{ row = $1; text = substr($0, length(row) + 2); seen[row]++
                     if (seen[row] == 1) first[row] = text; else if (first[row] != text) moved[row] = 1 }
                   END { for (r = 1; r <= 25; r++) if (seen[r] && !moved[r] && first[r] ~ /[^ ]/) printf "%d|%s\n", r, first[r] }'
}
# After the end: EXIT=WANT alone on the row below the last steady row (moved up by SCROLL), and every
# steady row of the last screen still in its place.
check_end() {  # NAME WANT SCROLL STEADY
    local name=$1 want=$2 scroll=$3 steady=$4 after last exit_row
    run_ended "done-$name" || fail "$name: the run did not end"
    [ "$(cat "$WORK/$name/rc")" = "$want" ] || fail "$name: exit code $(cat "$WORK/$name/rc"), want $want"
    after=$(capture "$name")
    exit_row=$(printf '%s\n' "$after" | grep -n "EXIT=" | cut -d: -f1)
    [ "$(printf '%s\n' "$after" | sed -n "${exit_row}p")" = "EXIT=$want" ] ||
        fail "$name: the shell's words did not start a line of their own:
$after"
    last=$(printf '%s\n' "$steady" | tail -1 | cut -d'|' -f1)
    [ "$exit_row" = $((last - scroll + 1)) ] ||
        fail "$name: EXIT on row $exit_row, want $((last - scroll + 1)) (below row $last, scrolled by $scroll):
$after"
    while IFS='|' read -r row text; do
        [ "$row" -le "$scroll" ] && continue
        [ "$(printf '%s\n' "$after" | sed -n "$((row - scroll))p")" = "$text" ] ||
            fail "$name: row $row of the last screen was changed: '$text' is now
'$(printf '%s\n' "$after" | sed -n "$((row - scroll))p")'"
    done <<< "$steady"
    tmx kill-session -t "$name"
}

# TERM on the DEMO board, which fills all 25 rows.
start_run board DEMO VEX_CLOCK=real
await_text board 11 "DEMO MODE" "the ready window"
tmx send-keys -t board Enter
await_text board 21 "Current Time is" "the clock line"
steady=$(steady_rows board)
[ "$(printf '%s\n' "$steady" | tail -1 | cut -d'|' -f1)" = 25 ] || fail "board: the board does not reach row 25"
kill -TERM "$(cat "$WORK/board/pid")"
check_end board 143 1 "$steady"

# INT in the start-up banner: rows below it are free.
start_run banner DEMO VEX_CLOCK=real
await_text banner 1 "MEMORY" "the start-up banner"
steady=$(steady_rows banner)
kill -INT "$(cat "$WORK/banner/pid")"
check_end banner 130 0 "$steady"

# Ctrl-C in the title's tune, which the title's frame surrounds down to row 25.
start_run title MENU VEX_CLOCK=real
await_text title 18 "Please Press Enter" "the title's prompt"
steady=$(steady_rows title)
tmx send-keys -t title C-c
check_end title 0 1 "$steady"
echo "$NAME: ok"
