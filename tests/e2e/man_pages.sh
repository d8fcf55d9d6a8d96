#!/usr/bin/env bash
# The manual pages: groff finds nothing to warn about in any of them, and thevexv1(1) names every
# VEX_* setting that the program reads, so the page cannot fall behind the code.
source "$(dirname "$0")/lib/prelude.sh"
command -v groff >/dev/null || fail "groff is not installed (make deps installs groff-base)"

for page in "$SRC"/man/*.1; do
    out=$(groff -man -ww -z "$page" 2>&1) || bad "groff failed on $page"
    [ -z "$out" ] || bad "$(basename "$page"): $out"
    # Rendered for a terminal, no line runs past 80 columns.
    wide=$(MANWIDTH=80 groff -man -Tutf8 -rLL=78n "$page" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g' | awk 'length > 80')
    [ -z "$wide" ] || bad "$(basename "$page") has lines wider than 80 columns: $wide"
done

settings=$(grep -rho --include='*.cpp' 'get("VEX_[A-Z0-9_]*")\|getenv("VEX_[A-Z0-9_]*")' "$SRC"/src | grep -o 'VEX_[A-Z0-9_]*' | sort -u)
[ -n "$settings" ] || bad "no VEX_* settings found in the sources"
for v in $settings; do
    grep -q "^\.B $v\$" "$SRC/man/thevexv1.1" || bad "thevexv1.1 does not describe $v"
done

verdict "$(ls "$SRC"/man/*.1 | wc -l) pages, settings: $(echo $settings)"
