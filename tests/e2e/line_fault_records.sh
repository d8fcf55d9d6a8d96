#!/usr/bin/env bash
# A line fault and its end are recorded through the real binary, once per episode however many passes
# it lasts: ALARM with printer and file recording on (the printer a file) and the system log on a
# socket this test binds. Channel A is shorted (counts 300 200 40 40, sum above 400), then reads a sum
# of exactly 400 (no letter, still not decided: the episode goes on), then reads again; channel B then
# does the same. Each change waits until the records so far are in EVENT.DAT. A second run with both
# recordings off still sends the fault and restore to the system log.
source "$(dirname "$0")/lib/prelude.sh"
export LC_ALL=C.UTF-8 TZ=UTC

for t in 1 2 3 4; do printf '50\r\n100\r\n150\r\n'; done >IOSET.DAT
printf 'Pump\r\nFan\r\n' >LEGEND.DAT

# Listens on log.sock until told to stop, writing each datagram at once as one line (Python repr).
listen() {  # OUT
    : >"$1"
    python3 "$LIB/log_listener.py" "$WORK/log.sock" "$1" 200 &
    listener=$!
    until_true "$WAIT_S" test -S "$WORK/log.sock" || bad "the listener did not start"
}
stop_listening() {  # OUT
    touch "$1.stop"
    wait "$listener"
}

# Each step: wait until EVENT.DAT (or, with recording off, the stamp file) holds N lines, hold the
# state a while (many passes), then write the next one. A pass times its four timers one after the
# other, so one pass may see a step's first timer and the next step's second: each step keeps the
# count low on the timer that such a mixed pass would take from the other step, so it never finds
# a point active.
drive() {  # COUNTFILE
    local count=$1 steps=("1:40 360 40 40" "1:20 20 20 20" "2:40 40 380 40" "3:40 40 40 360" "3:00000000" "4:done")
    local step n
    for step in "${steps[@]}"; do
        n=${step%%:*}
        until_true "$WAIT_S" has_lines "$n" "$count" || echo "$count never reached $n lines" >>drive.fail
        # Not a wait for an event: the state is held on purpose across many passes.
        sleep 0.4
        [ "${step#*:}" = done ] && { touch drive.done; return; }
        echo "${step#*:}" >GAMEPORT.SIM
    done
}

# 1. Both recordings on.
printf '1\r\n2\r\n1\r\n1\r\n0\r\n0\r\n0\r\n' >SETUP.DAT   # printer and file recording on, voice off
: >EVENT.DAT
: >lpt1.txt
echo '300 200 40 40' >GAMEPORT.SIM
rm -f log.sock drive.done drive.fail
listen "$WORK/log1.txt"
drive EVENT.DAT &
# The ready window and the printer window take Enter; the run ends by itself once the steps are done.
timeout 150 env VEX_CONSOLE=headless VEX_START=2024-03-05T09:05 VEX_SOUND=none VEX_LPT1="$WORK/lpt1.txt" \
    VEX_SYSLOG="unix:$WORK/log.sock" VEX_SCREEN="$WORK/screen1.txt" \
    VEX_KEYS='{enter}{enter}{wait 90000}' "$BIN" ALARM </dev/null >out.txt 2>err.txt &
run=$!
until_true 120 test -e drive.done || bad "the steps were not all taken"
kill -TERM $run 2>/dev/null
wait $run
stop_listening "$WORK/log1.txt"
[ -s drive.fail ] && bad "steps: $(cat drive.fail)"
[ -s err.txt ] && bad "stderr: $(cat err.txt)"

