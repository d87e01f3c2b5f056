#!/usr/bin/env bash
# The report at scale, side by side with pandas and matplotlib on the same machine and data:
#   - a study of 1,000 participants × 100 trials (100,000 rows): `PVelmar report` against a
#     pandas + SciPy script computing the same summary (pandas_summary.py), and matplotlib drawing
#     the same plots (matplotlib_plots.py);
#   - one session of 200,000 trials: `PVelmar report` and the size of its page.
# Each is run RUNS times (default 3) and the median is shown: wall and CPU seconds and peak RSS,
# from /usr/bin/time.
#
# Needs, from Debian: python3-pandas python3-matplotlib python3-scipy (and the program's own
# build packages); `apt-get install --no-install-recommends python3-pandas python3-matplotlib
# python3-scipy time`.
#
#   bash bench/report/run.sh [PVELMAR]    # without PVELMAR, builds build-bench/ (Release)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}
python=/usr/bin/python3

pvelmar=${1:-}
if [ -z "$pvelmar" ]; then
  cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DPVELMAR_TESTS=OFF >/dev/null
  cmake --build "$top/build-bench" --target PVelmar -j"${JOBS:-2}" >/dev/null
  pvelmar=$top/build-bench/PVelmar
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" "$here/make_data.py" "$work/study.csv" 1000 100
"$python" "$here/make_data.py" "$work/session.csv" 1 200000
echo "data: study.csv $(stat -c %s "$work/study.csv") bytes, session.csv $(stat -c %s "$work/session.csv") bytes"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# The median over COUNT runs of NAME's command: wall s, user + system s, peak RSS MB.
measure() {
  local count=$1 name=$2
  shift 2
  local results=()
  for ((i = 0; i < count; i++)); do
    rm -rf "$work/out"
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null
    read -r wall user sys rss <"$work/time"
    results+=("$(awk -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss" 'BEGIN { printf "%.2f %.2f %.0f", w, u + s, r / 1024 }')")
  done
  printf '%s\n' "${results[@]}" | sort -n -k1 | awk -v n="$name" -v k=$(((count + 1) / 2)) \
    'NR == k { printf "%-46s %7.2f s wall %7.2f s CPU %6d MB peak\n", n, $1, $2, $3 }'
}

measure "$runs" "PVelmar report, 100,000 rows" "$pvelmar" report "$work/study.csv" --out "$work/out"
echo "  its files: $(ls "$work/out" | wc -l), $(du -sk "$work/out" | cut -f1) KiB; largest page $(ls -S "$work/out"/*.html | head -1 | xargs stat -c %s) bytes"
measure "$runs" "pandas + SciPy summary, 100,000 rows" "$python" "$here/pandas_summary.py" "$work/study.csv" "$work/out"
measure 1 "matplotlib plots (1,001 SVG), 100,000 rows" "$python" "$here/matplotlib_plots.py" "$work/study.csv" "$work/out"
measure "$runs" "PVelmar report, one session of 200,000 rows" "$pvelmar" report "$work/session.csv" --out "$work/out"
echo "  its page: $(stat -c %s "$work"/out/pvelmar-P0001-session-1.html) bytes"
measure "$runs" "pandas + SciPy summary, 200,000 rows" "$python" "$here/pandas_summary.py" "$work/session.csv" "$work/out"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
