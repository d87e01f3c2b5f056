#!/usr/bin/env bash
# Makes the README's pictures of a trial in progress, after GO and a few presses of N: the
# Release program under Xvfb and openbox at 1024x768 (docs/trial.png), and on weston, native
# Wayland, at output scale 2 (docs/trial-wayland-2x.png); the English trial and the start dialog
# (docs/trial-english.png, docs/start-dialog.png); the trial on the second of two weston outputs
# (docs/second-screen.png). Builds build-shot/ first if needed.
#   scripts/screenshot.sh [OUT.png [WAYLAND-OUT.png]]  (JOBS=N sets the build's parallel jobs)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
out=${1:-docs/trial.png}
wayland_out=${2:-docs/trial-wayland-2x.png}
# The picture is taken by a small program of the end-to-end harness, so the tests are built too,
# in a folder of its own: build/ is setup.sh run's, without tests, and sharing it would make
# each reconfigure the other's.
cmake -S . -B build-shot -DCMAKE_BUILD_TYPE=Release -DPVELMAR_TESTS=ON -DPVELMAR_FUZZ=OFF >/dev/null
cmake --build build-shot --target e2e_screenshot -j"${JOBS:-$(nproc)}"
mkdir -p "$(dirname "$out")"
./build-shot/tests/e2e/e2e_screenshot "$out"
./build-shot/tests/e2e/e2e_screenshot --wayland-scale 2 "$wayland_out"
./build-shot/tests/e2e/e2e_screenshot --english docs/trial-english.png
./build-shot/tests/e2e/e2e_screenshot --dialog docs/start-dialog.png
./build-shot/tests/e2e/e2e_screenshot --calibration docs/calibration-desktop.png
./build-shot/tests/e2e/e2e_screenshot --second-screen docs/second-screen.png
echo "wrote $out, $wayland_out, docs/trial-english.png, docs/start-dialog.png and docs/second-screen.png"
