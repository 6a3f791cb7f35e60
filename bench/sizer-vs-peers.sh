#!/usr/bin/env bash
# Times the directory sizer against `du -sB1` and gdu on one generated tree of about a million
# files shaped like a developer's home (warm cache), on all processors and on two, and prints the
# ratios, the byte totals and the sizer's peak memory.
#
#   bench/sizer-vs-peers.sh [tree-folder] [bench-build-folder]
#
# The tree is generated once into tree-folder (default /tmp/tidora-sizer-tree) and kept for later
# runs; remove it when done (it takes several gigabytes). Needs hyperfine and gdu
# (scripts/install-deps.sh --extra).
set -euo pipefail
cd "$(dirname "$0")/.."

tree=${1:-/tmp/tidora-sizer-tree}
build=${2:-build/bench}
files=${TIDORA_BENCH_FILES:-1000000}
runs=${TIDORA_BENCH_RUNS:-5}

scripts/install-deps.sh --extra
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDORA_TESTS=OFF -DTIDORA_BENCH=ON >/dev/null
cmake --build "$build" --target SizerBench >/dev/null
sizer=$(realpath "$build/bench/SizerBench")

if [[ ! -f "$tree/.generated" ]]; then
  echo "generating about $files files in $tree ..."
  rm -rf "$tree"
  mkdir -p "$tree"
  "$sizer" --generate "$tree/home" "$files"
  touch "$tree/.generated"
fi
root="$tree/home"
entries=$(find "$root" | wc -l)
echo "tree: $root ($entries entries)"

# Mean seconds of a hyperfine CSV row named $2.
mean() { awk -F, -v name="$2" '$1 == name { print $2 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

compare() {
  local label=$1 prefix=$2 threads=$3
  local csv
  csv=$(mktemp)
  echo
  echo "== $label"
  $prefix hyperfine --warmup 2 --runs "$runs" --export-csv "$csv" --style basic \
    -n du "du -sB1 $root" \
    -n gdu "gdu -n -p -s -x --no-prefix $root" \
    -n sizer "$sizer --measure $root $threads"
  local du gdu ours
  du=$(mean "$csv" du)
  gdu=$(mean "$csv" gdu)
  ours=$(mean "$csv" sizer)
  echo "mean seconds: du $du, gdu $gdu, sizer $ours"
  echo "sizer is $(ratio "$du" "$ours")x faster than du -sB1 and $(ratio "$gdu" "$ours")x faster than gdu"
  rm -f "$csv"
}

compare "all processors ($(nproc))" "" 0
compare "two processors (taskset -c 0,1)" "taskset -c 0,1" 0

echo
echo "== byte totals"
du_bytes=$(du -sB1 "$root" | cut -f1)
gdu_bytes=$(gdu -n -p -s -x --no-prefix "$root" | awk '{ print $1 }')
read -r our_bytes our_files < <("$sizer" --measure "$root")
# The sizer counts files only: folders and symbolic links take blocks that du counts and it does not.
other_blocks=$(find "$root" \( -type d -o -type l \) -printf '%b\n' | awk '{ s += $1 } END { print s * 512 }')
expected=$((du_bytes - other_blocks))
echo "du -sB1:                          $du_bytes"
echo "gdu:                              $gdu_bytes"
echo "folders and links (du counts):    $other_blocks"
echo "du -sB1 less folders and links:   $expected"
echo "sizer:                            $our_bytes ($our_files files)"
echo "difference:                       $((our_bytes - expected))"

echo
echo "== sizer peak memory"
/usr/bin/time -v "$sizer" --measure "$root" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { printf "%d KiB\n", $2 }'
