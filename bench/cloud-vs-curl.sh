#!/usr/bin/env bash
# Times the cloud transfers against curl on a warm 1 GiB file, with the fake service in a process
# of its own (bench/CloudTransfer.cpp, serve mode): our upload (8 MiB parts, three in flight,
# every byte hashed three times) against `curl -T` of the same bytes to a storage address, and our
# download (fetched, checked by size and SHA-256, placed) against `curl -o`. Prints the means, the
# minimum and median of each, and the ratios (goals: upload at most 2.5x, download at most 1.3x),
# then measures the peak resident memory of an upload that is not multipart (one 1 GiB part) and
# fails above 64 MiB. TIDORA_BENCH_ONLY=download times the download alone.
#
#   bench/cloud-vs-curl.sh [work-folder] [bench-build-folder]
#
# The file is made once in work-folder (default /tmp/tidora-cloud-bench) and kept for later runs;
# remove the folder when done. Needs hyperfine and curl (scripts/install-deps.sh --extra).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

work=${1:-/tmp/tidora-cloud-bench}
build=${2:-build/bench}
runs=${TIDORA_BENCH_RUNS:-5}
bytes=$((${TIDORA_BENCH_MIB:-1024} * 1024 * 1024))
memory_limit_kib=$((64 * 1024))

bench_build "$build" CloudTransfer
tool=$(realpath "$build/bench/CloudTransfer")
mkdir -p "$work"
file="$work/file.bin"
if [[ ! -f "$file" || $(stat -c %s "$file") -ne $bytes ]]; then
  echo "making a file of $bytes bytes in $work ..."
  head -c "$bytes" /dev/urandom >"$file"
fi
cat "$file" >/dev/null  # warm: both sides read it from the page cache

# Starts the fake service with the given part size; it runs until its standard input closes.
service_pid=
start_service() {
  rm -f "$work/info"
  exec 3> >("$tool" serve "$file" "$work/info" "$1")
  service_pid=$!
  while [[ ! -s "$work/info" ]]; do sleep 0.1; done
  read -r base token item part_url blob_url <"$work/info"
}
stop_service() {
  exec 3>&-
  wait "$service_pid" 2>/dev/null || true
}
trap 'stop_service; rm -f "$bench_csv" "$work/got"' EXIT

# The minimum and median seconds of the last `timed` run's command named $1.
minimum() { awk -F, -v name="$1" '$1 == name { print $7 }' "$bench_csv"; }
median() { awk -F, -v name="$1" '$1 == name { print $4 }' "$bench_csv"; }
spread() { echo "min $(minimum "$1"), median $(median "$1")"; }

echo "load: $(uptime)"
start_service $((8 * 1024 * 1024))

if [[ ${TIDORA_BENCH_ONLY:-} != download ]]; then
timed "upload of $bytes bytes" "" --warmup 1 \
  -n curl "curl -sS -f -H 'Expect:' -T '$file' '$part_url' -o /dev/null" \
  -n tidora "'$tool' upload '$base' '$token' '$file'"
curl_up=$(mean curl)
ours_up=$(mean tidora)
echo "upload seconds: curl $(spread curl); tidora $(spread tidora)"
echo "upload takes $(ratio "$ours_up" "$curl_up")x curl's time (goal at most 2.5x)"
fi

timed "download of $bytes bytes" "" --warmup 1 --prepare "rm -f '$work/got'" \
  -n curl "curl -sS -f -o '$work/got' '$blob_url'" \
  -n tidora "'$tool' download '$base' '$token' '$item' '$work/got'"
curl_down=$(mean curl)
ours_down=$(mean tidora)
down_min=$(ratio "$(minimum tidora)" "$(minimum curl)")
down_median=$(ratio "$(median tidora)" "$(median curl)")
stop_service

echo
echo "download seconds: curl $(spread curl); tidora $(spread tidora)"
echo "download takes ${down_min}x curl's time by the minimums, ${down_median}x by the medians," \
  "$(ratio "$ours_down" "$curl_down")x by the means (goal at most 1.3x)"
echo "load: $(uptime)"
[[ ${TIDORA_BENCH_ONLY:-} == download ]] && exit 0

# One part of the whole file: memory must not grow with the part.
start_service $((2 * bytes))
peak=$(peak_memory "$tool" upload "$base" "$token" "$file")
stop_service
echo
echo "peak resident memory of a non-multipart upload of $bytes bytes: $peak (limit $memory_limit_kib KiB)"
if (( ${peak% KiB} > memory_limit_kib )); then
  echo "cloud-vs-curl: the upload used more than $memory_limit_kib KiB" >&2
  exit 1
fi
