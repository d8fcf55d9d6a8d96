#!/usr/bin/env bash
# The Debian package: CPack builds it with Depends from dpkg-shlibdeps; its control fields and file
# list are what a Debian user expects; unpacked with dpkg -x into a scratch root, the installed
# binary shows its usage screen headless and its manual page is there.
source "$(dirname "$0")/lib/prelude.sh"
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v $tool >/dev/null || fail "$tool is not installed (make deps installs dpkg-dev)"
done

(cd "$BUILD" && cpack -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log"; fail "cpack failed"; }
deb=$(ls "$WORK"/pkg/thevex_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no .deb made"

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

dpkg-deb -c "$deb" | awk '{print $2, $6}' | grep -v '/$' | sort >"$WORK/files.txt"
{
    echo "root/root ./usr/bin/thevexv1"
    echo "root/root ./usr/bin/vexsay"
    echo "root/root ./usr/share/doc/thevex/README.md"
    echo "root/root ./usr/share/doc/thevex/CONTRIBUTING.md"
    for page in "$SRC"/docs/*.md; do echo "root/root ./usr/share/doc/thevex/docs/$(basename "$page")"; done
    echo "root/root ./usr/share/doc/thevex/docs/pictures/demo-board.png"
    echo "root/root ./usr/share/doc/thevex/docs/pictures/startup-banner.png"
    echo "root/root ./usr/share/doc/thevex/docs/pictures/usage-screen.png"
    echo "root/root ./usr/share/doc/thevex/docs/pictures/web-view.png"
    echo "root/root ./usr/share/doc/thevex/examples/notify-mail"
    echo "root/root ./usr/share/doc/thevex/examples/notify-push"
    echo "root/root ./usr/share/doc/thevex/examples/thevex-kiosk.service"
    echo "root/root ./usr/share/doc/thevex/examples/thevex-panel.env"
    echo "root/root ./usr/share/man/man1/thevexv1.1.gz"
    echo "root/root ./usr/share/man/man1/vexsay.1.gz"
    if [ -x "$BUILD/portcal" ]; then
        echo "root/root ./usr/bin/portcal"
        echo "root/root ./usr/share/man/man1/portcal.1.gz"
    fi
} | sort >"$WORK/want.txt"
diff -u "$WORK/want.txt" "$WORK/files.txt" || bad "the package's files differ"

dpkg -x "$deb" "$WORK/root" || bad "dpkg -x failed"
(cd "$WORK" && VEX_CONSOLE=headless VEX_CLOCK=virtual VEX_SOUND=none VEX_SCREEN="$WORK/screen.txt" \
    timeout 60 "$WORK/root/usr/bin/thevexv1" </dev/null >/dev/null 2>"$WORK/err.txt") || bad "the packaged thevexv1 failed: $(cat "$WORK/err.txt")"
grep -q "THEVEXV1 ALARM     (Do this to ACTIVATE Annunciator)" "$WORK/screen.txt" || bad "no usage screen from the packaged binary"
[ -s "$WORK/err.txt" ] && bad "stderr: $(cat "$WORK/err.txt")"
out=$(zcat "$WORK/root/usr/share/man/man1/thevexv1.1.gz" | groff -man -ww -z 2>&1) && [ -z "$out" ] || bad "packaged man page: $out"

verdict "$(basename "$deb"), Depends: $depends"
