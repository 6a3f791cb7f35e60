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
source bench/lib.sh

tree=${1:-/tmp/tidora-sizer-tree}
build=${2:-build/bench}
files=${TIDORA_BENCH_FILES:-1000000}
runs=${TIDORA_BENCH_RUNS:-5}
depth=${TIDORA_BENCH_DEPTH:-3}

bench_build "$build" SizerBench UsageIndexBench
sizer=$(realpath "$build/bench/SizerBench")
usage=$(realpath "$build/bench/UsageIndexBench")
generate_once "$tree/.generated" "$sizer" "$tree/home" "$files"
root="$tree/home"
entries=$(find "$root" | wc -l)
echo "tree: $root ($entries entries), index depth $depth"

compare() { compare_with_du_and_gdu "$1" "$2" "$root" index "index build" "$usage --build $root $depth"; }

on_all_and_two_processors compare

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
peak_memory "$usage" --build "$root" "$depth"
