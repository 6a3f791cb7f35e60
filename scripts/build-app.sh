#!/usr/bin/env bash
# Builds the product's bundle in release form: the application, the agent and the tool in
# <build>/Tidora.app/Contents/MacOS, where each finds the others (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDORA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target TidoraApp TidoraAgent tidora
