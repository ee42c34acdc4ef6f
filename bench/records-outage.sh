#!/usr/bin/env bash
# The record database going away in the middle of a line's work: 4 zelctl processes, each running 25 device
# operations (test) against a simulator of its own and recording into PostgreSQL, while the server is stopped
# and started again. Prints how many operations succeeded and how many records the database holds, each once.
# usage: bench/records-outage.sh BUILD-FOLDER   (e.g. build/default; it needs zelctl and zel-sim)
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD-FOLDER}" && pwd)
cd "$(dirname "$0")/.."
work=$(mktemp -d /tmp/zel-outage.XXXXXX)
pg="$work/postgres"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
sims=()
cleanup() {
  for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done
  scripts/postgres-test.sh stop "$pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
scripts/postgres-test.sh start "$pg"
eval "export $(scripts/postgres-test.sh env "$pg")"
scripts/postgres-test.sh sql "$pg" postgres "CREATE DATABASE outage"
record="odbc:DSN=zeltest;Database=outage"

ports=()
for i in 1 2 3 4; do
  "$build/sim/zel-sim" >"$work/sim$i.out" 2>/dev/null &
  sims+=($!)
  for _ in $(seq 100); do [ -s "$work/sim$i.out" ] && break; sleep 0.1; done
  ports+=("$(head -n 1 "$work/sim$i.out")")
done

start=$SECONDS
runs=()
for i in 0 1 2 3; do
  (
    ok=0
    for n in $(seq 25); do
      if "$build/cli/zelctl" --port "${ports[$i]}" test --record "$record" >/dev/null 2>>"$work/err$i"; then ok=$((ok + 1)); fi
    done
    echo "$ok" >"$work/ok$i"
  ) &
  runs+=($!)
done
# the server goes away once the runs are under way, and comes back a few seconds later
sleep 3
scripts/postgres-test.sh pause "$pg"
echo "server stopped at $((SECONDS - start)) s"
sleep 4
scripts/postgres-test.sh start "$pg"
echo "server started again at $((SECONDS - start)) s"
wait "${runs[@]}" || true
succeeded=$(cat "$work"/ok* | awk '{s+=$1} END {print s}')
waited=$(cat "$work"/err* 2>/dev/null | grep -c "record(s) wait" || true)
echo "operations that succeeded: $succeeded of 100 in $((SECONDS - start)) s; records that waited in the spool at some point: $waited"
# whatever still waits goes when records reads the database
"$build/cli/zelctl" records --record "$record" --json >"$work/records.jsonl" || echo "records failed: exit $?"
echo "records read back: $(wc -l <"$work/records.jsonl")"
scripts/postgres-test.sh sql "$pg" outage "SELECT 'rows ' || count(*) || ', distinct ids ' || count(DISTINCT id) FROM zel_records"
echo "left in the spool: $(cat "$XDG_DATA_HOME"/zel-setup/spool-* 2>/dev/null | wc -l)"
