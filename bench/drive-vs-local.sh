#!/usr/bin/env bash
# Times ordinary programs working in the drive's mount against the same programs in a local folder
# on the same disk (or against a direct transfer with the same fake service), in one run, several
# rounds each, and prints the minimum and median seconds of both sides, the ratio of the medians
# and the machine's load:
#   - `ls -la` of a folder of 10,000 items, already listed;
#   - 20 editor-style saves (a temporary file written and fsynced, then renamed over the
#     document); then whether one live document with its first cloud id is left and Recently
#     deleted did not grow;
#   - `rsync -a` of 5,000 small files, until rsync exits and until the service holds them; then
#     how many files a second `rsync -a` sends (none is right);
#   - `du -sh` and `ls -laR` of those 5,000 files;
#   - `git clone` of a repository of 200 commits, then whether `git status` is clean;
#   - sqlite: 20,000 rows in 50 transactions;
#   - 1 GiB written with `dd conv=fsync` until the service holds it, against the same bytes
#     uploaded straight to the service in parts (bench/CloudTransfer); whether the service held
#     the file when fsync returned;
#   - after the replica is rebuilt from the service: `git status`, a second `rsync -a` and the
#     executable bit of a cloned script;
#   - a cold read of 1 GiB against `curl -o` of its storage address, and the seconds from `open`
#     to the first MiB.
# The whole road runs as drive-vs-curl.sh sets it up: the fake service in a process of its own
# (bench/DriveService), the build's agent signed in to it and the bundle's tdDrive extension
# serving the domain at <work>/home/Library/CloudStorage/tdDrive. "Until the service holds it"
# is until the host answers its "idle".
#
#   bench/drive-vs-local.sh <build-folder> [work-folder]
#
# <build-folder> holds the bundle (Tidora.app) to measure. A build folder of this checkout (or a
# new one) is built first; one of another checkout is used as it is, and the service programs
# then come from this checkout's $TIDORA_BENCH_SERVICE_BUILD (default build/bench).
# TIDORA_BENCH_ROUNDS (default 3) sets the rounds; TIDORA_BENCH_MIB, _ENTRIES, _FILES and
# _COMMITS the sizes. The work folder (default /tmp/tidora-drive-local-bench, about 3 GiB) is
# made anew and removed at the end. Needs /dev/fuse (and fusermount3 for a user who is not root),
# curl, rsync, git and sqlite3 (scripts/install-deps.sh --extra).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

build=$(realpath -m "${1:?usage: bench/drive-vs-local.sh <build-folder> [work-folder]}")
work=$(realpath -m "${2:-/tmp/tidora-drive-local-bench}")
rounds=${TIDORA_BENCH_ROUNDS:-3}
mib=${TIDORA_BENCH_MIB:-1024}
bytes=$((mib * 1024 * 1024))
entries=${TIDORA_BENCH_ENTRIES:-10000}
files=${TIDORA_BENCH_FILES:-5000}
commits=${TIDORA_BENCH_COMMITS:-200}
saves=20

# ---- programs --------------------------------------------------------------------------------

