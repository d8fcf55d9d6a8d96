#!/usr/bin/env bash
# The remote annunciator in a real browser: DEMO runs in tmux with the web view on (and a token);
# headless Chromium opens the page with ?token=. Its board, read from the DOM, equals the terminal's
# screen cell for cell; its colours equal the board's attributes; an alarm cell shows its colour and
# blinks; when the program ends the page shows its exit screen and the banner says the board is no
# longer live.
source "$(dirname "$0")/lib/tmux_prelude.sh"
command -v python3 >/dev/null || fail "python3 is needed"

printf 'web-view-token-%s\n' "$$" > "$WORK/token"
mkdir -p "$WORK/run"
printf '1\r\n2\r\n0\r\n1\r\n1\r\n0\r\n0\r\n' > "$WORK/run/SETUP.DAT"
printf 'Pump\r\nFan\r\nBoiler Room\r\n' > "$WORK/run/LEGEND.DAT"
: > "$WORK/run/EVENT.DAT"
start_demo web VEX_START=2024-03-05T09:05 TERM=xterm-256color VEX_WEB=127.0.0.1:0 \
    VEX_WEB_TOKEN_FILE="$WORK/token"
# The view listens on a port the system chose, and says which on stderr (a file here).
PORT=
for _ in $(seq 1 600); do
    PORT=$(sed -n 's/^thevexv1: VEX_WEB: listening on 127\.0\.0\.1 port \([0-9][0-9]*\)$/\1/p' "$WORK/stderr" 2>/dev/null)
    [ -n "$PORT" ] || [ -e "$WORK/rc" ] && break
    sleep 0.1
done
[ -n "$PORT" ] || fail "the web view never said its port: $(cat "$WORK/stderr" 2>/dev/null)"

wait_for 11 12 "********************** DEMO MODE" "the ready window"
tmx send-keys -t web Enter
wait_for 12 21 "Boiler Room" "point 3's legend"
press 3 12 16 "AL" "point 3 in alarm"

python3 - "$LIB" "$PORT" "$(head -1 "$WORK/token")" "$SOCK" "$WORK" "${VEX_PICTURES:-}" <<'PY' ||
import json, os, subprocess, sys, time, urllib.request
sys.path.insert(0, sys.argv[1])
from browser import Browser
port, token, sock, work, pictures = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
base = "http://127.0.0.1:%s" % port

def tmux(*args):
    return subprocess.run(["tmux", "-L", sock, "-f", "/dev/null"] + list(args), capture_output=True, text=True).stdout

def terminal():
    return [line.rstrip(" ") for line in tmux("capture-pane", "-t", "web", "-p").split("\n")[:25]]

