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
"$(dirname "$0")/dev-agent.sh" "$build" || true
if [[ ! -x "$tool" ]]; then
  echo "Tidora: the agent is running; the tidora tool is not built yet, so no scan was run." >&2
  exit 2
fi
exec "$tool" scan --human
