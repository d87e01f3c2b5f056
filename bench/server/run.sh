#!/usr/bin/env bash
# pvelmar-server with 100 and 1,000 simulated subjects posting at once on loopback, on SQLite and
# on a throwaway PostgreSQL, beside the README's old Python receiver in the same run. Each run's
# rows are then read back (the server's export, the receiver's file): none may be lost or doubled.
#   bash bench/server/run.sh                      100 and 1,000 subjects
#   bash bench/server/run.sh --subjects "50 200"  other counts
#   bash bench/server/run.sh --think-ms 1000      each subject waits so long before each row
# Builds pvelmar-server and server_bench into build-bench/ (Release). JOBS sets the build's
# parallelism (1 by default: the machine is shared). Nothing here is a test.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$top/build-bench
counts="100 1000"
think=0
while (($#)); do
  case $1 in
    --subjects) counts=$2; shift 2 ;;
    --think-ms) think=$2; shift 2 ;;
    *) echo "usage: $0 [--subjects \"N...\"] [--think-ms MS]" >&2; exit 2 ;;
  esac
done

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPVELMAR_TESTS=OFF -DPVELMAR_BENCH=ON >/dev/null
cmake --build "$build" -j"${JOBS:-1}" --target pvelmar-server server_bench >/dev/null
server_bin=$(find "$build" -name pvelmar-server -type f -perm -u+x | head -1)
bench_bin=$build/bench/server/server_bench
[ -x "$server_bin" ] || { echo "no pvelmar-server in $build" >&2; exit 1; }

