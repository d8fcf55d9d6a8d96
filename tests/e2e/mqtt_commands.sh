#!/usr/bin/env bash
# The MQTT link through the real binary against a real mosquitto broker on a free loopback port:
# remote commands on, off, near misses, retained and hostile payloads; a password file (and no
# password from the environment or the command line); TLS with a CA file made by the test.
set -u
bin="$1/thevexv1"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
for tool in mosquitto mosquitto_sub mosquitto_pub mosquitto_passwd; do
    command -v $tool >/dev/null || { echo "FAIL: $tool is not installed (make deps installs it)"; exit 1; }
done
for case in commands password tls hostile; do
    python3 "$here/lib/mqtt_check.py" "$bin" "$work/$case" "$case" || fail=1
done
[ $fail -eq 0 ] && echo "mqtt_commands: ok"
exit $fail
