#!/usr/bin/env bash
# The notify command through the real binary. A recording command (it saves the environment it was
# started with, its descriptors and its start time) gets one call per record of the chosen kinds, in
# the records' order, with exactly the variables it should have and no other; a hostile legend
# reaches it, and the two packaged examples, as plain text; an unacknowledged alarm is told again at
# its period until A; commands that hang are killed with their process groups at the timeout and the
# board is the same as without them; a flood with a slow command drops and counts, never blocks; a
# command that cannot be executed is refused at start.
source "$(dirname "$0")/lib/prelude.sh"
bin=$BIN src=$SRC work=$WORK
export LC_ALL=C.UTF-8 TZ=EST5EDT,M3.2.0,M11.1.0

printf '1\r\n2\r\n0\r\n1\r\n0\r\n0\r\n0\r\n' >SETUP.DAT   # voice off, file recording on, sequence F
# Point 3's legend: a command substitution, both quotes, control bytes and a CP437 letter (0x81 ü).
printf 'Front Door\r\nBack Door\r\n$(touch pwn)"'"'"'\001\033\201\a\r\nGarage\r\nSmoke\r\nWater\r\nFreezer\r\nEvent\r\n' >LEGEND.DAT
legend_utf8='$(touch pwn)"'"'"'☺←ü•'

# The recording command: one file per call, written whole, named by its start.
mkdir calls
cat >record.py <<EOF
#!/usr/bin/python3
import os, time
start = time.time()
fds = {}
for fd in os.listdir("/proc/self/fd"):
    try:
        fds[fd] = os.readlink("/proc/self/fd/" + fd)
    except OSError:
        pass
env = open("/proc/self/environ", "rb").read()
name = "$work/calls/%.6f-%d" % (start, os.getpid())
with open(name + ".tmp", "w") as f:
    f.write("start=%.6f\n" % start)
    f.write("session=%s\n" % ("own" if os.getsid(0) == os.getpid() else "shared"))
    for k, v in sorted(fds.items()):
        f.write("fd %s %s\n" % (k, v))
    for item in env.split(b"\0"):
        if item:
            f.write("env " + item.decode("utf-8") + "\n")
os.rename(name + ".tmp", name + ".call")
EOF
chmod +x record.py

