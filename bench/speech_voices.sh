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
. bench/speech_tools.sh
need_speech_tools speech_voices "$build"
python3 tools/phonemes/compare_voices.py --vexsay "$build/vexsay" --json "$out"
echo "figures in $out"
