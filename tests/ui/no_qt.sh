#!/usr/bin/env bash
# Fails when any of the given programs loads a Qt library.
set -euo pipefail
status=0
for program in "$@"; do
  if ldd "$program" | grep -i 'libQt'; then
    echo "$program loads Qt" >&2
    status=1
  fi
done
exit $status
