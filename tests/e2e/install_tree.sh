#!/usr/bin/env bash
# `make install` into a scratch DESTDIR: exactly the expected files with their modes, an installed
# binary that runs, man pages that lint clean, a unit file systemd accepts; then `make uninstall`
# removes exactly those files and leaves what was there before.
source "$(dirname "$0")/lib/prelude.sh"
root="$WORK/root"
prefix=/usr/local

# Files of someone else, which must survive the uninstall.
mkdir -p "$root$prefix/bin" "$root$prefix/share/man/man1" "$root$prefix/share/doc/other"
echo other >"$root$prefix/bin/other"
echo other >"$root$prefix/share/man/man1/other.1"
echo other >"$root$prefix/share/doc/other/README"
(cd "$root" && find . -type f | sort) >"$WORK/before.txt"

make -C "$SRC" --no-print-directory install BUILD="$BUILD" DESTDIR="$root" PREFIX="$prefix" \
    INSTALLED="$WORK/installed.txt" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log"; fail "make install failed"; }

want="$WORK/want.txt"
{
    echo "./usr/local/bin/other"
    echo "./usr/local/bin/thevexv1 755"
    echo "./usr/local/bin/vexsay 755"
    echo "./usr/local/share/doc/other/README"
    echo "./usr/local/share/doc/thevex/README.md 644"
    echo "./usr/local/share/doc/thevex/CONTRIBUTING.md 644"
    for page in "$SRC"/docs/*.md; do echo "./usr/local/share/doc/thevex/docs/$(basename "$page") 644"; done
    echo "./usr/local/share/doc/thevex/docs/pictures/demo-board.png 644"
    echo "./usr/local/share/doc/thevex/docs/pictures/startup-banner.png 644"
    echo "./usr/local/share/doc/thevex/docs/pictures/usage-screen.png 644"
    echo "./usr/local/share/doc/thevex/docs/pictures/web-view.png 644"
    echo "./usr/local/share/doc/thevex/examples/notify-mail 755"
    echo "./usr/local/share/doc/thevex/examples/notify-push 755"
    echo "./usr/local/share/doc/thevex/examples/thevex-kiosk.service 644"
    echo "./usr/local/share/doc/thevex/examples/thevex-panel.env 644"
    echo "./usr/local/share/man/man1/other.1"
    echo "./usr/local/share/man/man1/thevexv1.1.gz 644"
    echo "./usr/local/share/man/man1/vexsay.1.gz 644"
    if [ -x "$BUILD/portcal" ]; then
        echo "./usr/local/bin/portcal 755"
        echo "./usr/local/share/man/man1/portcal.1.gz 644"
    fi
} | sort >"$want"
(cd "$root" && find . -type f | sort | while read -r f; do
    if grep -qx "$f" "$WORK/before.txt"; then echo "$f"; else echo "$f $(stat -c %a "$f")"; fi
done) >"$WORK/got.txt"
diff -u "$want" "$WORK/got.txt" || bad "the installed tree differs"
[ "$(grep -c '' "$WORK/installed.txt")" -ge 6 ] || bad "the install list is short: $(cat "$WORK/installed.txt")"
while IFS= read -r f || [ -n "$f" ]; do
    [ -f "$root$f" ] || bad "the install list names $f, which is not installed"
done <"$WORK/installed.txt"

# The installed README's pictures are where its links point, and so are the pages and pictures the
# installed pages link to one another (links into the source tree, as to man/, lead out of it).
doc="$root$prefix/share/doc/thevex"
for page in "$doc/README.md" "$doc/CONTRIBUTING.md" "$doc"/docs/*.md; do
    for target in $(grep -o '](\(docs/\)\?[A-Za-z/_.-]*\.\(md\|png\)' "$page" | cut -c3-); do
        [ -f "$(dirname "$page")/$target" ] || bad "the installed $(basename "$page") links $target, which is not installed"
    done
done
[ -f "$doc/docs/operator-guide.md" ] || bad "the operator's guide is not installed"

# The installed program runs: the usage screen, headless.
(cd "$WORK" && VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none VEX_SCREEN="$WORK/screen.txt" \
    timeout 60 "$root$prefix/bin/thevexv1" </dev/null >/dev/null 2>"$WORK/err.txt") || bad "installed thevexv1 failed: $(cat "$WORK/err.txt")"
grep -q "THEVEXV1 MENU      (Do this FIRST to SET-UP Options)" "$WORK/screen.txt" || bad "no usage screen from the installed binary"

# The installed manual pages lint clean and name the program.
for page in "$root$prefix"/share/man/man1/{thevexv1,vexsay}.1.gz; do
    out=$(zcat "$page" | groff -man -ww -z 2>&1) || bad "groff failed on $page"
    [ -z "$out" ] || bad "groff warns on $(basename "$page"): $out"
done
if command -v man >/dev/null; then
    MANPATH="$root$prefix/share/man" man -P cat thevexv1 2>/dev/null | grep -q "VEX_SYSLOG" || bad "man thevexv1 does not find the installed page"
fi

# systemd accepts the example unit (where systemd-analyze is at hand).
if command -v systemd-analyze >/dev/null; then
    # The unit names /usr/local/bin/thevexv1, which is in the scratch root here.
    sed "s|$prefix/bin/thevexv1|$root$prefix/bin/thevexv1|" "$root$prefix/share/doc/thevex/examples/thevex-kiosk.service" \
        >"$WORK/thevex-kiosk.service"
    out=$(cd "$WORK" && systemd-analyze verify --man=no "$WORK/thevex-kiosk.service" 2>&1) || bad "systemd-analyze failed: $out"
    [ -z "$out" ] || bad "systemd-analyze complains: $out"
else
    echo "install_tree: no systemd-analyze; the unit file is not verified"
fi

make -C "$SRC" --no-print-directory uninstall BUILD="$BUILD" DESTDIR="$root" PREFIX="$prefix" \
    INSTALLED="$WORK/installed.txt" >"$WORK/uninstall.log" 2>&1 || { cat "$WORK/uninstall.log"; bad "make uninstall failed"; }
(cd "$root" && find . -type f | sort) >"$WORK/after.txt"
diff -u "$WORK/before.txt" "$WORK/after.txt" || bad "uninstall did not leave exactly what was there before"
[ -e "$root$prefix/share/doc/thevex" ] && bad "share/doc/thevex is left behind: $(find "$root$prefix/share/doc/thevex")"
[ -d "$root$prefix/share/doc/other" ] || bad "uninstall removed someone else's folder"

verdict
