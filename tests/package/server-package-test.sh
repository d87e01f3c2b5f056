#!/usr/bin/env bash
# Checks pvelmar-server's Debian package that package-build.sh made: unpacked into a throwaway
# root, its program (no Qt), the page and the jsPsych package it serves, the systemd unit and its
# settings (a conffile), the maintainer scripts, the manual page and the documents; lintian must
# find neither an error nor a warning, and systemd-analyze verify nothing in the unit. Then the
# unpacked program is started with the unit's own command line and serves a study's page.
#   server-package-test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

missing=()
for tool in dpkg-deb file lintian gzip ldd curl; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
((${#missing[@]} == 0)) ||
  fail "missing: ${missing[*]} (Debian: dpkg-dev, file, lintian, curl; bash scripts/setup.sh test installs them)"

version=$(project_version "$src")
[ -n "$version" ] || fail "no version in $src/CMakeLists.txt"
arch=$(dpkg --print-architecture)
deb=$(deb_file "$build" pvelmar-server "$version")
[ -f "$deb" ] || fail "no $deb: package-build.sh makes it"

root=$(mktemp -d "${TMPDIR:-/tmp}/pvelmar-server-package-XXXXXX")
server=
stop_server() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap stop_server EXIT
dpkg-deb -x "$deb" "$root"
control=$root/DEBIAN
dpkg-deb -e "$deb" "$control"

echo "== control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pvelmar-server ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
echo "Depends: $depends"
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g' | sort -u)
for need in libc6 libstdc++6 libsqlite3-0 adduser; do
  grep -qx "$need" <<<"$names" || fail "Depends lacks $need"
done
grep -qE '^libpq(xx.*)?[0-9]' <<<"$names" || fail "Depends names no PostgreSQL client library"
if bad=$(grep -E -- '-dev$|^libqt|^qt6|^fonts-|^(cmake|g\+\+|gcc|make|libgtest|emscripten|chromium|help2man|lintian)$' <<<"$names"); then
  fail "Depends names what the server does not need: $bad"
fi
[ "$(field Description | head -1)" = "online studies of PVelmar and the rows their subjects send" ] ||
  fail "the summary is '$(field Description | head -1)'"

echo "== the program"
bin=$root/usr/bin/pvelmar-server
[ -x "$bin" ] || fail "no executable usr/bin/pvelmar-server"
file -b "$bin" | grep -q '^ELF .*stripped' || fail "usr/bin/pvelmar-server: $(file -b "$bin")"
file -b "$bin" | grep -q 'not stripped' && fail "usr/bin/pvelmar-server is not stripped"
libs=$(ldd "$bin") || fail "ldd $bin: $libs"
grep -qi 'libQt' <<<"$libs" && fail "pvelmar-server loads Qt: $(grep -i libQt <<<"$libs")"
grep -q 'not found' <<<"$libs" && fail "pvelmar-server misses libraries: $libs"
"$bin" --version | grep -qF "$version" || fail "--version says '$("$bin" --version)'"

echo "== what it serves"
share=$root/usr/share/pvelmar
for file in site/index.html site/page.js site/host.js site/PVelmar.js site/PVelmar.wasm \
            jspsych-pvelmar/package.json jspsych-pvelmar/dist/host.js jspsych-pvelmar/dist/PVelmar.wasm \
            jspsych-pvelmar/examples/experiment.html; do
  [ -s "$share/$file" ] || fail "no usr/share/pvelmar/$file"
done
# Exactly the build's page and package, nothing left out and nothing more.
diff -r "$build/web-build/site" "$share/site" || fail "usr/share/pvelmar/site is not the built page"
diff -r "$build/web-build/jspsych-pvelmar" "$share/jspsych-pvelmar" ||
  fail "usr/share/pvelmar/jspsych-pvelmar is not the built package"

echo "== the service"
unit=$root/lib/systemd/system/pvelmar-server.service
[ -f "$unit" ] || fail "no lib/systemd/system/pvelmar-server.service"
conf=$root/etc/pvelmar/server.conf
[ -f "$conf" ] || fail "no etc/pvelmar/server.conf"
key() { sed -n "s/^$1=//p" "$2"; }
# The defaults a lab starts from.
for setting in DB=sqlite:/var/lib/pvelmar/rows.sqlite STUDIES=/etc/pvelmar/studies LISTEN=127.0.0.1:8080; do
  grep -qx "$setting" "$conf" || fail "server.conf lacks $setting"
done
[ -d "$root/etc/pvelmar/studies" ] || fail "no etc/pvelmar/studies"
# Every file under /etc is the administrator's: a conffile that an upgrade does not overwrite.
for file in $(cd "$root" && find etc -type f | sed 's|^|/|'); do
  grep -qx "$file" "$control/conffiles" || fail "$file is not a conffile"
done
[ "$(key EnvironmentFile "$unit")" = /etc/pvelmar/server.conf ] || fail "the unit does not read /etc/pvelmar/server.conf"
[ "$(key User "$unit")" = pvelmar ] || fail "the unit does not run as the user pvelmar"
for setting in NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes ProtectHome=yes PrivateDevices=yes \
               ReadWritePaths=/var/lib/pvelmar CapabilityBoundingSet= ; do
  grep -qx "$setting" "$unit" || fail "the unit lacks $setting"
done
# The SQLite database of server.conf lies where the service may write.
db_dir=$(dirname "$(key DB "$conf" | sed 's/^sqlite://')")
[ "$db_dir" = "$(key ReadWritePaths "$unit")" ] || fail "the database's folder $db_dir is not the unit's ReadWritePaths"
# The user the unit runs as is the one postinst makes, and every maintainer script is sound sh.
grep -qE '^[[:space:]]*adduser --system .*[[:space:]]pvelmar$' "$control/postinst" ||
  fail "postinst does not make the system user pvelmar"
for script in postinst prerm postrm; do
  [ -x "$control/$script" ] || fail "no executable $script"
  sh -n "$control/$script" || fail "$script is not valid sh"
done
if command -v systemd-analyze >/dev/null 2>&1; then
  # Verified inside the unpacked root, with the system's own units beside it for the targets it
  # names; systemd-analyze warns on stderr without failing, so any output is a failure.
  cp -an /lib/systemd/system/. "$root/lib/systemd/system/"
  out=$(systemd-analyze verify --man=no --root="$root" /lib/systemd/system/pvelmar-server.service 2>&1) ||
    fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
else
  echo "systemd-analyze is missing (Debian: systemd): the unit file is not verified"
fi

echo "== manual page and documents"
manual_page_matches_help "$root/usr/share/man/man1/pvelmar-server.1.gz" pvelmar-server "$bin"
doc=$root/usr/share/doc/pvelmar-server
cmp -s "$doc/server.md" "$src/docs/server.md" || fail "usr/share/doc/pvelmar-server/server.md is not docs/server.md"
head -1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
gzip -dc "$doc/changelog.gz" | head -1 | grep -q "^pvelmar-server ($version) " ||
  fail "the changelog's first entry is not pvelmar-server $version"

echo "== lintian"
lintian_clean "$deb"

echo "== the unpacked program started with the unit's command line"
# ExecStart as the unit has it, with the packaged folders inside the unpacked root and the
# settings of a throwaway server.conf: the example study, SQLite, a port the system picks.
studies=$root/studies
mkdir "$studies"
cp "$src/docs/examples/adjustment.study" "$studies/"
exec_start=$(key ExecStart "$unit")
exec_start=${exec_start//\/usr\//$root/usr/}
exec_start=${exec_start//\$\{DB\}/sqlite:$root/rows.sqlite}
exec_start=${exec_start//\$\{STUDIES\}/$studies}
exec_start=${exec_start//\$\{LISTEN\}/127.0.0.1:0}
exec_start=${exec_start//\$OPTIONS/}
[[ $exec_start != *'$'* ]] || fail "the unit's command line names settings that server.conf lacks: $exec_start"
read -r -a command <<<"$exec_start"
"${command[@]}" >"$root/server.out" 2>"$root/server.err" &
server=$!
url=
deadline=$((SECONDS + 60))
while [ -z "$url" ] && [ "$SECONDS" -lt "$deadline" ]; do
  url=$(sed -n 's|^pvelmar-server: listening on \(http://[^ ]*/\)$|\1|p' "$root/server.out")
  [ -n "$url" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
[ -n "$url" ] || fail "the server did not start within 60 s: $(cat "$root/server.out" "$root/server.err")"
page=$(curl -fsS "${url}adjustment/") || fail "no page at ${url}adjustment/: $(cat "$root/server.err")"
grep -q '<meta name="pvelmar-server" content="adjustment">' <<<"$page" || fail "the page at ${url}adjustment/ is not the study's"
type=$(curl -fsS -o /dev/null -w '%{content_type}' "${url}adjustment/PVelmar.wasm") || fail "no PVelmar.wasm"
[ "$type" = application/wasm ] || fail "PVelmar.wasm goes out as $type"
curl -fsS -o /dev/null "${url}jspsych-pvelmar/examples/experiment.html" || fail "no jsPsych example at ${url}jspsych-pvelmar/"
echo "server package test passed: $deb"
