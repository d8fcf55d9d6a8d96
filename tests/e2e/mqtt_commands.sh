#!/usr/bin/env bash
# The MQTT link through the real binary against a real mosquitto broker on a loopback port:
# remote commands on, off, near misses, retained and hostile payloads; a password file (and no
# password from the environment or the command line); TLS with a CA file made by the test.
source "$(dirname "$0")/lib/prelude.sh"
source "$LIB/mqtt_cases.sh"
mqtt_cases commands password tls hostile
