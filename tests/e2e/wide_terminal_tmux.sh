#!/usr/bin/env bash
# A terminal wider and taller than the board (120x32), full of old text: the start clears the whole
# terminal, so nothing old stays beside or below the 80x25 board, during the run or after it.
source "$(dirname "$0")/lib/tmux_prelude.sh"

mkdir -p "$WORK/run"
cat > "$WORK/runner.sh" <<RUNNER
#!/bin/sh
export VEX_CLOCK=virtual VEX_SOUND=none
cd "$WORK/run"
i=0
while [ \$i -lt 40 ]; do echo "OLDTEXT-\$i OLDTEXT OLDTEXT OLDTEXT OLDTEXT OLDTEXT OLDTEXT OLDTEXT OLDTEXT OLDTEXT OLDTEXT OLDTEXT"; i=\$((i+1)); done
sh -c 'echo \$\$ > "$WORK/pid"; exec "$BIN" DEMO' 2> "$WORK/stderr"
echo \$? > "$WORK/rc"
tmux -L "$SOCK" wait-for -S done
exec sleep 60
RUNNER
chmod +x "$WORK/runner.sh"
tmx new-session -d -s wide -x 120 -y 32 "$WORK/runner.sh" || fail "cannot start tmux"

# The legends notice comes once the board is drawn (no LEGEND.DAT here).
notice() { tmx capture-pane -t wide -p | grep -q "PRESS ENTER" || [ -e "$WORK/rc" ]; }
until_true "$WAIT_S" notice
screen=$(tmx capture-pane -t wide -p)
grep -q "PRESS ENTER" <<<"$screen" || fail "no notice on the board: $screen"
grep -q OLDTEXT <<<"$screen" && fail "old text is still in view during the run: $(grep -n OLDTEXT <<<"$screen" | head -3)"
# Row 1 beyond column 80 is blank.
row1=$(sed -n 1p <<<"$screen")
[ -z "$(printf '%s' "${row1:80}" | tr -d ' ')" ] || fail "row 1 beyond the board: '${row1:80}'"

kill -TERM "$(cat "$WORK/pid")"
run_ended || fail "the program did not end"
screen=$(tmx capture-pane -t wide -p)
grep -q OLDTEXT <<<"$screen" && fail "old text is in view after the run"
grep -q "Line#" <<<"$screen" || fail "the board did not stay after the run"
echo "wide_terminal_tmux: ok"
