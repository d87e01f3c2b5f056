#!/usr/bin/env bash
# Builds the program and the benchmarks (Release) into build-bench/ and runs them all, each on
# private Xvfb servers that the driver starts and stops itself:
#   bash bench/run.sh            the full set, about two minutes on an idle machine
#   bash bench/run.sh --quick    fewer presses and runs, to see that everything works
#   bash bench/run.sh --poll     watch the screen with XGetImage polling instead of DAMAGE
# JOBS sets the build's parallelism (1 by default: the machine is shared).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build-bench
presses=250 go_runs=5 start_runs=15
common=()
for a in "$@"; do
  case $a in
    --quick) presses=40 go_runs=2 start_runs=4 ;;
    --poll) common+=(--poll) ;;
    *) echo "usage: $0 [--quick] [--poll]" >&2; exit 2 ;;
  esac
done

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPVELMAR_TESTS=OFF -DPVELMAR_BENCH=ON >/dev/null
cmake --build "$build" -j"${JOBS:-1}" >/dev/null

# The driver ends the servers and programs it started, also when it is interrupted; this ends
# the driver itself if the script is.
driver=
stop_driver() {
  if [ -n "$driver" ]; then
    kill -TERM "$driver" 2>/dev/null || true
    wait "$driver" 2>/dev/null || true
    driver=
  fi
}
trap stop_driver EXIT
trap 'stop_driver; exit 130' INT TERM

run() {
  timeout --kill-after=10 900 "$build/bench/bench_driver" "$@" "${common[@]}" &
  driver=$!
  wait "$driver"
  driver=
  echo
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
run keys --pvelmar "$build/PVelmar" --floor "$build/bench/xlib_floor" --qt-floor "$build/bench/qt_floor" \
  --qt-input-floor "$build/bench/qt_input_floor" --size 1920x1080 --wm yes --presses "$presses"
run go --pvelmar "$build/PVelmar" --qt-floor "$build/bench/qt_floor" --size 1024x768,1920x1080,3840x2160 --wm both \
  --runs "$go_runs"
run startup --pvelmar "$build/PVelmar" --qt "$build/bench/qt_minimal" --size 1920x1080 --wm both --runs "$start_runs"
run exit --pvelmar "$build/PVelmar" --qt "$build/bench/qt_minimal" --size 1920x1080 --wm both --runs "$start_runs"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# One full-surface flush and one lower-bar redraw, on a private Xvfb at 1920x1080 with no
# window manager (the form sizes itself to the screen).
xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/draw_bench" --benchmark_min_time=1
