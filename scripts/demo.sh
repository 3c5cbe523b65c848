#!/usr/bin/env bash
# The main job on the bundled sample: installs what it needs, builds, and
# renders a painted distortion of samples/astronaut.png into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target mv_demo mv_brush_sheet
mkdir -p out
./build/tools/mv_demo out
./build/tools/mv_brush_sheet out
