#!/usr/bin/env bash
# Runs each fuzzer for a while and fails unless both ran cleanly and really executed inputs.
#   fuzz/run.sh [seconds per fuzzer]     (default 20; the test run does a short round)
# By hand it builds the fuzz project (fuzz/CMakeLists.txt) with clang++ into build-fuzz/ first.
# The test run passes FUZZ_BIN, the folder where the main build already made the fuzzers.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
out=${FUZZ_OUT:-$top/build-fuzz}
mkdir -p "$out"

if [[ -n ${FUZZ_BIN:-} ]]; then
  bin=$FUZZ_BIN
else
  bin=$out/bin
  cxx=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}
  if [[ -z $cxx ]]; then
    echo "fuzz/run.sh: no clang++-14 or clang++ found (set FUZZ_CXX)" >&2
    exit 1
  fi
  cmake -S "$top/fuzz" -B "$bin" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$bin" -j"${JOBS:-2}"
fi

status=0
for f in fuzz_trial fuzz_cp932 fuzz_data_file fuzz_address; do
  exe=$bin/$f
  if [[ ! -x $exe ]]; then
    echo "FAIL $f: no fuzzer at $exe" >&2
    status=1
    continue
  fi
  mkdir -p "$out/corpus-$f"
  echo "== $f for ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/$f-" \
      "$out/corpus-$f" >"$out/$f.log" 2>&1; then
    status=1
    echo "FAIL $f: the fuzzer stopped with an error (log: $out/$f.log)" >&2
    grep -E "ERROR|SUMMARY|Test unit written" "$out/$f.log" >&2 || tail -n 20 "$out/$f.log" >&2
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss" "$out/$f.log" || true
  # A round that ran nothing proves nothing: it must not pass.
  units=$(sed -n 's/^stat::number_of_executed_units: *\([0-9][0-9]*\).*/\1/p' "$out/$f.log" | tail -n 1)
  if [[ -z $units || $units -le 0 ]]; then
    echo "FAIL $f: executed no inputs (log: $out/$f.log)" >&2
    status=1
  fi
done
exit $status
