# Runs the named cases of lib/mqtt_check.py against the binary under test, each with a mosquitto of
# its own on a loopback port. Sourced after the prelude by the MQTT e2e scripts: mqtt_cases CASE...
mqtt_cases() {
    local tool case
    for tool in mosquitto mosquitto_sub mosquitto_pub mosquitto_passwd; do
        command -v $tool >/dev/null || fail "$tool is not installed (make deps installs it)"
    done
    for case in "$@"; do
        python3 "$LIB/mqtt_check.py" "$BIN" "$WORK/$case" "$case" || bad "case $case"
    done
    verdict
}
