# Sourced by every script: say(), its one way of telling what it does, each line after the
# script's name. A script whose standard output is its result sets SAY_TO_STDERR=yes first.

# say MESSAGE...: one line, "SCRIPT: MESSAGE".
say() {
    if [ "${SAY_TO_STDERR:-no}" = yes ]; then
        printf '%s: %s\n' "${0##*/}" "$*" >&2
    else
        printf '%s: %s\n' "${0##*/}" "$*"
    fi
}
