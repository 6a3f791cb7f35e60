#!/usr/bin/env bash
# Times a delete clean through the agent (`tidora clean --mode delete` of one cache item of 100,000
# files: the tool, the agent's safety re-check, the removal and the history record) against
# `rm -rf` of the same copy, in one hyperfine run, on all processors and on two. Every run gets a
# fresh copy and `sync` (and, for the clean, a scan that makes the plan) in the prepare step, which
# is not timed.
#
#   bench/clean-vs-rm.sh [work-folder] [bench-build-folder]
#
# The source tree is generated once into work-folder (default /tmp/tidora-clean-tree) and kept for
# later runs; the agent's home is made there too. Remove the folder when done. Needs hyperfine
# (scripts/install-deps.sh --extra).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

work=${1:-/tmp/tidora-clean-tree}
build=${2:-build/bench}
files=${TIDORA_BENCH_FILES:-100000}
runs=${TIDORA_BENCH_RUNS:-10}

bench_build "$build" RemoverBench TidoraAgent tidora
remover=$(realpath "$build/bench/RemoverBench")
agent=$(realpath "$build/Tidora.app/Contents/MacOS/TidoraAgent")
tool=$(realpath "$build/Tidora.app/Contents/MacOS/tidora")

source="$work/source"
generate_once "$work/.generated-$files" "$remover" "$source" "$files"
home="$work/home"
item="$home/Library/Caches/com.example.bench"
mkdir -p "$home/Library/Caches"
echo "tree: $source ($(find "$source" | wc -l) entries)"

start_agent "$agent" "$home" "$tool"

# The prepare step: a fresh copy at the cache item's place, on disk, and a plan that holds it (its
# plan and item ids in two files the timed clean reads).
cat >"$work/prepare.sh" <<PREPARE
#!/usr/bin/env bash
set -euo pipefail
rm -rf '$item'
cp -a '$source' '$item'
sync
'$tool' scan --json --category app_caches --top 1 >'$work/scan.json'
sed -n 's/^  "planID" : "\\(.*\\)",\$/\\1/p' '$work/scan.json' >'$work/plan'
sed -n 's/^      "id" : "\\(.*\\)",\$/\\1/p' '$work/scan.json' | head -n 1 >'$work/item'
PREPARE
chmod +x "$work/prepare.sh"
"$work/prepare.sh"
[[ -s "$work/plan" && -s "$work/item" ]] || { echo "error: the scan found no cache item" >&2; exit 1; }

compare() {
  timed "$1" "$2" \
    --prepare "$work/prepare.sh" \
    -n rm "rm -rf '$item'" \
    -n clean "'$tool' clean --plan \$(cat '$work/plan') --items \$(cat '$work/item') --mode delete --yes --json >/dev/null"
  local rm ours
  rm=$(mean rm)
  ours=$(mean clean)
  echo "mean seconds: rm -rf $rm, tidora clean --mode delete $ours"
  echo "the clean is $(ratio "$rm" "$ours")x as fast as rm -rf"
}

on_all_and_two_processors compare
rm -rf "$item"
