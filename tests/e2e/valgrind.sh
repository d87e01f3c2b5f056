#!/usr/bin/env bash
# Runs a subject's road through two trials with the program under valgrind's memcheck. Valgrind
# cannot run a program built with AddressSanitizer, so this uses a plain Debug build of its own
# in build-valgrind/.
#   tests/e2e/valgrind.sh          (JOBS=N sets the build's parallel jobs; default: all cores)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$top"
# Without valgrind there is nothing to run the program under: that is a failure, not a pass.
if ! command -v valgrind >/dev/null 2>&1; then
  echo "error: valgrind is not installed; the road under memcheck cannot run" >&2
  exit 1
fi
cmake -S . -B build-valgrind -DCMAKE_BUILD_TYPE=Debug -DPVELMAR_SANITIZE=OFF >/dev/null
cmake --build build-valgrind --target e2e_tests -j"${JOBS:-$(nproc)}"
ctest --test-dir build-valgrind -L valgrind --no-tests=error --output-on-failure
