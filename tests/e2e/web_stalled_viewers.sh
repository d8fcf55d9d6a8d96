#!/usr/bin/env bash
# Sixteen viewers that ask for /events and never read hold every place on a steady board (only
# beats are sent); each is cut once it leaves what it was sent unread for a bounded time, so a
# viewer that reads gets in within seconds, and is kept.
source "$(dirname "$0")/lib/prelude.sh"
python3 "$LIB/web_stalled.py" "$BIN" || fail "the stalled viewers' checks failed"
verdict
