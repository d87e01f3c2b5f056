#!/usr/bin/env bash
# Runs a subject's road through two trials with the program under valgrind's memcheck. Valgrind
# cannot run a program built with AddressSanitizer, so this uses a plain Debug build of its own
# in build-valgrind/.
#   tests/e2e/valgrind.sh          (JOBS=N sets the build's parallel jobs; default: all cores)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$top"
cmake -S . -B build-valgrind -DCMAKE_BUILD_TYPE=Debug -DPVELMAR_SANITIZE=OFF >/dev/null
cmake --build build-valgrind --target e2e_tests -j"${JOBS:-$(nproc)}"
ctest --test-dir build-valgrind -L valgrind --output-on-failure
