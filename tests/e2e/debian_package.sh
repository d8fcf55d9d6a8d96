#!/usr/bin/env bash
# The Debian package: CPack builds it with Depends from dpkg-shlibdeps; its control fields and file
# list are what a Debian user expects; unpacked with dpkg -x into a scratch root, the installed
# binary shows its usage screen headless and its manual page is there.
set -u
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v $tool >/dev/null || { echo "FAIL: $tool is not installed (make deps installs dpkg-dev)"; exit 1; }
done

(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; bad "cpack failed"; exit 1; }
deb=$(ls "$work"/pkg/thevex_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { bad "no .deb made"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = thevex ] || bad "Package: $(field Package)"
[ "$(field Version)" = 1.1.0 ] || bad "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || bad "Architecture: $(field Architecture)"
depends=$(field Depends)
for lib in libc6 libstdc++6 libncursesw6; do
    echo "$depends" | grep -q "\b$lib\b" || bad "Depends lacks $lib: $depends"
done
echo "$depends" | grep -q "libcpp-httplib" || bad "Depends lacks the web view's HTTP library: $depends"
echo "$depends" | grep -q "(>= " || bad "Depends has no versions, so dpkg-shlibdeps did not run: $depends"
echo "$(field Recommends)" | grep -q libasound2 || bad "Recommends lacks ALSA: $(field Recommends)"
[ -n "$(field Description)" ] || bad "no Description"

dpkg-deb -c "$deb" | awk '{print $2, $6}' | grep -v '/$' | sort >"$work/files.txt"
{
    echo "root/root ./usr/bin/thevexv1"
    echo "root/root ./usr/bin/vexsay"
    echo "root/root ./usr/share/doc/thevex/README.md"
    echo "root/root ./usr/share/doc/thevex/CONTRIBUTING.md"
    for page in "$src"/docs/*.md; do echo "root/root ./usr/share/doc/thevex/docs/$(basename "$page")"; done
    echo "root/root ./usr/share/doc/thevex/docs/pictures/demo-board.png"
    echo "root/root ./usr/share/doc/thevex/docs/pictures/startup-banner.png"
    echo "root/root ./usr/share/doc/thevex/docs/pictures/usage-screen.png"
    echo "root/root ./usr/share/doc/thevex/docs/pictures/web-view.png"
    echo "root/root ./usr/share/doc/thevex/examples/thevex-kiosk.service"
    echo "root/root ./usr/share/doc/thevex/examples/thevex-panel.env"
    echo "root/root ./usr/share/man/man1/thevexv1.1.gz"
    echo "root/root ./usr/share/man/man1/vexsay.1.gz"
    if [ -x "$build/portcal" ]; then
        echo "root/root ./usr/bin/portcal"
        echo "root/root ./usr/share/man/man1/portcal.1.gz"
    fi
} | sort >"$work/want.txt"
diff -u "$work/want.txt" "$work/files.txt" || bad "the package's files differ"

dpkg -x "$deb" "$work/root" || bad "dpkg -x failed"
(cd "$work" && VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none VEX_SCREEN="$work/screen.txt" \
    timeout 60 "$work/root/usr/bin/thevexv1" </dev/null >/dev/null 2>"$work/err.txt") || bad "the packaged thevexv1 failed: $(cat "$work/err.txt")"
grep -q "THEVEXV1 ALARM     (Do this to ACTIVATE Annunciator)" "$work/screen.txt" || bad "no usage screen from the packaged binary"
[ -s "$work/err.txt" ] && bad "stderr: $(cat "$work/err.txt")"
out=$(zcat "$work/root/usr/share/man/man1/thevexv1.1.gz" | groff -man -ww -z 2>&1) && [ -z "$out" ] || bad "packaged man page: $out"

[ $fail -eq 0 ] && echo "debian_package: ok ($(basename "$deb"), Depends: $depends)"
exit $fail
