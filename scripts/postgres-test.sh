#!/usr/bin/env bash
# A PostgreSQL server of the tests' own, and the ODBC files that name it.
# usage: scripts/postgres-test.sh start|stop|restart|env DIR
#   start: makes the cluster on the first start (initdb in a temporary folder, trust for local connections),
#          starts it on a Unix socket in that folder with no TCP listener, makes the database "zeltest", and
#          writes DIR/odbcinst.ini and DIR/odbc.ini with the DSN "zeltest" (driver "PostgreSQL Unicode")
#   stop:  stops it and removes its folder; restart: stops and starts the same cluster (its records kept)
#   pause: stops the server and keeps its records, for a later start
#   env:   prints the environment that points unixODBC at DIR: ODBCSYSINI=DIR ODBCINI=DIR/odbc.ini
#   sql:   "sql DIR DATABASE SQL...": runs the SQL in that database (psql), printing rows unaligned
# PostgreSQL refuses to run as root: as root the server runs as the user postgres (or ZEL_PG_USER).
set -euo pipefail
cmd=${1:?usage: $0 start|stop|restart|pause|env DIR | sql DIR DATABASE SQL}
dir=${2:?usage: $0 start|stop|restart|pause|env DIR | sql DIR DATABASE SQL}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/pg_ctl" ] || { echo "$0: PostgreSQL is not installed (Debian postgresql)" >&2; exit 1; }
driver=$(ls /usr/lib/*/odbc/psqlodbcw.so /usr/lib/odbc/psqlodbcw.so 2>/dev/null | head -n 1 || true)
[ -n "$driver" ] || { echo "$0: the PostgreSQL ODBC driver is not installed (Debian odbc-postgresql)" >&2; exit 1; }

# the server's own folder (data and socket) lies in /tmp, which its user can reach whoever owns DIR
state="$dir/postgres-folder"
as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "${ZEL_PG_USER:-postgres}" -- "$@"; else "$@"; fi
}
folder() { cat "$state" 2>/dev/null || true; }

start() {
  local pg
  pg=$(folder)
  if [ -z "$pg" ] || [ ! -d "$pg/data" ]; then
    pg=$(mktemp -d /tmp/zel-postgres.XXXXXX)
    [ "$(id -u)" -eq 0 ] && chown "${ZEL_PG_USER:-postgres}" "$pg"
    chmod 700 "$pg"
    echo "$pg" >"$state"
    as_server "$bin/initdb" -D "$pg/data" -U postgres --auth=trust --no-sync -E UTF8 --locale=C.UTF-8 >"$pg.initdb.log" 2>&1 ||
      { cat "$pg.initdb.log" >&2; exit 1; }
  fi
  # no TCP listener, the socket in the server's folder; fsync off: test data that a crash may lose
  as_server "$bin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $pg -c fsync=off -c synchronous_commit=off -c full_page_writes=off" start >/dev/null
  as_server "$bin/psql" -h "$pg" -U postgres -d postgres -qAtc "SELECT 1 FROM pg_database WHERE datname='zeltest'" |
    grep -q 1 || as_server "$bin/createdb" -h "$pg" -U postgres zeltest
  cat >"$dir/odbcinst.ini" <<INI
[PostgreSQL Unicode]
Description=PostgreSQL ODBC driver (Unicode)
Driver=$driver
INI
  cat >"$dir/odbc.ini" <<INI
[zeltest]
Driver=PostgreSQL Unicode
Servername=$pg
Port=5432
Database=zeltest
Username=postgres
INI
}

stop_server() {
  local pg
  pg=$(folder)
  [ -n "$pg" ] && [ -d "$pg/data" ] || return 0
  as_server "$bin/pg_ctl" -D "$pg/data" -m fast -w -t 60 stop >/dev/null 2>&1 || true
}

case "$cmd" in
  start) start ;;
  pause) stop_server ;;
  restart) stop_server; start ;;
  stop)
    stop_server
    pg=$(folder)
    [ -n "$pg" ] && rm -rf "$pg" "$pg.initdb.log"
    rm -f "$state"
    ;;
  env) echo "ODBCSYSINI=$dir ODBCINI=$dir/odbc.ini" ;;
  sql)
    db=${3:?usage: $0 sql DIR DATABASE SQL}
    shift 3
    as_server "$bin/psql" -h "$(folder)" -U postgres -d "$db" -v ON_ERROR_STOP=1 -qAtc "$*"
    ;;
  *) echo "usage: $0 start|stop|restart|pause|env DIR | sql DIR DATABASE SQL" >&2; exit 2 ;;
esac
