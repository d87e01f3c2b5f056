#!/usr/bin/env bash
# Installs what is missing from Debian's packages, builds, then starts the program (run),
# builds the sanitizer build and passes every test (test), or builds the page and pvelmar-server
# and hosts docs/examples' studies on 127.0.0.1, the rows kept in build-web/rows.sqlite (web).
#   scripts/setup.sh run [program options]
#   scripts/setup.sh test
#   scripts/setup.sh web [port]
set -euo pipefail

mode=${1:-}
case "$mode" in
  run | test | web) shift ;;
  *) echo "usage: $0 run [options] | test | web [port]" >&2; exit 2 ;;
esac

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

# What building and running the program need; the tests' tool chain only for test.
packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-qpa-plugins qt6-wayland libxcb1-dev libxcb-randr0-dev
  fonts-ipafont-gothic
  # The report's statistics (its plots are SVG text the program writes itself).
  libboost-math-dev
  # pvelmar-server: its HTTP library, SQLite and PostgreSQL's client.
  libcpp-httplib-dev libsqlite3-dev libpqxx-dev
)
if [ "$mode" = test ]; then
  packages+=(
    libgtest-dev libbenchmark-dev clang-14 libclang-rt-14-dev locales
    libx11-dev libxtst-dev libxdamage-dev libxfixes-dev
    xvfb openbox weston valgrind
    dpkg-dev file help2man desktop-file-utils lintian curl
    python3-scipy
    # The server's tests: a real PostgreSQL and nginx in front of two servers, driven from Python.
    postgresql-15 nginx-light python3
  )
fi

# The page and its browser tests: emscripten (which brings Debian's Node.js unless one is there),
# chromium, and npm only where no npm command is found (a Node.js from elsewhere has its own).
# web builds pvelmar-server in the same project, so it needs what building needs.
if [ "$mode" = test ] || [ "$mode" = web ]; then
  packages+=(emscripten chromium)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "error: these Debian packages are missing and this script can neither run as root nor use sudo: ${missing[*]}" >&2
    exit 1
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)

# puppeteer-core drives the installed chromium (it downloads no browser of its own); it lives in
# tests/web/node_modules, at the version package-lock.json names, with jsPsych and the plugins
# that the web build copies beside the jsPsych plugin's example experiment.
if [ "$mode" = test ] || [ "$mode" = web ]; then
  if [ ! -f tests/web/node_modules/puppeteer-core/package.json ] ||
     [ tests/web/package-lock.json -nt tests/web/node_modules/.package-lock.json ]; then
    echo "Installing puppeteer-core and jsPsych into tests/web/node_modules"
    npm ci --prefix tests/web --no-audit --no-fund --loglevel=error
  fi
fi

if [ "$mode" = web ]; then
  # emscripten's JS optimiser needs Debian's acorn, outside Node's default path.
  export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
  emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-web -j"$jobs"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPVELMAR_TESTS=OFF >/dev/null
  cmake --build build -j"$jobs" --target pvelmar-server
  # The server says its address on standard error, and on standard output (nothing else goes
  # there) for this loop, which gives each study's address (port 0: one the system picks).
  ./build/server/pvelmar-server run --db sqlite:build-web/rows.sqlite --studies docs/examples \
      --listen "127.0.0.1:${1:-0}" --site build-web/site --package build-web/jspsych-pvelmar |
    while IFS= read -r line; do
      case $line in
        "pvelmar-server: listening on "*)
          url=${line#pvelmar-server: listening on }
          for study in docs/examples/*.study; do
            name=$(basename "$study" .study)
            echo "The study $name: ${url}${name}/?participant=P01&session=1   (Ctrl+C stops the server)"
          done
          echo "The jsPsych example: ${url}jspsych-pvelmar/examples/experiment.html"
          echo "The rows: ./build/server/pvelmar-server export --db sqlite:build-web/rows.sqlite"
          ;;
      esac
    done
  exit
fi

if [ "$mode" = run ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPVELMAR_TESTS=OFF >/dev/null
  cmake --build build -j"$jobs"
  exec ./build/PVelmar "$@"
fi

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DPVELMAR_SANITIZE=ON -DPVELMAR_FUZZ=ON -DPVELMAR_WEB=ON >/dev/null
cmake --build build-test -j"$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp:print_suppressions=0}
# Each test binary also runs whole in a shuffled order (the *.WholeShuffled tests): a fresh order
# each run, printed, so that a failure that depends on the order can be replayed.
export GTEST_RANDOM_SEED=${GTEST_RANDOM_SEED:-$(((RANDOM << 15 | RANDOM) % 99999 + 1))}
echo "Shuffled test order: GTEST_RANDOM_SEED=$GTEST_RANDOM_SEED (run with it set to replay the same order)"
ctest --test-dir build-test --no-tests=error --output-on-failure -j"$jobs"

# The sanitizers cannot watch a program that valgrind runs: the real program's road once more,
# from a plain build, under memcheck.
JOBS=$jobs bash tests/e2e/valgrind.sh
