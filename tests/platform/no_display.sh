#!/usr/bin/env bash
# The program started where there is no display must say so in one line and end with status 1.
set -u
program=$1
fail=0
check() {  # description, then the environment to start the program in
  local what=$1; shift
  local err status
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" timeout 20 "$program" 2>&1 >/dev/null)
  status=$?
  local lines
  lines=$(printf '%s\n' "$err" | grep -c .)
  if [ "$status" -ne 1 ] || [ "$lines" -ne 1 ] || ! printf '%s' "$err" | grep -q "display"; then
    echo "FAIL ($what): status $status, $lines lines on standard error:"
    printf '%s\n' "$err"
    fail=1
  else
    echo "ok ($what): $err"
  fi
}
check "DISPLAY not set"
check "no X server at DISPLAY" DISPLAY=:4999
check "Wayland socket that does not exist" WAYLAND_DISPLAY=wayland-none
exit $fail
