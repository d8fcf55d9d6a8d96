#!/usr/bin/env bash
# The MENU save of a large event log, headless on the virtual clock:
#  a) a log of 1000 records (73,000 bytes) goes to EVENT.BAK whole and only then is emptied;
#  b) the temporary files of SETUP.DAT and LEGEND.DAT are flushed (fsync) before they are renamed,
#     and EVENT.BAK before the log is emptied (strace);
#  c) killed at each step of the save (strace injects SIGKILL), a second save then leaves every
#     record in EVENT.BAK exactly once, and no temporary file or note of the killed run.
source "$(dirname "$0")/lib/prelude.sh"
dir="$WORK/run"

python3 - "$WORK" <<'PY'
import sys
recs = b''.join((('Point %04d' % i).ljust(21) + ' Status: *ALARM on Tue., Mar.  5, 2024 at  9:05 am\r\n').encode()
                for i in range(1000))
open(sys.argv[1] + '/log', 'wb').write(recs)
PY
printf 'older records\r\n' >"$WORK/older"
cat "$WORK/older" "$WORK/log" >"$WORK/want_bak"
printf 'a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\n' >"$WORK/want_legend"
printf '0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n' >"$WORK/want_setup"
printf '5\r\n5\r\n1\r\n1\r\n1\r\n1\r\n1\r\n' >"$WORK/old_setup"
printf 'Old 1\r\nOld 2\r\n' >"$WORK/old_legend"

fresh() {
    rm -rf "$dir" && mkdir -p "$dir"
    cp "$WORK/log" "$dir/EVENT.DAT"
    cp "$WORK/older" "$dir/EVENT.BAK"
    cp "$WORK/old_setup" "$dir/SETUP.DAT"
    cp "$WORK/old_legend" "$dir/LEGEND.DAT"
}
keys='{wait 6000}{enter}La{enter}b{enter}c{enter}d{enter}e{enter}f{enter}g{enter}h{enter}qnn'
run() {  # [strace options...]: the save, headless; strace (when given) wraps the program
    local leaks=()  # the leak checker of a sanitizer build cannot work under a tracer
    [ $# -gt 0 ] && leaks=(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
    (cd "$dir" && exec timeout 60 env "${leaks[@]}" VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none \
        VEX_LPT1="$WORK/lpt1.txt" VEX_KEYS="$keys" "$@" "$BIN" MENU </dev/null >/dev/null 2>"$WORK/err")
}
saved() {  # WHAT: the state of a save that succeeded
    cmp -s "$dir/EVENT.BAK" "$WORK/want_bak" ||
        bad "$1: EVENT.BAK has $(stat -c %s "$dir/EVENT.BAK") bytes, not $(stat -c %s "$WORK/want_bak")"
    [ -f "$dir/EVENT.DAT" ] && [ ! -s "$dir/EVENT.DAT" ] || bad "$1: EVENT.DAT not emptied"
    cmp -s "$dir/SETUP.DAT" "$WORK/want_setup" || bad "$1: SETUP.DAT not saved"
    cmp -s "$dir/LEGEND.DAT" "$WORK/want_legend" || bad "$1: LEGEND.DAT not saved"
    local left
    left=$(cd "$dir" && ls -a | grep -vxE '\.|\.\.|EVENT\.DAT|EVENT\.BAK|SETUP\.DAT|LEGEND\.DAT')
    [ -z "$left" ] || bad "$1: left in the folder: $left"
}

# a) The whole log, byte for byte.
fresh
run || bad "save: exit code $?"
[ -s "$WORK/err" ] && bad "save: stderr: $(cat "$WORK/err")"
saved "save"

# strace comes with `make deps`; one that cannot trace here is a failure, not a reason to stop short.
if ! command -v strace >/dev/null || ! strace -o /dev/null true 2>/dev/null; then
    fail "no strace that can trace here (make deps installs it)"
fi

# b) Each file is on the disk before the step that depends on it.
fresh
run strace -f -o "$WORK/trace" -e trace=openat,write,fsync,fdatasync,rename,close || bad "traced save: exit $?"
python3 - "$WORK/trace" <<'PY' || bad "durability: the order of flushes is wrong (above)"
import re, sys
fds, synced, ok = {}, set(), True
def fail(msg):
    global ok
    print('FAIL:', msg); ok = False
renamed = set()
for line in open(sys.argv[1]):
    m = re.search(r'openat\(AT_FDCWD, "([^"]+)", [^)]*\) = (\d+)', line)
    if m:
        fds[int(m.group(2))] = m.group(1).split('/')[-1]
        synced.discard(m.group(1).split('/')[-1])
        continue
    m = re.search(r'(?:fsync|fdatasync)\((\d+)\) += 0', line)
    if m and int(m.group(1)) in fds:
        synced.add(fds[int(m.group(1))])
        continue
    m = re.search(r'close\((\d+)\)', line)
    if m:
        fds.pop(int(m.group(1)), None)
        continue
    m = re.search(r'rename\("([^"]+)", "([^"]+)"\) = 0', line)
    if m:
        temp, name = m.group(1).split('/')[-1], m.group(2).split('/')[-1]
        renamed.add(name)
        if temp not in synced:
            fail(f'{temp} renamed over {name} before it was flushed')
        if name == 'EVENT.DAT' and 'EVENT.BAK' not in synced:
            fail('EVENT.DAT emptied before EVENT.BAK was flushed')
for name in ('SETUP.DAT', 'LEGEND.DAT', 'EVENT.DAT'):
    if name not in renamed:
        fail(f'{name} was not replaced through a temporary file')
sys.exit(0 if ok else 1)
PY

# c) A kill at every step: count each call in one save, then kill at each one in turn.
fresh
calls=openat,write,fsync,fdatasync,rename,unlink,fchmod,ftruncate,fallocate
run strace -f -o "$WORK/count" -e trace=$calls
kills=0
for call in ${calls//,/ }; do
    n=$(grep -cE "^[0-9]+ +$call\(" "$WORK/count")
    for ((k = 1; k <= n; k++)); do
        fresh
        { run strace -f -o /dev/null -e trace=$call -e inject=$call:signal=KILL:when=$k; } 2>/dev/null
        kills=$((kills + 1))
        what="killed at $call #$k"
        # Nothing is lost by the kill itself: the log is whole, or emptied after its copy.
        if [ -s "$dir/EVENT.DAT" ]; then
            cmp -s "$dir/EVENT.DAT" "$WORK/log" || bad "$what: EVENT.DAT changed"
        else
            cmp -s "$dir/EVENT.BAK" "$WORK/want_bak" || bad "$what: EVENT.DAT emptied, EVENT.BAK not whole"
        fi
        cmp -s "$dir/SETUP.DAT" "$WORK/old_setup" || cmp -s "$dir/SETUP.DAT" "$WORK/want_setup" ||
            bad "$what: SETUP.DAT neither old nor new"
        cmp -s "$dir/LEGEND.DAT" "$WORK/old_legend" || cmp -s "$dir/LEGEND.DAT" "$WORK/want_legend" ||
            bad "$what: LEGEND.DAT neither old nor new"
        # The next save finishes or redoes the move: every record once, nothing of the killed run left.
        run || bad "$what: the next save: exit $?"
        saved "$what, then saved"
    done
done
[ $kills -ge 30 ] || bad "only $kills kills"

verdict "$kills kills"
