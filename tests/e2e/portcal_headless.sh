#!/usr/bin/env bash
# portcal end to end with the simulator, headless: the IOSET.DAT it writes, then driving ALARM; a
# wiring whose levels cannot be told apart is refused and leaves the old IOSET.DAT; Escape writes
# nothing; the simulator file is put back as it was.
source "$(dirname "$0")/lib/prelude.sh"
export LC_ALL=C.UTF-8 VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none
enters=$(printf '{enter}%.0s' $(seq 17))

# 1. Every combination set by the simulator itself; the thresholds fall halfway between the levels.
echo 'keep me' >GAMEPORT.SIM
timeout 60 env VEX_SCREEN="$WORK/s1.txt" VEX_KEYS="$enters" "$BUILD/portcal" --drive-sim >out.txt 2>err.txt
rc=$?
[ $rc -eq 0 ] || bad "portcal: exit $rc $(cat err.txt)"
printf '57\r\n100\r\n150\r\n%.0s' 1 2 3 4 >want.dat
cmp -s IOSET.DAT want.dat || { bad "IOSET.DAT:"; cat -A IOSET.DAT; }
[ "$(cat GAMEPORT.SIM)" = "keep me" ] || bad "GAMEPORT.SIM not put back: $(cat GAMEPORT.SIM)"
grep -q "IOSET.DAT written" s1.txt || bad "no success line: $(sed -n 18p s1.txt)"
[ "$(line 5 s1.txt)" = " X1     1 and 2  40          75          125         175            57  100  150" ] ||
    bad "X1 row: '$(line 5 s1.txt)'"
ls IOSET.DAT.tmp* >/dev/null 2>&1 && bad "a temporary file was left"

# 2. The IOSET.DAT just written drives ALARM: point 3 closed alarms, nothing else.
printf 'P1\r\nP2\r\nP3\r\nP4\r\nP5\r\nP6\r\nP7\r\nP8\r\n' >LEGEND.DAT
printf '1\r\n2\r\n0\r\n1\r\n0\r\n0\r\n0\r\n' >SETUP.DAT
: >EVENT.DAT
echo 00100000 >GAMEPORT.SIM
timeout 60 env VEX_SCREEN="$WORK/s2.txt" VEX_START=2024-03-05T09:05 VEX_KEYS='{enter}{wait 500}' \
    "$BUILD/thevexv1" ALARM >out.txt 2>err.txt || bad "ALARM: exit $?"
grep -q '^P3  *Status: \*ALARM' EVENT.DAT || bad "no ALARM record for point 3: $(cat EVENT.DAT)"
[ "$(grep -c . EVENT.DAT)" -eq 1 ] || bad "other records: $(cat EVENT.DAT)"

# 3. A wiring that does not follow the contacts: refused, naming the timer; the old file stays.
echo '40 40 40 40' >GAMEPORT.SIM
cp IOSET.DAT old.dat
timeout 60 env VEX_SCREEN="$WORK/s3.txt" VEX_KEYS="$enters" "$BUILD/portcal" >out.txt 2>err.txt
rc=$?
[ $rc -eq 1 ] || bad "refusal: exit $rc"
result=$(sed -n 18,20p s3.txt | tr '\n' ' ' | tr -s ' ')
case "$result" in
    *"IOSET.DAT NOT written: timer X1 (points 1 and 2): first closed (40) is not above both open (40);"*) ;;
    *) bad "refusal line: $result" ;;
esac
cmp -s IOSET.DAT old.dat || bad "IOSET.DAT changed by a refused run"

# 4. Escape at the first step: nothing written.
rm IOSET.DAT
timeout 60 env VEX_SCREEN="$WORK/s4.txt" VEX_KEYS='{esc}{enter}' "$BUILD/portcal" --drive-sim >out.txt 2>err.txt
rc=$?
[ $rc -eq 1 ] || bad "escape: exit $rc"
[ -e IOSET.DAT ] && bad "escape wrote IOSET.DAT"
[ "$(cat GAMEPORT.SIM)" = "40 40 40 40" ] || bad "GAMEPORT.SIM not put back after escape"

# 5. --drive-sim with a joystick is a usage error before anything runs.
timeout 20 env VEX_GAMEPORT=joystick "$BUILD/portcal" --drive-sim >out.txt 2>err.txt
[ $? -eq 2 ] || bad "drive-sim with joystick should exit 2"
grep -q "needs the simulator" err.txt || bad "drive-sim message: $(cat err.txt)"

# 6. The live count of each step, as the simulator sets its contacts: the run ends at the step after
#    k Enters, so its last screen is that step's prompt; the table holds what was measured before it.
want_live=(40 75 125 175)
want_step=("OPEN   and OPEN" "CLOSED and OPEN" "OPEN   and CLOSED" "CLOSED and CLOSED")
for k in 0 1 2 3; do
    keys='{wait 1}'; [ $k -gt 0 ] && keys=$(printf '{enter}%.0s' $(seq 1 $k))
    rm -f GAMEPORT.SIM
    timeout 20 env VEX_SCREEN="$WORK/live$k.txt" VEX_KEYS="$keys" "$BUILD/portcal" --drive-sim >out.txt 2>err.txt
    line 12 "live$k.txt" | grep -q "Timer X1:  set point 1 and point 2 to  ${want_step[$k]} " ||
        bad "step $k prompt: '$(line 12 "live$k.txt")'"
    [ "$(line 13 "live$k.txt" | sed 's/[│ ]*$//')" = " │ Live count: ${want_live[$k]}" ] ||
        bad "step $k live count: '$(line 13 "live$k.txt")', not ${want_live[$k]}"
    measured=$(line 5 "live$k.txt" | cut -c18-65 | tr -s ' ' | sed 's/^ //; s/ $//')
    [ "$measured" = "$(echo "${want_live[@]:0:$k}")" ] || bad "step $k table: '$measured'"
done

# 7. A broken wire on X1's loop: the timer never drops, and the table says so for each step measured.
echo x0000000 >GAMEPORT.SIM
timeout 20 env VEX_SCREEN="$WORK/broken.txt" VEX_KEYS='{enter}{enter}' "$BUILD/portcal" >out.txt 2>err.txt
[ "$(line 5 broken.txt | sed 's/ *$//')" = " X1     1 and 2  never       never" ] || bad "broken wire row: '$(line 5 broken.txt)'"
[ "$(line 6 broken.txt | sed 's/ *$//')" = " X2     3 and 4" ] || bad "X2 row after a broken X1: '$(line 6 broken.txt)'"

# 8. Help asked for goes to stdout with exit 0; an unknown argument gets the same usage on stderr and 2.
for h in --help -h; do
    timeout 20 "$BUILD/portcal" $h >help.out 2>help.err; rc=$?
    [ $rc -eq 0 ] || bad "portcal $h: exit $rc, not 0"
    grep -q "^usage: portcal " help.out || bad "portcal $h: no usage on stdout: $(cat help.out)"
    [ -s help.err ] && bad "portcal $h wrote to stderr: $(cat help.err)"
done
timeout 20 "$BUILD/portcal" --frobnicate >wrong.out 2>wrong.err; rc=$?
[ $rc -eq 2 ] || bad "portcal --frobnicate: exit $rc, not 2"
[ -s wrong.out ] && bad "a usage error wrote to stdout: $(cat wrong.out)"
cmp -s wrong.err help.out || bad "the usage error's text is not the help: $(cat wrong.err)"

verdict
