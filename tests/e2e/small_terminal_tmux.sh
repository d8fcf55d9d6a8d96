#!/usr/bin/env bash
# A terminal smaller than 80x25 (here 60x20): thevexv1 says so in one line on stderr, ends with a
# non-zero code and leaves the terminal as it found it, nothing drawn, settings unchanged.
source "$(dirname "$0")/lib/tmux_prelude.sh"

check_size() {  # COLS ROWS
    local cols=$1 rows=$2 name=small-$1x$2 dir="$WORK/$1x$2"
    mkdir -p "$dir/run"
    cat > "$dir/runner.sh" <<EOF
#!/bin/sh
export VEX_CLOCK=virtual VEX_SOUND=none
cd "$dir/run"
stty -g > "$dir/stty.before"
"$BIN" DEMO 2> "$dir/stderr"
echo \$? > "$dir/rc"
stty -g > "$dir/stty.after"
tmux -L "$SOCK" wait-for -S done-$name
exec sleep 60
EOF
    chmod +x "$dir/runner.sh"
    tmx new-session -d -s "$name" -x "$cols" -y "$rows" "$dir/runner.sh" || fail "$name: cannot start tmux"
    run_ended "done-$name" || fail "$name: the program did not end"
    local size
    size=$(tmx display -p -t "$name" '#{pane_width}x#{pane_height}')
    [ "$size" = "${cols}x${rows}" ] || fail "$name: tmux made the pane $size"

    local rc
    rc=$(cat "$dir/rc")
    [ "$rc" != 0 ] || fail "$name: exit code 0 for a terminal that is too small"
    [ "$(wc -l < "$dir/stderr")" -eq 1 ] || fail "$name: want one line on stderr, got: $(cat "$dir/stderr")"
    grep -q "${cols}x${rows}" "$dir/stderr" || fail "$name: stderr does not name the size: $(cat "$dir/stderr")"
    grep -q "80x25" "$dir/stderr" || fail "$name: stderr does not name 80x25: $(cat "$dir/stderr")"
    # Nothing was drawn and the settings are as they were.
    [ -z "$(tmx capture-pane -t "$name" -p | tr -d '[:space:]')" ] || fail "$name: the program drew on the terminal"
    [ "$(tmx display -p -t "$name" '#{alternate_on} #{cursor_flag}')" = "0 1" ] || fail "$name: screen mode or cursor changed"
    cmp -s "$dir/stty.before" "$dir/stty.after" || fail "$name: stty settings changed"
    [ -z "$(ls -A "$dir/run")" ] || fail "$name: files were made: $(ls -A "$dir/run")"
    tmx kill-session -t "$name"
}

check_size 60 20
check_size 79 25   # one column short
check_size 80 24   # one row short
echo "small_terminal_tmux: ok"