PAGE_ROWS = "Array.from(document.querySelectorAll('#board .row')).map(r => r.textContent)"
b = Browser()
try:
    b.open(base + "/?token=" + token)
    b.wait("document.getElementById('banner').dataset.state === 'live' && document.getElementById('board').dataset.version",
           20, "the page to go live")
    # The loop redraws the clock as it runs: equal once, between two equal captures.
    deadline, last = time.time() + 20, None
    while True:
        before = terminal()
        rows = b.eval(PAGE_ROWS)
        after = terminal()
        assert len(rows) == 25 and all(len(r) == 80 for r in rows), [len(r) for r in rows]
        page = [r.rstrip(" ") for r in rows]
        if before == after == page:
            break
        last = (before, page)
        if time.time() > deadline:
            diff = [(i + 1, t, p) for i, (t, p) in enumerate(zip(*last)) if t != p]
            raise AssertionError("the page differs from the terminal: %r" % diff)
        time.sleep(0.2)

    # Every cell's colours are the board's attribute byte.
    req = urllib.request.Request(base + "/board.json", headers={"Authorization": "Bearer " + token})
    board = json.load(urllib.request.urlopen(req, timeout=5))
    classes = b.eval("Array.from(document.querySelectorAll('#board span')).map(s => s.className)")
    want_classes = []
    for row in board["rows"]:
        for a in row["attrs"]:
            want_classes.append("f%d b%d%s" % (a & 15, (a >> 4) & 7, " k" if a & 128 else ""))
    got = [c.replace(" cur", "") for c in classes]
    bad = [(i // 80 + 1, i % 80 + 1, g, w) for i, (g, w) in enumerate(zip(got, want_classes)) if g != w]
    # A change may land between the two reads; any difference must be on the clock row.
    assert all(r == 21 for r, _, _, _ in bad), bad[:10]

    # The alarm on point 3: its status cell (row 12, columns 10-13) blinks in the board's colour.
    attr = board["rows"][11]["attrs"][9]
    assert attr & 0x80, "point 3's status cell should blink: attribute %d" % attr
    vga = ["rgb(0, 0, 0)", "rgb(0, 0, 170)", "rgb(0, 170, 0)", "rgb(0, 170, 170)", "rgb(170, 0, 0)",
           "rgb(170, 0, 170)", "rgb(170, 85, 0)", "rgb(170, 170, 170)", "rgb(85, 85, 85)", "rgb(85, 85, 255)",
           "rgb(85, 255, 85)", "rgb(85, 255, 255)", "rgb(255, 85, 85)", "rgb(255, 85, 255)", "rgb(255, 255, 85)",
           "rgb(255, 255, 255)"]
    cell = "document.querySelectorAll('#board .row')[11].children[9]"
    seen = set()
    for _ in range(40):
        seen.add(b.eval("getComputedStyle(%s).color" % cell))
        time.sleep(0.03)
    background = b.eval("getComputedStyle(%s).backgroundColor" % cell)
    assert vga[attr & 15] in seen and "rgba(0, 0, 0, 0)" in seen, "no blink in %r (want %s)" % (seen, vga[attr & 15])
    assert background == vga[(attr >> 4) & 7], background
    steady = "document.querySelectorAll('#board .row')[11].children[20]"  # the legend does not blink
    assert "k" not in b.eval("%s.className" % steady).split()
    if pictures:  # in the blink's shown half
        b.wait("!document.getElementById('board').classList.contains('off')", 5, "the blink's shown half")
        b.screenshot(os.path.join(pictures, "web-view.png"))

    # The program ends (Q is taken once all is clear): within seconds the banner says so, and the
    # board is not passed off as live.
    def press(key, row, col, text):
        for _ in range(8):  # a key typed while a sound plays is discarded; press again
            tmux("send-keys", "-t", "web", key)
            for _ in range(60):
                if terminal()[row - 1][col - 1:col - 1 + len(text)] == text:
                    return
                time.sleep(0.05)
        raise AssertionError("wanted %r at row %d after %s:\n%s" % (text, row, key, "\n".join(terminal())))
    press("a", 12, 16, "AA")
    press("3", 12, 16, "RN")
    press("r", 12, 16, "NO")
    for _ in range(8):
        tmux("send-keys", "-t", "web", "q")
        for _ in range(60):
            if os.path.exists(os.path.join(work, "rc")):
                break
            time.sleep(0.05)
        if os.path.exists(os.path.join(work, "rc")):
            break
    assert os.path.exists(os.path.join(work, "rc")), "Q did not end the run"
    b.wait("document.getElementById('banner').dataset.state === 'lost'", 10, "the lost-connection banner")
    shown = b.eval("(function(e){var s=getComputedStyle(e);return s.visibility+'|'+e.textContent})(document.getElementById('banner'))")
    assert shown.startswith("visible|") and "not live" in shown, shown
    # The exit screen reached the page before the end: switched off, not dead.
    rows = b.eval(PAGE_ROWS)
    assert rows[14].startswith("Thanks Again........"), rows
finally:
    b.close()
PY
    fail "the page in the browser"
[ "$(cat "$WORK/rc")" = 0 ] || fail "exit code $(cat "$WORK/rc"): $(cat "$WORK/stderr")"
grep -q "$(head -1 "$WORK/token")" "$WORK/stderr" && fail "the token was written out"
echo "web_browser_tmux: ok"
