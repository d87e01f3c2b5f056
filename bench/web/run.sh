#!/usr/bin/env bash
# Builds the page (Release) into build-web/ and measures its budgets in headless chromium:
#   bash bench/web/run.sh [--presses N] [--runs N] [--size WxH]
# Needs what scripts/setup.sh web installs (emscripten, chromium, tests/web/node_modules).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -S "$top" -B "$top/build-web" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build-web" -j"${JOBS:-1}" >/dev/null
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
PVELMAR_WEB_SITE=$top/build-web/site exec node "$top/bench/web/web_bench.mjs" "$@"
