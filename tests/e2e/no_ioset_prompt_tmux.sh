#!/usr/bin/env bash
# ALARM without IOSET.DAT in a terminal: the notice stays on the screen after exit code 3, and what
# runs next (make's own error line, a supervisor's) starts on a fresh line below it, not over it.
# portcal leaves the prompt on a line of its own as well.
source "$(dirname "$0")/lib/tmux_prelude.sh"

start_then_mark() {  # SESSION PROGRAM ARGS...: runs the program in 80x25, then prints a mark
    local session=$1; shift
    mkdir -p "$WORK/$session"
    cat > "$WORK/$session.sh" <<EOF
#!/bin/sh
export VEX_CLOCK=virtual VEX_SOUND=none VEX_UNATTENDED=1
cd "$WORK/$session"
"\$@" 2>"$WORK/$session.err"
echo "rc=\$? AFTER-MARK"
tmux -L "$SOCK" wait-for -S done-$session
exec sleep 60
EOF
    chmod +x "$WORK/$session.sh"
    tmx new-session -d -s "$session" -x 80 -y 25 "$WORK/$session.sh" "$@" || fail "$session: cannot start tmux"
}
line_of() { tmx capture-pane -t "$1" -p | grep -n -- "$2" | head -1 | cut -d: -f1; }
alone() {  # SESSION LINE: the mark is all there is on its line
    [ -z "$(tmx capture-pane -t "$1" -p | sed -n "$2p" | sed 's/rc=[0-9]* AFTER-MARK//' | tr -d ' ')" ]
}

start_then_mark alarm "$BIN" ALARM
timeout 120 tmux -L "$SOCK" wait-for done-alarm || fail "ALARM did not end"
notice=$(line_of alarm 'Cant Find "IOSET.DAT" File')
mark=$(line_of alarm 'AFTER-MARK')
[ -n "$notice" ] || fail "the notice is not on the screen: $(tmx capture-pane -t alarm -p)"
[ -n "$mark" ] && [ "$mark" -eq $((notice + 1)) ] || fail "the next line is not the one below the notice (notice $notice, mark $mark)"
tmx capture-pane -t alarm -p | grep -q 'rc=3 AFTER-MARK' || fail "exit code: $(tmx capture-pane -t alarm -p | grep AFTER)"
tmx capture-pane -t alarm -p | sed -n "${mark}p" | grep -q '^rc=3 AFTER-MARK' || fail "the mark shares its line: '$(tmx capture-pane -t alarm -p | sed -n "${mark}p")'"

if [ -x "$PORTCAL" ]; then
    start_then_mark portcal "$PORTCAL" --drive-sim
    # Enter at each step until it ends (the calibration asks for one per step, then one to end).
    # Each Enter is followed by a wait for its step's screen; a key that lands before the prompt
    # reads it changes nothing, and Enter goes again after the short wait.
    marked() { tmx capture-pane -t portcal -p | grep -q AFTER-MARK; }
    moved() { [ "$(tmx capture-pane -t portcal -p)" != "$shown" ]; }
    end=$((SECONDS + WAIT_S))
    while ! marked && [ $SECONDS -lt $end ]; do
        shown=$(tmx capture-pane -t portcal -p)
        tmx send-keys -t portcal Enter
        until_true 1 moved
    done
    mark=$(line_of portcal 'AFTER-MARK')
    [ -n "$mark" ] || fail "portcal did not end: $(tmx capture-pane -t portcal -p)"
    alone portcal "$mark" || fail "portcal: the prompt joins its last line: '$(tmx capture-pane -t portcal -p | sed -n "${mark}p")'"
fi
echo "$NAME: ok"
