#!/usr/bin/env bash
# Runs every benchmark executable of a bench build.
set -euo pipefail
build=${1:?build folder}
status=0
for b in "$build"/bench/*Bench; do
  [[ -x "$b" ]] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
