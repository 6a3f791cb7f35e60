#!/usr/bin/env bash
# Runs every benchmark executable of a bench build, then the drive through its mount beside a
# local folder (which needs /dev/fuse).
set -euo pipefail
build=${1:?build folder}
status=0
for b in "$build"/bench/*Bench; do
  [[ -x "$b" ]] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
if [[ -e /dev/fuse ]]; then
  echo "== drive-vs-local.sh"
  "$(dirname "$0")/../bench/drive-vs-local.sh" "$build" || status=1
else
  echo "== drive-vs-local.sh skipped: this machine has no /dev/fuse"
fi
exit $status
