#!/usr/bin/env bash
# Times the assistant server against the command line on the whole-scan benchmark's generated home
# (bench/scan-vs-du.sh), in one hyperfine run: a piped `tidora mcp serve` session (initialize,
# initialized, one tools/call, end of input) against the command that does the same work
# (get_status against `tidora doctor --json`, scan against `tidora scan --json`), and a piped session
# of 100 get_status calls, from which the cost of one more call on a warm server follows. Prints the
# means and the ratios; the goals: the scan session within 1.05x of the command line's scan, and one
# warm get_status round trip under one `tidora doctor --json` run. A second run times a dry-run
# clean of the pre-selected items of one plan against `tidora clean --plan <id> --selected
# --dry-run --json`.
#
# First, on a small home of its own: how long a `ping` takes through one session while 40 `clean`
# calls wait for the user's approval (nobody approves; each waits up to 30 s): p50, p99 and the
# longest of 200 pings sent every 100 ms from the moment the calls are sent, each timed from its
# sending to its answer; the goal: p99 under 50 ms.
#
#   bench/mcp-vs-cli.sh [--approval-wait-only] [tree-folder] [bench-build-folder]
#
# The tree is the one of bench/scan-vs-du.sh (default /tmp/tidora-scan-tree), generated once and
# kept. Run by hand; needs hyperfine (scripts/install-deps.sh --extra). TIDORA_BENCH_BUNDLE, a
# folder holding a TidoraAgent and a tidora, times those (another build) in the approval-wait part
# instead of building.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

only_approval_wait=false
if [[ "${1:-}" == --approval-wait-only ]]; then
  only_approval_wait=true
  shift
fi
tree=${1:-/tmp/tidora-scan-tree}
build=${2:-build/bench}
files=${TIDORA_BENCH_FILES:-1000000}
runs=${TIDORA_BENCH_RUNS:-10}

