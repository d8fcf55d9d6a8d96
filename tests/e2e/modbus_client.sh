#!/usr/bin/env bash
# The Modbus TCP link through the real binary, read by mbpoll: inputs and registers follow a DEMO
# alarm, acknowledge, return and reset; writes and other addresses get exceptions; eight clients
# and a ninth; a client that never reads its answers is dropped while others are served; bad
# settings and an address in use stop the start.
set -u
bin="$1/thevexv1"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v mbpoll >/dev/null || { echo "FAIL: mbpoll is not installed (make deps installs it)"; exit 1; }
python3 "$here/lib/modbus_check.py" "$bin" "$work" && echo "modbus_client: ok"
