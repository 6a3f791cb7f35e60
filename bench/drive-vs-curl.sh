#!/usr/bin/env bash
# Times the drive through its mount against curl talking to the same fake service directly, one
# hyperfine run each (every measured step is a first time):
#   - 1 GiB written through the mount with `dd conv=fsync` (fsync returns once the service holds
#     the bytes) against `curl -T` of the same bytes to a storage address;
#   - a cold `cat` of a 1 GiB file of the service against `curl -o` of its storage address;
#   - the first `ls -f` of a folder of 10,000 items (20 pages of the service's listing) against
#     `curl` of those 20 pages.
# The whole road runs: the fake service in a process of its own (bench/DriveService.cpp), the
# bench build's agent signed in to it, and the bundle's tdDrive extension serving the domain at
# <work>/home/Library/CloudStorage/tdDrive, started detached (systemctl is never asked). Each
# measured command starts after a `sync`, so that neither pays for the other's dirty pages.
# Prints the means and the ratios (goals: within 1.5x on the cold read and the first listing, 2x
# on the write).
#
#   bench/drive-vs-curl.sh [work-folder] [bench-build-folder]
#
# Needs /dev/fuse (and fusermount3 for a user who is not root), hyperfine and curl
# (scripts/install-deps.sh --extra). The 1 GiB file is made once in work-folder (default
# /tmp/tidora-drive-bench) and kept for later runs; the home beside it is made anew each run.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

work=${1:-/tmp/tidora-drive-bench}
build=${2:-build/bench}
runs=1
bytes=$((${TIDORA_BENCH_MIB:-1024} * 1024 * 1024))
entries=${TIDORA_BENCH_ENTRIES:-10000}
pages=$(((entries + 499) / 500))

bench_build "$build" DriveService TidoraAgent tidora tdDriveExtension
service=$(realpath "$build/bench/DriveService")
bundle=$(realpath "$build/Tidora.app")
if [[ ! -x "$bundle/Contents/PlugIns/tdDrive.appex/Contents/MacOS/tdDrive" ]]; then
  echo "error: $bundle carries no tdDrive extension" >&2
  exit 1
fi
mkdir -p "$work"
file="$work/file.bin"
if [[ ! -f "$file" || $(stat -c %s "$file") -ne $bytes ]]; then
  echo "making a file of $bytes bytes in $work ..."
  head -c "$bytes" /dev/urandom >"$file"
fi
home="$work/home"
mount="$home/Library/CloudStorage/tdDrive"
rm -rf "$home" "$work/got" "$work/info"
mkdir -p "$home"

# The service runs until its standard input closes.
exec 3> >("$service" serve "$home" "$file" "$work/info" "$entries")
service_pid=$!
while [[ ! -s "$work/info" ]]; do sleep 0.1; done
read -r base token big part_url blob_url <"$work/info"

mounted=
finish() {
  if [[ -n "$mounted" ]]; then "$service" unmount "$home" "$bundle" || true; fi
  stop_agent
  exec 3>&-
  wait "$service_pid" 2>/dev/null || true
  rm -rf "$home" "$work/got" "$work/info"
}
export BM_CLOUD_URL="$base"
start_agent "$bundle/Contents/MacOS/TidoraAgent" "$home" "$bundle/Contents/MacOS/tidora"
trap finish EXIT
"$service" mount "$home" "$bundle"
mounted=yes
ls "$mount" >/dev/null  # the top level: what the cold read and the listing start from
cat "$file" >/dev/null  # warm: both writers read it from the page cache

timed "write of $bytes bytes" "" --prepare sync \
  -n curl "curl -sS -f -H 'Expect:' -T '$file' '$part_url' -o /dev/null" \
  -n drive "dd if='$file' of='$mount/written.bin' bs=8M conv=fsync status=none"
curl_write=$(mean curl)
drive_write=$(mean drive)

timed "cold read of $bytes bytes" "" --prepare sync \
  -n curl "curl -sS -f -o '$work/got' '$blob_url'" \
  -n drive "cat '$mount/large.bin' >/dev/null"
curl_read=$(mean curl)
drive_read=$(mean drive)
cmp "$mount/large.bin" "$file"

page_urls=
for ((page = 0; page < pages; page++)); do
  page_urls+=" '$base/v1/children?parentId=$big&offset=$((page * 500))&limit=500'"
done
timed "first listing of a folder of $entries items ($pages pages)" "" --prepare sync \
  -n curl "curl -sS -f -H 'Authorization: Bearer $token' -o /dev/null $page_urls" \
  -n drive "ls -f '$mount/big' >/dev/null"
curl_list=$(mean curl)
drive_list=$(mean drive)
listed=$(ls -f "$mount/big" | grep -c '^file-')
if ((listed != entries)); then
  echo "drive-vs-curl: the mount listed $listed of $entries items" >&2
  exit 1
fi

echo
echo "mean seconds: write curl $curl_write, drive $drive_write; cold read curl $curl_read, drive $drive_read;" \
  "first listing curl $curl_list, drive $drive_list"
echo "write takes $(ratio "$drive_write" "$curl_write")x curl's time (goal at most 2x)"
echo "cold read takes $(ratio "$drive_read" "$curl_read")x curl's time (goal at most 1.5x)"
echo "first listing takes $(ratio "$drive_list" "$curl_list")x curl's time (goal at most 1.5x)"
