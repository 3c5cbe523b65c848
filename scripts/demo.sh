#!/usr/bin/env bash
# The main job on the bundled sample: installs what it needs, builds, and
# renders the bundled scene (samples/scene.json: the astronaut through four
# keyframed distortions over two seconds) with the merivane command-line
# front end, which drives the effect module through the headless host; then
# exports the scene's strongest keyframe as an ST map, and paints the bundled
# stroke file (samples/strokes.json: one stroke per brush tool) on the
# astronaut and renders the result, also through merivane, and shows the
# effect's overlays and Effect Controls rows.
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

# The scene's strongest keyframe (the largest shift) as an ST map for other
# compositors, with a picture of it. The sample layer is 512 x 512.
strongest="" best=-1
for mesh in $(grep -o '"mesh": *"[^"]*"' samples/scene.json | sed 's/.*"\([^"]*\)"$/\1/'); do
  shift_px=$(./build/tools/merivane info "samples/$mesh" | sed -n 's/^max shift: \(.*\) px$/\1/p')
  if awk -v a="$shift_px" -v b="$best" 'BEGIN { exit !(a > b) }'; then
    best=$shift_px strongest=$mesh
  fi
done
./build/tools/merivane export "samples/$strongest" --size 512,512 -o out/strongest_keyframe_stmap.exr
oiiotool out/strongest_keyframe_stmap.exr --ch R,G,B -d uint8 -o out/strongest_keyframe_stmap.png
echo "ST map of $strongest (largest shift $best px): $(pwd)/out/strongest_keyframe_stmap.exr (picture: .png)"

# The bundled stroke file (one stroke per brush tool) painted on the sample
# and rendered through the painted mesh.
rm -rf out/strokes
./build/tools/merivane paint samples/strokes.json -o out/strokes.mvdm --each out/strokes \
  --image samples/astronaut.png --render out/painted.png
echo "painted strokes: $(pwd)/out/painted.png (meshes in out/strokes.mvdm and out/strokes/)"
# What the painter sees: the mesh view and the brush outline over the painted
# frame, and the Effect Controls rows in the dark and the light theme, drawn by
# the effect through the headless host's DRAWBOT.
./build/tools/merivane paint samples/strokes.json -o out/strokes.mvdm --image samples/astronaut.png \
  --render out/painted.png --overlay out/overlay.png --view-mesh --mesh-color yellow >/dev/null
./build/tools/merivane controls -o out/controls_dark.png --mesh out/strokes.mvdm --tool warp >/dev/null
./build/tools/merivane controls -o out/controls_light.png --mesh out/strokes.mvdm --tool clone --theme light >/dev/null
./build/tools/merivane sheet -o out/ui_sheet.png --cell-width 560 out/overlay.png out/controls_dark.png \
  out/controls_light.png >/dev/null
echo "overlays and controls: $(pwd)/out/ui_sheet.png"
cmake --build build --target mv_brush_sheet
./build/tools/mv_brush_sheet out
