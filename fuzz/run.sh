#!/usr/bin/env bash
# Builds the fuzzers with clang's libFuzzer and runs each for a while.
#   fuzz/run.sh [seconds per fuzzer]     (default 20; CI runs a short round)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
out=${FUZZ_OUT:-$top/build-fuzz}
mkdir -p "$out"
cxx=$(command -v clang++-14 || command -v clang++)
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I"$top/logic" -I"$top/platform")
"$cxx" "${flags[@]}" "$top/fuzz/FuzzTrial.cpp" "$top/logic/FigureGeometry.cpp" "$top/logic/TrialState.cpp" -o "$out/fuzz_trial"
"$cxx" "${flags[@]}" "$top/fuzz/FuzzCp932.cpp" "$top/platform/Cp932.cpp" -o "$out/fuzz_cp932"
status=0
for f in fuzz_trial fuzz_cp932; do
  mkdir -p "$out/corpus-$f"
  echo "== $f for ${seconds}s"
  if ! "$out/$f" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/$f-" \
      "$out/corpus-$f" >"$out/$f.log" 2>&1; then
    status=1
    grep -E "ERROR|SUMMARY|Test unit written" "$out/$f.log" >&2 || tail -n 20 "$out/$f.log" >&2
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss" "$out/$f.log" || true
done
exit $status
