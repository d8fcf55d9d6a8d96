#!/usr/bin/env bash
# Saves in awkward places, headless on the virtual clock:
#  a) a folder of mode 555 whose SETUP.DAT, LEGEND.DAT and EVENT.BAK take writes: everything is saved,
#     in place, and the folder gets no new file; where LEGEND.DAT is write-protected too, the legend
#     editor refuses before asking. Run as nobody when the test runs as root (root ignores modes),
#     from a copy of the program that nobody may run.
#  b) a FIFO named LEGEND.DAT or SETUP.DAT: refused at once with the disk-error screens, never waited on;
#  c) the start of DEMO cuts off the unfinished last line that a killed run left in EVENT.DAT.
source "$(dirname "$0")/lib/prelude.sh"
prog=$BIN
at_exit 'chmod -R u+w "$WORK" 2>/dev/null'
chmod 755 "$WORK"
title='{wait 6000}{enter}'
eight='a{enter}b{enter}c{enter}d{enter}e{enter}f{enter}g{enter}h{enter}'
run() {  # DIR MODE KEYS [prefix...]: the final screen in $WORK/screen.txt
    local dir=$1 mode=$2 keys=$3; shift 3
    (cd "$dir" && exec timeout 30 "$@" env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_START=2024-03-05T09:05 \
        VEX_SOUND=none VEX_SCREEN="$WORK/screen.txt" VEX_LPT1=/dev/null VEX_KEYS="$keys" "$prog" "$mode" \
        </dev/null >/dev/null 2>"$WORK/err")
}
row() { sed -n "$1p" "$WORK/screen.txt"; }
shows() {  # ROW TEXT WHAT
    row "$1" | grep -qF -- "$2" || bad "$3: row $1 is '$(row "$1")'"
}

# a) A read-only folder. The screen goes to a file the user may write.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    "${as_user[@]}" true 2>/dev/null || bad "root cannot become nobody with setpriv here"
    # The build folder may sit where nobody cannot reach it.
    cp "$BIN" "$WORK/thevexv1" && chmod 755 "$WORK/thevexv1"
    prog="$WORK/thevexv1"
fi
ro="$WORK/ro"
mkdir "$ro"
printf '5\r\n5\r\n1\r\n1\r\n1\r\n1\r\n1\r\n' >"$ro/SETUP.DAT"
printf 'Old 1\r\nOld 2\r\nOld 3\r\nOld 4\r\nOld 5\r\nOld 6\r\nOld 7\r\nOld 8 is a long one\r\n' >"$ro/LEGEND.DAT"
printf 'a record\r\n' >"$ro/EVENT.DAT"
printf 'older\r\n' >"$ro/EVENT.BAK"
: >"$WORK/screen.txt"
chmod 666 "$ro"/* "$WORK/screen.txt"
chmod 555 "$ro"
run "$ro" MENU "${title}L${eight}qnn" "${as_user[@]}"
rc=$?
[ $rc -eq 0 ] || bad "read-only folder: exit code $rc: $(cat "$WORK/err")"
printf 'a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\n' | cmp -s - "$ro/LEGEND.DAT" || bad "read-only folder: LEGEND.DAT not saved"
printf '0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' | cmp -s - "$ro/SETUP.DAT" || bad "read-only folder: SETUP.DAT not saved"
printf 'older\r\na record\r\n' | cmp -s - "$ro/EVENT.BAK" || bad "read-only folder: EVENT.BAK is $(od -c "$ro/EVENT.BAK")"
[ -s "$ro/EVENT.DAT" ] && bad "read-only folder: EVENT.DAT not emptied"
[ "$(ls -A "$ro" | wc -l)" -eq 4 ] || bad "read-only folder: holds $(ls -A "$ro")"
grep -qF "Thanks for Using The V.E.X." "$WORK/screen.txt" ||
    bad "read-only folder: not saved: $(head -5 "$WORK/screen.txt")"
# A write-protected LEGEND.DAT as well: refused before the first legend is asked for.
chmod 755 "$ro" && chmod 444 "$ro/LEGEND.DAT" && chmod 555 "$ro"
run "$ro" MENU "${title}L" "${as_user[@]}"
shows 2 "*** Can NOT SAVE  LEGEND.DAT File ***" "read-only folder, protected LEGEND.DAT"
row 19 | grep -qF "Legend :" && bad "read-only folder, protected LEGEND.DAT: a legend was asked for"
chmod 755 "$ro"

# b) FIFOs: each refusal comes at once (the run ends within its time limit, showing the box).
for name in LEGEND.DAT SETUP.DAT; do
    fifo="$WORK/fifo_$name"
    mkdir "$fifo"
    mkfifo "$fifo/$name"
    if [ $name = LEGEND.DAT ]; then keys="${title}L"; want="*** Can NOT SAVE  LEGEND.DAT File ***"
    else keys="${title}q"; want="Disk ERROR, Can NOT Create SETUP.DAT File"; fi
    start=$(date +%s)
    run "$fifo" MENU "$keys"
    rc=$?
    [ $rc -eq 124 ] && bad "FIFO $name: the run waited on it"
    [ $(( $(date +%s) - start )) -le 20 ] || bad "FIFO $name: took $(( $(date +%s) - start )) s"
    shows 2 "$want" "FIFO $name"
    [ -p "$fifo/$name" ] || bad "FIFO $name: replaced"
done

# c) DEMO starts: the unfinished last line is cut, the whole ones kept byte for byte.
demo="$WORK/demo"
mkdir "$demo"
printf '1\r\n2\r\n0\r\n1\r\n0\r\n0\r\n0\r\n' >"$demo/SETUP.DAT"
printf 'One\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSeven\r\nEight\r\n' >"$demo/LEGEND.DAT"
rec='One                   Status: *ALARM on Tue., Mar.  5, 2024 at  9:05 am'
printf '%s\r\n%s\r\n' "$rec" "$rec" >"$WORK/whole"
{ cat "$WORK/whole"; printf '%s' "${rec:0:30}"; } >"$demo/EVENT.DAT"
run "$demo" DEMO '{enter}{enter}{wait 500}'
cmp -s "$demo/EVENT.DAT" "$WORK/whole" || bad "DEMO start: EVENT.DAT is $(cat -A "$demo/EVENT.DAT")"

verdict
