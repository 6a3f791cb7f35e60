#!/usr/bin/env bash
# Runs the main job from a built bundle: start the agent when it is not running,
# then print the cleaning plan of the user's home folder.
set -euo pipefail
build=${1:?build folder}
macos="$build/Tidora.app/Contents/MacOS"
agent="$macos/TidoraAgent"
tool="$macos/tidora"

if [[ ! -x "$agent" ]]; then
  missing="the agent (TidoraAgent)"
  [[ -x "$tool" ]] || missing="$missing and the tidora tool"
  echo "Tidora: $missing not built yet, so no scan was run." >&2
  exit 2
fi
if [[ ! -x "$tool" ]]; then
  if ! pgrep -u "$(id -u)" -f "$agent" >/dev/null; then
    nohup "$agent" >/dev/null 2>&1 &
  fi
  echo "Tidora: the agent is running; the tidora tool is not built yet, so no scan was run." >&2
  exit 2
fi
if ! "$tool" ping --json >/dev/null 2>&1; then
  nohup "$agent" >>"${TMPDIR:-/tmp}/tidora-agent-$(id -u).log" 2>&1 &
  for _ in $(seq 50); do
    "$tool" ping --json >/dev/null 2>&1 && break
    sleep 0.1
  done
fi
exec "$tool" scan --human