ours() { [[ ! -f "$1/CMakeCache.txt" ]] || grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$1/CMakeCache.txt"; }
if ours "$build"; then
  bench_build "$build" DriveService CloudTransfer TidoraAgent tidora tdDriveExtension
  services=$build
else
  services=$(realpath -m "${TIDORA_BENCH_SERVICE_BUILD:-build/bench}")
  bench_build "$services" DriveService CloudTransfer
fi
service="$services/bench/DriveService"
transfer="$services/bench/CloudTransfer"
bundle="$build/Tidora.app"
for program in "$bundle/Contents/MacOS/TidoraAgent" "$bundle/Contents/MacOS/tidora" \
  "$bundle/Contents/PlugIns/tdDrive.appex/Contents/MacOS/tdDrive"; do
  if [[ ! -x "$program" ]]; then
    echo "error: $build has no $program" >&2
    exit 1
  fi
done

# ---- the work folder and the setting ---------------------------------------------------------

if [[ -e "$work" && ! -f "$work/.drive-vs-local" ]] && [[ -n "$(ls -A "$work" 2>/dev/null)" ]]; then
  echo "error: $work is not a work folder of this script (give a new or empty one)" >&2
  exit 1
fi
home="$work/home"
mount="$home/Library/CloudStorage/tdDrive"
local="$work/local"
file="$work/file.bin"
info="$work/info"

service_pid=
mounted=
finish() {
  local status=$?
  set +e
  if ((status != 0)) && [[ -f "$work/host.log" ]]; then
    echo "drive-vs-local: failed; the last lines the agent and the host logged:" >&2
    tail -n 20 "$work/host.log" >&2
  fi
  if [[ -n "$mounted" ]]; then
    "$service" unmount "$home" "$bundle" || fusermount3 -u "$mount"
  fi
  stop_agent
  if [[ -n "$service_pid" ]]; then
    exec 3>&-
    wait "$service_pid" 2>/dev/null
  fi
  # Never into a mount that is still there.
  rm -rf --one-file-system "$work"
}
trap finish EXIT

rm -rf --one-file-system "$work"
mkdir -p "$work" "$home" "$local"
touch "$work/.drive-vs-local"
echo "making a file of $bytes bytes, a tree of $files files and a repository of $commits commits in $work ..."
head -c "$bytes" /dev/urandom >"$file"

# The tree rsync copies: 50 folders of small files of sizes from 10 bytes to 4 KiB, each folder
# with a modification time of its own, every tenth file executable.
src="$work/src"
folders=50
for ((f = 0; f < folders; f++)); do
  mkdir -p "$src/dir-$f"
  for ((i = f; i < files; i += folders)); do
    printf "%0$((10 + i * 37 % 4086))d" "$i" >"$src/dir-$f/file-$i.txt"
  done
  touch -d "@$((1600000000 + f * 86400))" "$src/dir-$f"/*
done
chmod +x "$src"/dir-*/file-*0.txt

# A bare repository of $commits commits (git fast-import: one process), each changing one file
# and adding another; an executable script among them.
repo="$work/repo.git"
git init -q --bare "$repo"
{
  for ((c = 1; c <= commits; c++)); do
    body=
    for ((l = 1; l <= c % 40 + 1; l++)); do body+="line $l of change $c"$'\n'; done
    echo "commit refs/heads/main"
    echo "committer Bench <bench@example.com> $((1600000000 + c * 3600)) +0000"
    printf 'data <<END\nChange %d\nEND\n' "$c"
    printf 'M 100644 inline src/file-%d.txt\ndata <<END\n%sEND\n' "$c" "$body"
    printf 'M 100644 inline src/file-%d.txt\ndata <<END\nrevised in %d\n%sEND\n' "$((c / 2 + 1))" "$c" "$body"
    printf 'M 100755 inline tool.sh\ndata <<END\n#!/bin/sh\necho %d\nEND\n' "$c"
  done
} | git -C "$repo" fast-import --quiet
git -C "$repo" symbolic-ref HEAD refs/heads/main

# The SQL of the sqlite row: 50 transactions of 400 rows.
sql="$work/rows.sql"
{
  echo "CREATE TABLE row (id INTEGER PRIMARY KEY, name TEXT, value REAL, note TEXT);"
  for ((t = 0; t < 50; t++)); do
    echo "BEGIN;"
    for ((r = 0; r < 400; r++)); do
      echo "INSERT INTO row (name, value, note) VALUES ('name $t-$r', $t.$r, 'a note of some length for row $r of transaction $t');"
    done
    echo "COMMIT;"
  done
} >"$sql"

# The local side of the listing: as many one-line files as the service's folder "big" holds.
mkdir -p "$local/big"
for ((i = 0; i < entries; i++)); do echo x >"$local/big/file-$i.txt"; done

# The service runs until its standard input closes.
exec 3> >("$service" serve "$home" "$file" "$info" "$entries")
service_pid=$!
while [[ ! -s "$info" ]]; do sleep 0.1; done
read -r base token _ _ blob_url <"$info"
export BM_CLOUD_URL="$base"
start_agent "$bundle/Contents/MacOS/TidoraAgent" "$home" "$bundle/Contents/MacOS/tidora"
trap finish EXIT
# The host logs beside the agent (its program inherits the error output of the mount call).
"$service" mount "$home" "$bundle" 2>>"$work/host.log"
mounted=yes

# ---- measuring -------------------------------------------------------------------------------

# Seconds since the $EPOCHREALTIME given.
since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'; }
# Runs the command and sets `took` to its seconds.
clocked() {
  local start=$EPOCHREALTIME
  "$@"
  took=$(since "$start")
}
# "<minimum> <median>" of the seconds given.
min_median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f %.3f", v[1], m }'
}
load() { uptime | sed 's/.*load average: //'; }
settle() { "$service" idle; }
remount() {
  settle
  "$service" unmount "$home" "$bundle"
  mounted=
  "$service" mount "$home" "$bundle" 2>>"$work/host.log"
  mounted=yes
  # The new host's first sync may still be replacing the folders a program would step into.
  settle
}

