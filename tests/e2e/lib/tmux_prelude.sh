# Shared start of the terminal tests: the binary, a private tmux server, a work folder, and a
# clean-up that also stops a program still running (its pid in $WORK/pid, its exit code in $WORK/rc).
# Sourced with the build folder as $1; NAME is the script's name for messages.
set -u
NAME=$(basename "$0" .sh)
BUILD=${1:?usage: $NAME.sh BUILD_DIR}
BIN=$(cd "$BUILD" && pwd)/thevexv1
fail() { echo "$NAME: FAIL: $*" >&2; exit 1; }
command -v tmux >/dev/null || fail "tmux is not installed (make deps installs it)"
[ -x "$BIN" ] || fail "no binary at $BIN"

WORK=$(mktemp -d)
SOCK=vextest-$$
tmx() { tmux -L "$SOCK" -f /dev/null "$@"; }
cleanup() {
    # Only while it still runs: the pid is ours until the program has ended.
    [ -s "$WORK/pid" ] && [ ! -e "$WORK/rc" ] && kill -KILL "$(cat "$WORK/pid")" 2>/dev/null
    tmx kill-server 2>/dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCK"
    rm -rf "$WORK"
}
trap cleanup EXIT
export LC_ALL=C.UTF-8
