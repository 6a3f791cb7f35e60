#!/usr/bin/env bash
# Times the remover against `rm -rf` on identical copies of one generated tree of 100,000 files
# (hyperfine; every run gets a fresh copy, made in the prepare step and not timed), on all
# processors and on two, and prints the ratios.
#
#   bench/remover-vs-rm.sh [work-folder] [bench-build-folder]
#
# The source tree is generated once into work-folder (default /tmp/tidora-remover-tree) and kept
# for later runs; remove the folder when done. Needs hyperfine (scripts/install-deps.sh --extra).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

work=${1:-/tmp/tidora-remover-tree}
build=${2:-build/bench}
files=${TIDORA_BENCH_FILES:-100000}
runs=${TIDORA_BENCH_RUNS:-10}

bench_build "$build" RemoverBench
remover=$(realpath "$build/bench/RemoverBench")

source="$work/source"
copy="$work/copy"
generate_once "$work/.generated-$files" "$remover" "$source" "$files"
echo "tree: $source ($(find "$source" | wc -l) entries)"

compare() {
  timed "$1" "$2" \
    --prepare "rm -rf '$copy' && cp -a '$source' '$copy' && sync" \
    -n rm "rm -rf '$copy'" \
    -n remover "$remover --remove '$copy'" \
    -n remover-reported "$remover --remove-reported '$copy'"
  local rm ours reported
  rm=$(mean rm)
  ours=$(mean remover)
  reported=$(mean remover-reported)
  echo "mean seconds: rm -rf $rm, remover $ours, remover with a progress callback $reported"
  echo "remover is $(compared "$ours" "$rm") rm -rf; with a progress callback $(compared "$reported" "$rm") rm -rf"
}

on_all_and_two_processors compare
rm -rf "$copy"