table=()
notes=()
# Prints one measured row and keeps it for the table at the end:
#   report <row> <peer name> <goal> <mount seconds...> -- <peer seconds...>
report() {
  local row=$1 peer=$2 goal=$3
  shift 3
  local mine=() theirs=()
  while [[ $1 != -- ]]; do mine+=("$1"); shift; done
  shift
  theirs=("$@")
  local m p
  m=$(min_median "${mine[@]}")
  p=$(min_median "${theirs[@]}")
  local r
  r=$(ratio "${m#* }" "${p#* }")
  echo "$row: mount min ${m% *} s, median ${m#* } s; $peer min ${p% *} s, median ${p#* } s;" \
    "ratio of medians ${r}x (goal $goal); load $(load)"
  table+=("| $row | ${m% *} / ${m#* } | ${p% *} / ${p#* } | ${r}x | $goal | $(load) |")
}
note() {
  echo "$*"
  notes+=("$*")
}
# Times `<command...> <folder> <round>` in the mount and in the local folder, round after round,
# and reports the row against the local folder. Each run starts once the host has sent what the
# run before it wrote: the fake service keeps its files on this disk, where a service on the
# network would not, and its writes would slow down whichever run came next.
#   side_by_side <row> <goal> <command...>
side_by_side() {
  local row=$1 goal=$2 r
  shift 2
  local mine=() theirs=()
  for ((r = 1; r <= rounds; r++)); do
    settle
    clocked "$@" "$mount" "$r"
    mine+=("$took")
    settle
    clocked "$@" "$local" "$r"
    theirs+=("$took")
  done
  report "$row" local "$goal" "${mine[@]}" -- "${theirs[@]}"
}

echo
echo "== $rounds rounds on $(nproc) processors; load at the start: $(load)"

# ---- ls -la of 10,000 items ------------------------------------------------------------------
list_big() { ls -la "$1/big" >/dev/null; }
list_big "$mount"
list_big "$local"
side_by_side "ls -la of $entries items (listed)" 2x list_big

# ---- editor saves ----------------------------------------------------------------------------
# A save as editors make it: the new text to a temporary file, fsync, rename over the document.
save_all() {
  local folder=$1/saves round=$2 n
  for ((n = 1; n <= saves; n++)); do
    printf 'round %d, save %d\n%04096d\n' "$round" "$n" "$n" | dd of="$folder/.doc.txt.swp" conv=fsync status=none
    mv -f "$folder/.doc.txt.swp" "$folder/doc.txt"
  done
}
mkdir "$mount/saves" "$local/saves"
echo first >"$mount/saves/doc.txt"
echo first >"$local/saves/doc.txt"
settle
read -r doc_id _ _ doc_version _ <<<"$("$service" lookup "$info" saves/doc.txt)"
deleted_before=$("$service" trash "$info" saves)
side_by_side "$saves editor saves" 2x save_all
settle
read -r id_after _ _ version_after _ <<<"$("$service" lookup "$info" saves/doc.txt)"
note "editor saves: cloud id $doc_id before, $id_after after; $("$service" count "$info" saves) live file(s) in the folder;" \
  "version $doc_version -> $version_after; Recently deleted $deleted_before -> $("$service" trash "$info" saves) from the folder"

# ---- rsync -a of 5,000 files -----------------------------------------------------------------
mine=() held=() theirs=()
for ((r = 1; r <= rounds; r++)); do
  start=$EPOCHREALTIME
  rsync -a "$src/" "$mount/rsync-$r/"
  mine+=("$(since "$start")")
  settle
  held+=("$(since "$start")")
  clocked rsync -a "$src/" "$local/rsync-$r/"
  theirs+=("$took")
