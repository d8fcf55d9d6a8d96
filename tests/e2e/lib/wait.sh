# Waits for an event (a file, a record, a screen text) rather than for a time: on a loaded machine
# under the sanitizers anything may take many times as long as on a quiet one, so the ceilings are
# generous and a wait costs only as long as the event takes.
WAIT_S=${WAIT_S:-60}
# Tries CMD every 50 ms until it succeeds (0) or SECONDS have passed (1); a last try at the ceiling.
until_true() {  # SECONDS CMD [ARG...]
    local end=$((SECONDS + $1 + 1))
    shift
    while [ $SECONDS -lt $end ]; do
        "$@" && return 0
        sleep 0.05
    done
    "$@"
}
# File FILE holds at least N non-empty lines.
has_lines() {  # N FILE [PATTERN]
    [ "$(grep -c -- "${3:-.}" "$2" 2>/dev/null)" -ge "$1" ]
}
# Process PID has ended (it may be a child not yet reaped).
gone() {  # PID
    ! kill -0 "$1" 2>/dev/null
}
