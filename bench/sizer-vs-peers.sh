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
source bench/lib.sh

tree=${1:-/tmp/tidora-sizer-tree}
build=${2:-build/bench}
files=${TIDORA_BENCH_FILES:-1000000}
runs=${TIDORA_BENCH_RUNS:-5}

bench_build "$build" SizerBench
sizer=$(realpath "$build/bench/SizerBench")
generate_once "$tree/.generated" "$sizer" "$tree/home" "$files"
root="$tree/home"
entries=$(find "$root" | wc -l)
echo "tree: $root ($entries entries)"

compare() { compare_with_du_and_gdu "$1" "$2" "$root" sizer sizer "$sizer --measure $root 0"; }

on_all_and_two_processors compare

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
peak_memory "$sizer" --measure "$root"
