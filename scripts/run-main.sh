#!/usr/bin/env bash
# Runs the main job from a built bundle: start the agent when it is not running,
# then print the cleaning plan of the user's home folder.
set -euo pipefail
build=${1:?build folder}
macos="$build/Tidora.app/Contents/MacOS"
agent="$macos/TidoraAgent"
tool="$macos/tidora"

if [[ ! -x "$agent" && ! -x "$tool" ]]; then
  echo "Tidora: the foundation libraries are built; the agent (TidoraAgent) and the tidora tool are not built yet, so no scan was run." >&2
  exit 2
fi
if [[ ! -x "$tool" ]]; then
  if ! pgrep -u "$(id -u)" -f "$agent" >/dev/null; then
    nohup "$agent" >/dev/null 2>&1 &
  fi
  echo "Tidora: the agent is running; the tidora tool is not built yet, so no scan was run." >&2
  exit 2
fi
if ! "$tool" ping >/dev/null 2>&1; then
  nohup "$agent" >/dev/null 2>&1 &
  sleep 1
fi
exec "$tool" scan --human