# Ping latency through one session while `calls` clean calls wait for an approval nobody gives.
approval_wait() {
  local calls=40 pings=200 wait=30 bundle home
  if [[ -n "${TIDORA_BENCH_BUNDLE:-}" ]]; then
    bundle=$(realpath "$TIDORA_BENCH_BUNDLE")
  else
    bench_build "$build" TidoraAgent tidora
    bundle=$(realpath "$build/Tidora.app/Contents/MacOS")
  fi
  home=$(mktemp -d /tmp/tidora-approval-home-XXXXXX)
  # Tool caches: items a client may clean only with the user's approval.
  for name in pip huggingface pre-commit; do
    mkdir -p "$home/.cache/$name"
    head -c 100000 /dev/zero >"$home/.cache/$name/data"
  done
  start_agent "$bundle/TidoraAgent" "$home" "$bundle/tidora"
  echo
  echo "== ping through one session while $calls clean calls wait for approval (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  python3 - "$bundle/tidora" "$calls" "$pings" "$wait" <<'PY'
import json, math, subprocess, sys, threading, time

tool, calls, pings, wait = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
interval = 0.1
server = subprocess.Popen([tool, "mcp", "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
arrived = {}
ready = threading.Condition()

def read_answers():
    for line in server.stdout:
        message = json.loads(line)
        with ready:
            arrived[message.get("id")] = (time.perf_counter(), message)
            ready.notify_all()

def request(id, method, params=None):
    line = {"jsonrpc": "2.0", "id": id, "method": method, "params": params or {}}
    server.stdin.write((json.dumps(line) + "\n").encode())
    server.stdin.flush()

def answer(id):
    with ready:
        ready.wait_for(lambda: id in arrived)
        return arrived[id]

threading.Thread(target=read_answers, daemon=True).start()
request(0, "initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                          "clientInfo": {"name": "bench", "version": "1"}})
answer(0)
server.stdin.write(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
request("scan", "tools/call", {"name": "scan", "arguments": {"categories": ["developer"]}})
plan = json.loads(answer("scan")[1]["result"]["content"][-1]["text"])["planId"]
for n in range(calls):
    request(f"clean-{n}", "tools/call", {"name": "clean", "arguments": {
        "planId": plan, "categories": ["developer"], "waitSeconds": wait}})
# An assistant that keeps talking while the calls wait: a ping every 100 ms, whatever came back.
sent = {}
start = time.perf_counter()
for n in range(pings):
    time.sleep(max(0, start + n * interval - time.perf_counter()))
    sent[f"ping-{n}"] = time.perf_counter()
    request(f"ping-{n}", "ping")
latencies = sorted((answer(id)[0] - at) * 1000 for id, at in sent.items())
server.kill()
server.wait()
rank = lambda p: latencies[max(0, math.ceil(p / 100 * len(latencies)) - 1)]
print(f"ping ms: p50 {rank(50):.2f}, p99 {rank(99):.2f}, longest {latencies[-1]:.2f} "
      f"(goal: p99 under 50 ms)")
PY
  stop_agent
  rm -rf "$home"
}

approval_wait
if $only_approval_wait; then
  exit 0
fi

start_agent_on_scan_home "$tree" "$build" "$files"
echo "tree: $root"

# The sessions an assistant would pipe in: the handshake, then the calls.
sessions=$(mktemp -d /tmp/tidora-mcp-sessions-XXXXXX)
trap 'stop_agent; rm -rf "$sessions"' EXIT
handshake='{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}
{"jsonrpc":"2.0","method":"notifications/initialized"}'
call() {
  printf '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"%s","arguments":%s}}\n' \
    "$1" "$2" "${3:-{\}}"
}
{ echo "$handshake"; call 1 get_status; } >"$sessions/status"
{ echo "$handshake"; call 1 scan; } >"$sessions/scan"
{ echo "$handshake"; for i in $(seq 100); do call "$i" get_status; done; } >"$sessions/status-100"

timed "the assistant server against the command line, warm cache" "" --warmup 2 \
  -n mcp-status "$tool mcp serve <$sessions/status" \
  -n cli-doctor "$tool doctor --json" \
  -n mcp-scan "$tool mcp serve <$sessions/scan" \
  -n cli-scan "$tool scan --json" \
  -n mcp-status-100 "$tool mcp serve <$sessions/status-100"
mcp_status=$(mean mcp-status)
doctor=$(mean cli-doctor)
mcp_scan=$(mean mcp-scan)
cli_scan=$(mean cli-scan)
status_100=$(mean mcp-status-100)
# The 99 calls beyond the first, on a server that is already running (up to 32 in flight at once).
warm=$(awk -v many="$status_100" -v one="$mcp_status" 'BEGIN { printf "%.6f", (many - one) / 99 }')

echo "mean seconds: mcp get_status session $mcp_status, tidora doctor --json $doctor"
echo "mean seconds: mcp scan session $mcp_scan, tidora scan --json $cli_scan"
echo "mean seconds: mcp session of 100 get_status $status_100; one warm get_status call $warm"
echo "get_status session / doctor: $(ratio "$mcp_status" "$doctor")x"
echo "scan session / tidora scan: $(ratio "$mcp_scan" "$cli_scan")x (goal: at most 1.05x)"
echo "warm get_status call / doctor: $(ratio "$warm" "$doctor")x (goal: below 1x)"

# One plan for both dry runs, made once beforehand; the plan lives longer than the run.
plan=$("$tool" scan --json | python3 -c 'import json, sys; print(json.load(sys.stdin)["planID"])')
{ echo "$handshake"; call 1 clean "{\"planId\":\"$plan\",\"selected\":true,\"dryRun\":true}"; } >"$sessions/clean"
timed "a dry-run clean of the pre-selected items of plan $plan" "" --warmup 2 \
  -n mcp-clean "$tool mcp serve <$sessions/clean" \
  -n cli-clean "$tool clean --plan $plan --selected --dry-run --json"
mcp_clean=$(mean mcp-clean)
cli_clean=$(mean cli-clean)
echo "mean seconds: mcp dry-run clean session $mcp_clean, tidora clean --dry-run $cli_clean"
echo "dry-run clean session / tidora clean: $(ratio "$mcp_clean" "$cli_clean")x"
