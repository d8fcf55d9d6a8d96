#!/usr/bin/env bash
# The simulator's file under attack, on the real clock through the real binary, with point 3's
# contact held closed and acknowledged: a writer rewriting it with `>` as fast as a shell can, a
# FIFO renamed over it, and the folder of sim:PATH renamed away and made again. None of them may
# write a false RETURN or ALARM record; a folder that comes back is read again.
source "$(dirname "$0")/lib/prelude.sh"
# The points' records (a line fault's own records, if any, left out).
kinds() { grep -v '^CHANNEL' "$1" | cut -c23-37 | tr -d ' ' | tr '\n' ' '; }

printf '0\r\n0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n' >SETUP.DAT   # silent, file recording on, voice off
printf 'A\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\n' >LEGEND.DAT
for t in 1 2 3 4; do printf '50\r\n100\r\n150\r\n'; done >IOSET.DAT

# Starts the board on sim:PATH ($1: quiet idle, $2: seconds the board runs after the A).
start() {
    : >EVENT.DAT
    env VEX_CONSOLE=headless VEX_SOUND=none VEX_QUIET_IDLE="$1" VEX_START=2024-03-05T09:05 \
        VEX_GAMEPORT="sim:$WORK/sim/GAMEPORT.SIM" \
        VEX_KEYS="{enter}{wait 1000}A{wait $(($2 * 1000))}" "$BIN" ALARM </dev/null >out.txt 2>err.txt &
    pid=$!
}
# Waits until the board has the alarm and its acknowledgement on record (its start takes seconds).
acked_or_gone() { has_lines 2 EVENT.DAT || gone "$pid"; }
acked() {
    until_true "$WAIT_S" acked_or_gone && has_lines 2 EVENT.DAT && return 0
    bad "$1: no acknowledged alarm: $(kinds EVENT.DAT)"
}
# Waits for the run to end by itself (its script used up); a run that hangs fails.
finish() {
    if ! until_true "$WAIT_S" gone "$pid"; then
        kill -9 "$pid"
        bad "$1: the run did not end (blocked?)"
    fi
    wait "$pid"
    local rc=$?
    [ $rc -eq 0 ] || bad "$1: exit code $rc: $(cat err.txt)"
}

# 1. `>` rewrites as fast as the shell goes, with quiet idle off and on.
for idle in off on; do
    mkdir -p sim && echo 00100000 >sim/GAMEPORT.SIM
    start "$idle" 10
    acked "rewrites"
    writes=0
    end=$((SECONDS + 8))
    while [ $SECONDS -lt $end ]; do
        for _ in $(seq 200); do echo 00100000 >sim/GAMEPORT.SIM; done
        writes=$((writes + 200))
    done
    finish "rewrites, quiet idle $idle"
    [ "$writes" -ge 2000 ] || bad "only $writes rewrites"
    [ "$(kinds EVENT.DAT)" = "Status:*ALARM Status:*ACK** " ] ||
        bad "rewrites, quiet idle $idle: $writes writes gave $(grep -c . EVENT.DAT) records: $(kinds EVENT.DAT)"
    echo "rewrites, quiet idle $idle: $writes writes"
done

# 2. A FIFO renamed over the file, then the file put back: the board neither freezes nor returns.
start on 4
acked "fifo"
mkfifo fifo && mv fifo sim/GAMEPORT.SIM
sleep 1
echo 00100000 >tmp && mv tmp sim/GAMEPORT.SIM
finish "fifo"
[ "$(kinds EVENT.DAT)" = "Status:*ALARM Status:*ACK** " ] || bad "fifo: records $(kinds EVENT.DAT)"

# 3. The folder renamed away and made again with the contact open: the return is seen (the folder is
# looked for about once a second; the run lasts long enough for a loaded machine to get there).
start on 8
acked "folder"
mv sim sim.old
echo 00000000 >sim.old/GAMEPORT.SIM   # no longer sim:PATH: changes nothing
sleep 1
mkdir sim && echo 00000000 >sim/GAMEPORT.SIM
finish "folder"
[ "$(kinds EVENT.DAT)" = "Status:*ALARM Status:*ACK** Status:RETURN " ] || bad "folder: records $(kinds EVENT.DAT)"
rm -rf sim.old

verdict