done
report "rsync -a of $files files (until rsync exits)" local "3x" "${mine[@]}" -- "${theirs[@]}"
report "rsync -a of $files files (until the service holds them)" local "-" "${held[@]}" -- "${theirs[@]}"
sent() { rsync -a -i "$src/" "$1/" | grep -c '^[<>]f' || true; }
note "rsync: the service holds $("$service" count "$info" rsync-1) of $files files; a second rsync -a sends" \
  "$(sent "$mount/rsync-1") file(s) to the mount, $(sent "$local/rsync-1") to the local folder"

# ---- du -sh and ls -laR of 5,000 files -------------------------------------------------------
size_tree() { du -sh "$1/rsync-1" >/dev/null; }
list_tree() { ls -laR "$1/rsync-1" >/dev/null; }
side_by_side "du -sh of $files files" 2x size_tree
side_by_side "ls -laR of $files files" 2x list_tree

# ---- git clone -------------------------------------------------------------------------------
# The paths `git status` shows as changed, or what went wrong. It steps into the folder anew by
# its path, never through a folder entered before a remount.
changed() {
  local out
  if out=$(cd "$1" && git status --porcelain 2>&1); then
    grep -c . <<<"$out" || true
  else
    echo "(git status failed: ${out%%$'\n'*})"
  fi
}
clone() { git clone -q "file://$repo" "$1/clone-$2"; }
side_by_side "git clone of $commits commits" 3x clone
dirty=
for ((r = 1; r <= rounds; r++)); do dirty+=" $(changed "$mount/clone-$r")"; done
note "git status after each clone into the mount: changed paths per clone:$dirty (0 is clean)"

# ---- sqlite ----------------------------------------------------------------------------------
add_rows() { sqlite3 "$1/rows-$2.db" <"$sql"; }
side_by_side "sqlite: 20,000 rows in 50 transactions" 2x add_rows
rows=$(sqlite3 "$mount/rows-1.db" "SELECT count(*) FROM row")
note "sqlite: the mount's database holds $rows rows"

# ---- 1 GiB written until the service holds it ------------------------------------------------
cat "$file" >/dev/null  # warm: both writers read it from the page cache
settle
mine=() theirs=() fsynced=() early=
for ((r = 1; r <= rounds; r++)); do
  sync
  start=$EPOCHREALTIME
  dd if="$file" of="$mount/written-$r.bin" bs=8M conv=fsync status=none
  fsynced+=("$(since "$start")")
  read -r _ _ size _ <<<"$("$service" lookup "$info" "written-$r.bin") 0 0 0"
  ((size == bytes)) && early+=" no" || early+=" yes"
  settle
  mine+=("$(since "$start")")
  rm "$mount/written-$r.bin"
  settle
  sync
  clocked "$transfer" upload "$base" "$token" "$file"; theirs+=("$took")
done
report "$mib MiB written until the service holds it" "direct multipart upload" "1.5x" "${mine[@]}" -- "${theirs[@]}"
report "$mib MiB written until fsync returns" "direct multipart upload" "-" "${fsynced[@]}" -- "${theirs[@]}"
note "$mib MiB write: fsync returned before the service held the file, per round:$early"

# ---- the replica rebuilt from the service ----------------------------------------------------
remount
note "after the replica is rebuilt: git status shows $(changed "$mount/clone-1") changed path(s);" \
  "a second rsync -a sends $(sent "$mount/rsync-1") file(s); tool.sh has mode $(stat -c %a "$mount/clone-1/tool.sh")" \
  "(local $(stat -c %a "$local/clone-1/tool.sh"))"

# ---- cold read of 1 GiB ----------------------------------------------------------------------
mine=() theirs=() first=()
for ((r = 1; r <= rounds; r++)); do
  remount
  sync
  read -r _ first_mib _ end _ <<<"$("$service" read "$mount/large.bin")"
  mine+=("$end")
  first+=("$first_mib")
  sync
  clocked curl -sS -f -o "$work/got" "$blob_url"; theirs+=("$took")
  rm -f "$work/got"
done
cmp "$mount/large.bin" "$file"
report "cold read of $mib MiB" "curl -o" "1.5x" "${mine[@]}" -- "${theirs[@]}"
read -r first_min first_median <<<"$(min_median "${first[@]}")"
note "cold read: first MiB $first_min s (min), $first_median s (median) after open (goal within 1 s)"

# ---- the table -------------------------------------------------------------------------------
echo
echo "| through the mount | mount min / median (s) | peer min / median (s) | ratio | goal | load (1, 5, 15 min) |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
echo
printf -- '- %s\n' "${notes[@]}"