d='Tue., Mar.  5, 2024'
{
    printf 'CHANNEL A PTS 1-4     Status: *FAULT on %s at  9:05 am\r\n' "$d"
    printf 'CHANNEL A PTS 1-4     Status: RESTOREon %s at  9:05 am\r\n' "$d"
    printf 'CHANNEL B PTS 5-8     Status: *FAULT on %s at  9:05 am\r\n' "$d"
    printf 'CHANNEL B PTS 5-8     Status: RESTOREon %s at  9:05 am\r\n' "$d"
} >want_event.dat
cmp -s EVENT.DAT want_event.dat || { bad "EVENT.DAT differs:"; cat -A EVENT.DAT; }
awk 'NR > 11 { sub(/\r$/, ""); if (length($0) != 77) { print "printer line " NR " is " length($0) " long"; exit 1 } }' \
    lpt1.txt || bad "a printer record is not 77 characters"
{
    printf 'CHANNEL A PTS 1-4    Status: LINE FAULT    on %s at  9:05 am\r\n' "$d"
    printf 'CHANNEL A PTS 1-4    Status: LINE RESTORED on %s at  9:05 am\r\n' "$d"
    printf 'CHANNEL B PTS 5-8    Status: LINE FAULT    on %s at  9:05 am\r\n' "$d"
    printf 'CHANNEL B PTS 5-8    Status: LINE RESTORED on %s at  9:05 am\r\n' "$d"
} >want_lpt1.txt
cmp -s <(tail -n +12 lpt1.txt) want_lpt1.txt || { bad "printer records differ:"; cat -A lpt1.txt; }
[ "$(head -11 lpt1.txt | grep -c 'EVENT RECORDER')" = 1 ] || bad "no printer header"

# The system log: exactly the four messages, each in full (only time, host and pid vary by run).
check_log() {  # FILE FIRST_SEQUENCE
    python3 - "$1" "$2" <<'PY' || bad "system log messages ($1)"
import ast, re, sys
msgs = [ast.literal_eval(l) for l in open(sys.argv[1])]
first = int(sys.argv[2])
want = [("131", "FAULT", "A", "1-4"), ("133", "RESTORE", "A", "1-4"), ("131", "FAULT", "B", "5-8"),
        ("133", "RESTORE", "B", "5-8")]
ok = len(msgs) == len(want)
if not ok:
    print(f"{len(msgs)} messages, not {len(want)}: {msgs!r}")
for n, (m, (pri, kind, ch, pts)) in enumerate(zip(msgs, want)):
    pattern = (rf'<{pri}>1 (2024-03-05T09:05:\d\d\+00:00) \S+ thevexv1 \d+ {kind} '
               rf'\[vex@32473 channel="{ch}" legend="CHANNEL {ch} PTS {pts}" kind="{kind}" time="\1"\]'
               rf'\[meta sequenceId="{first + n}"\] \ufeffchannel {ch} {kind}: CHANNEL {ch} PTS {pts}')
    if not re.fullmatch(pattern, m.decode("utf-8")):
        print(f"message {n + 1}: {m!r}")
        ok = False
sys.exit(0 if ok else 1)
PY
}
check_log "$WORK/log1.txt" 1

# 2. Both recordings off: nothing printed or filed, the system log still has the four.
printf '1\r\n2\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' >SETUP.DAT
: >EVENT.DAT
: >lpt1.txt
echo '300 200 40 40' >GAMEPORT.SIM
rm -f log.sock drive.done drive.fail
listen "$WORK/log2.txt"
# With nothing filed, the messages received so far pace the steps.
drive "$WORK/log2.txt" &
timeout 150 env VEX_CONSOLE=headless VEX_START=2024-03-05T09:05 VEX_SOUND=none VEX_LPT1="$WORK/lpt1.txt" \
    VEX_SYSLOG="unix:$WORK/log.sock" VEX_SCREEN="$WORK/screen2.txt" \
    VEX_KEYS='{enter}{wait 90000}' "$BIN" ALARM </dev/null >out.txt 2>err.txt &
run=$!
until_true 120 test -e drive.done || bad "the steps were not all taken"
kill -TERM $run 2>/dev/null
wait $run
stop_listening "$WORK/log2.txt"
[ -s drive.fail ] && bad "steps: $(cat drive.fail)"
[ -s EVENT.DAT ] && bad "recording off: EVENT.DAT has $(cat EVENT.DAT)"
[ -s lpt1.txt ] && bad "recording off: the printer got $(cat lpt1.txt)"
check_log "$WORK/log2.txt" 1

verdict
