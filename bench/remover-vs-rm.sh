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

work=${1:-/tmp/tidora-remover-tree}
build=${2:-build/bench}
files=${TIDORA_BENCH_FILES:-100000}
runs=${TIDORA_BENCH_RUNS:-10}

scripts/install-deps.sh --extra
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDORA_TESTS=OFF -DTIDORA_BENCH=ON >/dev/null
cmake --build "$build" --target RemoverBench >/dev/null
remover=$(realpath "$build/bench/RemoverBench")

source="$work/source"
copy="$work/copy"
if [[ ! -f "$work/.generated-$files" ]]; then
  echo "generating $files files in $source ..."
  rm -rf "$work"
  mkdir -p "$work"
  "$remover" --generate "$source" "$files"
  touch "$work/.generated-$files"
fi
echo "tree: $source ($(find "$source" | wc -l) entries)"

mean() { awk -F, -v name="$2" '$1 == name { print $2 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

compare() {
  local label=$1 prefix=$2
  local csv
  csv=$(mktemp)
  echo
  echo "== $label"
  $prefix hyperfine --runs "$runs" --export-csv "$csv" --style basic \
    --prepare "rm -rf '$copy' && cp -a '$source' '$copy' && sync" \
    -n rm "rm -rf '$copy'" \
    -n remover "$remover --remove '$copy'" \
    -n remover-serial "$remover --remove-serial '$copy'"
  local rm ours serial
  rm=$(mean "$csv" rm)
  ours=$(mean "$csv" remover)
  serial=$(mean "$csv" remover-serial)
  echo "mean seconds: rm -rf $rm, remover $ours, remover on one thread with a callback $serial"
  echo "remover is $(ratio "$rm" "$ours")x as fast as rm -rf; on one thread $(ratio "$rm" "$serial")x"
  rm -f "$csv"
}

compare "all processors ($(nproc))" ""
compare "two processors (taskset -c 0,1)" "taskset -c 0,1"
rm -rf "$copy"
