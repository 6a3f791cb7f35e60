#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing, and the
# node packages of the assistant server's SDK test (Tests/MCP, pinned by its lockfile).
# --extra adds the benchmark, fuzzing, thread-sanitizer and formatting tools.
# This is the only place that names packages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  g++ cmake ninja-build pkg-config make ccache
  lld                   # the linker of every build: a third of the default one's CPU time
  libicu-dev            # Unicode normalisation, case mapping, graphemes, collation
  nlohmann-json3-dev    # JSON parsing
  libsqlite3-dev        # the history database
  libssl-dev            # SHA-256 digests
  libcli11-dev          # the tidora command tree
  libplist-dev          # Info.plist of application bundles (XML and binary)
  libfuse3-dev fuse3    # the File Provider host: the cloud drive as a FUSE 3 mount
  libcurl4-openssl-dev  # the cloud drive's REST calls and transfers
  libcpp-httplib-dev    # the loopback fake cloud service of the tests and benchmarks
  git                   # the git state of project folders (run by the agent; real repositories in tests)
  qt6-base-dev          # the desktop application (Widgets, Test, DBus); its tests run offscreen
  qt6-svg-dev           # the application's own symbol icons, drawn from the SVG files it carries
  libpam0g-dev          # the account password behind approvals in the application
  libtomlplusplus-dev   # checking the assistants' TOML configuration before it is rewritten
  fonts-dejavu-core     # a font for the application's offscreen tests and screenshots
  xdg-utils             # xdg-open: the agent opens approval links in the application through it
  libglib2.0-bin gvfs gvfs-daemons dbus  # gio reading trash:// in a private D-Bus session: the Trash tests' independent reader
  libgtest-dev libgmock-dev libbenchmark-dev
)
extra=(
  hyperfine gdu clang-14 libclang-rt-14-dev
  time                  # peak memory of the sizer benchmark (/usr/bin/time -v)
  clang-format          # make format
  curl                  # the peer of the cloud transfer benchmark
  rsync sqlite3         # ordinary programs the drive benchmark runs through the mount
)

if [[ "${1:-}" == "--extra" ]]; then
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# The SDK test needs node 18 or later and npm. Asked for by command, not by package: a node
# installed from elsewhere (which may not be Debian's package, and conflicts with Debian's npm) serves.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

# The SDK client's packages, when node_modules is missing or older than the lockfile.
node_packages() {
  local tests="$root/Tests/MCP"
  if [[ ! -d "$tests/node_modules" || "$tests/package-lock.json" -nt "$tests/node_modules" ]]; then
    echo "install-deps: npm ci in Tests/MCP" >&2
    (cd "$tests" && npm ci --no-audit --no-fund)
  fi
}

if [[ ${#missing[@]} -eq 0 ]]; then
  node_packages
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  sudo=()
else
  sudo=(sudo)
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
node_packages
