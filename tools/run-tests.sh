#!/usr/bin/env bash
# Builds QX and runs its whole test suite, with a private sound server for the real sound path.
#   tools/run-tests.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
shift || true
cmake -S "$top" -B "$build" -G Ninja "$@"
cmake --build "$build"
server="$build/sound-server"
eval "$("$top/tools/sound-server.sh" start "$server")"
trap '"$top/tools/sound-server.sh" stop "$server"' EXIT
export QT_QPA_PLATFORM=offscreen
export QX_REQUIRE_SOUND=1  # the real sound-path tests fail instead of skipping
ctest --test-dir "$build" --output-on-failure -j2
