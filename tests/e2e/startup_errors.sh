#!/usr/bin/env bash
# Bad settings and a missing terminal: one clear line on stderr, a non-zero exit, no screen output.
source "$(dirname "$0")/lib/prelude.sh"
check() {  # name, expected stderr fragment, env...
    local name=$1 want=$2; shift 2
    local out=$WORK/$name.out err=$WORK/$name.err rc
    env "$@" "$BIN" </dev/null >"$out" 2>"$err"; rc=$?
    if [ $rc -eq 0 ]; then bad "$name: exit code 0"; fi
    if ! grep -q -- "$want" "$err"; then cat "$err"; bad "$name: stderr lacks '$want':"; fi
    if [ "$(wc -l <"$err")" -ne 1 ]; then cat "$err"; bad "$name: stderr is not one line"; fi
    if [ -s "$out" ]; then bad "$name: something was written to the screen"; fi
    if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$err"; then bad "$name: control bytes on stderr"; fi
}
check console "VEX_CONSOLE" VEX_CONSOLE=vga
check clock "VEX_CLOCK" VEX_CLOCK=slow
check syslog "VEX_SYSLOG" VEX_CONSOLE=headless VEX_SYSLOG=udp:loghost
check unattended "VEX_UNATTENDED" VEX_CONSOLE=headless VEX_UNATTENDED=soon
check wav "/nonexistent/x.wav" VEX_CONSOLE=headless VEX_SOUND=wav:/nonexistent/x.wav
check log "/nonexistent/x.log" VEX_CONSOLE=headless VEX_SOUND=log:/nonexistent/x.log
check terminal "no terminal" VEX_CONSOLE=terminal
check screen "screen file /nonexistent/s.txt" VEX_CONSOLE=headless VEX_SCREEN=/nonexistent/s.txt
check empty-screen "VEX_SCREEN: empty" VEX_CONSOLE=headless VEX_SCREEN=
# A value that is an escape sequence is shown escaped, not sent to the terminal.
check escaped 'VEX_CLOCK: unknown value .\\x1b\[2J' VEX_CLOCK=$'\e[2J'
# Outputs that fill up during the run: one line for each at the end and a non-zero exit.
if [ -w /dev/full ]; then
    check full-screen "cannot write the screen file /dev/full" VEX_CONSOLE=headless VEX_CLOCK=virtual \
        VEX_SOUND=none VEX_SCREEN=/dev/full
    check full-log "cannot write the speaker log /dev/full" VEX_CONSOLE=headless VEX_CLOCK=virtual \
        VEX_SOUND=log:/dev/full
fi
verdict
