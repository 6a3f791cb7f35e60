#!/usr/bin/env bash
# Fails when a library includes a header of a library it may not use.
# The allowed uses mirror target_link_libraries (docs/ARCHITECTURE.md).
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [BMCoding]=""
  [BMPlatform]="BMProtocol SafetyGuard BMCoding"
  [SafetyGuard]="BMCoding"
  [BMProtocol]="SafetyGuard BMCoding"
  [BMXPC]="BMProtocol SafetyGuard BMCoding BMPlatform"
  [BMCloud]="BMProtocol SafetyGuard BMCoding BMPlatform"
  [BMEngine]="BMCloud BMProtocol SafetyGuard BMCoding BMPlatform"
)

status=0
for lib in "${!allowed[@]}"; do
  dir="Sources/$lib"
  [[ -d "$dir" ]] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    rest=${line#*:}
    rest=${rest#*:}
    used=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$rest")
    [[ "$used" == "$lib" ]] && continue
    [[ -d "Sources/$used" ]] || continue
    if [[ " ${allowed[$lib]} " != *" $used "* ]]; then
      echo "check-layers: $file includes $used, which $lib may not use" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$dir" || true)
done
[[ $status -eq 0 ]] && echo "check-layers: ok"
exit $status
