#!/usr/bin/env bash
# Keys typed in a real terminal (tmux send-keys) reach the program: DEMO stops at a "PRESS ENTER"
# window, and the Enter key moves it on. Then SIGTERM ends the run while it waits for keys on virtual
# time, and the terminal's settings come back.
source "$(dirname "$0")/lib/tmux_prelude.sh"

start_demo keys

screen() { tmx capture-pane -t keys -p; }
asks() { screen | grep -q "PRESS ENTER"; }
until_true "$WAIT_S" asks || fail "DEMO never asked for Enter:
$(screen)"
before=$(screen)

tmx send-keys -t keys Enter
moved_on() { [ "$(screen)" != "$before" ]; }
until_true "$WAIT_S" moved_on || fail "the Enter key did not reach the program"
[ -e "$WORK/rc" ] && fail "the program ended after Enter: rc $(cat "$WORK/rc"), stderr $(cat "$WORK/stderr")"

kill -TERM "$(cat "$WORK/pid")"
run_ended || fail "SIGTERM did not end the run"
[ "$(cat "$WORK/rc")" = 143 ] || fail "exit code $(cat "$WORK/rc") after SIGTERM, want 143"
cmp -s "$WORK/stty.before" "$WORK/stty.after" || fail "stty settings not restored"
[ "$(tmx display -p -t keys '#{alternate_on} #{cursor_flag}')" = "0 1" ] || fail "normal screen with a cursor wanted"
echo "keys_tmux: ok"
