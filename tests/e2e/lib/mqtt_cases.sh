# Runs the named cases of lib/mqtt_check.py against the binary in build folder $1, each with a
# mosquitto of its own on a loopback port. Sourced by the MQTT e2e scripts: mqtt_cases NAME CASE...
mqtt_cases() {
    local name=$1; shift
    local bin="$BUILD/thevexv1" work fail=0 tool case
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    for tool in mosquitto mosquitto_sub mosquitto_pub mosquitto_passwd; do
        command -v $tool >/dev/null || { echo "FAIL: $tool is not installed (make deps installs it)"; exit 1; }
    done
    for case in "$@"; do
        python3 "$(dirname "${BASH_SOURCE[0]}")/mqtt_check.py" "$bin" "$work/$case" "$case" || fail=1
    done
    [ $fail -eq 0 ] && echo "$name: ok"
    exit $fail
}
