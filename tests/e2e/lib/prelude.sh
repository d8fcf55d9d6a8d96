# Shared start of the end-to-end scripts, sourced with the build folder as $1: the programs under
# test, a private work folder (the current folder from here on) that goes at the end with whatever
# the script left running, two ways to fail, and the waits of wait.sh. KEEP=1 keeps the folder.
set -u
LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$LIB/wait.sh"
SRC=$(cd "$LIB/../../.." && pwd)
NAME=$(basename "$0" .sh)

# fail ends the script at once; bad tells a failed check and goes on, and verdict, the script's last
# word, then fails the run.
fail() { echo "$NAME: FAIL: $*" >&2; exit 1; }
FAILS=0
bad() { echo "$NAME: FAIL: $*" >&2; FAILS=$((FAILS + 1)); }
verdict() {  # [WORDS for the line that says it passed]
    [ "$FAILS" -eq 0 ] || { echo "$NAME: $FAILS check(s) failed" >&2; exit 1; }
    echo "$NAME: ok${1:+ ($1)}"
    exit 0
}

[ $# -ge 1 ] && [ -d "$1" ] || fail "usage: $NAME.sh BUILD_DIR"
BUILD=$(cd "$1" && pwd)
BIN=$BUILD/thevexv1
PORTCAL=$BUILD/portcal
VEXSAY=$BUILD/vexsay

# A headless run's screen file (screen.txt unless named): one row, or WIDTH characters of it from
# column COL (characters under a UTF-8 LC_ALL).
line() { sed -n "$1p" "${2:-screen.txt}"; }  # ROW [FILE]
cols() { local l; l=$(line "$1" "$2"); echo "${l:$(($3 - 1)):$4}"; }  # ROW FILE COL WIDTH

WORK=$(mktemp -d)
# Commands the script adds (at_exit 'CMD') run at the end, before the folder goes.
AT_EXIT=()
at_exit() { AT_EXIT+=("$1"); }
all_gone() { local p; for p in "$@"; do gone "$p" || return 1; done; }
cleanup() {
    local left cmd p
    # What still runs in the background, and the children of each (a subshell's, which would
    # outlive it): TERM first, which lets a stopped one go once it is continued; KILL for whatever
    # outlives it.
    left=$(jobs -p)
    if [ -n "$left" ]; then
        left="$left $(for p in $left; do pgrep -P "$p"; done)"
        kill -TERM $left 2>/dev/null
        kill -CONT $left 2>/dev/null
        until_true 10 all_gone $left || kill -KILL $left 2>/dev/null
    fi
    cd / || return  # out of the folder: a mount in it can go
    for cmd in "${AT_EXIT[@]}"; do eval "$cmd"; done
    if [ -n "${KEEP:-}" ]; then echo "$NAME: kept $WORK" >&2; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
cd "$WORK" || fail "cannot enter $WORK"
