#!/usr/bin/env bash
# Checks the desktop program's Debian package that package-build.sh made: unpacked into a
# throwaway root, what it installs: the command, the menu entry, the icons, the manual page and
# the documents; lintian must find neither an error nor a warning. Then the unpacked program goes
# through the subject's road (GO, keys, Show, Exit) on a private X server, driven by e2e_tests.
#   package-test.sh SOURCE_DIR BUILD_DIR E2E_TESTS
set -euo pipefail
src=$1 build=$2 e2e=$3
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Without these the package cannot be checked: a failure, never a quiet pass.
missing=()
for tool in dpkg-deb file desktop-file-validate lintian gzip Xvfb; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
((${#missing[@]} == 0)) ||
  fail "missing: ${missing[*]} (Debian: dpkg-dev, file, desktop-file-utils, lintian, xvfb; bash scripts/setup.sh test installs them)"
[ -x "$e2e" ] || fail "no e2e test program at $e2e"

version=$(project_version "$src")
[ -n "$version" ] || fail "no version in $src/CMakeLists.txt"
arch=$(dpkg --print-architecture)
deb=$(deb_file "$build" pvelmar "$version")
[ -f "$deb" ] || fail "no $deb: package-build.sh makes it"

root=$(mktemp -d "${TMPDIR:-/tmp}/pvelmar-package-XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

echo "== control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pvelmar ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
echo "Depends: $depends"
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g' | sort -u)
# Computed from the binary, and named because the program loads or uses them without linking.
for need in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 fonts-ipafont-gothic qt6-qpa-plugins qt6-wayland; do
  grep -qx "$need" <<<"$names" || fail "Depends lacks $need"
done
# The description as Package.cmake writes it, quotes and all, and the summary on its first line.
description=$(field Description)
[ "$(head -1 <<<"$description")" = "visual size-illusion trials for vision research" ] ||
  fail "the summary is '$(head -1 <<<"$description")'"
grep -qxF ' "pvelmar report" sums data files up without a display: an HTML page with' <<<"$description" ||
  fail "the description is not the one written: $description"
# Nothing for building or testing.
if bad=$(grep -E -- '-dev$|^(cmake|g\+\+|gcc|make|libgtest|googletest|xvfb|openbox|weston|valgrind|help2man|lintian|clang.*)$' <<<"$names"); then
  fail "Depends names build or test packages: $bad"
fi

echo "== files"
bin=$root/usr/bin/pvelmar
[ -x "$bin" ] || fail "no executable usr/bin/pvelmar"
file -b "$bin" | grep -q '^ELF .*stripped' || fail "usr/bin/pvelmar: $(file -b "$bin")"
file -b "$bin" | grep -q 'not stripped' && fail "usr/bin/pvelmar is not stripped"
[ "$("$bin" --version)" = "pvelmar $version" ] || fail "--version says '$("$bin" --version)'"

desktop=$root/usr/share/applications/pvelmar.desktop
[ -f "$desktop" ] || fail "no desktop entry"
# Hints count too: a clean entry gives no output at all.
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx 'Exec=pvelmar --ask' "$desktop" || fail "the entry does not start pvelmar --ask: $(grep ^Exec= "$desktop")"
grep -qx 'Icon=pvelmar' "$desktop" || fail "the entry's icon is not pvelmar"

icons=$root/usr/share/icons/hicolor
grep -q '<svg' "$icons/scalable/apps/pvelmar.svg" || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/pvelmar.png
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done

manual_page_matches_help "$root/usr/share/man/man1/pvelmar.1.gz" pvelmar "$bin"

doc=$root/usr/share/doc/pvelmar
cmp -s "$doc/README.md" "$src/README.md" || fail "usr/share/doc/pvelmar/README.md is not the README"
# Every page and picture the installed README leads to is installed beside it.
for link in $(grep -o '](docs/[^)#]*' "$doc/README.md" | cut -c3- | sort -u); do
  [ -f "$doc/$link" ] || fail "the README links to $link, which the package does not install"
done
head -1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -q '^License: Expat' "$doc/copyright" || fail "the copyright file names no licence"
gzip -dc "$doc/changelog.gz" | head -1 | grep -q "^pvelmar ($version) " || fail "the changelog's first entry is not $version"

echo "== lintian"
lintian_clean "$deb"

echo "== the subject's road with the unpacked program, from the command line and from the menu's dialog"
road() { PVELMAR_E2E_PROGRAM=$1 "$e2e" --gtest_filter="$2" --gtest_color=no; }
# The road must run the program it is given: one that does not exist fails it.
if road "$root/usr/bin/no-such-program" 'ProgramRoad.*Openbox*' >"$root/missing.log" 2>&1 ||
   ! grep -q "cannot start $root/usr/bin/no-such-program" "$root/missing.log"; then
  cat "$root/missing.log"
  fail "the road did not try the program it was given: PVELMAR_E2E_PROGRAM is not used"
fi
# The command line's road, and the menu entry's: pvelmar --ask, the start dialog, a recorded trial.
out=$(road "$bin" 'ProgramRoad.*:StartDialogRoad.*' 2>&1) || { echo "$out"; fail "the road failed with the unpacked program"; }
echo "$out" | grep -E '^\[ +(OK|PASSED) +\]'
grep -qE '^\[  PASSED  \] [1-9][0-9]* tests?' <<<"$out" || { echo "$out"; fail "no road ran"; }
echo "package test passed: $deb"
