# shellcheck shell=bash
# Shared steps of the scripts that time the product against peer tools: building the benchmark
# programs, generating a tree once, and timing with hyperfine. Sourced by bench/*-vs-*.sh, which
# stand at the top of the source tree and set `runs`; not run on its own.

# Installs the extra tools and builds the named benchmark targets into the build folder $1.
bench_build() {
  local build=$1
  shift
  scripts/install-deps.sh --extra
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDORA_TESTS=OFF -DTIDORA_BENCH=ON >/dev/null
  cmake --build "$build" --target "$@" >/dev/null
}

# Generates a tree with `<generator> --generate <tree> <files>` unless the marker file of an
# earlier run is there; the marker's folder (which holds the tree) is emptied first and kept for
# later runs. A folder that holds anything but an earlier run's files is refused, not emptied: it is
# named on the command line, where a build folder or a home is one slip away.
#   generate_once <marker-file> <generator> <tree> <files>
generate_once() {
  local marker=$1 generator=$2 tree=$3 files=$4
  [[ -f "$marker" ]] && return
  local folder
  folder=$(dirname "$marker")
  if [[ -d "$folder" && -n "$(ls -A "$folder")" ]] && ! compgen -G "$folder/.generated-*" >/dev/null; then
    echo "error: $folder is not a work folder of these scripts (give a new or empty one)" >&2
    exit 1
  fi
  echo "generating about $files files in $tree ..."
  rm -rf "$folder"
  mkdir -p "$folder"
  "$generator" --generate "$tree" "$files"
  touch "$marker"
}

bench_csv=$(mktemp)
trap 'rm -f "$bench_csv"' EXIT

# Prints a heading and runs hyperfine `runs` times under the command prefix $2 ("" or a taskset
# call) with the remaining arguments; `mean` then reads its results.
timed() {
  local label=$1 prefix=$2
  shift 2
  echo
  echo "== $label"
  $prefix hyperfine --runs "${runs:?}" --export-csv "$bench_csv" --style basic "$@"
}

# Mean seconds of the last `timed` run's command named $1.
mean() { awk -F, -v name="$1" '$1 == name { print $2 }' "$bench_csv"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Times a command of ours against `du -sB1` and gdu on the tree $3 under the command prefix $2,
# then prints the means and how many times faster ours is; hyperfine names it $4, the verdict $5.
#   compare_with_du_and_gdu <label> <prefix> <tree> <name> <verdict-name> <command>
compare_with_du_and_gdu() {
  local label=$1 prefix=$2 tree=$3 name=$4 title=$5 command=$6
  timed "$label" "$prefix" --warmup 2 \
    -n du "du -sB1 $tree" \
    -n gdu "gdu -n -p -s -x --no-prefix $tree" \
    -n "$name" "$command"
  local du gdu ours
  du=$(mean du)
  gdu=$(mean gdu)
  ours=$(mean "$name")
  echo "mean seconds: du $du, gdu $gdu, $name $ours"
  echo "$title is $(ratio "$du" "$ours")x faster than du -sB1 and $(ratio "$gdu" "$ours")x faster than gdu"
}

# The peak resident memory of a command, in KiB.
peak_memory() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { printf "%d KiB\n", $2 }'
}

# Calls the function $1 with a label and a command prefix: on all processors, then on two.
on_all_and_two_processors() {
  "$1" "all processors ($(nproc))" ""
  "$1" "two processors (taskset -c 0,1)" "taskset -c 0,1"
}

# Starts the bench build's agent ($1) with HOME set to $2 and a runtime folder of its own (mode
# 0700, holding its log), waits until the tool ($3) reaches it, and stops it when the script ends.
# Sets `agent_pid` and exports HOME and TIDORA_RUNTIME_DIR for the commands that follow.
#   start_agent <agent> <home> <tool>
start_agent() {
  local agent=$1 home=$2 tool=$3
  agent_runtime=$(mktemp -d /tmp/tidora-bench-runtime-XXXXXX)
  chmod 700 "$agent_runtime"
  agent_pid=
  trap stop_agent EXIT
  export HOME="$home" TIDORA_RUNTIME_DIR="$agent_runtime"
  "$agent" 2>"$agent_runtime/agent.log" &
  agent_pid=$!
  for _ in $(seq 100); do
    "$tool" ping --json >/dev/null 2>&1 && break
    sleep 0.1
  done
  "$tool" ping --human
}

stop_agent() {
  if [[ -n "${agent_pid:-}" ]]; then
    kill "$agent_pid" 2>/dev/null || true
    wait "$agent_pid" 2>/dev/null || true
  fi
  rm -rf "${agent_runtime:-}" "$bench_csv"
}
