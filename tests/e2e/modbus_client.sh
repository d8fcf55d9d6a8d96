#!/usr/bin/env bash
# The Modbus TCP link through the real binary, read by mbpoll: inputs and registers follow a DEMO
# alarm, acknowledge, return and reset; writes and other addresses get exceptions; eight clients
# and a ninth; a client that never reads its answers is dropped while others are served; bad
# settings and an address in use stop the start.
source "$(dirname "$0")/lib/prelude.sh"
command -v mbpoll >/dev/null || fail "mbpoll is not installed (make deps installs it)"
python3 "$LIB/modbus_check.py" "$BIN" "$WORK" || fail "the Modbus checks failed"
verdict
