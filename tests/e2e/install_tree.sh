#!/usr/bin/env bash
# `make install` into a scratch DESTDIR: exactly the expected files with their modes, an installed
# binary that runs, man pages that lint clean, a unit file systemd accepts; then `make uninstall`
# removes exactly those files and leaves what was there before.
set -u
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
root="$work/root"
prefix=/usr/local

# Files of someone else, which must survive the uninstall.
mkdir -p "$root$prefix/bin" "$root$prefix/share/man/man1" "$root$prefix/share/doc/other"
echo other >"$root$prefix/bin/other"
echo other >"$root$prefix/share/man/man1/other.1"
echo other >"$root$prefix/share/doc/other/README"
(cd "$root" && find . -type f | sort) >"$work/before.txt"

make -C "$src" --no-print-directory install BUILD="$build" DESTDIR="$root" PREFIX="$prefix" \
    INSTALLED="$work/installed.txt" >"$work/install.log" 2>&1 || { cat "$work/install.log"; bad "make install failed"; exit 1; }

want="$work/want.txt"
{
    echo "./usr/local/bin/other"
    echo "./usr/local/bin/thevexv1 755"
    echo "./usr/local/bin/vexsay 755"
    echo "./usr/local/share/doc/other/README"
    echo "./usr/local/share/doc/thevex/README.md 644"
    echo "./usr/local/share/doc/thevex/CONTRIBUTING.md 644"
    for page in "$src"/docs/*.md; do echo "./usr/local/share/doc/thevex/docs/$(basename "$page") 644"; done
    echo "./usr/local/share/doc/thevex/docs/pictures/demo-board.png 644"
    echo "./usr/local/share/doc/thevex/docs/pictures/startup-banner.png 644"
    echo "./usr/local/share/doc/thevex/docs/pictures/usage-screen.png 644"
    echo "./usr/local/share/doc/thevex/docs/pictures/web-view.png 644"
    echo "./usr/local/share/doc/thevex/examples/thevex-kiosk.service 644"
    echo "./usr/local/share/doc/thevex/examples/thevex-panel.env 644"
    echo "./usr/local/share/man/man1/other.1"
    echo "./usr/local/share/man/man1/thevexv1.1.gz 644"
    echo "./usr/local/share/man/man1/vexsay.1.gz 644"
    if [ -x "$build/portcal" ]; then
        echo "./usr/local/bin/portcal 755"
        echo "./usr/local/share/man/man1/portcal.1.gz 644"
    fi
} | sort >"$want"
(cd "$root" && find . -type f | sort | while read -r f; do
    if grep -qx "$f" "$work/before.txt"; then echo "$f"; else echo "$f $(stat -c %a "$f")"; fi
done) >"$work/got.txt"
diff -u "$want" "$work/got.txt" || bad "the installed tree differs"
[ "$(grep -c '' "$work/installed.txt")" -ge 6 ] || bad "the install list is short: $(cat "$work/installed.txt")"
while IFS= read -r f || [ -n "$f" ]; do
    [ -f "$root$f" ] || bad "the install list names $f, which is not installed"
done <"$work/installed.txt"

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
(cd "$work" && VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none VEX_SCREEN="$work/screen.txt" \
    timeout 60 "$root$prefix/bin/thevexv1" </dev/null >/dev/null 2>"$work/err.txt") || bad "installed thevexv1 failed: $(cat "$work/err.txt")"
grep -q "THEVEXV1 MENU      (Do this FIRST to SET-UP Options)" "$work/screen.txt" || bad "no usage screen from the installed binary"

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
        >"$work/thevex-kiosk.service"
    out=$(cd "$work" && systemd-analyze verify --man=no "$work/thevex-kiosk.service" 2>&1) || bad "systemd-analyze failed: $out"
    [ -z "$out" ] || bad "systemd-analyze complains: $out"
else
    echo "install_tree: no systemd-analyze; the unit file is not verified"
fi

make -C "$src" --no-print-directory uninstall BUILD="$build" DESTDIR="$root" PREFIX="$prefix" \
    INSTALLED="$work/installed.txt" >"$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log"; bad "make uninstall failed"; }
(cd "$root" && find . -type f | sort) >"$work/after.txt"
diff -u "$work/before.txt" "$work/after.txt" || bad "uninstall did not leave exactly what was there before"
[ -e "$root$prefix/share/doc/thevex" ] && bad "share/doc/thevex is left behind: $(find "$root$prefix/share/doc/thevex")"
[ -d "$root$prefix/share/doc/other" ] || bad "uninstall removed someone else's folder"

[ $fail -eq 0 ] && echo "install_tree: ok"
exit $fail
