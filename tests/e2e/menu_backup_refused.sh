#!/usr/bin/env bash
# A save whose old log cannot be added to EVENT.BAK (the name taken by a folder) still saves the
# settings and leaves MENU: SETUP.DAT holds the new values, EVENT.DAT keeps its record unemptied,
# and the end of the run says so on stderr.
source "$(dirname "$0")/lib/prelude.sh"

printf '1\r\n2\r\n0\r\n0\r\n1\r\n0\r\n0\r\n' >SETUP.DAT
printf 'Old event line\r\n' >EVENT.DAT
mkdir EVENT.BAK
# The title, E and F (file recording only), Q (save), then N and N at the prompts.
timeout 120 env VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SCREEN="$WORK/screen.txt" VEX_SOUND=none \
    VEX_KEYS='{wait 6000}{enter}EfQ{wait 2000}NN{wait 3000}' "$BIN" MENU </dev/null >out.txt 2>err.txt
rc=$?
[ $rc -eq 0 ] || bad "exit code $rc"
printf '0\r\n0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n' | cmp -s - SETUP.DAT || bad "SETUP.DAT: $(od -c SETUP.DAT | head -3)"
printf 'Old event line\r\n' | cmp -s - EVENT.DAT || bad "EVENT.DAT: $(od -c EVENT.DAT | head -3)"
[ -d EVENT.BAK ] || bad "EVENT.BAK is no longer the folder"
grep -qx 'thevexv1: EVENT.DAT was not emptied: its records could not be added to EVENT.BAK' err.txt ||
    bad "stderr: $(cat err.txt)"
grep -q 'Disk ERROR' screen.txt && bad "the disk-error box: $(head -5 screen.txt)"
verdict
