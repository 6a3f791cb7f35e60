#!/usr/bin/env bash
# Times a whole `tidora scan --json` (the tool, the real agent and its scan of every default
# category) against `du -sB1` of the same home: one generated tree of about a million files shaped
# like a developer's home, warm cache. The agent runs from the bench build's bundle with HOME set to
# the tree and a temporary runtime folder; the script prints the mean times, their ratio (the goal:
# the whole scan faster than du alone), what the scan found and the agent's peak memory.
#
#   bench/scan-vs-du.sh [tree-folder] [bench-build-folder]
#
# The tree comes from the sizer benchmark's generator, once, into tree-folder (default
# /tmp/tidora-scan-tree) and is kept for later runs; the agent adds its data folder to it, so it is
# not shared with the sizer scripts. Remove it when done (it takes several gigabytes). Needs
# hyperfine (scripts/install-deps.sh --extra).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

tree=${1:-/tmp/tidora-scan-tree}
build=${2:-build/bench}
files=${TIDORA_BENCH_FILES:-1000000}
runs=${TIDORA_BENCH_RUNS:-5}

bench_build "$build" SizerBench TidoraAgent tidora
sizer=$(realpath "$build/bench/SizerBench")
agent=$(realpath "$build/Tidora.app/Contents/MacOS/TidoraAgent")
tool=$(realpath "$build/Tidora.app/Contents/MacOS/tidora")
generate_once "$tree/.generated" "$sizer" "$tree/home" "$files"
root="$tree/home"
# The generator's projects carry no manifest; with one beside node_modules the scan finds their
# packages as project artefacts and measures them too, as it would in a real developer's home.
for project in "$root"/Projects/*/; do
  [[ -f "$project/package.json" ]] || echo '{}' >"$project/package.json"
done
echo "tree: $root ($(find "$root" | wc -l) entries)"

start_agent "$agent" "$root" "$tool"

timed "all processors ($(nproc)), warm cache" "" --warmup 2 \
  -n du "du -sB1 $root" \
  -n scan "$tool scan --json"
du_mean=$(mean du)
scan_mean=$(mean scan)
echo "mean seconds: du -sB1 $du_mean, tidora scan $scan_mean"
echo "the whole scan takes $(ratio "$scan_mean" "$du_mean") of du's time: $(ratio "$du_mean" "$scan_mean")x faster than du -sB1"

echo
echo "== what the scan found"
"$tool" scan --json --top 0 | awk '
  /^  "durationSeconds"/ { gsub(/[ ,]/, "", $3); print "agent scan time (s): " $3 }
  /^  "itemCount"/       { gsub(/[ ,]/, "", $3); print "items:               " $3 }
  /^  "totalBytes"/      { gsub(/[ ,]/, "", $3); print "item bytes:          " $3 }
  /"category"/           { gsub(/[",]/, "", $3); categories = categories " " $3 }
  END                    { print "categories:         " categories }'
echo "du -sB1 bytes:       $(du -sB1 "$root" | cut -f1)"

echo
echo "== agent peak memory"
awk '/VmHWM/ { print $2 " " $3 }' "/proc/$agent_pid/status"
