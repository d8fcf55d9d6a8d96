#!/usr/bin/env bash
# The MQTT link through the real binary against a real mosquitto broker on a free loopback port:
# status, retained states, events and discovery of a DEMO alarm, acknowledge, return and reset; the
# will of a killed panel; a broker killed and restarted mid-run; no broker at all.
set -u
BUILD=$1
source "$(dirname "$0")/lib/mqtt_cases.sh"
mqtt_cases mqtt_broker run will restart absent
