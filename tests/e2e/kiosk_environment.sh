#!/usr/bin/env bash
# The kiosk unit as installed: its ExecStart names the program where the install put it, for the
# /usr/local of `make install` and the /usr of the package; the input comes from the environment
# file the unit reads. The program is run with exactly the unit's environment (its Environment= lines,
# then the example panel.env as a technician edits it), headless only for the test: with the input
# named there the panel monitors the contacts and records no line fault; with the example file as
# shipped (a joystick adapter) on a PC without one it shows both faults, as a lost device does.
source "$(dirname "$0")/lib/prelude.sh"

for prefix in /usr/local /usr; do
    DESTDIR="$WORK/root$prefix" cmake --install "$BUILD" --prefix "$prefix" >"$WORK/install.log" 2>&1 ||
        { cat "$WORK/install.log"; fail "install to $prefix failed"; }
    unit="$WORK/root$prefix$prefix/share/doc/thevex/examples/thevex-kiosk.service"
    grep -qx "ExecStart=$prefix/bin/thevexv1 ALARM" "$unit" || bad "$prefix: $(grep ExecStart= "$unit")"
done
root="$WORK/root/usr/local"
unit="$root/usr/local/share/doc/thevex/examples/thevex-kiosk.service"
envfile=$(sed -n 's/^EnvironmentFile=-\{0,1\}//p' "$unit")
[ "$envfile" = /etc/thevex/panel.env ] || bad "EnvironmentFile: '$envfile'"
example="$root/usr/local/share/doc/thevex/examples/thevex-panel.env"
grep -q '^VEX_GAMEPORT=' "$example" || bad "the example panel.env names no input"

data="$WORK/var/lib/thevex"
mkdir -p "$data"
printf '1\r\n2\r\n0\r\n1\r\n0\r\n0\r\n0\r\n' >"$data/SETUP.DAT"
printf 'Front Door\r\nBack Door\r\nVoice Option\r\nGarage\r\nSmoke\r\nWater\r\nFreezer\r\nEvent Recorder\r\n' \
    >"$data/LEGEND.DAT"
for t in 1 2 3 4; do printf '50\r\n100\r\n150\r\n'; done >"$data/IOSET.DAT"
echo 00100000 >"$data/contacts.sim"

run() {  # PANEL_ENV: runs the unit's ExecStart in its WorkingDirectory (here $data) with its environment
    : >"$data/EVENT.DAT"
    local -a vars=()
    while IFS= read -r line; do
        # Environment=A=1 B=2: systemd's words, none of them quoted in this unit.
        for word in ${line#Environment=}; do vars+=("$word"); done
    done < <(grep '^Environment=' "$unit")
    while IFS= read -r line; do
        case $line in ''|'#'*) continue ;; esac
        vars+=("$line")
    done <"$1"
    # Only what a test needs on top: no terminal, a clock that does not wait, no log socket here.
    vars+=(VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none VEX_SYSLOG=off "VEX_SCREEN=$WORK/screen.txt"
           'VEX_KEYS={enter}{wait 3000}')
    local exe; exe=$(sed -n 's/^ExecStart=\([^ ]*\) .*/\1/p' "$unit")
    (cd "$data" && env -i "${vars[@]}" "$root$exe" ALARM </dev/null >"$WORK/out.txt" 2>"$WORK/err.txt")
}

sed 's|^VEX_GAMEPORT=.*|VEX_GAMEPORT=sim:'"$data"'/contacts.sim|' "$example" >"$WORK/panel.env"
run "$WORK/panel.env" || bad "the run with the edited panel.env failed: $(cat "$WORK/err.txt")"
grep -q 'FAULT' "$data/EVENT.DAT" && bad "line faults with the input named: $(cat "$data/EVENT.DAT")"
grep -q '^Voice Option .*\*ALARM' "$data/EVENT.DAT" || bad "point 3's contact was not seen: $(cat "$data/EVENT.DAT")"

if ! ls /dev/input/event* >/dev/null 2>&1; then
    run "$example"
    [ "$(grep -c 'FAULT' "$data/EVENT.DAT")" -eq 2 ] || bad "no joystick: $(cat "$data/EVENT.DAT") $(cat "$WORK/err.txt")"
fi
verdict
