#!/usr/bin/env bash
# The one-bit and the clear voice side by side (tools/phonemes/compare_voices.py): the recogniser
# over the numbers, the sixteen most spoken words and the whole vocabulary, espeak-ng's own words
# as the reference row, and the legends' word error rate.
#   bash bench/speech_voices.sh [BUILD_DIR] [OUT.json]
# Needs python3, espeak-ng, sox, pocketsphinx and pocketsphinx-en-us (Debian packages), which the
# build and its tests do not.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-$build/speech_voices.json}
missing=""
for tool in espeak-ng sox pocketsphinx_batch; do command -v "$tool" >/dev/null || missing="$missing $tool"; done
[ -d /usr/share/pocketsphinx/model/en-us ] || missing="$missing pocketsphinx-en-us"
if [ -n "$missing" ]; then
    echo "speech_voices: missing$missing (apt-get install espeak-ng sox pocketsphinx pocketsphinx-en-us)" >&2
    exit 1
fi
[ -x "$build/vexsay" ] || { echo "speech_voices: no $build/vexsay (make all)" >&2; exit 1; }
python3 tools/phonemes/compare_voices.py --vexsay "$build/vexsay" --json "$out"
echo "figures in $out"
