#!/usr/bin/env bash
# A panel without sound says so and goes on monitoring: an ALSA device that cannot be opened (ALARM,
# VEX_SOUND=alsa:DEVICE) and auto finding none (DEMO, an ALSA configuration without any device) each
# give one line on stderr, "NO SOUND DEVICE " in the ERR/OPTION field, and one local0.err message in
# the system log; the run still alarms and exits 0. Asking for no sound (none) gives no note.
source "$(dirname "$0")/lib/prelude.sh"
export LC_ALL=C.UTF-8 TZ=UTC

printf '1\r\n2\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' >SETUP.DAT   # voice off, no recording
printf 'Pump\r\nFan\r\nBoiler Room\r\n' >LEGEND.DAT
for t in 1 2 3 4; do printf '50\r\n100\r\n150\r\n'; done >IOSET.DAT
echo 00100000 >GAMEPORT.SIM
: >empty.conf

# Runs MODE with KEYS and VEX_SOUND=SOUND (plus env), the system log on a socket bound here.
run() {  # NAME MODE KEYS SOUND [VAR=value...]
    local name=$1 mode=$2 keys=$3 sound=$4
    shift 4
    rm -f log.sock
    python3 "$LIB/log_listener.py" "$WORK/log.sock" "$WORK/$name.log" 120 &
    local listener=$!
    until_true "$WAIT_S" test -S log.sock || bad "$name: the listener did not start"
    timeout 120 env VEX_CONSOLE=headless VEX_START=2024-03-05T09:05 VEX_SOUND="$sound" \
        VEX_SYSLOG="unix:$WORK/log.sock" VEX_SCREEN="$WORK/$name.screen" VEX_KEYS="$keys" "$@" "$BIN" "$mode" \
        </dev/null >"$name.out" 2>"$name.err"
    echo $? >"$name.rc"
    touch "$WORK/$name.log.stop"
    wait $listener
}
# The one NOSOUND message, the run's first: local0.err, the reason as its text. (The point's records
# follow it: the log follows the board whatever the recording switches say.)
check_log() {  # NAME REASON_START
    python3 - "$WORK/$1.log" "$2" <<'PY' || bad "$1: system log"
import ast, re, sys
msgs = [ast.literal_eval(l).decode("utf-8") for l in open(sys.argv[1])]
pattern = (r'<131>1 (2024-03-05T09:05:\d\d\+00:00) \S+ thevexv1 \d+ NOSOUND \[vex@32473 kind="NOSOUND" '
           r'time="\1"\]\[meta sequenceId="1"\] \ufeffno sound device: ' + re.escape(sys.argv[2]) + '.*')
notes = [m for m in msgs if " NOSOUND " in m]
if len(notes) != 1 or not re.fullmatch(pattern, msgs[0]):
    print("messages:", msgs)
    sys.exit(1)
PY
}

# 1. ALARM with an ALSA device that is not there: point 3 still alarms.
run alsa ALARM '{enter}{wait 1500}' alsa:vex_no_such_device
[ "$(cat alsa.rc)" = 0 ] || bad "alsa: exit code $(cat alsa.rc)"
[ "$(wc -l <alsa.err)" -eq 1 ] || bad "alsa: stderr is not one line: $(cat alsa.err)"
grep -q "^thevexv1: no sound device, the panel runs without sound: .*vex_no_such_device" alsa.err ||
    bad "alsa: stderr: $(cat alsa.err)"
[ "$(cols 23 alsa.screen 63 16)" = "NO SOUND DEVICE " ] || bad "alsa: ERR/OPTION field: $(sed -n 23p alsa.screen)"
[ "$(cols 12 alsa.screen 16 2)" = "AL" ] || bad "alsa: point 3 did not alarm: $(sed -n 12p alsa.screen)"
check_log alsa ""

# 2. DEMO with auto and no device in the ALSA configuration: the same note; point 3 alarms from its key.
run auto DEMO '{enter}3{wait 1500}' auto ALSA_CONFIG_PATH="$WORK/empty.conf"
[ "$(cat auto.rc)" = 0 ] || bad "auto: exit code $(cat auto.rc)"
[ "$(wc -l <auto.err)" -eq 1 ] || bad "auto: stderr is not one line: $(cat auto.err)"
grep -q "^thevexv1: no sound device, the panel runs without sound: " auto.err || bad "auto: stderr: $(cat auto.err)"
[ "$(cols 23 auto.screen 63 16)" = "NO SOUND DEVICE " ] || bad "auto: ERR/OPTION field: $(sed -n 23p auto.screen)"
[ "$(cols 12 auto.screen 16 2)" = "AL" ] || bad "auto: point 3 did not alarm: $(sed -n 12p auto.screen)"
check_log auto ""

# 3. No sound asked for: no note, nothing on stderr, nothing in the log.
run none ALARM '{enter}{wait 1500}' none
[ "$(cat none.rc)" = 0 ] || bad "none: exit code $(cat none.rc)"
[ -s none.err ] && bad "none: stderr: $(cat none.err)"
[ "$(cols 23 none.screen 63 16)" = "NO SOUND DEVICE " ] && bad "none: a note although no sound was asked for"
grep -q NOSOUND none.log && bad "none: a log message: $(cat none.log)"

verdict
