#!/usr/bin/env bash
# MENU in a working folder that cannot take the saves: read-only, then full. The legend editor and the
# set-up save show their disk-error screens, the menu comes back, and SETUP.DAT, LEGEND.DAT and
# EVENT.DAT stay byte for byte as they were. Needs a tmpfs mount (root); skipped where there is none.
set -u
bin="$(cd "$1" && pwd)/thevexv1"
root=$(mktemp -d)
dir="$root/run"
mkdir -p "$dir"
mounted=""
cleanup() { cd / && [ -n "$mounted" ] && umount "$mounted" 2>/dev/null; rm -rf "$root"; }
trap cleanup EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

if ! mount -t tmpfs -o size=256k tmpfs "$dir" 2>/dev/null; then
    echo "menu disk errors: cannot mount a tmpfs here, skipped"
    exit 0
fi
mounted=$dir
cd "$dir" || exit 1

printf '1\r\n2\r\n0\r\n1\r\n1\r\n0\r\n0\r\n' >SETUP.DAT
printf 'Front Door\r\nBack Door\r\n' >LEGEND.DAT
printf 'an old record\r\n' >EVENT.DAT
for f in SETUP.DAT LEGEND.DAT EVENT.DAT; do cp "$f" "$root/$f.before"; done
same() {
    for f in SETUP.DAT LEGEND.DAT EVENT.DAT; do
        cmp -s "$f" "$root/$f.before" || bad "$1: $f changed: $(od -c "$f" | head -3)"
    done
    [ -e EVENT.BAK ] && bad "$1: EVENT.BAK made"
    ls -a | grep -q '\.tmp' && bad "$1: temporary file left: $(ls -a)"
}
run() {  # KEYS: leaves the final screen in $root/screen.txt
    timeout 120 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none VEX_SCREEN="$root/screen.txt" \
        VEX_LPT1="$root/lpt1.txt" VEX_KEYS="$1" "$bin" MENU </dev/null >"$root/out" 2>"$root/err"
    local rc=$?
    [ $rc -eq 0 ] || bad "exit code $rc"
    [ -s "$root/err" ] && bad "stderr: $(cat "$root/err")"
}
row() { sed -n "$1p" "$root/screen.txt"; }
shows() {  # ROW TEXT WHAT
    row "$1" | grep -qF -- "$2" || bad "$3: row $1 is '$(row "$1")'"
}
title='{wait 6000}{enter}'
eight='a{enter}b{enter}c{enter}d{enter}e{enter}f{enter}g{enter}h{enter}'

# Read-only: the editor refuses before asking; the save refuses before its saving box.
mount -o remount,ro "$dir" || { bad "cannot remount read-only"; exit 1; }
run "${title}L"
shows 2 "*** Can NOT SAVE  LEGEND.DAT File ***" "read-only, legends"
shows 3 ">>>>>>* DISK ERROR HAS OCURRED *<<<<<" "read-only, legends"
run "${title}L{enter}q"
shows 2 "Disk ERROR, Can NOT Create SETUP.DAT File" "read-only, save"
shows 3 "PRESS ENTER To RETURN To Options MENU...." "read-only, save"
run "${title}L{enter}q{enter}"
shows 8 "SET-UP MENU" "read-only, menu back"
same "read-only"
mount -o remount,rw "$dir"

# Full: the files can be opened, but the new ones cannot be written. The editor asks for all eight
# and then says so; the save shows its saving box and then the error.
dd if=/dev/zero of=filler bs=4k 2>/dev/null
run "${title}L${eight}"
shows 2 "*** Can NOT SAVE  LEGEND.DAT File ***" "full, legends"
run "${title}L${eight}{enter}q"
shows 2 "Disk ERROR, Can NOT Create SETUP.DAT File" "full, save"
run "${title}L${eight}{enter}q{enter}"
shows 8 "SET-UP MENU" "full, menu back"
same "full"

# Room again: the same keys save, and the old log goes to EVENT.BAK.
rm -f filler
run "${title}L${eight}q"
printf 'a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\n' | cmp -s - LEGEND.DAT || bad "LEGEND.DAT not saved"
printf '0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' | cmp -s - SETUP.DAT || bad "SETUP.DAT not saved"
[ -s EVENT.DAT ] && bad "EVENT.DAT not emptied"
cmp -s EVENT.BAK "$root/EVENT.DAT.before" || bad "EVENT.BAK does not hold the old log"

[ $fail -eq 0 ] && echo "menu disk errors: ok"
exit $fail
