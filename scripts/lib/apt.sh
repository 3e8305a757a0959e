# Sourced by the scripts that install Debian packages: apt_get(), which never lets an install
# start a service. Debian's postgresql starts every cluster of the system's when it is installed;
# the tests and the bench run a server of their own and must leave the system's alone.
# shellcheck shell=sh

# How long apt-get waits for another apt or dpkg run (an unattended upgrade, say) to let go of
# its locks before it gives up, in seconds.
APT_LOCK_TIMEOUT=${APT_LOCK_TIMEOUT:-900}

# apt_get ARGS...: apt-get ARGS (through sudo unless root), with a policy that refuses every
# service start while it runs, unless the machine has a policy of its own. It waits up to
# APT_LOCK_TIMEOUT seconds for the package system's locks instead of failing at once.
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
    apt_status=0
    DEBIAN_FRONTEND=noninteractive $apt_sudo apt-get -o DPkg::Lock::Timeout="$APT_LOCK_TIMEOUT" "$@" ||
        apt_status=$?
    if [ -n "$apt_policy" ]; then
        $apt_sudo rm -f "$apt_policy"
        trap - EXIT
    fi
    return "$apt_status"
}
