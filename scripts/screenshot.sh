#!/usr/bin/env bash
# Makes docs/trial.png, the README's picture of a trial in progress: the Release program under
# Xvfb and openbox at 1024x768, after GO and a few presses of N. Builds build-shot/ first if needed.
#   scripts/screenshot.sh [OUT.png]     (JOBS=N sets the build's parallel jobs; default: all cores)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
out=${1:-docs/trial.png}
# The picture is taken by a small program of the end-to-end harness, so the tests are built too,
# in a folder of its own: build/ is setup.sh run's, without tests, and sharing it would make
# each reconfigure the other's.
cmake -S . -B build-shot -DCMAKE_BUILD_TYPE=Release -DPVELMAR_TESTS=ON -DPVELMAR_FUZZ=OFF >/dev/null
cmake --build build-shot --target e2e_screenshot -j"${JOBS:-$(nproc)}"
mkdir -p "$(dirname "$out")"
./build-shot/tests/e2e/e2e_screenshot "$out"
echo "wrote $out"
