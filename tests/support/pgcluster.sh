#!/bin/sh
# A throwaway PostgreSQL cluster in a folder of its own, for the tests and the bench:
#   pgcluster.sh init DIR    make the cluster in the empty folder DIR and start it
#   pgcluster.sh start DIR   start it again (after stop)
#   pgcluster.sh stop DIR    stop it: fast, else immediate
#   pgcluster.sh watch DIR   wait until standard input ends, then stop it and remove DIR
#   pgcluster.sh bindir      print the folder of the server's programs (none: exit 1)
# The server listens on no TCP address, only on the Unix socket DIR/.s.PGSQL.54320: the number
# names the socket inside a folder of its own, so it can never meet another server, the system's
# own cluster included. Run by root, the server's programs run as nobody, whose DIR becomes; run
# by anyone else, as that user. Users: lockutil (the superuser, trusted over the socket) and
# station (a password, checked with scram-sha-256); the database history.
# PG_BINDIR chooses the server's programs; else the newest of Debian's.
set -eu

PORT=54320
PASSWORD_USER=station
# Only this throwaway cluster knows it; the tests give it to the program as its settings would.
PASSWORD=station-secret

bindir() {
    if [ -n "${PG_BINDIR:-}" ]; then
        echo "$PG_BINDIR"
        return
    fi
    found=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
    if [ -z "$found" ] || [ ! -x "$found/initdb" ]; then
        echo "pgcluster.sh: no PostgreSQL server programs (Debian's postgresql)" >&2
        exit 1
    fi
    echo "$found"
}

# as_server PROGRAM ARGS...: runs a program of the server as the cluster's user.
as_server() {
    program="$BIN/$1"
    shift
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups -- "$program" "$@"
    else
        "$program" "$@"
    fi
}

start() {
    as_server pg_ctl -D "$DIR/data" -l "$DIR/server.log" -w -t 30 start >/dev/null
}

stop() {
    # No postmaster.pid: nothing runs.
    [ -f "$DIR/data/postmaster.pid" ] || return 0
    as_server pg_ctl -D "$DIR/data" -w -t 10 -m fast stop >/dev/null ||
        as_server pg_ctl -D "$DIR/data" -w -t 10 -m immediate stop >/dev/null
}

init() {
    if [ "$(id -u)" -eq 0 ]; then
        chown 65534:65534 "$DIR"
    fi
    chmod 700 "$DIR"
    as_server initdb -D "$DIR/data" -U lockutil -A trust -E UTF8 --locale=C --no-sync \
        --no-instructions >/dev/null
    cat >>"$DIR/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$DIR'
port = $PORT
# Nothing here outlives the machine's uptime: a crash of the server still keeps every commit.
fsync = off
EOF
    cat >"$DIR/data/pg_hba.conf" <<EOF
local all lockutil trust
local all all scram-sha-256
EOF
    start
    # The password goes in on standard input, never on a command line.
    as_server psql -X -q -v ON_ERROR_STOP=1 -h "$DIR" -p "$PORT" -U lockutil -d postgres >/dev/null <<EOF
CREATE ROLE $PASSWORD_USER LOGIN PASSWORD '$PASSWORD';
CREATE DATABASE history OWNER lockutil;
\\connect history
GRANT ALL ON SCHEMA public TO $PASSWORD_USER;
EOF
}

command=${1:-}
if [ "$command" = bindir ]; then
    bindir
    exit 0
fi
if [ $# -ne 2 ] || [ ! -d "$2" ]; then
    echo "usage: pgcluster.sh init|start|stop|watch DIR (an existing folder), or bindir" >&2
    exit 2
fi
DIR=$(cd "$2" && pwd)
BIN=$(bindir)
case "$command" in
init) init ;;
start) start ;;
stop) stop ;;
watch)
    # Outlives the signals that end the tests' process group; ends when its caller does.
    trap '' HUP INT TERM
    cat >/dev/null || true
    stop || true
    rm -rf "$DIR"
    ;;
*)
    echo "usage: pgcluster.sh init|start|stop|watch DIR, or bindir" >&2
    exit 2
    ;;
esac
