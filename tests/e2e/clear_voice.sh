#!/usr/bin/env bash
# The clear voice through the real binary: VEX_VOICE=clear speaks recorded words (pcm runs in the
# speaker log, in the WAV file) where the one-bit voice speaks phonemes, at the same moments of the
# run; VEX_SPEAK_LEGEND=on adds the legend after the number; without the engine's data the run
# says so in one stderr line and one system log message, and speaks exactly as the one-bit voice.
source "$(dirname "$0")/lib/prelude.sh"
export LC_ALL=C.UTF-8 TZ=UTC
keys='{enter}{enter}{enter}3{wait 3000}a{wait 2000}3{wait 3000}r{wait 500}v{wait 500}v{wait 500}q'
mkdir -p nodata/espeak-ng-data  # an engine data folder without its files

run() {  # NAME [VAR=value...]: DEMO in a folder of its own, the system log on a socket bound there
    local name=$1
    shift
    mkdir -p "$name"
    printf '1\r\n2\r\n0\r\n0\r\n1\r\n0\r\n0\r\n' >"$name/SETUP.DAT"
    printf '<break time=9s/>\r\nFan\r\n\033[2JBoiler Room\a\r\nD\r\nE\r\nF\r\nG\r\nH\r\n' >"$name/LEGEND.DAT"
    python3 "$LIB/log_listener.py" "$WORK/$name/log.sock" "$WORK/$name/syslog.txt" 120 &
    local listener=$!
    until_true "$WAIT_S" test -S "$name/log.sock" || bad "$name: the listener did not start"
    (cd "$name" && timeout 120 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_START=2024-03-05T09:05 \
        VEX_SOUND="log:sound.log,wav:sound.wav" VEX_SYSLOG="unix:$WORK/$name/log.sock" VEX_KEYS="$keys" "$@" \
        "$BIN" DEMO </dev/null >out.txt 2>err.txt; echo $? >rc)
    touch "$WORK/$name/syslog.txt.stop"
    wait $listener
}

run onebit
run clear VEX_VOICE=clear
run legend VEX_VOICE=clear VEX_SPEAK_LEGEND=on
run fallback VEX_VOICE=clear VEX_SPEAK_LEGEND=on ESPEAK_DATA_PATH="$WORK/nodata"

for n in onebit clear legend fallback; do
    [ "$(cat $n/rc)" = 0 ] || bad "$n: exit $(cat $n/rc): $(cat $n/err.txt)"
done
for n in onebit clear legend; do
    [ -s $n/err.txt ] && bad "$n: stderr: $(cat $n/err.txt)"
    grep -q NOVOICE $n/syslog.txt && bad "$n: a NOVOICE message"
done

# The one-bit voice has no pcm runs; the clear one speaks every word with them, and its phonemes
# are only the calibration's silent pauses (as many as in the one-bit run's calibration).
grep -q ' pcm ' onebit/sound.log && bad "onebit: pcm runs in the log"
words=$(grep -c ' pcm ' clear/sound.log)
[ "$words" -ge 8 ] || bad "clear: $words pcm runs, want the start-up words, the number, reset, voice off and on"
pauses=$(awk '$2 == "samples"' clear/sound.log | wc -l)
calibration=$(awk '$2 == "samples"' onebit/sound.log | wc -l)
[ "$pauses" -lt "$calibration" ] || bad "clear: $pauses phoneme runs, no fewer than the one-bit run's $calibration"
# Apart from speech the two runs sound the same: the tones in the same order.
cmp -s <(awk '$2 == "tone" {print $3}' onebit/sound.log) <(awk '$2 == "tone" {print $3}' clear/sound.log) ||
    bad "the tones of the clear run differ from the one-bit run's"
# The WAV file holds the whole run: as long as the log's last moment.
for n in onebit clear; do
    end=$(tail -1 $n/sound.log | cut -d' ' -f1)
    bytes=$(stat -c %s $n/sound.wav)
    python3 -c "import sys; e, b = float(sys.argv[1]), int(sys.argv[2]); sys.exit(0 if (b - 44) / 96 >= e - 1 else 1)" \
        "$end" "$bytes" || bad "$n: sound.wav ($bytes bytes) is shorter than the run ($end ms)"
