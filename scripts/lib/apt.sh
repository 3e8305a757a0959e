# Sourced by the scripts that install Debian packages: apt_get(), which never lets an install
# start a service. Debian's postgresql starts every cluster of the system's when it is installed;
# the tests and the bench run a server of their own and must leave the system's alone.
# shellcheck shell=sh

# How long apt-get waits for another apt or dpkg run (an unattended upgrade, another engineer's
# install on a shared machine) to let go of its locks before it gives up, in seconds.
APT_LOCK_TIMEOUT=${APT_LOCK_TIMEOUT:-600}

# APT_LOCK_TIMEOUT in words: "10 minutes", "30 seconds".
apt_lock_wait_words() {
    if [ "$APT_LOCK_TIMEOUT" -ge 60 ] && [ $((APT_LOCK_TIMEOUT % 60)) -eq 0 ]; then
        if [ "$APT_LOCK_TIMEOUT" -eq 60 ]; then
            echo "1 minute"
        else
            echo "$((APT_LOCK_TIMEOUT / 60)) minutes"
        fi
    else
        echo "$APT_LOCK_TIMEOUT seconds"
    fi
}

# apt_get ARGS...: apt-get ARGS (through sudo unless root), with a policy that refuses every
# service start while it runs, unless the machine has a policy of its own. It waits up to
# APT_LOCK_TIMEOUT seconds for the package system's locks instead of failing at once, saying so
# once (apt-get itself says it every second), and when the wait runs out it fails with one line
# that says what held it up.
apt_get() {
    apt_sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        apt_sudo="sudo"
    fi
    apt_policy=""
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        apt_policy=/usr/sbin/policy-rc.d
        printf '#!/bin/sh\n# Put by the project'"'"'s scripts while they install: no service starts.\nexit 101\n' |
            $apt_sudo tee "$apt_policy" >/dev/null
        $apt_sudo chmod 755 "$apt_policy"
        trap '$apt_sudo rm -f "$apt_policy"' EXIT
    fi
    apt_errors=$(mktemp)
    apt_status_file=$(mktemp)
    apt_told="$apt_errors.told"
    apt_deadline=$(($(date +%s) + APT_LOCK_TIMEOUT))
    # apt-get waits for dpkg's lock itself, but not for the package lists' (apt-get update): it
    # fails at once, and is run again until the time is up.
    while :; do
        apt_wait=$((apt_deadline - $(date +%s)))
        [ "$apt_wait" -gt 0 ] || apt_wait=0
        echo 0 >"$apt_status_file"
        # Its errors are told after it ends: the lock's own is put in a line of ours.
        {
            DEBIAN_FRONTEND=noninteractive $apt_sudo apt-get -o DPkg::Lock::Timeout="$apt_wait" \
                "$@" 2>"$apt_errors" || echo $? >"$apt_status_file"
        } | awk -v wait="$(apt_lock_wait_words)" -v told="$apt_told" '
            /^Waiting for cache lock/ {
                if (!seen++ && system("test -e \"" told "\"") != 0) {
                    sub(/^Waiting for cache lock: */, "")
                    print "apt-get waits up to " wait " for the package system'"'"'s lock: " $0
                    printf "" >told
                    fflush()
                }
                next
            }
            { print; fflush() }'
        apt_status=$(cat "$apt_status_file")
        if [ "$apt_status" -eq 0 ] || ! grep -qE "Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock" "$apt_errors"; then
            cat "$apt_errors" >&2
            break
        fi
        if [ "$(date +%s)" -ge "$apt_deadline" ]; then
            printf '%s: another apt or dpkg run held the package system'"'"'s lock for %s; apt-get gave up (run this again once it has finished)\n' \
                "${0##*/}" "$(apt_lock_wait_words)" >&2
            break
        fi
        if [ ! -e "$apt_told" ]; then
            printf '%s: the package system is locked by another apt or dpkg run: waiting up to %s\n' \
                "${0##*/}" "$(apt_lock_wait_words)"
            : >"$apt_told"
        fi
        sleep 2
    done
    rm -f "$apt_errors" "$apt_status_file" "$apt_told"
    if [ -n "$apt_policy" ]; then
        $apt_sudo rm -f "$apt_policy"
        trap - EXIT
    fi
    return "$apt_status"
}
