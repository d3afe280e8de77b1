#!/usr/bin/env bash
# The library's main job on the command line: builds what is needed (host
# build, in build/host), then finishes the built-in synthetic 4000 x 3000
# portrait with zentu_portrait and tells where the pictures are.
#   scripts/run-sample.sh [zentu_portrait options...]   (see --help)
# Pictures go to lumora-out/ in the current directory unless --out is given.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${ZENTU_JOBS:-$(nproc)}

"$top/scripts/deps.sh" run
cmake -S "$top" -B "$top/build/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build/host" -j "$jobs" --target zentu_portrait >/dev/null
exec "$top/build/host/tools/zentu_portrait" "$@"
