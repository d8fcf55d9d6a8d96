#!/usr/bin/env bash
# Signals that end the program in the middle of a run (real clock, during the start-up banner). TERM,
# HUP and QUIT end the run through its clock with 128 + the signal; ABRT and SEGV (a crash) restore the
# terminal in the handler and then end the process by the signal's default action, which the shell
# also shows as 128 + the signal. Either way the terminal's settings are restored, the cursor is shown,
# and the last screen stays visible. The banner's shade glyphs are checked on the way.
source "$(dirname "$0")/lib/tmux_prelude.sh"

stop_with() {  # SIGNAL NUMBER
    local sig=$1 num=$2 name=sig-$1 dir="$WORK/$1"
    mkdir -p "$dir/run"
    cat > "$dir/runner.sh" <<EOF
#!/bin/sh
export VEX_CLOCK=real VEX_SOUND=none
ulimit -c 0
cd "$dir/run"
stty -g > "$dir/stty.before"
sh -c 'echo \$\$ > "$dir/pid"; exec "$BIN" DEMO' 2> "$dir/stderr"
echo \$? > "$dir/rc"
stty -g > "$dir/stty.after"
tmux -L "$SOCK" wait-for -S done-$name
exec sleep 60
EOF
    chmod +x "$dir/runner.sh"
    tmx new-session -d -s "$name" -x 80 -y 25 "$dir/runner.sh" || fail "$name: cannot start tmux"

    # Wait for the banner of the start-up (drawn while the speech timing is calibrated).
    local row1=""
    banner() {
        row1=$(tmx capture-pane -t "$name" -p | sed -n 1p)
        case "$row1" in *"SETTING UP MEMORY"*|*"MEMORY NOW READY"*) return 0 ;; esac
        [ -e "$dir/rc" ]
    }
    until_true "$WAIT_S" banner
    case "$row1" in *"SETTING UP MEMORY"*|*"MEMORY NOW READY"*) ;; *) fail "$name: no start-up banner: '$row1'" ;; esac
    case "$row1" in *"░░░▒▒▓"*"▓▒▒░░░"*) ;; *) fail "$name: shades not drawn as glyphs: '$row1'" ;; esac
    [ -s "$dir/pid" ] || fail "$name: no pid"
    [ -e "$dir/rc" ] && fail "$name: the program ended before the signal"

    kill -"$sig" "$(cat "$dir/pid")"
    run_ended "done-$name" || fail "$name: the program did not end after $sig"

    local rc
    rc=$(cat "$dir/rc")
    [ "$rc" = $((128 + num)) ] || fail "$name: exit code $rc, want $((128 + num)); stderr: $(cat "$dir/stderr")"
    cmp -s "$dir/stty.before" "$dir/stty.after" || fail "$name: stty settings not restored: $(cat "$dir/stty.before") -> $(cat "$dir/stty.after")"
    [ "$(tmx display -p -t "$name" '#{alternate_on} #{cursor_flag}')" = "0 1" ] || fail "$name: normal screen with a cursor wanted"
    tmx capture-pane -t "$name" -p | grep -q "MEMORY" || fail "$name: the last screen did not stay"
    tmx kill-session -t "$name"
}

stop_with TERM 15
stop_with HUP 1
stop_with QUIT 3
stop_with ABRT 6
stop_with SEGV 11
echo "sigterm_tmux: ok"
