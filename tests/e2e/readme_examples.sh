#!/usr/bin/env bash
# Runs every README block marked "<!-- e2e: ... -->" exactly as written, from a copy of the source
# folder's layout (build/ is the binary folder under test), so the README's examples cannot drift.
set -u
bindir="$(cd "$1" && pwd)"
readme="$(dirname "$0")/../../README.md"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# Each marked block into its own file: the fence after the marker, up to the closing fence.
awk -v dir="$work" '
    /^<!-- e2e:/ { want = 1; next }
    want && /^```/ { n++; inside = 1; want = 0; next }
    inside && /^```/ { inside = 0; next }
    inside { print > (dir "/block" n ".sh") }
' "$readme"
blocks=$(ls "$work"/block*.sh 2>/dev/null | wc -l)
[ "$blocks" -ge 1 ] || bad "no marked example in README.md"

for block in "$work"/block*.sh; do
    [ -f "$block" ] || continue
    root="$work/root-$(basename "$block" .sh)"
    mkdir -p "$root"
    ln -s "$bindir" "$root/build"
    echo "--- $(basename "$block")"; cat "$block"
    (cd "$root" && timeout 120 bash -e "$block" </dev/null >"$root.out" 2>"$root.err")
    rc=$?
    [ $rc -eq 0 ] || bad "$(basename "$block"): exit code $rc"
    [ -s "$root.err" ] && bad "$(basename "$block"): stderr: $(head -c 300 "$root.err")"
done

# What README says the headless example leaves behind.
h="$work/root-block1/run/headless"
if [ -f "$h/screen.txt" ]; then
    [ "$(head -1 "$h/screen.txt")" = "Thanks for Using The V.E.X.  Ver. 1.1$(printf '%43s' '')" ] ||
        bad "headless example: the screen is not the exit screen: $(head -1 "$h/screen.txt")"
    tail -1 "$h/screen.txt" | grep -q '^cursor 1 19 ' || bad "headless example: cursor $(tail -1 "$h/screen.txt")"
else
    bad "headless example: no screen.txt"
fi
[ -s "$h/sound.log" ] || bad "headless example: no sound.log"
# The alarm's drill (5700 Hz) and the return's reset sound (37 Hz) were heard: past the ready window.
grep -q ' tone 5700$' "$h/sound.log" 2>/dev/null || bad "headless example: no alarm sound"
grep -q ' tone 37$' "$h/sound.log" 2>/dev/null || bad "headless example: no reset sound"
ls "$h" | grep -qiE '^(SETUP|LEGEND|EVENT)\.DAT$' && bad "headless example: a data file appeared"

[ $fail -eq 0 ] && echo "PASS: $blocks README example(s) run as written"
exit $fail
