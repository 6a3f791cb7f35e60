#!/usr/bin/env bash
# The layer check itself: it passes on a copy of the checked tree, and fails naming the file when a
# wrong-way include is planted in a tool source or in a test folder.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
check="$repo/scripts/check-layers.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cp -r "$repo/Sources" "$repo/Tests" "$tree"/

fail() { echo "FAILED: $*" >&2; exit 1; }

"$check" "$tree" >/dev/null || fail "the clean tree does not pass"

# A wrong include in a tool file, and one in a test folder (a module's test reaching a higher one).
plant() {
  cp "$tree/$1" "$tree/$1.saved"
  printf '%s\n' "$2" >>"$tree/$1"
  local out
  if out=$("$check" "$tree" 2>&1); then fail "$1 with $2 passes"; fi
  [[ $out == *"$1:"*"$3"* ]] || fail "$1 with $2: the report does not name it: $out"
  mv "$tree/$1.saved" "$tree/$1"
}
plant Sources/tidora/Ping.cpp '#include "BMEngine/Engine.h"' "includes BMEngine"
plant Sources/TidoraClient/Format.cpp '#include "tidora/Output.h"' "includes tidora"
plant Tests/tidoraTests/OutputTests.cpp '#include "BMEngine/Engine.h"' "includes BMEngine"
plant Tests/BMPlatformTests/HomeFolderTests.cpp '#  include "BMXPC/AgentClient.h"' "includes BMXPC"
plant Sources/TidoraAppCore/Shell.cpp '#include "BMEngine/Engine.h"' "includes BMEngine"
plant Sources/TidoraAppCore/Shell.cpp '#include "TidoraApp/MainWindow.h"' "includes TidoraApp"
plant Tests/TidoraAppCoreTests/ShellTests.cpp '#include "TidoraApp/MainWindow.h"' "includes TidoraApp"
plant Sources/TidoraAppCore/Shell.cpp '#include <QString>' "includes Qt"
plant Tests/TidoraAppCoreTests/ShellTests.cpp '#include <QtCore/QObject>' "includes Qt"

"$check" "$tree" >/dev/null || fail "the restored tree does not pass"
echo "check-layers-test: ok"
