#!/usr/bin/env bash
# What a fresh `make test` build costs in CPU time, file by file, for one source tree or for two
# side by side.
#
# Each tree is configured as the Makefile's `test` target configures it (Debug, AddressSanitizer
# and UndefinedBehaviorSanitizer, sources compiled in batches where the tree knows TIDORA_UNITY;
# an older tree ignores the option) in a build folder of its own, cost-<n> at the top of this
# checkout, with the compiler cache turned off (CCACHE_DISABLE=1) and a compiler of its own: a
# wrapper that runs g++ under /usr/bin/time and appends each compile's or link's user+sys CPU
# seconds to a log. Every target is then built. The report gives the total CPU minutes (compiles
# and links; moc, rcc and the test listings run after each link are not counted), the number of
# translation units and the 25 dearest files. Given two trees, both are built at once (-j 2 each
# by default) so that both see the same machine load, and the ratio of the second to the first is
# printed. The build folders (about 8.6 GB each) are deleted at the end; the logs are kept beside
# the checkout's build folders as build/cost-<n>.log.
#
#   bench/build-cost.sh [-j N] [--keep] <source-folder> [<second-source-folder>]
#   bench/build-cost.sh --report <log> [<second-log>]   (the tables of earlier logs, kept or
#                                                         interrupted; files in both are compared)
#
# A source folder must not change while it is measured: give a detached worktree of the commit,
# e.g. `git worktree add --detach ../base 0bd8af8`.
set -euo pipefail

jobs=2
keep=0
report_only=0
while [[ $# -gt 0 ]]; do
  case $1 in
    -j) jobs=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --report) report_only=1; shift ;;
    -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "error: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: bench/build-cost.sh [-j N] [--keep] <source-folder> [<second-source-folder>]" >&2
  echo "       bench/build-cost.sh --report <log> [<second-log>]" >&2
  exit 2
fi
# Prints the totals and the dearest files of one log.
report() {
  local label=$1 log=$2 wall=$3
  echo "== $label"
  awk -v wall="$wall" '
    { cpu = $1 + $2; total += cpu; if ($3 == "compile") { units++; compiles += cpu } else { links += cpu } }
    END {
      printf "total %.1f CPU-minutes (compiles %.1f, links %.1f), %d translation units, %s s wall\n",
             total / 60, compiles / 60, links / 60, units, wall
    }' "$log"
  echo "25 dearest (CPU s, user+sys):"
  # sed reads to the end: with head, sort could die of SIGPIPE on a long log and pipefail then
  # ended the script before the second tree's report.
  awk '{ printf "%8.1f  %s  %s\n", $1 + $2, $3, $4 }' "$log" | sort -rn | sed -n '1,25p'
}

total_minutes() {
  awk '{ total += $1 + $2 } END { printf "%.2f", total / 60 }' "$1"
}

if ((report_only)); then
  for log in "$@"; do report "$log" "$log" "?"; echo; done
  if [[ $# -eq 2 ]]; then
    # Only the files both logs name, so that an interrupted run still compares like with like.
    join <(awk '{ print $4 " " $1 + $2 }' "$1" | sed 's#^[^ ]*/\(Sources\|Tests\)/#\1/#' | sort) \
      <(awk '{ print $4 " " $1 + $2 }' "$2" | sed 's#^[^ ]*/\(Sources\|Tests\)/#\1/#' | sort) |
      awk '{ a += $2; b += $3; n++ } END { printf "%d files in both: %.1f / %.1f CPU-minutes, ratio %.3f\n", n, a / 60, b / 60, b / a }'
  fi
  exit 0
fi

for source in "$@"; do
  if [[ ! -f "$source/CMakeLists.txt" ]]; then
    echo "error: $source holds no CMakeLists.txt" >&2
    exit 2
  fi
done

top=$(cd "$(dirname "$0")/.." && pwd)
free_gb=$(df -BG --output=avail "$top" | tail -1 | tr -dc 0-9)
if ((free_gb < 25)); then
  echo "error: only ${free_gb} GB free under $top; a measured build needs about 9 GB per tree and 25 GB free to start" >&2
  exit 1
fi
for tool in /usr/bin/time g++ ninja cmake; do
  command -v "$tool" >/dev/null || { echo "error: $tool is missing" >&2; exit 1; }
done

folders=()
cleanup() {
  if ((keep == 0)); then
    for folder in "${folders[@]}"; do rm -rf "$folder"; done
  fi
}
trap cleanup EXIT

# The compiler every compile and link goes through: g++ under /usr/bin/time. It names a compile by
# its source (-c) and a link by its output (-o); the line is written with one append, so parallel
# jobs never interleave.
write_wrapper() {
  local folder=$1
  cat >"$folder/cxx" <<'EOF'
#!/usr/bin/env bash
kind=link name=
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
    -c) kind=compile; name=${args[i + 1]:-} ;;
    -o) [[ $kind == link ]] && name=${args[i + 1]:-} ;;
  esac
done
times=$(mktemp)
status=0
/usr/bin/time -f '%U %S' -o "$times" g++ "$@" || status=$?
if [[ -n "$COST_LOG" ]]; then
  read -r user sys <"$times" || true
  printf '%s %s %s %s\n' "${user:-0}" "${sys:-0}" "$kind" "$name" >>"$COST_LOG"
fi
rm -f "$times"
exit "$status"
EOF
  chmod +x "$folder/cxx"
}

# Configures and builds one tree; its log is $folder.log.
measure() {
  local source=$1 folder=$2
  local log=$folder.log
  rm -rf "$folder"
  mkdir -p "$folder"
  write_wrapper "$folder"
  : >"$log"
  # The compiler checks of the configure step are not part of the build: no log while it runs.
  COST_LOG='' CCACHE_DISABLE=1 cmake -S "$source" -B "$folder/build" -G Ninja \
    -DCMAKE_CXX_COMPILER="$folder/cxx" -DCMAKE_BUILD_TYPE=Debug \
    -DTIDORA_SANITIZE=address,undefined -DTIDORA_UNITY=ON >"$folder.configure.txt"
  local start=$SECONDS
  COST_LOG=$log CCACHE_DISABLE=1 cmake --build "$folder/build" -j "$jobs" >"$folder.build.txt" 2>&1
  echo "$((SECONDS - start))" >"$folder.wall"
}

echo "load before: $(uptime)"
pids=()
n=0
for source in "$@"; do
  n=$((n + 1))
  folder=$top/cost-$n
  folders+=("$folder")
  measure "$(cd "$source" && pwd)" "$folder" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
echo "load after: $(uptime)"

mkdir -p "$top/build"
n=0
for source in "$@"; do
  n=$((n + 1))
  folder=$top/cost-$n
  cp "$folder.log" "$top/build/cost-$n.log"
  report "$source" "$folder.log" "$(cat "$folder.wall" 2>/dev/null || echo '?')"
  if ! grep -q . "$folder.wall" 2>/dev/null; then
    echo "(the build failed; see $top/build/cost-$n.build.txt)"
    cp "$folder.build.txt" "$top/build/cost-$n.build.txt"
  fi
  rm -f "$folder.log" "$folder.wall" "$folder.build.txt" "$folder.configure.txt"
  echo
done
if [[ $# -eq 2 ]]; then
  awk -v a="$(total_minutes "$top/build/cost-1.log")" -v b="$(total_minutes "$top/build/cost-2.log")" \
    'BEGIN { printf "ratio second/first: %.3f (%.1f / %.1f CPU-minutes)\n", b / a, b, a }'
fi
exit "$failed"