# One run of the binary. NAME MODE KEYS [VAR=value...]; stderr in NAME.err, exit code in NAME.rc.
run() {
    local name=$1 mode=$2 keys=$3
    shift 3
    mkdir -p "$name"
    cp SETUP.DAT LEGEND.DAT "$name/"
    : >"$name/EVENT.DAT"
    (cd "$name" && timeout 200 env VEX_CONSOLE=headless VEX_START=2024-03-05T09:05 VEX_SOUND="log:$work/$name/sound.log" \
        VEX_SCREEN="$work/$name/screen.txt" VEX_KEYS="$keys" "$@" "$bin" "$mode" \
        </dev/null >"$work/$name.out" 2>"$work/$name.err")
    echo $? >"$work/$name.rc"
}
# The calls so far, in the order they started, as "KIND POINT REPEAT SEQUENCE" lines.
calls() {
    local f
    for f in $(ls calls/*.call 2>/dev/null | sort); do
        printf '%s %s %s %s\n' "$(get "$f" VEX_EVENT_KIND)" "$(get "$f" VEX_EVENT_POINT)" \
            "$(get "$f" VEX_EVENT_REPEAT)" "$(get "$f" VEX_EVENT_SEQUENCE)"
    done
}
get() { sed -n "s/^env $2=//p" "$1"; }  # CALL NAME

# 1. Every record of the chosen kinds, in order, with its variables and nothing else of the
# program's environment; a descriptor the program was given is not the command's.
exec 7>"$work/inherited"
run record DEMO '{enter}3{wait 3000}A{wait 3000}3{wait 3000}R{wait 3000}' VEX_CLOCK=virtual \
    VEX_NOTIFY="$work/record.py" VEX_NOTIFY_KINDS=ALARM,ACKNOWLEDGED,RETURN VEX_MQTT_TOPIC=site/pumphouse \
    MY_TOKEN=s3cret HOME=/home/panel LANG=C.UTF-8
exec 7>&-
[ "$(cat record.rc)" = 0 ] || bad "record: exit code $(cat record.rc): $(cat record.err)"
[ -s record.err ] && bad "record: stderr: $(cat record.err)"
want=$'ALARM 3 0 1\nACKNOWLEDGED 3 0 2\nRETURN 3 0 3'
# Started at most four at once, so two may start in the same instant: the sequence gives the order.
[ "$(calls | sort -k4n)" = "$want" ] || bad "record: the calls are $(calls | tr '\n' '|'), not $(echo "$want" | tr '\n' '|')"
[ "$(grep -c '' record/EVENT.DAT)" = 3 ] || bad "record: EVENT.DAT: $(cat record/EVENT.DAT)"
n=0
for f in $(ls calls/*.call | sort); do
    n=$((n + 1))
    names=$(sed -n 's/^env \([^=]*\)=.*/\1/p' "$f" | sort | tr '\n' ' ')
    [ "$names" = "HOME LANG PATH VEX_EVENT_KIND VEX_EVENT_LEGEND VEX_EVENT_POINT VEX_EVENT_REPEAT VEX_EVENT_SEQUENCE VEX_EVENT_TIME VEX_PANEL " ] ||
        bad "record: call $n has the variables $names"
    [ "$(get "$f" VEX_EVENT_LEGEND)" = "$legend_utf8" ] || bad "record: call $n legend '$(get "$f" VEX_EVENT_LEGEND)'"
    get "$f" VEX_EVENT_TIME | grep -Eqx '2024-03-05T09:05:[0-5][0-9]-05:00' || bad "record: call $n time '$(get "$f" VEX_EVENT_TIME)'"
    [ "$(get "$f" VEX_PANEL)" = site/pumphouse ] || bad "record: call $n VEX_PANEL '$(get "$f" VEX_PANEL)'"
    [ "$(get "$f" HOME)" = /home/panel ] || bad "record: call $n HOME '$(get "$f" HOME)'"
    [ "$(get "$f" PATH)" = "$PATH" ] || bad "record: call $n PATH '$(get "$f" PATH)'"
    # stdin from /dev/null, stdout and stderr to the program, and no other descriptor but listdir's own.
    grep -qx 'fd 0 /dev/null' "$f" || bad "record: call $n stdin: $(grep '^fd 0' "$f")"
    grep -Eqx 'fd 1 pipe:\[[0-9]+\]' "$f" && grep -Eqx 'fd 2 pipe:\[[0-9]+\]' "$f" || bad "record: call $n stdout, stderr: $(grep '^fd [12] ' "$f")"
    # A session of its own: no controlling terminal, and its group killed whole.
    grep -qx 'session=own' "$f" || bad "record: call $n shares the program's session"
    others=$(grep '^fd ' "$f" | grep -Ev '^fd [012] ' | grep -v "/proc/[0-9]*/fd$")
    [ -z "$others" ] || bad "record: call $n has other descriptors: $others"
done
[ $n = 3 ] || bad "record: $n calls"
[ -e pwn ] || [ -e record/pwn ] && bad "record: the legend ran a command"

# 2. The packaged examples, as printed but for their address, with the hostile legend: the mail
# through a sendmail of the test's, the push through curl to a web server of the test's.
mkdir -p fakebin
cat >fakebin/sendmail <<EOF
#!/bin/sh
printf '%s\n' "\$*" >"$work/mail.args"
cat >"$work/mail.txt"
EOF
chmod +x fakebin/sendmail
sed "s|^to=root\$|to=ops@example.org|; s|^sendmail=/usr/sbin/sendmail\$|sendmail=$work/fakebin/sendmail|" \
    "$src/packaging/notify-mail" >notify-mail
python3 - "$work" <<'PY' &
import http.server, sys, os
work = sys.argv[1]
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        with open(os.path.join(work, "push.tmp"), "wb") as f:
            f.write(self.path.encode() + b"\n" + self.headers["Title"].encode() + b"\n" +
                    self.headers["Priority"].encode() + b"\n" + body)
        os.rename(os.path.join(work, "push.tmp"), os.path.join(work, "push.txt"))
        self.send_response(200)
        self.end_headers()
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
open(os.path.join(work, "port.tmp"), "w").write(str(s.server_address[1]))
os.rename(os.path.join(work, "port.tmp"), os.path.join(work, "port"))
s.handle_request()
PY
until_true "$WAIT_S" test -s port || bad "push: the web server did not start"
sed "s|^url=.*|url=http://127.0.0.1:$(cat port)/vex-test|" "$src/packaging/notify-push" >notify-push
chmod +x notify-mail notify-push
diff <(grep -v '^to=\|^sendmail=' "$src/packaging/notify-mail") <(grep -v '^to=\|^sendmail=' notify-mail) >/dev/null ||
    bad "mail: the example was changed beyond its settings"
for example in mail push; do
    run "$example" DEMO '{enter}3{wait 3000}' VEX_CLOCK=virtual VEX_NOTIFY="$work/notify-$example" \
        PATH="$work/fakebin:$PATH"
    [ "$(cat "$example.rc")" = 0 ] || bad "$example: exit code $(cat "$example.rc"): $(cat "$example.err")"
    [ -s "$example.err" ] && bad "$example: stderr: $(cat "$example.err")"
done
until_true "$WAIT_S" test -s push.txt || bad "push: nothing was posted"
host=$(uname -n)
want_mail="To: ops@example.org
Subject: $host: ALARM point 3
Content-Type: text/plain; charset=UTF-8

Panel:    $host
Kind:     ALARM
Point:    3
Legend:   $legend_utf8
Time:     2024-03-05T09:05:"
[ "$(head -9 mail.txt 2>/dev/null | sed '9s/[0-5][0-9]-05:00$//')" = "$want_mail" ] || bad "mail: $(cat mail.txt 2>/dev/null)"
grep -qx 'Record:   1' mail.txt || bad "mail: no record number"
[ "$(cat mail.args 2>/dev/null)" = "-i -- ops@example.org" ] || bad "mail: sendmail's arguments: $(cat mail.args 2>/dev/null)"
[ "$(sed -n 1,3p push.txt)" = $'/vex-test\n'"$host: ALARM point 3"$'\nurgent' ] || bad "push: $(cat push.txt)"
body=$(sed -n '4,$p' push.txt)
[[ "$body" == "$legend_utf8 at 2024-03-05T09:05:"[0-5][0-9]"-05:00 (record 1)" ]] || bad "push: body $body"
[ -e pwn ] || [ -e mail/pwn ] || [ -e push/pwn ] && bad "the examples ran the legend"

# 3. Repeated at its period while unacknowledged, and not after A; a missing sound device is told
# too (real clock: the repeat follows real time).
rm -f calls/*
run repeat DEMO '{enter}3{wait 5000}A{wait 4500}' VEX_NOTIFY="$work/record.py" VEX_NOTIFY_REPEAT=0.025 \
    VEX_NOTIFY_KINDS=ALARM,ACKNOWLEDGED,NOSOUND VEX_SOUND=alsa:vex_no_such_device
[ "$(cat repeat.rc)" = 0 ] || bad "repeat: exit code $(cat repeat.rc): $(cat repeat.err)"
got=$(calls | sort -t' ' -k4n -k3n)
first=$(echo "$got" | head -1)
[ "${first%% *}" = NOSOUND ] || bad "repeat: the first call is '$first'"
nosound=$(grep -l '^env VEX_EVENT_KIND=NOSOUND$' calls/*.call | head -1)
[ -n "$nosound" ] && { get "$nosound" VEX_EVENT_LEGEND | grep -q '^no sound device: .*vex_no_such_device' &&
    [ -z "$(get "$nosound" VEX_EVENT_POINT)" ] || bad "repeat: NOSOUND call: $(grep '^env VEX' "$nosound")"; }
[ "$(get "$nosound" VEX_PANEL)" = "$host" ] || bad "repeat: VEX_PANEL '$(get "$nosound" VEX_PANEL)'"
python3 - "$work/calls" <<'PY' || bad "repeat: $(calls | tr '\n' '|')"
import os, sys
calls = []
for name in sorted(os.listdir(sys.argv[1])):
    d = {}
    for line in open(os.path.join(sys.argv[1], name)):
        k, _, v = line.rstrip("\n").partition("=")
        d[k] = v
    calls.append((float(d["start"]), d["env VEX_EVENT_KIND"], int(d["env VEX_EVENT_REPEAT"]), d["env VEX_EVENT_SEQUENCE"]))
kinds = [c[1] for c in calls]
alarm = [c for c in calls if c[1] == "ALARM"]
ack = [c for c in calls if c[1] == "ACKNOWLEDGED"]
rep = [c for c in calls if c[1] == "UNACKNOWLEDGED"]
ok = len(alarm) == 1 and len(ack) == 1 and len(rep) >= 2
if ok:
    # Numbered from 1 on, each at least its number of periods (1.5 s) after the alarm's call (the
    # calls' own starts vary by a little), all of the alarm's record; A came 5 s after the alarm,
    # so three repeats are due before it and none after it (the run goes on 4.5 s more).
    ok = [c[2] for c in rep] == list(range(1, len(rep) + 1))
    ok = ok and all(c[0] - alarm[0][0] >= 1.5 * c[2] - 0.4 for c in rep)
    ok = ok and all(c[3] == alarm[0][3] for c in rep)
    ok = ok and len(rep) <= 4 and all(c[0] < ack[0][0] + 0.5 for c in rep)
if not ok:
    print(calls)
sys.exit(0 if ok else 1)
PY

# 4. Commands that hang (and leave a child behind) are killed whole at the timeout; the board,
# its records and its sounds are the same as without them, and the run ends.
cat >hang.sh <<EOF
#!/bin/sh
sleep 600 &
echo "\$\$ \$!" >"$work/calls/\$\$.pids"
exec sleep 600
EOF
chmod +x hang.sh
rm -f calls/*
keys='{enter}3{wait 3000}A{wait 3000}3{wait 3000}R{wait 3000}1{wait 3000}'
run plain DEMO "$keys" VEX_CLOCK=virtual
start=$(date +%s.%N)
run hang DEMO "$keys" VEX_CLOCK=virtual VEX_NOTIFY="$work/hang.sh" VEX_NOTIFY_KINDS=ALARM,ACKNOWLEDGED,RETURN \
    VEX_NOTIFY_TIMEOUT=2
took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
[ "$(cat hang.rc)" = 0 ] || bad "hang: exit code $(cat hang.rc)"
[ "$(cat hang.err)" = "thevexv1: 4 notify commands were killed after VEX_NOTIFY_TIMEOUT (2 s)" ] || bad "hang: stderr: $(cat hang.err)"
[ "$(ls calls/*.pids 2>/dev/null | wc -l)" = 4 ] || bad "hang: $(ls calls) started"
for f in calls/*.pids; do
    for p in $(cat "$f"); do until_true "$WAIT_S" gone "$p" || bad "hang: process $p still runs"; done
done
awk -v t="$took" 'BEGIN { exit !(t >= 2) }' || bad "hang: killed before the timeout ($took s)"
for f in EVENT.DAT sound.log screen.txt; do
    cmp -s "plain/$f" "hang/$f" || bad "hang: $f differs from the run without a notify command"
done
[ "$(grep -c '' hang/EVENT.DAT)" = 4 ] || bad "hang: EVENT.DAT has $(grep -c '' hang/EVENT.DAT) lines"

# 5. A flood of alarms with a slow command: four run, the queue holds what it can, the rest is
# dropped and counted; the board records every one and the run ends.
# (The command's 3 s is what keeps it busy, not a wait of this test: it marks its start first, so
# the counts hold however slow the machine.)
cat >slow.sh <<EOF
#!/bin/sh
: >"$work/calls/\$VEX_EVENT_SEQUENCE.started"
exec sleep 3
EOF
chmod +x slow.sh
rm -f calls/*
keys='{enter}'
for i in $(seq 60); do keys="$keys"'3{wait 200}A{wait 200}3{wait 200}R{wait 200}'; done
# The run ends at once: what waits runs four at a time for the 8 s of the timeout (so none is killed
# before it has written its file), and what is left then is dropped.
run flood DEMO "$keys" VEX_CLOCK=virtual VEX_NOTIFY="$work/slow.sh" VEX_NOTIFY_TIMEOUT=8
alarms=$(grep -c 'ALARM' flood/EVENT.DAT)
[ "$alarms" = 60 ] || bad "flood: $alarms ALARM records on the board"
started=$(ls calls/*.started 2>/dev/null | wc -l)
dropped=$(sed -n 's/^thevexv1: \([0-9]*\) of 60 records were not given to the notify command .*/\1/p' flood.err)
[ -n "$dropped" ] && [ "$dropped" -gt 0 ] || bad "flood: no drop told: $(cat flood.err)"
[ -n "$dropped" ] && [ $((started + dropped)) = 60 ] || bad "flood: $started started and ${dropped:-?} dropped of 60"
[ "$started" -ge 4 ] || bad "flood: only $started started"
[ "$(cat flood.rc)" = 0 ] || bad "flood: exit code $(cat flood.rc)"

# 6. A command that cannot be executed is refused at start, before the screen is touched.
: >not-executable
for path in "$work/missing" "$work/not-executable" "$work" "$work/record.py --flag" record.py; do
    rm -f refused.screen
    code=0
    VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SCREEN="$work/refused.screen" VEX_NOTIFY="$path" \
        timeout 60 "$bin" DEMO </dev/null >/dev/null 2>refused.err || code=$?
    [ $code = 2 ] || bad "refuse '$path': exit code $code"
    grep -q "^thevexv1: VEX_NOTIFY: " refused.err || bad "refuse '$path': stderr: $(cat refused.err)"
    [ -e refused.screen ] && bad "refuse '$path': the run started"
done
for setting in VEX_NOTIFY_KINDS=ALARM,BOGUS VEX_NOTIFY_REPEAT=0 VEX_NOTIFY_REPEAT=-1 VEX_NOTIFY_TIMEOUT=0 VEX_NOTIFY_TIMEOUT=1.5; do
    code=0
    env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_NOTIFY="$work/record.py" "$setting" timeout 60 "$bin" DEMO \
        </dev/null >/dev/null 2>refused.err || code=$?
    [ $code = 2 ] && grep -q "^thevexv1: ${setting%%=*}: " refused.err || bad "$setting: exit $code: $(cat refused.err)"
done

verdict
