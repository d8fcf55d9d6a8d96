#!/usr/bin/env bash
# Runs every block of commands marked "<!-- e2e: ... -->" in README.md, CONTRIBUTING.md and docs/
# exactly as written, from a copy of the source folder's layout (build/ is the binary folder under
# test), and every manual-page example marked '.\" e2e' as groff prints it, with the programs on
# PATH, so the examples cannot drift. A block of commands that is not run must say why, and the
# pages' links must lead to files and headings that exist.
source "$(dirname "$0")/lib/prelude.sh"

pages=("$SRC/README.md" "$SRC/CONTRIBUTING.md" "$SRC"/docs/*.md)
[ ${#pages[@]} -ge 8 ] || bad "only ${#pages[@]} documentation pages: ${pages[*]}"
python3 "$SRC/tests/e2e/lib/doc_pages.py" "$SRC" "$WORK" "${pages[@]}" >"$WORK/faults.txt" ||
    bad "documentation pages: $(cat "$WORK/faults.txt")"
blocks=$(ls "$WORK"/block-*.sh 2>/dev/null | wc -l)
[ "$blocks" -ge 6 ] || bad "only $blocks marked examples in the pages"

for block in "$WORK"/block-*.sh; do
    [ -f "$block" ] || continue
    root="$WORK/root-$(basename "$block" .sh)"
    mkdir -p "$root"
    ln -s "$BUILD" "$root/build"
    # The sources and the style they are read with, for the examples that look at the code.
    for e in src .clang-format; do ln -s "$SRC/$e" "$root/$e"; done
    echo "--- $(basename "$block")"; cat "$block"
    (cd "$root" && timeout 120 bash -e "$block" </dev/null >"$root.out" 2>"$root.err")
    rc=$?
    [ $rc -eq 0 ] || bad "$(basename "$block"): exit code $rc"
    [ -s "$root.err" ] && bad "$(basename "$block"): stderr: $(head -c 300 "$root.err")"
done

# The settings page names exactly the settings of the manual page's ENVIRONMENT, which
# man_pages.sh holds against the program.
man_settings=$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$SRC/man/thevexv1.1" | grep -A1 '^\.TP' |
    grep -o '^\.B VEX_[A-Z0-9_]*' | cut -c4- | sort -u)
doc_settings=$(grep -o '^| `VEX_[A-Z0-9_]*`' "$SRC/docs/settings.md" | grep -o 'VEX_[A-Z0-9_]*' | sort -u)
[ -n "$man_settings" ] || bad "no settings found in the manual page's ENVIRONMENT"
[ "$man_settings" = "$doc_settings" ] ||
    bad "docs/settings.md and thevexv1(1) name different settings: $(diff <(echo "$man_settings") <(echo "$doc_settings") | grep '^[<>]' | tr '\n' ' ')"

# What the operator's guide says the headless example leaves behind.
h=$(ls -d "$WORK"/root-block-*/run/headless 2>/dev/null | head -1)
[ -n "$h" ] || h="$WORK/missing"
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

# What the operator's guide says the MENU example saves: sequence A, voice off, mach and havic, file recording.
m=$(ls -d "$WORK"/root-block-*/run/menu 2>/dev/null | head -1)
if [ -n "$m" ] && [ -f "$m/SETUP.DAT" ]; then
    [ "$(tr -d '\r' <"$m/SETUP.DAT" | tr '\n' ' ')" = "4 5 0 1 0 0 1 " ] || bad "MENU example: SETUP.DAT $(cat -A "$m/SETUP.DAT")"
    [ "$(head -1 "$m/LEGEND.DAT" | tr -d '\r')" = "Front Door" ] || bad "MENU example: LEGEND.DAT $(head -1 "$m/LEGEND.DAT")"
    [ -f "$m/EVENT.DAT" ] && [ ! -s "$m/EVENT.DAT" ] || bad "MENU example: no empty EVENT.DAT"
else
    bad "MENU example: no run/menu/SETUP.DAT"
fi
p=$(ls -d "$WORK"/root-block-*/run/portcal 2>/dev/null | head -1)
[ -n "$p" ] && [ -f "$p/IOSET.DAT" ] || bad "portcal example: no run/portcal/IOSET.DAT"
# The converted legend is code page 437: ü is byte 0x81.
l=$(ls -d "$WORK"/root-block-*/run/legends 2>/dev/null | head -1)
if [ -n "$l" ] && [ -f "$l/LEGEND.DAT" ]; then
    [ "$(head -1 "$l/LEGEND.DAT" | od -An -tx1 | tr -d ' \n')" = "4b816368650d0a" ] ||
        bad "legend example: LEGEND.DAT's first line $(head -1 "$l/LEGEND.DAT" | od -An -tx1)"
else
    bad "legend example: no run/legends/LEGEND.DAT"
fi

# The manual pages' marked examples: each line as groff prints it for a terminal, run in a folder of
# its own with the programs of the build on PATH.
men=0
for page in "$SRC"/man/*.1; do
    name=$(basename "$page" .1)
    printed=$(MANWIDTH=80 groff -man -Tutf8 -rLL=78n "$page" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')
    awk -v dir="$WORK" -v name="$name" '
        /^\.\\" e2e/ { want = 1; next }
        want && /^\.nf/ { n++; inside = 1; want = 0; next }
        inside && /^\.fi/ { inside = 0; next }
        inside { print > (dir "/man-" name "-" n ".sh") }
    ' "$page"
    for block in "$WORK"/man-"$name"-*.sh; do
        [ -f "$block" ] || continue
        men=$((men + 1))
        sed -i 's/\\e/\\/g; s/\\-/-/g; s/\\(aq/'"'"'/g; s/\\(ti/~/g; s/\\(dq/"/g' "$block"
        grep -n '\\[(f*]' "$block" && bad "$(basename "$block"): a roff escape the test does not know"
        while IFS= read -r l; do
            grep -qxF -- "$(printf '%s' "$l" | sed 's/^ *//')" <(printf '%s\n' "$printed" | sed 's/^ *//; s/ *$//') ||
                bad "$(basename "$block"): not printed as written: $l"
        done <"$block"
        echo "--- $(basename "$block")"; cat "$block"
        root="$WORK/root-$(basename "$block" .sh)"
        mkdir -p "$root"
        (cd "$root" && PATH="$BUILD:$PATH" timeout 120 bash -e "$block" </dev/null >"$root.out" 2>"$root.err")
        rc=$?
        [ $rc -eq 0 ] || bad "$(basename "$block"): exit code $rc $(head -c 300 "$root.err")"
    done
done
[ $men -ge 3 ] || bad "only $men marked manual-page examples"
mh="$WORK/root-man-thevexv1-1/vex-headless"
if [ -f "$mh/screen.txt" ]; then
    head -1 "$mh/screen.txt" | grep -q '^Thanks for Using The V.E.X.' || bad "thevexv1(1) example: not the exit screen"
    grep -q ' tone 37$' "$mh/sound.log" || bad "thevexv1(1) example: no reset sound"
else
    bad "thevexv1(1) example: no screen.txt"
fi
[ -f "$WORK/root-man-portcal-1/portcal-run/IOSET.DAT" ] || bad "portcal(1) example: no IOSET.DAT"
[ -s "$WORK/root-man-vexsay-1/three.wav" ] || bad "vexsay(1) example: no three.wav"

verdict "$blocks page example(s) and $men manual example(s) run as written"
