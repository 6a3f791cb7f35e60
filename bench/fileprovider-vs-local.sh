#!/usr/bin/env bash
# Times reads through the File Provider mount against the same reads of a local folder, warm:
#   - `ls -f` of a folder of 10,000 entries, once the host has listed it;
#   - `cat` of a 1 GiB file, once the host has fetched it.
# The mount is a host over the scripted extension and a drive in memory (FileProviderBenchHost);
# one hyperfine run per comparison, then the ratios.
#
#   bench/fileprovider-vs-local.sh [work-folder] [bench-build-folder]
#
# Needs /dev/fuse (and fusermount3 for a user who is not root) and hyperfine
# (scripts/install-deps.sh --extra). The work folder (default a new temporary one) is removed.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

build=${2:-build/bench}
entries=${TIDORA_BENCH_ENTRIES:-10000}
runs=${TIDORA_BENCH_RUNS:-10}

bench_build "$build" FileProviderBenchHost
work=${1:-$(mktemp -d /tmp/tidora-fileprovider-bench-XXXXXX)}
host=$(realpath "$build/bench/FileProviderBenchHost")
mkdir -p "$work/mnt" "$work/state" "$work/local/big"
head -c 1073741824 /dev/urandom > "$work/local/large.bin"
for ((i = 0; i < entries; i++)); do echo x > "$work/local/big/file-$i.txt"; done

"$host" "$work/mnt" "$work/state" "$entries" "$work/local/large.bin" > "$work/host.out" &
host_pid=$!
cleanup() {
  kill "$host_pid" 2>/dev/null || true
  wait "$host_pid" 2>/dev/null || true
  rm -rf "$work"
  rm -f "$bench_csv"
}
trap cleanup EXIT
for _ in $(seq 100); do grep -q ready "$work/host.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/host.out"

# The first reads list the folder and fetch the file into the replica.
ls -f "$work/mnt/big" > /dev/null
cat "$work/mnt/large.bin" > /dev/null
cmp "$work/mnt/large.bin" "$work/local/large.bin"

timed "ls -f of a folder of $entries entries, listed once" "" --warmup 3 \
  -n mount "ls -f $work/mnt/big" -n local "ls -f $work/local/big"
ls_mount=$(mean mount)
ls_local=$(mean local)
timed "cat of a 1 GiB file, fetched once" "" --warmup 1 \
  -n mount "cat $work/mnt/large.bin" -n local "cat $work/local/large.bin"
cat_mount=$(mean mount)
cat_local=$(mean local)
echo
echo "ls -f: mount ${ls_mount}s, local ${ls_local}s: the mount takes $(ratio "$ls_mount" "$ls_local")x the local time"
echo "cat:   mount ${cat_mount}s, local ${cat_local}s: the mount takes $(ratio "$cat_mount" "$cat_local")x the local time"
