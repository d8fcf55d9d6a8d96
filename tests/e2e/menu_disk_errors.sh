#!/usr/bin/env bash
# MENU in a working folder that cannot take the saves: read-only, then full. The legend editor and the
# set-up save show their disk-error screens, the menu comes back, and SETUP.DAT, LEGEND.DAT and
# EVENT.DAT stay byte for byte as they were. Needs a tmpfs mount (root); skipped where there is none.
source "$(dirname "$0")/lib/prelude.sh"
dir="$WORK/run"
mkdir -p "$dir"
mounted=""
at_exit '[ -n "$mounted" ] && umount "$mounted" 2>/dev/null'

if ! mount -t tmpfs -o size=256k tmpfs "$dir" 2>/dev/null; then
    echo "menu disk errors: cannot mount a tmpfs here, skipped"
    exit 0
fi
mounted=$dir
cd "$dir" || exit 1

printf '1\r\n2\r\n0\r\n1\r\n1\r\n0\r\n0\r\n' >SETUP.DAT
printf 'Front Door\r\nBack Door\r\n' >LEGEND.DAT
printf 'an old record\r\n' >EVENT.DAT
for f in SETUP.DAT LEGEND.DAT EVENT.DAT; do cp "$f" "$WORK/$f.before"; done
same() {
    for f in SETUP.DAT LEGEND.DAT EVENT.DAT; do
        cmp -s "$f" "$WORK/$f.before" || bad "$1: $f changed: $(od -c "$f" | head -3)"
    done
    [ -e EVENT.BAK ] && bad "$1: EVENT.BAK made"
    ls -a | grep -q '\.tmp' && bad "$1: temporary file left: $(ls -a)"
}
run() {  # KEYS: leaves the final screen in $WORK/screen.txt
    timeout 120 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none VEX_SCREEN="$WORK/screen.txt" \
        VEX_LPT1="$WORK/lpt1.txt" VEX_KEYS="$1" "$BIN" MENU </dev/null >"$WORK/out" 2>"$WORK/err"
    local rc=$?
    [ $rc -eq 0 ] || bad "exit code $rc"
    [ -s "$WORK/err" ] && bad "stderr: $(cat "$WORK/err")"
}
row() { sed -n "$1p" "$WORK/screen.txt"; }
shows() {  # ROW TEXT WHAT
    row "$1" | grep -qF -- "$2" || bad "$3: row $1 is '$(row "$1")'"
}
title='{wait 6000}{enter}'
eight='a{enter}b{enter}c{enter}d{enter}e{enter}f{enter}g{enter}h{enter}'

# Read-only: the editor refuses before asking; the save refuses before its saving box.
mount -o remount,ro "$dir" || fail "cannot remount read-only"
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
cmp -s EVENT.BAK "$WORK/EVENT.DAT.before" || bad "EVENT.BAK does not hold the old log"

verdict
