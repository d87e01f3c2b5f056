#!/usr/bin/env bash
# Makes the Debian packages, pvelmar and pvelmar-server, as a lab makes them: in a Release build
# folder of its own (a sanitized program is never packaged), with the page that pvelmar-server
# serves built by emscripten. The checks are package-test.sh and server-package-test.sh.
#   package-build.sh SOURCE_DIR BUILD_DIR CXX_COMPILER
set -euo pipefail
src=$1 build=$2 cxx=$3
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Without these the packages cannot be made: a failure, never a quiet pass.
missing=()
for tool in dpkg-deb dpkg-shlibdeps file help2man gzip emcmake; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
((${#missing[@]} == 0)) ||
  fail "missing: ${missing[*]} (Debian: dpkg-dev, file, help2man, emscripten; bash scripts/setup.sh test installs them)"

version=$(project_version "$src")
[ -n "$version" ] || fail "no version in $src/CMakeLists.txt"
echo "== making the packages of $version in $build"
mkdir -p "$build"
rm -f "$build"/*.deb
# The prefix the packages install to: pvelmar-server looks for its page under it by default.
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" -DPVELMAR_SANITIZE=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DPVELMAR_TESTS=OFF -DPVELMAR_FUZZ=OFF -DPVELMAR_WEB=ON >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; fail "configuring $build failed"; }
cmake --build "$build" --target package -j"${JOBS:-2}" >"$build/package.log" 2>&1 ||
  { cat "$build/package.log"; fail "the package target failed"; }
for package in pvelmar pvelmar-server; do
  deb=$(deb_file "$build" "$package" "$version")
  [ -f "$deb" ] || fail "no $deb; made: $(ls "$build"/*.deb 2>/dev/null || echo nothing)"
  echo "made $deb"
done
