#!/usr/bin/env bash
# The web view stops a start it cannot serve; it mirrors MENU (while the set-up menu waits for a key,
# /board.txt is the screen that the run then leaves in its screen file, line for line) and ALARM
# (point 3's contact from the game-port simulator shows in /board.json as input, AL and light 2).
source "$(dirname "$0")/lib/prelude.sh"
command -v curl >/dev/null || fail "curl is needed"

printf '1\r\n2\r\n0\r\n1\r\n1\r\n0\r\n0\r\n' >SETUP.DAT
# The port the view says it listens on (VEX_WEB=ADDR:0: the system chooses one), from the stderr
# file $1, waited for while the run $2 lives (60 s at most).
listening() {
    local i p
    for i in $(seq 1 600); do
        p=$(sed -n 's/^thevexv1: VEX_WEB: listening on 127\.0\.0\.1 port \([0-9][0-9]*\)$/\1/p' "$1")
        [ -n "$p" ] && { echo "$p"; return 0; }
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# A port in use, or a token file that cannot serve, stops the start with one line and status 2. The
# port is held (bound and listening) for as long as the check takes: no other program can have it.
mkfifo held
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen()
print(s.getsockname()[1], flush=True); time.sleep(60)' >held &
holder=$!
read -r port <held || fail "no port held"
env VEX_CONSOLE=headless VEX_SOUND=none VEX_WEB=127.0.0.1:$port "$BIN" DEMO </dev/null >out.txt 2>err.txt
rc=$?
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
[ $rc -eq 2 ] && grep -q '^thevexv1: VEX_WEB: cannot listen on 127.0.0.1 port '"$port"': Address already in use$' err.txt ||
    fail "a port in use: status $rc, $(cat err.txt)"
printf 'short\n' >token
env VEX_CONSOLE=headless VEX_SOUND=none VEX_WEB=127.0.0.1:0 VEX_WEB_TOKEN_FILE=token "$BIN" DEMO </dev/null >out.txt 2>err.txt
rc=$?
[ $rc -eq 2 ] && grep -q 'VEX_WEB_TOKEN_FILE' err.txt && ! grep -q short err.txt ||
    fail "a short token: status $rc, $(cat err.txt)"
env VEX_CONSOLE=headless VEX_CLOCK=real VEX_SOUND=none VEX_SCREEN="$WORK/screen.txt" VEX_WEB=127.0.0.1:0 \
    VEX_KEYS='{wait 6000}{enter}{wait 8000}' "$BIN" MENU </dev/null >out.txt 2>err.txt &
pid=$!
port=$(listening err.txt "$pid") || fail "MENU: the view never said its port: $(cat err.txt)"

menu=
for _ in $(seq 1 300); do
    curl -s --max-time 2 "http://127.0.0.1:$port/board.txt" >board.txt 2>/dev/null
    grep -q 'Quit Setup Menu' board.txt && { menu=yes; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$menu" ] || fail "the set-up menu never showed on /board.txt:
$(cat board.txt)"
sleep 0.5
curl -s --max-time 2 "http://127.0.0.1:$port/board.txt" >board.txt
curl -s --max-time 2 "http://127.0.0.1:$port/board.json" >board.json
wait "$pid"
rc=$?
[ $rc -eq 0 ] || fail "exit code $rc: $(cat err.txt)"
[ "$(cat err.txt)" = "thevexv1: VEX_WEB: listening on 127.0.0.1 port $port" ] || fail "MENU: stderr $(cat err.txt)"
head -25 screen.txt | diff - board.txt >diff.txt || fail "/board.txt differs from the screen:
$(cat diff.txt)"
grep -q '"monitoring":false' board.json || fail "MENU is not monitoring: $(head -c 200 board.json)"
# Gone with the run.
curl -s --max-time 2 "http://127.0.0.1:$port/board.txt" >/dev/null && fail "the web view outlived the run"

printf 'Front Door\r\nBack Door\r\nVoice Option\r\n' >LEGEND.DAT
for t in 1 2 3 4; do printf '50\r\n100\r\n150\r\n'; done >IOSET.DAT
echo 00100000 >GAMEPORT.SIM
: >EVENT.DAT
env VEX_CONSOLE=headless VEX_START=2024-03-05T09:05 VEX_SOUND=none VEX_SCREEN="$WORK/screen.txt" \
    VEX_WEB=127.0.0.1:0 VEX_KEYS='{enter}{wait 8000}' "$BIN" ALARM </dev/null >out.txt 2>err.txt &
pid=$!
port=$(listening err.txt "$pid") || fail "ALARM: the view never said its port: $(cat err.txt)"
alarm=
for _ in $(seq 1 300); do
    curl -s --max-time 2 "http://127.0.0.1:$port/board.json" >board.json 2>/dev/null
    grep -q '{"point":3,"input":true,"code":"AL","light":2,"legend":"Voice Option' board.json && { alarm=yes; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$alarm" ] || fail "ALARM: point 3 never showed in alarm on /board.json: $(head -c 300 board.json)"
grep -q '"lineFault":{"A":false,"B":false}' board.json || fail "ALARM: line faults: $(tail -c 100 board.json)"
wait "$pid"
verdict
