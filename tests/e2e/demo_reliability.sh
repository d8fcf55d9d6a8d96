#!/usr/bin/env bash
# DEMO under hostile conditions, headless on the virtual clock:
#  a) killed with SIGKILL in the middle of a burst of events: EVENT.DAT holds whole lines, but for
#     at most the start of the last one (a kill can cut a write at a page boundary), which the next
#     start cuts off;
#  b) EVENT.DAT on a full disk (/dev/full, and a full tmpfs where one can be mounted): the DISK ERROR
#     path, the printer still records, and nothing half-written is left in the file;
#  c) the printer's reader goes away in the middle of a run: the printer failure path, no crash, no hang;
#  d) two copies recording into one EVENT.DAT at once lose and tear no line.
source "$(dirname "$0")/lib/prelude.sh"
mounted=""
at_exit '[ -n "$mounted" ] && umount "$mounted" 2>/dev/null'

line_re='^.{21} Status: (\*ALARM |\*ACK\*\* |RETURN )on (Sun|Mon|Tue|Wed|Thu|Fri|Sat)\., [A-Z][a-z]{2}\. [ 123][0-9], [0-9]{4} at [ 1][0-9]:[0-5][0-9] [ap]m'$'\r''$'
# Every line of the file is a whole record with its CR LF; prints the number of records.
whole_lines() {
    local f=$1 size
    size=$(stat -c %s "$f")
    if [ $((size % 73)) -ne 0 ]; then echo "size $size is not a multiple of 73"; return 1; fi
    if [ "$(grep -cvE "$line_re" "$f")" -ne 0 ]; then echo "malformed: $(grep -vE "$line_re" "$f" | head -2 | cat -A)"; return 1; fi
    echo $((size / 73))
}
setup_folder() {  # folder, printer switch, file switch
    mkdir -p "$1"
    printf '1\r\n2\r\n%s\r\n%s\r\n1\r\n0\r\n0\r\n' "$2" "$3" >"$1/SETUP.DAT"
    printf 'One\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSeven\r\nEight\r\n' >"$1/LEGEND.DAT"
}
run_demo() {  # folder, keys, extra env...; the screen goes beside the folder, in $dir.screen.txt
    local dir=$1 keys=$2; shift 2
    (cd "$dir" && exec env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_START=2024-03-05T09:05 VEX_SOUND=none \
        VEX_SCREEN="$dir.screen.txt" VEX_KEYS="$keys" "$@" "$BIN" DEMO </dev/null >/dev/null 2>"$dir.err.txt")
}
# One cycle: all eight points alarm, A, all eight inputs off (the returns), R: 24 records.
cycle='12345678{wait 10}A{wait 10}12345678{wait 10}R{wait 10}'
burst() { local n=$1 k='' i; for ((i = 0; i < n; i++)); do k+=$cycle; done; printf '%s' "$k"; }

# a) SIGKILL mid-burst, a few times at random moments.
long=$(burst 2000)
for try in 1 2 3 4 5; do
    dir="$WORK/kill$try"
    setup_folder "$dir" 0 1
    : >"$dir/EVENT.DAT"
    (cd "$dir" && exec env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none VEX_KEYS="{enter}$long" \
        "$BIN" DEMO </dev/null >/dev/null 2>&1) &
    pid=$!
    # Once the burst has begun, a random moment within it.
    until_true "$WAIT_S" test -s "$dir/EVENT.DAT" || bad "kill $try: the burst did not begin"
    sleep "0.$((RANDOM % 5))$((RANDOM % 10))"
    kill -9 $pid 2>/dev/null || bad "kill $try: the run had already ended"
    wait $pid 2>/dev/null
    size=$(stat -c %s "$dir/EVENT.DAT")
    # What the kill left: whole records, then at most the start of one.
    head -c $((size / 73 * 73)) "$dir/EVENT.DAT" >"$dir.whole"
    n=$(whole_lines "$dir.whole") || bad "kill $try: before its last line: $n"
    # The next start cuts an unfinished last line off.
    run_demo "$dir" '{enter}{wait 10}' || bad "kill $try: the next start failed"
    after=$(whole_lines "$dir/EVENT.DAT") || bad "kill $try: after the next start: $after"
    [ "${after:-0}" = "${n:-x}" ] || bad "kill $try: $n whole records before the next start, $after after"
    [ "${n:-0}" -gt 0 ] 2>/dev/null || bad "kill $try: no records before the kill"
