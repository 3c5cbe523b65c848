#!/usr/bin/env bash
# The main job on the bundled sample: installs what it needs, builds, and
# renders the bundled scene (samples/scene.json: the astronaut through four
# keyframed distortions over two seconds) with the merivane command-line
# front end, which drives the effect module through the headless host.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target merivane
mkdir -p out
rm -rf out/frames
./build/tools/merivane render samples/scene.json -o out/frames --contact-sheet out/contact_sheet.png
echo "image sequence: $(pwd)/out/frames"
echo "contact sheet:  $(pwd)/out/contact_sheet.png"
if cmake --build build --target help | grep -q '^mv_brush_sheet:'; then
  cmake --build build --target mv_brush_sheet
  ./build/tools/mv_brush_sheet out
fi
