#!/usr/bin/env bash
# DEMO through the real binary with keys landing inside the paintings: an A in an alarm's first
# painting still leaves every record; Q is refused while any input is on; X after a file failure
# shows the failure again. SETUP.DAT: file recording on, voice on, sequence F.
source "$(dirname "$0")/lib/prelude.sh"

printf '1\r\n2\r\n0\r\n1\r\n1\r\n0\r\n0\r\n' >SETUP.DAT
printf 'Front Door\r\nBack Door\r\nVoice Option\r\nGarage\r\nSmoke\r\nWater\r\nFreezer\r\nEvent Recorder\r\n' >LEGEND.DAT
run() {  # keys, then the names of the screen and sound files
    timeout 60 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_START=2024-03-05T09:05 VEX_SCREEN="$WORK/$2" \
        VEX_SOUND="log:$WORK/$3" VEX_KEYS="$1" "$BIN" DEMO </dev/null >out.txt 2>err.txt
    local rc=$?
    [ $rc -eq 0 ] || bad "$2: exit code $rc"
    [ -s err.txt ] && bad "$2: stderr: $(cat err.txt)"
}
kinds() { sed 's/^.\{21\} Status: \(.\{6\}\).*/\1/; s/ *\r$//' EVENT.DAT | tr '\n' ' '; }

# 1. A two milliseconds after the alarm begins (inside its first painting), then off, reset, and
#    the point's next alarm: all four records.
: >EVENT.DAT
run '{enter}3{wait 2}a{wait 3000}3{wait 3000}r{wait 1000}3{wait 100}3{wait 5000}' first.txt first.log
[ "$(kinds)" = "*ALARM *ACK** RETURN *ALARM " ] || bad "records after an A in the first painting: $(kinds)"
grep -qv $'\r$' EVENT.DAT && bad "a line without CR LF"

# 2. Points 3 and 5 on, Q inside point 3's painting: refused, the board stays and nothing paints over
#    an exit screen.
: >EVENT.DAT
run '{enter}3{wait 100}5{wait 500}z{wait 1000}q{wait 3000}' quit.txt quit.log
grep -q 'Thanks for Using' quit.txt && bad "Q was taken while inputs were on"
[ "$(head -1 quit.txt | cut -c1-3)" = "(A)" ] || bad "the board is gone: $(head -1 quit.txt)"

# 3. No EVENT.DAT: the first record fails (DISK ERROR, F blinking); point 3 off, acknowledged and
#    reset, then X: the board comes back with F still blinking and the note still there.
rm -f EVENT.DAT
run '{enter}3{wait 8000}3{wait 3000}a{wait 3000}r{wait 3000}X{wait 500}' redraw.txt redraw.log
[ "$(grep ' tone ' redraw.log | tail -6 | cut -d' ' -f3 | tr '\n' ' ')" = "700 400 700 400 700 400 " ] ||
    bad "X did not redraw (no warble at the end)"
[ "$(sed -n 27p redraw.txt | cut -c101-102)" = CE ] || bad "F after X: attribute $(sed -n 27p redraw.txt | cut -c101-102)"
sed -n 23p redraw.txt | grep -q 'ERR/OPTION:    DISK ERROR    ' || bad "note after X: $(sed -n 23p redraw.txt)"
[ -e EVENT.DAT ] && bad "EVENT.DAT was created"

verdict "records, Q and X whatever the key timing"