done

# The legend follows the number in each alarm painting: one more word each time point 3 is painted
# in alarm, 200 ms after the number, and it is plain words (no nine-second break obeyed anywhere).
more=$(( $(grep -c ' pcm ' legend/sound.log) - words ))
[ "$more" -ge 1 ] || bad "legend: $more more words than without the legend"
python3 - legend/sound.log <<'PY' || bad "legend: the legend does not follow its number 200 ms later"
import sys
runs = [l.split() for l in open(sys.argv[1]) if " pcm " in l]
pairs = [(a, b) for a, b in zip(runs, runs[1:]) if abs(float(b[0]) - (float(a[0]) + float(a[3]) + 200)) < 0.01]
sys.exit(0 if pairs and all(float(b[3]) < 5000 for _, b in pairs) else 1)
PY

# No engine data: one line on stderr, one NOVOICE message, and the run is the one-bit run exactly.
lines=$(wc -l <fallback/err.txt)
[ "$lines" = 1 ] || bad "fallback: $lines stderr lines: $(cat fallback/err.txt)"
grep -q '^thevexv1: no clear voice, the one-bit voice speaks: ' fallback/err.txt ||
    bad "fallback: stderr $(cat fallback/err.txt)"
[ "$(grep -c NOVOICE fallback/syslog.txt)" = 1 ] || bad "fallback: system log $(cat fallback/syslog.txt)"
grep -q "NOVOICE.*no clear voice" fallback/syslog.txt || bad "fallback: the message does not say why"
cmp -s onebit/sound.log fallback/sound.log || bad "fallback: the sound differs from the one-bit voice's"

# Bad settings: one line naming the setting, exit 2, nothing run.
for setting in "VEX_VOICE=espeak" "VEX_VOICE=" "VEX_SPEAK_LEGEND=on" "VEX_SPEAK_LEGEND=1"; do
    env VEX_CONSOLE=headless VEX_SOUND=none "$setting" "$BIN" DEMO </dev/null >bad.out 2>bad.err
    rc=$?
    [ $rc = 2 ] || bad "$setting: exit $rc"
    [ "$(wc -l <bad.err)" = 1 ] && grep -q "${setting%%=*}" bad.err || bad "$setting: stderr $(cat bad.err)"
done

# vexsay speaks a word, a legend, and free phonemes (one-bit) through the same path.
"$VEXSAY" --voice clear --bit-delay 16 "Th-R-EE" three.wav >/dev/null 2>err.txt || bad "vexsay clear: exit $?"
"$VEXSAY" --bit-delay 16 "Th-R-EE" three1.wav >/dev/null 2>&1 || bad "vexsay onebit: exit $?"
cmp -s three.wav three1.wav && bad "vexsay --voice clear speaks the one-bit word"
"$VEXSAY" --voice clear --bit-delay 16 "Th-R-QQ" free.wav >/dev/null 2>err.txt || bad "vexsay free: exit $?"
"$VEXSAY" --bit-delay 16 "Th-R-QQ" free1.wav >/dev/null 2>&1
cmp -s free.wav free1.wav || bad "vexsay --voice clear: free phonemes are not the one-bit voice's"
grep -q "no word of the vocabulary" err.txt || bad "vexsay free: stderr $(cat err.txt)"
"$VEXSAY" --voice clear --legend "Boiler Room Temp" legend.wav >out.txt 2>err.txt || bad "vexsay --legend: exit $?"
grep -q "legend.wav: [0-9]* ms of speech" out.txt || bad "vexsay --legend: $(cat out.txt)"
"$VEXSAY" --legend "Pump" x.wav >/dev/null 2>&1
[ $? = 2 ] || bad "vexsay --legend without --voice clear is taken"
ESPEAK_DATA_PATH="$WORK/nodata" "$VEXSAY" --voice clear --bit-delay 16 "Th-R-EE" nodata.wav >/dev/null 2>err.txt ||
    bad "vexsay without data: exit $?"
cmp -s nodata.wav three1.wav || bad "vexsay without data: not the one-bit word"
grep -q "no clear voice" err.txt || bad "vexsay without data: stderr $(cat err.txt)"

verdict
