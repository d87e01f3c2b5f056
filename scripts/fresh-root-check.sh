#!/usr/bin/env bash
# Installs the package on a fresh Debian 12 and runs a subject's road with the installed program:
# makes a minimal root with debootstrap from the mirror this machine's apt uses, installs the
# package there with apt as a lab would, and drives the program of that root (started through
# chroot, so that it sees only the root's libraries, fonts and Qt plugins) from this machine's
# X server and e2e_tests. Says what apt installed and how long each step took, then unmounts and
# removes the root. Run as root; it is a one-off check, not part of the tests.
#   scripts/fresh-root-check.sh PACKAGE.deb E2E_TESTS
# e.g. after
#   cmake -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DPVELMAR_TESTS=OFF && cmake --build build-pkg --target package
#   cmake -S . -B build-pkg-e2e -DCMAKE_BUILD_TYPE=Release && cmake --build build-pkg-e2e --target e2e_tests
set -euo pipefail

if [ $# -ne 2 ] || [ ! -f "$1" ] || [ ! -x "$2" ]; then
  echo "usage: $0 PACKAGE.deb E2E_TESTS" >&2
  exit 2
fi
deb=$(realpath "$1")
e2e=$(realpath "$2")
[ "$(id -u)" -eq 0 ] || { echo "error: debootstrap, mount and chroot need root" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "error: debootstrap is missing (Debian: debootstrap)" >&2; exit 1; }

# The first deb822 source that carries bookworm itself.
mirror=$(awk '/^URIs:/ {uri = $2} /^Suites:/ && / bookworm( |$)/ {print uri; exit}' /etc/apt/sources.list.d/*.sources)
[ -n "$mirror" ] || { echo "error: no bookworm source in /etc/apt/sources.list.d/" >&2; exit 1; }

root=$(mktemp -d /var/tmp/pvelmar-fresh-XXXXXX)
# A system's root folder is open to all; apt's own user, for one, reads through it.
chmod 755 "$root"
mounted=()
cleanup() {
  local m
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    m=${mounted[i]}
    umount "$m" 2>/dev/null || umount --lazy "$m" || true
  done
  # Never remove a root with anything still mounted in it: that would reach into this machine.
  if grep -q " $root/" /proc/mounts; then
    echo "error: still mounted under $root, left in place:" >&2
    grep " $root/" /proc/mounts >&2
    return
  fi
  rm -rf --one-file-system "$root"
  rm -f "$root".*
}
trap cleanup EXIT

# Runs a command and says how long it took; its status is the command's.
step() {
  local name=$1 start status=0
  shift
  start=$(date +%s.%N)
  "$@" || status=$?
  awk -v name="$name" -v start="$start" -v end="$(date +%s.%N)" 'BEGIN {printf "== %s: %.1f s\n", name, end - start}'
  return "$status"
}

echo "root $root, mirror $mirror"
bootstrap() { debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1; }
step "debootstrap --variant=minbase bookworm" bootstrap || { cat "$root.debootstrap.log"; exit 1; }
echo "a fresh root: $(du -sh --one-file-system "$root" | cut -f1)"

for fs in proc sys dev dev/pts tmp; do
  case $fs in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sys "$root/sys" ;;
    # The road's data files and the X server's socket live in this machine's /tmp.
    dev | dev/pts | tmp) mount --bind "/$fs" "$root/$fs" ;;
  esac
  mounted+=("$root/$fs")
done

# The same suites as this machine's apt (updates and security as a real installation has them),
# and no services started inside the root.
rm -f "$root/etc/apt/sources.list"
cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }
step "apt-get update" in_root apt-get update -qq
# A machine in use has its updates: only what the package brings is counted below.
upgrade() { in_root apt-get upgrade -y -qq >"$root.upgrade.log" 2>&1; }
step "apt-get upgrade" upgrade || { cat "$root.upgrade.log"; exit 1; }
packages_before=$(chroot "$root" dpkg-query -W -f='${Package}\n' | wc -l)
cp "$deb" "$root/root/"
echo "without Recommends, the package would bring:"
in_root sh -c "cd /root && apt-get install -s --no-install-recommends ./$(basename "$deb")" | grep -E '^[0-9]+ upgraded'
log=$root/root/apt-install.log
step "apt install ./$(basename "$deb")" in_root sh -c "cd /root && apt-get install -y ./$(basename "$deb") >apt-install.log 2>&1" ||
  { cat "$log"; exit 1; }
grep -E '^(Need to get|After this operation|[0-9]+ upgraded)' "$log"
packages_after=$(chroot "$root" dpkg-query -W -f='${Package}\n' | wc -l)
echo "packages in the root: $packages_before before, $packages_after after"

echo "== installed"
in_root pvelmar --version
for f in /usr/bin/pvelmar /usr/share/applications/pvelmar.desktop /usr/share/icons/hicolor/scalable/apps/pvelmar.svg \
  /usr/share/man/man1/pvelmar.1.gz /usr/share/doc/pvelmar/copyright; do
  [ -e "$root$f" ] || { echo "error: $f is not installed" >&2; exit 1; }
done
# Nothing for building or testing came with it.
if in_root dpkg-query -W -f='${Package}\n' | grep -E -- '-dev$|^(g\+\+|gcc|cmake|xvfb|openbox)$'; then
  echo "error: build or test packages were installed" >&2
  exit 1
fi

# The road, with the root's program started through chroot (exec keeps the process the harness
# waits for).
wrapper=$root.pvelmar
printf '#!/bin/sh\nexec chroot %q /usr/bin/pvelmar "$@"\n' "$root" >"$wrapper"
chmod 755 "$wrapper"
road() { PVELMAR_E2E_PROGRAM=$wrapper "$e2e" --gtest_filter='ProgramRoad.*' --gtest_color=no >"$root.road.log" 2>&1; }
status=0
step "the subject's road (ProgramRoad.*) with the installed program" road || status=$?
grep -E '^\[ +(OK|FAILED|PASSED) +\]' "$root.road.log" || true
[ "$status" -eq 0 ] || cat "$root.road.log"
exit "$status"
