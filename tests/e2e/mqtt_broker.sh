#!/usr/bin/env bash
# The MQTT link through the real binary against a real mosquitto broker on a free loopback port:
# status, retained states, events and discovery of a DEMO alarm, acknowledge, return and reset; the
# will of a killed panel; a broker killed and restarted mid-run; no broker at all.
set -u
bin="$1/thevexv1"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
for tool in mosquitto mosquitto_sub mosquitto_pub mosquitto_passwd; do
    command -v $tool >/dev/null || { echo "FAIL: $tool is not installed (make deps installs it)"; exit 1; }
done
for case in run will restart absent; do
    python3 "$here/lib/mqtt_check.py" "$bin" "$work/$case" "$case" || fail=1
done
[ $fail -eq 0 ] && echo "mqtt_broker: ok"
exit $fail
