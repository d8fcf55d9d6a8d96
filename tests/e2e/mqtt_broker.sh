#!/usr/bin/env bash
# The MQTT link through the real binary against a real mosquitto broker on a loopback port:
# status, retained states, events and discovery of a DEMO alarm, acknowledge, return and reset;
# every light change in order, each after its event, lights that last under a millisecond included,
# with the lights' own codes (in the ready window and after Q as well); the will of a killed panel;
# a broker killed and restarted mid-run; no broker at all.
source "$(dirname "$0")/lib/prelude.sh"
source "$LIB/mqtt_cases.sh"
mqtt_cases run order will restart absent
