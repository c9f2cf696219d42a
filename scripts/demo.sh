#!/usr/bin/env bash
# Builds hwtracker and replays the example recording through it: prints
# the tracker's results of every frame and the summary line, and draws the
# tracks into build/replay.svg (open it in a browser).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

generator=()
if [ ! -f build/CMakeCache.txt ]; then
  generator=(-G Ninja)
fi
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target hwtracker-replay

build/tools/hwtracker-replay --svg build/replay.svg \
  examples/recordings/crossing_faces.csv
echo "Tracks drawn in build/replay.svg"
