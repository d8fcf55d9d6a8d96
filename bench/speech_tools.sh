# Sourced by the speech benchmarks: stops with one line naming what is missing (the recogniser and
# its model, espeak-ng, sox, vexsay), none of which the build and its tests need.
#   need_speech_tools NAME BUILD_DIR
need_speech_tools() {
    local name=$1 build=$2 missing="" tool
    for tool in espeak-ng sox pocketsphinx_batch; do command -v "$tool" >/dev/null || missing="$missing $tool"; done
    [ -d /usr/share/pocketsphinx/model/en-us ] || missing="$missing pocketsphinx-en-us"
    if [ -n "$missing" ]; then
        echo "$name: missing$missing (apt-get install espeak-ng sox pocketsphinx pocketsphinx-en-us)" >&2
        exit 1
    fi
    [ -x "$build/vexsay" ] || { echo "$name: no $build/vexsay (make all)" >&2; exit 1; }
}