done

# b1) EVENT.DAT is /dev/full: every write fails with "disk full".
dir="$WORK/full"
setup_folder "$dir" 1 1
ln -s /dev/full "$dir/EVENT.DAT"
run_demo "$dir" '{enter}{enter}3{wait 3000}' VEX_LPT1="$dir/lpt1.txt"
rc=$?
[ $rc -eq 0 ] || bad "full: exit code $rc"
row23=$(sed -n 23p "$dir.screen.txt")
[ "${row23:62:16}" = "  DISK ERROR    " ] || bad "full: note is '${row23:62:16}'"
attrs1=$(sed -n 27p "$dir.screen.txt")
[ "${attrs1:100:2}" = "ce" ] || [ "${attrs1:100:2}" = "CE" ] || bad "full: F letter attribute ${attrs1:100:2}"
grep -q 'Three                Status: ALARM STATE   on' "$dir/lpt1.txt" || bad "full: the printer lost the event"

# b2) A tmpfs filled up so that the next line fits only in part: the line is not left half-written.
dir="$WORK/tmpfs"
mkdir -p "$dir"
if mount -t tmpfs -o size=64k tmpfs "$dir" 2>/dev/null; then
    mounted=$dir
    setup_folder "$dir" 0 1
    # printf -v keeps the line end that $(...) would strip: 71 characters and CR LF, 73 bytes.
    printf -v rec 'Three                 Status: *ALARM on Tue., Mar.  5, 2024 at  9:05 am\r\n'
    [ ${#rec} -eq 73 ] || bad "tmpfs: the fixture record is ${#rec} bytes"
    # 56 records fill 4088 bytes: 8 bytes are left in the file's last page once the disk is full.
    for ((i = 0; i < 56; i++)); do printf '%s' "$rec"; done >"$dir/EVENT.DAT"
    cp "$dir/EVENT.DAT" "$WORK/before.dat"
    dd if=/dev/zero of="$dir/filler" bs=4096 2>/dev/null
    sync
    run_demo "$dir" '{enter}{enter}3{wait 3000}' VEX_LPT1="$WORK/tmpfs_lpt1.txt"
    rc=$?
    [ $rc -eq 0 ] || bad "tmpfs: exit code $rc"
    cmp -s "$dir/EVENT.DAT" "$WORK/before.dat" || bad "tmpfs: EVENT.DAT changed: $(stat -c %s "$dir/EVENT.DAT") bytes"
    row23=$(sed -n 23p "$dir.screen.txt")
    [ "${row23:62:16}" = "  DISK ERROR    " ] || bad "tmpfs: note is '${row23:62:16}'"

    # b3) Death at any step of a record, injected with strace: on the full disk (where a short write
    # and its undo once left half a line) and with room again. The file stays whole lines, the new
    # line whole or absent.
    if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
        for room in full free; do
            [ $room = free ] && rm -f "$dir/filler"
            for call in fallocate write ftruncate fdatasync; do
                cp "$WORK/before.dat" "$dir/EVENT.DAT"
                { (cd "$dir" && exec env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_START=2024-03-05T09:05 \
                    VEX_SOUND=none VEX_LPT1="$WORK/tmpfs_lpt1.txt" VEX_KEYS='{enter}{enter}3{wait 3000}' \
                    strace -f -o /dev/null -e trace=$call -e inject=$call:signal=KILL "$BIN" DEMO \
                    </dev/null >/dev/null 2>&1); } 2>/dev/null
                n=$(whole_lines "$dir/EVENT.DAT") || bad "tmpfs: killed at $call ($room): $n"
                [ "${n:-0}" -eq 56 ] || [ "${n:-0}" -eq 57 ] || bad "tmpfs: killed at $call ($room): $n records"
                cmp -s "$dir/EVENT.DAT" "$WORK/before.dat" || [ $room = free ] ||
                    bad "tmpfs: killed at $call on a full disk: EVENT.DAT changed"
            done
        done
    else
        echo "tmpfs: no strace that can trace here, deaths at each step skipped"
    fi
    umount "$dir" && mounted=""
else
    echo "tmpfs: cannot mount here, skipped"
fi

# d) Two copies of DEMO recording into one EVENT.DAT at once: every event either run printed is in
# the file, each line whole.
dir="$WORK/two"
setup_folder "$dir" 1 1
: >"$dir/EVENT.DAT"
both=$(burst 150)
for who in a b; do
    (cd "$dir" && exec env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_START=2024-03-05T09:05 VEX_SOUND=none \
        VEX_LPT1="$dir/lpt1-$who.txt" VEX_KEYS="{enter}{enter}$both" "$BIN" DEMO </dev/null >/dev/null 2>&1) &
done
wait
a=$(grep -c 'Status: ' "$dir/lpt1-a.txt")
b=$(grep -c 'Status: ' "$dir/lpt1-b.txt")
n=$(whole_lines "$dir/EVENT.DAT") || bad "two writers: $n"
[ "${n:-0}" -eq $((a + b)) ] || bad "two writers: $a + $b events printed, $n in EVENT.DAT"
# Both ran the same script on virtual time, so both had as many events, and a good number of them.
[ "$a" -eq "$b" ] && [ "$a" -ge 500 ] || bad "two writers: $a and $b events printed"

# c) The printer is a FIFO whose reader takes 20 lines (the header and 9 records) and goes away. The
# run prints far more than the pipe holds (about 110 KB), so the printer meets the reader's going
# however the two are scheduled.
dir="$WORK/fifo"
setup_folder "$dir" 1 1
: >"$dir/EVENT.DAT"
mkfifo "$dir/lpt1"
# The reader's end is open before the run starts (opening it read-write does not wait for a writer),
# and the reader holds the only one: once it has gone, nobody reads.
exec {fifo}<>"$dir/lpt1"
head -n 20 <&$fifo >"$dir/printed.txt" &
reader=$!
exec {fifo}<&-
timeout 60 env -C "$dir" VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_START=2024-03-05T09:05 VEX_SOUND=none \
    VEX_SCREEN="$dir/screen.txt" VEX_LPT1="$dir/lpt1" VEX_KEYS="{enter}{enter}$(burst 60)" "$BIN" DEMO \
    </dev/null >/dev/null 2>"$dir/err.txt"
rc=$?
kill $reader 2>/dev/null
wait $reader 2>/dev/null
[ $rc -eq 0 ] || bad "fifo: exit code $rc (124 is a hang)"
[ "$(wc -l <"$dir/printed.txt")" -eq 20 ] || bad "fifo: the reader got $(wc -l <"$dir/printed.txt") lines"
n=$(whole_lines "$dir/EVENT.DAT") || bad "fifo: $n"
# The records after the printer went (it took 9) still reach the file.
[ "${n:-0}" -gt 9 ] 2>/dev/null || bad "fifo: only $n records in EVENT.DAT"
attrs1=$(sed -n 27p "$dir/screen.txt")
[ "${attrs1:66:2}" = "ce" ] || [ "${attrs1:66:2}" = "CE" ] || bad "fifo: P letter attribute ${attrs1:66:2}"
row23=$(sed -n 23p "$dir/screen.txt")
[ "${row23:62:16}" = " PRINTER ERROR! " ] || bad "fifo: note is '${row23:62:16}'"

verdict
