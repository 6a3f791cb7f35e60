#!/usr/bin/env bash
# Starts the agent of a built bundle in the background when no agent answers, and waits until it
# answers. The application and the tool come from the same bundle, so they find it the way the
# agent's login item would start it. Its log goes to $TMPDIR/tidora-agent-<uid>.log.
set -euo pipefail
build=${1:?build folder}
macos="$build/Tidora.app/Contents/MacOS"
agent="$macos/TidoraAgent"
tool="$macos/tidora"

if [[ ! -x "$agent" ]]; then
  echo "Tidora: no agent in $macos; build it first (scripts/build-app.sh)." >&2
  exit 2
fi
# Without the tool, a running agent of this bundle counts as answering.
answers() {
  if [[ -x "$tool" ]]; then
    "$tool" ping --json >/dev/null 2>&1
  else
    pgrep -u "$(id -u)" -f "$agent" >/dev/null
  fi
}
answers && exit 0
nohup "$agent" >>"${TMPDIR:-/tmp}/tidora-agent-$(id -u).log" 2>&1 &
for _ in $(seq 50); do
  answers && exit 0
  sleep 0.1
done
echo "Tidora: the agent did not answer; see ${TMPDIR:-/tmp}/tidora-agent-$(id -u).log" >&2
exit 1
