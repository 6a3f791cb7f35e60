#!/usr/bin/env bash
# Times building the disk-usage index (depth 3, as the engine builds it) against `du -sB1` and gdu
# on one generated tree of about a million files shaped like a developer's home (warm cache), on all
# processors and on two, and prints the ratios, the byte totals and the index's peak memory.
#
#   bench/usage-vs-peers.sh [tree-folder] [bench-build-folder]
#
# The tree comes from the sizer benchmark's generator, once, into tree-folder (default
# /tmp/tidora-sizer-tree, shared with bench/sizer-vs-peers.sh) and is kept for later runs; remove it
# when done (it takes several gigabytes). Needs hyperfine and gdu (scripts/install-deps.sh --extra).
set -euo pipefail
cd "$(dirname "$0")/.."

tree=${1:-/tmp/tidora-sizer-tree}
build=${2:-build/bench}
files=${TIDORA_BENCH_FILES:-1000000}
runs=${TIDORA_BENCH_RUNS:-5}
depth=${TIDORA_BENCH_DEPTH:-3}

scripts/install-deps.sh --extra
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDORA_TESTS=OFF -DTIDORA_BENCH=ON >/dev/null
cmake --build "$build" --target SizerBench UsageIndexBench >/dev/null
sizer=$(realpath "$build/bench/SizerBench")
usage=$(realpath "$build/bench/UsageIndexBench")

if [[ ! -f "$tree/.generated" ]]; then
  echo "generating about $files files in $tree ..."
  rm -rf "$tree"
  mkdir -p "$tree"
  "$sizer" --generate "$tree/home" "$files"
  touch "$tree/.generated"
fi
root="$tree/home"
entries=$(find "$root" | wc -l)
echo "tree: $root ($entries entries), index depth $depth"

# Mean seconds of a hyperfine CSV row named $2.
mean() { awk -F, -v name="$2" '$1 == name { print $2 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

compare() {
  local label=$1 prefix=$2
  local csv
  csv=$(mktemp)
  echo
  echo "== $label"
  $prefix hyperfine --warmup 2 --runs "$runs" --export-csv "$csv" --style basic \
    -n du "du -sB1 $root" \
    -n gdu "gdu -n -p -s -x --no-prefix $root" \
    -n index "$usage --build $root $depth"
  local du gdu ours
  du=$(mean "$csv" du)
  gdu=$(mean "$csv" gdu)
  ours=$(mean "$csv" index)
  echo "mean seconds: du $du, gdu $gdu, index $ours"
  echo "index build is $(ratio "$du" "$ours")x faster than du -sB1 and $(ratio "$gdu" "$ours")x faster than gdu"
  rm -f "$csv"
}

compare "all processors ($(nproc))" ""
compare "two processors (taskset -c 0,1)" "taskset -c 0,1"

echo
echo "== byte totals"
du_bytes=$(du -sB1 "$root" | cut -f1)
read -r our_bytes our_files < <("$usage" --build "$root" "$depth")
# The index counts files and links; folders take blocks that du counts and it does not.
folder_blocks=$(find "$root" -type d -printf '%b\n' | awk '{ s += $1 } END { print s * 512 }')
expected=$((du_bytes - folder_blocks))
echo "du -sB1:                   $du_bytes"
echo "folders (du counts):       $folder_blocks"
echo "du -sB1 less folders:      $expected"
echo "index root:                $our_bytes ($our_files files and links)"
echo "difference:                $((our_bytes - expected))"

echo
echo "== index peak memory"
/usr/bin/time -v "$usage" --build "$root" "$depth" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { printf "%d KiB\n", $2 }'
