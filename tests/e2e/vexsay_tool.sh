#!/usr/bin/env bash
# vexsay renders at the rate the program plays: calibrated on the real clock by default, repeatable
# on the virtual clock, or at a forced loop count; it names the bitDelay it used and the names it skipped.
source "$(dirname "$0")/lib/prelude.sh"
size() { stat -c %s "$1"; }
# 48 kHz 16-bit mono: 96 bytes a millisecond after the 44-byte header.
ms_of() { echo $(( ($(size "$1") - 44) / 96 )); }

# Forced loop counts: three phonemes of 4600 samples at 25 us (16) or 26.5 us (17), 50 ms either side.
for d in 16 17; do
    "$VEXSAY" --bit-delay $d "Th-R-EE" "f$d.wav" >"out$d.txt" 2>err.txt || bad "--bit-delay $d: exit $?"
    grep -qx "vexsay: bitStep 1, bitDelay $d (forced)" err.txt || bad "--bit-delay $d: stderr $(cat err.txt)"
done
grep -qx "f16.wav: 345 ms of speech" out16.txt || bad "bitDelay 16: $(cat out16.txt)"
grep -qx "f17.wav: 366 ms of speech" out17.txt || bad "bitDelay 17: $(cat out17.txt)"
longer=$(( $(ms_of f17.wav) - $(ms_of f16.wav) ))
[ $longer -ge 20 ] && [ $longer -le 21 ] || bad "the file at 17 is $longer ms longer than at 16, not 20.7"

# The virtual clock calibrates the same way every run.
VEX_CLOCK=virtual "$VEXSAY" "Th-R-EE" v1.wav >/dev/null 2>v1.txt || bad "virtual: exit $?"
VEX_CLOCK=virtual "$VEXSAY" "Th-R-EE" v2.wav >/dev/null 2>&1 || bad "virtual again: exit $?"
cmp -s v1.wav v2.wav || bad "two virtual runs differ"
grep -q "bitDelay 1[67] (calibrated on the virtual clock)" v1.txt || bad "virtual: stderr $(cat v1.txt)"

# By default the real clock's calibration decides, and the file is what that count plays.
"$VEXSAY" "Th-R-EE" real.wav >/dev/null 2>real.txt || bad "real: exit $?"
d=$(sed -n 's/.*bitDelay \(1[67]\) (calibrated on the real clock)$/\1/p' real.txt)
if [ -z "$d" ]; then bad "real: stderr $(cat real.txt)"; else cmp -s real.wav "f$d.wav" || bad "real run at $d differs from --bit-delay $d"; fi

# Unknown names are skipped, as the player does, with a warning; the exit stays 0.
"$VEXSAY" --bit-delay 16 "Th-R-QQ" skip.wav >/dev/null 2>skip.txt || bad "Th-R-QQ: exit $?"
grep -qx "vexsay: skipped 1 name not in the table: QQ" skip.txt || bad "Th-R-QQ: stderr $(cat skip.txt)"
"$VEXSAY" --bit-delay 16 "Th-R" tr.wav >/dev/null 2>&1
cmp -s skip.wav tr.wav || bad "Th-R-QQ does not sound as Th-R"
"$VEXSAY" --bit-delay 16 "ai-NT-xyz-i" many.wav >/dev/null 2>many.txt || bad "ai-NT-xyz-i: exit $?"
grep -qx "vexsay: skipped 3 names not in the table: ai NT xyz" many.txt || bad "ai-NT-xyz-i: stderr $(cat many.txt)"
"$VEXSAY" --bit-delay 16 "Th-R-EE" clean.wav >/dev/null 2>clean.txt
grep -q skipped clean.txt && bad "a clean string warns: $(cat clean.txt)"

# Refusals: exit 2 and no file.
for args in "--bit-delay 18 EE x.wav" "--bit-delay" "--bit-delay 16 QQ x.wav" "EE"; do
    # shellcheck disable=SC2086
    "$VEXSAY" $args >/dev/null 2>&1; rc=$?
    [ $rc -eq 2 ] || bad "vexsay $args: exit $rc, not 2"
done
[ -e x.wav ] && bad "a refused run wrote x.wav"
# Help asked for goes to standard output with success; the same text answers wrong arguments on stderr.
for h in --help -h; do
    "$VEXSAY" $h >help.out 2>help.err; rc=$?
    [ $rc -eq 0 ] || bad "vexsay $h: exit $rc, not 0"
    grep -q "^usage: vexsay " help.out || bad "vexsay $h: no usage on stdout: $(cat help.out)"
    [ -s help.err ] && bad "vexsay $h wrote to stderr: $(cat help.err)"
done
"$VEXSAY" EE >wrong.out 2>wrong.err
[ -s wrong.out ] && bad "a usage error wrote to stdout: $(cat wrong.out)"
cmp -s wrong.err help.out || bad "the usage error's text is not the help: $(cat wrong.err)"
VEX_CLOCK=$'\e[2J' "$VEXSAY" EE x.wav 2>bad.txt; rc=$?
[ $rc -eq 2 ] || bad "bad VEX_CLOCK: exit $rc"
grep -q "unknown value '\\\\x1b\[2J'" bad.txt || bad "bad VEX_CLOCK shown raw: $(cat -v bad.txt)"
verdict
