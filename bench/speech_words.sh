#!/usr/bin/env bash
# How every word of the vocabulary comes out of vexsay (the real player, calibration and renderer):
# the recogniser over both calibration outcomes and tempo +-10%, the number words' confusions,
# STOI, and the DTW distances to espeak-ng's own words, plain and equalised. Writes the per-word
# figures as JSON; tools/phonemes/word_table.py sets two such files side by side.
#   bash bench/speech_words.sh [BUILD_DIR] [OUT.json]
# Needs python3, espeak-ng, sox, pocketsphinx and pocketsphinx-en-us (Debian packages), which the
# build and its tests do not.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-$build/speech_words.json}
. bench/speech_tools.sh
need_speech_tools speech_words "$build"
python3 tools/phonemes/evaluate.py --vexsay "$build/vexsay" --json "$out"
echo "per-word figures in $out"
