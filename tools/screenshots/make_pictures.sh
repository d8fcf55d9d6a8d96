#!/usr/bin/env bash
# Makes the README's pictures from real runs: thevexv1 in a real terminal (tmux, 80x25, 16 colours),
# each screen captured with its colours and drawn as a VGA text screen by render_png.py.
# usage: tools/screenshots/make_pictures.sh [BUILD_DIR] [OUT_DIR]   (make pictures)
# Needs tmux, python3 and a PSF console font (apt-get install console-setup-linux).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
out=${2:-$here/../../docs/pictures}
mkdir -p "$out"
out=$(cd "$out" && pwd)
bin="$build/thevexv1"
[ -x "$bin" ] || { echo "no $bin: run make first" >&2; exit 1; }
work=$(mktemp -d)
sock=vexpictures-$$
tmx() { tmux -L "$sock" -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null; rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

# start NAME MODE [VAR=value ...]: the program in its own folder and tmux session, with no sound
# styles and no voice, so the real clock's minute does not run out while the board is set up.
start() {
    local name=$1 mode=$2; shift 2
    mkdir -p "$work/$name"
    printf '0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' > "$work/$name/SETUP.DAT"
    printf 'Front Door\r\nBoiler Room\r\nPump Station\r\nFreezer\r\nSmoke Detector\r\nWater Leak\r\nGate\r\nGenerator\r\n' \
        > "$work/$name/LEGEND.DAT"
    cat > "$work/$name/run.sh" <<RUN
#!/bin/sh
export TERM=xterm-256color VEX_SOUND=none VEX_START=2024-03-05T09:05 $*
cd "$work/$name"
"$bin" $mode 2>"$work/$name/stderr"
exec sleep 600
RUN
    chmod +x "$work/$name/run.sh"
    tmx new-session -d -s "$name" -x 80 -y 25 "$work/$name/run.sh"
}
shown() { local line; line=$(tmx capture-pane -t "$1" -p | sed -n "${2}p"); printf '%s' "${line:$(($3 - 1)):${#4}}"; }
wait_for() {  # SESSION ROW COL TEXT
    for _ in $(seq 1 600); do
        [ "$(shown "$@")" = "$4" ] && return 0
        sleep 0.02
    done
    echo "$1: '$4' never appeared at row $2, column $3:" >&2
    tmx capture-pane -t "$1" -p >&2
    exit 1
}
# picture SESSION FILE [ROW TEXT]...: one capture in which every ROW (1-25) holds its TEXT, matched
# against the capture's own bytes with their colour escapes, so blinking texts and texts the loop
# writes in turn in two colours are caught in one fixed phase and the PNG is the same on every run.
picture() {
    local session=$1 file=$2; shift 2
    local capture="$work/$session.capture" tries ok args
    for tries in $(seq 1 1000); do
        tmx capture-pane -t "$session" -p -e > "$capture"
        ok=1; args=("$@")
        while [ ${#args[@]} -ge 2 ]; do
            sed -n "${args[0]}p" "$capture" | grep -qF -- "${args[1]}" || { ok=0; break; }
            args=("${args[@]:2}")
        done
        [ $ok -eq 1 ] && break
        sleep 0.01
    done
    [ $ok -eq 1 ] || { echo "$session: the phase to capture never came: $*" >&2; cat -v "$capture" >&2; exit 1; }
    python3 "$here/render_png.py" "$capture" "$out/$file"
    echo "$out/$file"
}

# The start-up banner during the speech calibration (real clock: it lasts about two seconds).
start banner DEMO VEX_CLOCK=real
wait_for banner 1 16 " SETTING UP MEMORY FOR USE * 4 TO 10 Seconds MAX "
picture banner startup-banner.png

# The usage screen, left in place when the program ends.
start usage "" VEX_CLOCK=virtual
wait_for usage 22 3 "  The V.E.X.  Ver.1.1  "
sleep 0.3
picture usage usage-screen.png

# A DEMO board: point 2 acknowledged, point 3 returned, point 6 in alarm, caught in the half of the
# blink that shows the cell. The real clock keeps the clock line at the start's minute.
start demo DEMO VEX_CLOCK=real
wait_for demo 11 12 "********************** DEMO MODE"
tmx send-keys -t demo Enter
wait_for demo 10 21 "Boiler Room"
tmx send-keys -t demo 2; wait_for demo 10 16 "AL"
tmx send-keys -t demo 3; wait_for demo 12 16 "AL"
tmx send-keys -t demo a; wait_for demo 12 16 "AA"; wait_for demo 10 16 "AA"
tmx send-keys -t demo 3; wait_for demo 12 16 "RN"
tmx send-keys -t demo 6; wait_for demo 10 54 "AL"
# The blink's shown half (the cells of points 6 and 3, the DEMO tag, ALARM in PROGRESS and RETURN),
# with the information line as point 6's alarm painting leaves it (blinking red; point 2's
# acknowledged painting makes it steady light red).
esc=$'\e'
picture demo demo-board.png 10 "████" 12 "▒▒▒▒" 21 "DEMO" 23 "${esc}[31mALARM in PROGRESS" 23 "RETURN "
