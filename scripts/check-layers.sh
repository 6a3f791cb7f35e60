#!/usr/bin/env bash
# Fails when a library, an executable or a test folder includes a header of a library it may not
# use, naming each such include. The allowed uses mirror target_link_libraries
# (docs/ARCHITECTURE.md). Checks the repository, or the tree given as the only argument.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A allowed=(
  [BMCoding]=""
  [BMPlatform]="BMCoding"
  [SafetyGuard]="BMCoding"
  [BMProtocol]="SafetyGuard BMCoding"
  [BMXPC]="BMProtocol SafetyGuard BMCoding BMPlatform"
  [BMCloud]="BMProtocol SafetyGuard BMCoding BMPlatform"
  [BMEngine]="BMCloud BMProtocol SafetyGuard BMCoding BMPlatform"
  [FileProvider]="BMCoding BMPlatform"
  [tdDrive]="FileProvider BMCloud BMXPC BMProtocol BMCoding BMPlatform"
  [TidoraClient]="BMXPC BMProtocol SafetyGuard BMCoding BMPlatform"
  [TidoraAgent]="BMEngine BMCloud FileProvider BMXPC BMProtocol SafetyGuard BMCoding BMPlatform"
  [tidora]="TidoraClient BMXPC BMProtocol SafetyGuard BMCoding BMPlatform"
  [TidoraAppCore]="TidoraClient FileProvider BMXPC BMProtocol SafetyGuard BMCoding BMPlatform"
  [TidoraApp]="TidoraAppCore TidoraClient FileProvider BMXPC BMProtocol SafetyGuard BMCoding BMPlatform"
)

# What a folder under Tests/ may use: a module's tests (Tests/<Module>Tests) what the module may
# use; the end-to-end tests, which drive the agent in-process and the application's models against
# it, what the agent and the application's core may use; the fuzz target the engine; the File
# Provider tests also the cloud client; the shared helpers every library but the engine and the Qt
# application. A folder without a rule may use nothing of the project.
testRule() {
  case "$1" in
    EndToEnd) echo "TidoraAgent ${allowed[TidoraAgent]} TidoraAppCore TidoraClient" ;;
    Fuzz) echo "BMEngine ${allowed[BMEngine]}" ;;
    # The drive's mount is also tried over the cloud client against the fake cloud service.
    FileProviderTests) echo "FileProvider ${allowed[FileProvider]} BMCloud ${allowed[BMCloud]}" ;;
    Support) echo "BMCoding BMPlatform SafetyGuard BMProtocol BMXPC BMCloud TidoraClient TidoraAppCore FileProvider tdDrive" ;;
    *Tests)
      local module=${1%Tests}
      if [[ -v "allowed[$module]" ]]; then echo "$module ${allowed[$module]}"; fi
      ;;
  esac
}

declare -A testRules=()
for folder in Tests/*/; do
  folder=${folder#Tests/}
  folder=${folder%/}
  testRules[$folder]=$(testRule "$folder")
done

include='^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)/'
status=0
while IFS= read -r line; do
  [[ $line =~ $include ]] || continue
  file=${BASH_REMATCH[1]}
  used=${BASH_REMATCH[3]}
  [[ -d "Sources/$used" ]] || continue
  IFS=/ read -r top owner _ <<<"$file"
  if [[ $top == Sources ]]; then
    [[ $used == "$owner" ]] && continue
    may=${allowed[$owner]-}
  else
    may=${testRules[$owner]-}
  fi
  if [[ " $may " != *" $used "* ]]; then
    echo "check-layers: ${BASH_REMATCH[1]}:${BASH_REMATCH[2]} includes $used, which $top/$owner may not use" >&2
    status=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' Sources Tests || true)

# Qt belongs to the application's widgets and their tests; its models and everything below stay
# free of it.
qtFolders=" Sources/TidoraApp Tests/TidoraAppTests "
while IFS= read -r line; do
  file=${line%%:*}
  IFS=/ read -r top owner _ <<<"$file"
  [[ $qtFolders == *" $top/$owner "* ]] && continue
  echo "check-layers: $line includes Qt, which $top/$owner may not use" >&2
  status=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q[A-Za-z]*(/|>)' Sources Tests | cut -d: -f1,2 || true)
[[ $status -eq 0 ]] && echo "check-layers: ok"
exit $status
