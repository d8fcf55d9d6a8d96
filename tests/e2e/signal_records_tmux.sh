#!/usr/bin/env bash
# A stop signal in an alarm's first second and a half, while its drill and spoken number play and
# before the painting writes its record: the run still ends with 128 + the signal, and EVENT.DAT
# holds the ALARM record the board showed, once. DEMO (key 3) and ALARM (contact 3 closed in
# GAMEPORT.SIM), each signalled at random moments from 0.05 to 1.45 s after AL is drawn.
source "$(dirname "$0")/lib/tmux_prelude.sh"

RUNS=${RUNS:-4}  # of each mode
delays=()
for i in $(seq 1 $((2 * RUNS))); do delays+=($((50 + RANDOM % 1401))); done

# Alarm sound D (drill), reset sound C, no printer, EVENT.DAT on, voice on, no automatic steps.
setup_run() {  # NAME MODE
    local name=$1 mode=$2 dir="$WORK/$1"
    mkdir -p "$dir/run"
    printf '1\r\n2\r\n0\r\n1\r\n1\r\n0\r\n0\r\n' > "$dir/run/SETUP.DAT"
    printf 'Pump\r\nFan\r\nBoiler Room\r\n' > "$dir/run/LEGEND.DAT"
    for t in 1 2 3 4; do printf '50\r\n100\r\n150\r\n'; done > "$dir/run/IOSET.DAT"
    echo 00000000 > "$dir/run/GAMEPORT.SIM"
    : > "$dir/run/EVENT.DAT"
    cat > "$dir/runner.sh" <<RUNNER
#!/bin/sh
export VEX_CLOCK=real VEX_SOUND=none VEX_START=2024-03-05T09:05 TERM=xterm-256color
cd "$dir/run"
sh -c 'echo \$\$ > "$dir/pid"; exec "$BIN" $mode' 2> "$dir/stderr"
echo \$? > "$dir/rc"
tmux -L "$SOCK" wait-for -S done-$name
exec sleep 60
RUNNER
    chmod +x "$dir/runner.sh"
    tmx new-session -d -s "$name" -x 80 -y 25 "$dir/runner.sh" || fail "$name: cannot start tmux"
}
# Stops what is still running of ours when the script ends early.
stop_all() {
    local d
    for d in "$WORK"/*/; do
        [ -s "$d/pid" ] && [ ! -e "$d/rc" ] && kill -KILL "$(cat "$d/pid")" 2>/dev/null
    done
}
at_exit stop_all

cell_text() {  # SESSION ROW COL LEN
    local line
    line=$(tmx capture-pane -t "$1" -p | sed -n "${2}p")
    printf '%s' "${line:$(($3 - 1)):$4}"
}
cell_is() {  # SESSION ROW COL TEXT
    [ "$(cell_text "$1" "$2" "$3" ${#4})" = "$4" ]
}
cell_is_or_ended() {  # SESSION ROW COL TEXT; SEEN set once the text was there (it may blink away again)
    if cell_is "$@"; then SEEN=1; return 0; fi
    [ -e "$WORK/$1/rc" ]
}
await() {  # SESSION ROW COL TEXT WHAT
    SEEN=
    until_true "$WAIT_S" cell_is_or_ended "$1" "$2" "$3" "$4"
    [ -n "$SEEN" ] && return 0
    cell_is "$1" "$2" "$3" "$4" && return 0
    fail "$1: $5: wanted '$4' at column $3 of row $2:
$(tmx capture-pane -t "$1" -p)"
}

names=()
for i in $(seq 1 "$RUNS"); do
    setup_run "demo$i" DEMO
    setup_run "alarm$i" ALARM
    names+=("demo$i" "alarm$i")
done

k=0
for name in "${names[@]}"; do
    dir="$WORK/$name"
    delay=${delays[$k]}
    k=$((k + 1))
    case $name in
        demo*) ready="********************** DEMO MODE" clock=14 ;;
        *) ready="********************* ANNUNCIATOR" clock=16 ;;
    esac
    await "$name" 11 12 "$ready" "the ready window"
    tmx send-keys -t "$name" Enter
    await "$name" 21 "$clock" "Date" "the clock line"
    await "$name" 12 16 "NO" "point 3 normal"
    case $name in
        demo*) tmx send-keys -t "$name" 3 ;;
        *) echo 00100000 > "$dir/run/GAMEPORT.SIM" ;;
    esac
    await "$name" 12 16 "AL" "point 3 in alarm"
    sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
    kill -TERM "$(cat "$dir/pid")"
    run_ended "done-$name" || fail "$name: no end after TERM"
    rc=$(cat "$dir/rc")
    [ "$rc" = 143 ] || fail "$name: exit code $rc after TERM at $delay ms, want 143; stderr: $(cat "$dir/stderr")"
    alarms=$(grep -c 'Boiler Room.*Status: \*ALARM on Tue., Mar.  5, 2024' "$dir/run/EVENT.DAT")
    [ "$alarms" = 1 ] ||
        fail "$name: $alarms ALARM records after TERM $delay ms after AL, want 1: $(cat -A "$dir/run/EVENT.DAT")"
    [ "$(grep -c . "$dir/run/EVENT.DAT")" = 1 ] || fail "$name: other records: $(cat -A "$dir/run/EVENT.DAT")"
    tail -c 2 "$dir/run/EVENT.DAT" | od -An -c | grep -q '\\r  *\\n' || fail "$name: the record is not a whole line"
    tmx kill-session -t "$name"
    echo "$name: TERM $delay ms after AL: the record kept"
done
echo "$NAME: ok"