# Each subject holds a connection, on both sides.
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d "${TMPDIR:-/tmp}/pvelmar-server-bench-XXXXXX")
chmod 755 "$work"
pid=
pg=$work/pg
pg_bin=/usr/lib/postgresql/15/bin
as_pg=()
stop() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; pid=; fi
}
cleanup() {
  stop
  if [ -f "$pg/data/postmaster.pid" ]; then "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg/data" -m fast stop >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Only rows are measured: the page's folder that the server requires may be empty.
mkdir "$work/studies" "$work/site"
name=adjustment
cp "$top/docs/examples/$name.study" "$work/studies/"
study=$work/studies/$name.study
trials=$(awk -F= '/^ *(trials|practice) *=/ {n += $2} END {print n}' "$study")

# A throwaway PostgreSQL on a Unix socket in the work folder; PostgreSQL refuses to run as root.
echo "== starting PostgreSQL 15 in $pg"
mkdir "$pg"
if [ "$(id -u)" -eq 0 ]; then
  chown postgres "$pg"
  as_pg=(runuser -u postgres --)
fi
"${as_pg[@]}" "$pg_bin/initdb" -D "$pg/data" -A trust -U pv >/dev/null
"${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg/data" -o "-k $pg -c listen_addresses=''" -l "$pg/log" -w start >/dev/null

# Starts pvelmar-server on DB with a port the system picks; sets pid and port.
start_server() {
  "$server_bin" run --db "$1" --studies "$work/studies" --listen 127.0.0.1:0 --site "$work/site" \
    >"$work/server.out" 2>"$work/server.err" &
  pid=$!
  port=
  for _ in $(seq 300); do
    port=$(sed -n 's|^pvelmar-server: listening on http://127.0.0.1:\([0-9]*\)/$|\1|p' "$work/server.out")
    [ -n "$port" ] && return
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "pvelmar-server did not start: $(cat "$work/server.out" "$work/server.err")" >&2
  exit 1
}

# The old receiver, on a free port it is told, in a folder of its own (it writes rows.csv there).
start_snippet() {
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$1"
  (cd "$1" && exec python3 "$here/snippet_receiver.py" "$port") 2>"$work/snippet.err" &
  pid=$!
  for _ in $(seq 300); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return
    sleep 0.1
  done
  echo "the old receiver did not start: $(cat "$work/snippet.err")" >&2
  exit 1
}

results=()
# One measured run against the receiver on port: its name, the subjects, server or snippet.
measure() {
  local name=$1 subjects=$2 receiver=$3 out
  out=$("$bench_bin" --port "$port" --study-file "$study" --subjects "$subjects" --receiver "$receiver" \
        --think-ms "$think") || { echo "$out"; echo "server_bench failed against $name" >&2; }
  results+=("name=$name $out")
  echo "$name: $out"
}
# The rows of the last run read back from FILE, for SUBJECTS subjects.
check() {
  local check
  check=$(python3 "$here/check_rows.py" "$1" "$2" "$trials")
  results[${#results[@]} - 1]+=" $check"
  echo "  read back: $check"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
for n in $counts; do
  echo "== $n subjects, $trials rows each"
  start_snippet "$work/snippet-$n"
  measure snippet "$n" snippet
  stop
  check "$work/snippet-$n/rows.csv" "$n"

  start_server "sqlite:$work/rows-$n.sqlite"
  measure sqlite "$n" server
  stop
  "$server_bin" export --db "sqlite:$work/rows-$n.sqlite" --study "$name" --out "$work/sqlite-$n.csv"
  check "$work/sqlite-$n.csv" "$n"

  db=bench_$n
  "$pg_bin/psql" -q -h "$pg" -U pv -d postgres -c "CREATE DATABASE $db" >/dev/null
  start_server "postgresql://pv@/$db?host=$pg"
  measure postgresql "$n" server
  stop
  "$server_bin" export --db "postgresql://pv@/$db?host=$pg" --study "$name" --out "$work/postgresql-$n.csv"
  check "$work/postgresql-$n.csv" "$n"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The table for docs/performance.md.
echo
echo "| receiver | subjects | rows read back / answered 2xx | rows/s | row to 2xx p50 | p99 | max | run opened p99 | sent again (503 / unanswered) | lost | doubled | client CPU per row |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
for r in "${results[@]}"; do
  declare -A v=()
  for kv in $r; do v[${kv%%=*}]=${kv#*=}; done
  cpu_us=$(awk -v c="${v[client_cpu_s]:-0}" -v n="${v[rows]:-0}" 'BEGIN { printf "%.0f", n ? c / n * 1e6 : 0 }')
  run=${v[run_p99_ms]:-?}
  [ "${v[name]}" = snippet ] && run="(no runs)" || run="$run ms"
  echo "| ${v[name]} | ${v[subjects]:-?} | ${v[stored]:-?} / ${v[rows]:-?} | ${v[rows_per_s]:-?} | ${v[p50_ms]:-?} ms | ${v[p99_ms]:-?} ms | ${v[max_ms]:-?} ms | ${run} | ${v[sent_again_503]:-?} / ${v[sent_again_unanswered]:-?} | ${v[lost]:-?} | ${v[doubled]:-?} | ${cpu_us} µs |"
  unset v
done

# Against the goals: at least 10x the old receiver's rows per second at the same count, p99 to
# the 2xx at most 50 ms with 1,000 subjects, no row lost or doubled. The client's share of a core
# says whether it, and not the receiver, was the limit.
echo
declare -A snippet_rate=()
for r in "${results[@]}"; do
  declare -A v=()
  for kv in $r; do v[${kv%%=*}]=${kv#*=}; done
  [ "${v[name]}" = snippet ] && snippet_rate[${v[subjects]}]=${v[rows_per_s]}
  unset v
done
for r in "${results[@]}"; do
  declare -A v=()
  for kv in $r; do v[${kv%%=*}]=${kv#*=}; done
  share=$(awk -v c="${v[client_cpu_s]:-0}" -v s="${v[seconds]:-1}" 'BEGIN { printf "%.0f", c / s * 100 }')
  line="${v[name]}, ${v[subjects]} subjects: client at ${share}% of one core"
  if [ "${v[name]}" != snippet ]; then
    ratio=$(awk -v a="${v[rows_per_s]:-0}" -v b="${snippet_rate[${v[subjects]}]:-0}" 'BEGIN { printf "%.2f", b ? a / b : 0 }')
    line+="; rows/s ${ratio}x the old receiver's (goal 10x)"
    [ "${v[subjects]}" = 1000 ] && line+="; p99 ${v[p99_ms]} ms (goal 50 ms)"
  fi
  line+="; lost ${v[lost]:-?}, doubled ${v[doubled]:-?} (goal 0)"
  echo "$line"
  unset v
done
