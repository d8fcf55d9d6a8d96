# Shared start of the terminal tests: the common prelude (the programs, a work folder, fail and the
# waits), a private tmux server, and a clean-up that also stops a program still running (its pid in
# $WORK/pid, its exit code in $WORK/rc). Sourced with the build folder as $1.
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"
command -v tmux >/dev/null || fail "tmux is not installed (make deps installs it)"
[ -x "$BIN" ] || fail "no binary at $BIN"

SOCK=vextest-$$
tmx() { tmux -L "$SOCK" -f /dev/null "$@"; }
stop_tmux() {
    # Only while it still runs: the pid is ours until the program has ended.
    [ -s "$WORK/pid" ] && [ ! -e "$WORK/rc" ] && kill -KILL "$(cat "$WORK/pid")" 2>/dev/null
    tmx kill-server 2>/dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCK"
}
at_exit stop_tmux
export LC_ALL=C.UTF-8

# Starts `thevexv1 DEMO` (or $RUN_MODE, e.g. ALARM) in $WORK/run inside tmux session SESSION (80x25) with the given extra
# settings (VAR=value ...). Its pid goes to $WORK/pid, its exit code to $WORK/rc, the terminal's stty
# settings before and after to $WORK/stty.before and $WORK/stty.after; `wait-for done` signals the end.
start_demo() {  # SESSION [VAR=value ...]
    local session=$1; shift
    SESSION=$session
    mkdir -p "$WORK/run"
    cat > "$WORK/runner.sh" <<RUNNER
#!/bin/sh
export VEX_CLOCK=virtual VEX_SOUND=none $*
cd "$WORK/run"
stty -g > "$WORK/stty.before"
sh -c 'echo \$\$ > "$WORK/pid"; exec "$BIN" ${RUN_MODE:-DEMO}' 2> "$WORK/stderr"
echo \$? > "$WORK/rc"
stty -g > "$WORK/stty.after"
tmux -L "$SOCK" wait-for -S done
exec sleep 60
RUNNER
    chmod +x "$WORK/runner.sh"
    tmx new-session -d -s "$session" -x 80 -y 25 "$WORK/runner.sh" || fail "cannot start tmux"
}

# The text of the session last started (or $SESSION): the whole screen, one row, or LEN characters of
# a row from column COL.
screen() { tmx capture-pane -t "$SESSION" -p; }
row() { screen | sed -n "${1}p"; }
cells() { local line; line=$(row "$1"); printf '%s' "${line:$(($2 - 1)):$3}"; }  # ROW COL LEN, in characters
# Extra words for a failed wait; a script may say more (the records so far, say).
wait_note() { :; }
# Waits up to $WAIT_S for TEXT at ROW COL; once the program has ended one look is enough.
shows() {  # ROW COL TEXT
    [ "$(cells "$1" "$2" ${#3})" = "$3" ]
}
# A look that found the text sets SEEN: a blinking text may be gone again at the next look.
shows_or_ended() {  # ROW COL TEXT
    if shows "$@"; then SEEN=1; return 0; fi
    [ -e "$WORK/rc" ]
}
seen() {  # ROW COL TIMEOUT TEXT: 0 once TEXT was seen; after the program's end, one last look
    SEEN=
    until_true "$3" shows_or_ended "$1" "$2" "$4"
    [ -n "$SEEN" ] || shows "$1" "$2" "$4"
}
wait_for() {  # ROW COL TEXT WHAT
    seen "$1" "$2" "$WAIT_S" "$3" && return 0
    fail "$4$(wait_note): wanted '$3' at column $2 of row $1:
$(screen)"
}
# Presses KEY until TEXT shows at ROW COL. A key typed while a sound plays is discarded, on the panel
# as on the PC it was made for, and the operator presses again; so does this, after 3 s without effect,
# for up to $WAIT_S in all.
press() {  # KEY ROW COL TEXT WHAT
    local key=$1 end=$((SECONDS + WAIT_S))
    shift
    while :; do
        tmx send-keys -t "$SESSION" "$key"
        seen "$1" "$2" 3 "$3" && return 0
        [ $SECONDS -lt $end ] && [ ! -e "$WORK/rc" ] || break
    done
    fail "$4$(wait_note): wanted '$3' at column $2 of row $1 after pressing $key:
$(screen)"
}
# Presses KEY until the program has ended (up to $WAIT_S).
ended() { [ -e "$WORK/rc" ]; }
press_to_end() {  # KEY
    local end=$((SECONDS + WAIT_S))
    while :; do
        tmx send-keys -t "$SESSION" "$1"
        until_true 3 ended && return 0
        [ $SECONDS -lt $end ] || return 1
    done
}
# Waits for the runner's `wait-for -S CHANNEL` (default done) once the program has ended.
run_ended() {  # [CHANNEL]
    timeout "$WAIT_S" tmux -L "$SOCK" wait-for "${1:-done}"
}
