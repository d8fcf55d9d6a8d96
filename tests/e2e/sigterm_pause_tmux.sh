#!/usr/bin/env bash
# SIGTERM inside a long pause (the title's 2000 ms after "Present" is spoken, real clock) ends the run
# at once, not at the pause's end more than a second later: a delay looks for a stop request at least
# every 10 ms. The time runs from the kill to the runner's next step after the program has gone; on
# two loaded cores under the sanitizers (the leak check runs at exit) that is up to about 80 ms, so
# the bound is 300 ms, still far short of the pause. One slow attempt is tried again.
source "$(dirname "$0")/lib/tmux_prelude.sh"

# Milliseconds from bash's own clock: no fork between the reading and the kill or the end.
ms() { local t=${EPOCHREALTIME/[.,]/}; echo $((t / 1000)); }
attempt() {  # N; prints the milliseconds from the kill to the end
    local name=title$1 dir="$WORK/$1" i t0
    mkdir -p "$dir/run"
    cat > "$dir/runner.sh" <<RUNNER
#!/usr/bin/env bash
export VEX_CLOCK=real VEX_SOUND=none TERM=xterm-256color
cd "$dir/run"
sh -c 'echo \$\$ > "$dir/pid"; exec "$BIN" MENU' 2> "$dir/stderr"
rc=\$?
t=\${EPOCHREALTIME/[.,]/}
echo \$((t / 1000)) > "$dir/end"
echo \$rc > "$dir/rc"
tmux -L "$SOCK" wait-for -S done-$name
exec sleep 60
RUNNER
    chmod +x "$dir/runner.sh"
    tmx new-session -d -s "$name" -x 80 -y 25 "$dir/runner.sh" || fail "cannot start tmux"
    titled() { tmx capture-pane -t "$name" -p | sed -n 1p | grep -q "Present" || [ -e "$dir/rc" ]; }
    until_true "$WAIT_S" titled
    [ -e "$dir/rc" ] && fail "the program ended early: $(cat "$dir/stderr")"
    tmx capture-pane -t "$name" -p | sed -n 1p | grep -q "Present" || fail "no title: $(tmx capture-pane -t "$name" -p)"
    # The presenter line, then its three words and "Present" spoken (about 2.2 s), then the 2000 ms
    # pause: 3 s after the line shows is well inside it.
    sleep 3
    tmx capture-pane -t "$name" -p | sed -n 3,10p | grep -q '[^ ║]' && fail "the pause was over before the signal"
    t0=$(ms)
    kill -TERM "$(cat "$dir/pid")"
    run_ended "done-$name" || fail "the run did not end after TERM"
    [ "$(cat "$dir/rc")" = 143 ] || fail "exit code $(cat "$dir/rc"), want 143"
    tmx capture-pane -t "$name" -p | sed -n 3,10p | grep -q '█' && fail "the logo was drawn: the pause ran on"
    echo $(( $(cat "$dir/end") - t0 ))
    tmx kill-session -t "$name"
}

number() { case $1 in ''|*[!0-9]*) fail "attempt $2 failed" ;; esac; }
took=$(attempt 1)
number "$took" 1
limit=300
if [ "$took" -ge $limit ]; then
    echo "$NAME: $took ms in the first attempt; once more"
    took=$(attempt 2)
    number "$took" 2
fi
[ "$took" -lt $limit ] || fail "the run ended $took ms after SIGTERM in a pause, want under $limit"
echo "$NAME: ended $took ms after SIGTERM: ok"
