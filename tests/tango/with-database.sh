#!/usr/bin/env bash
# Runs a command with a Tango database of its own: a private MariaDB (data, socket and port in a
# temporary directory), the tango schema, and DataBaseds on a free port, whose address the
# command finds in VANTIK_TANGO_HOST (its TANGO_HOST, for the tests that want a database). Both servers are ended afterwards, whatever the command did.
#   tests/tango/with-database.sh COMMAND...
# Installs MariaDB and tango-db when they are missing and it runs as root (as in CI); otherwise it
# skips (status 77).
set -euo pipefail

if ! command -v mariadbd >/dev/null || ! command -v mariadb-install-db >/dev/null ||
    [ ! -x /usr/lib/tango/DataBaseds ] || ! command -v tango_admin >/dev/null; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "with-database: MariaDB and tango-db are missing, and only root installs them" >&2
        exit 77
    fi
    # The project's package list has them; it starts no service while it installs.
    source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/setup.sh" >&2
fi

run=$(mktemp -d "${TMPDIR:-/tmp}/vantik-tango-db-XXXXXX")
mariadb_pid=""
database_pid=""
cleanup() {
    local status=$?
    set +e
    for pid in $database_pid $mariadb_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    if ((status != 0)); then
        for log in "$run"/*.log; do
            [ -f "$log" ] && { echo "--- $log"; tail -n 30 "$log"; }
        done >&2
    fi
    rm -rf "$run"
    exit "$status"
}
trap cleanup EXIT

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() { # seconds, what, command...
    local deadline=$((SECONDS + $1)) what=$2
    shift 2
    until "$@" >/dev/null 2>&1; do
        if ((SECONDS > deadline)); then
            echo "with-database: $what did not come up" >&2
            return 1
        fi
        sleep 0.1
    done
}

user=$(id -un)
sql_port=$(free_port)
socket="$run/mysqld.sock"
# A temporary directory of its own too: a MariaDB server that starts removes every temporary
# table it finds in its directory, and those of a server starting beside it in /tmp were its.
mkdir "$run/tmp"
mariadb-install-db --no-defaults --datadir="$run/data" --tmpdir="$run/tmp" --user="$user" \
    --auth-root-authentication-method=normal --skip-test-db >"$run/install.log" 2>&1
mariadbd --no-defaults --datadir="$run/data" --tmpdir="$run/tmp" --socket="$socket" --port="$sql_port" \
    --bind-address=127.0.0.1 --user="$user" --pid-file="$run/mariadbd.pid" --skip-log-bin \
    >"$run/mariadbd.log" 2>&1 &
mariadb_pid=$!
sql() { mariadb --no-defaults --socket="$socket" -uroot "$@"; }
wait_for 60 MariaDB sql -e 'SELECT 1'
sql -e "CREATE DATABASE tango; CREATE USER 'tango'@'127.0.0.1'; \
        GRANT ALL ON tango.* TO 'tango'@'127.0.0.1';"
# The schema and first rows, as the package's own database set-up makes them.
sql tango </usr/share/dbconfig-common/data/tango-db/install/mysql

tango_port=$(free_port)
MYSQL_USER=tango MYSQL_HOST="127.0.0.1:$sql_port" MYSQL_DATABASE=tango \
    /usr/lib/tango/DataBaseds 2 -ORBendPoint "giop:tcp:127.0.0.1:$tango_port" \
    >"$run/databaseds.log" 2>&1 &
database_pid=$!
export VANTIK_TANGO_HOST="127.0.0.1:$tango_port"
wait_for 30 DataBaseds env TANGO_HOST="$VANTIK_TANGO_HOST" tango_admin --ping-database

"$@"
