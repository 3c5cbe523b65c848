// One picture of the Layer panel: the layer rendered through the effect with
// its current parameter values, shown at a zoom over the transparency grid,
// and the effect's overlays drawn on top (the mesh view, the clone marker,
// the brush outline and its mirror copies) through the DRAWBOT host.
#pragma once

#include <memory>

#include "drawbot_host.h"
#include "drawing.h"
#include "host.h"
#include "render.h"

namespace mv {
namespace headless {

struct OverlayView {
    double zoom = 1.0;
    int margin = 16;  // panel points around the layer
    int screen_scale = 1;
    // The pointer over the panel, at a layer point: the brush outline.
    bool pointer = false;
    double pointer_x = 0.0, pointer_y = 0.0;
    // The clone source, set by an Alt-click at a layer point with the Clone
    // tool (the tool is put back afterwards).
    bool clone_source = false;
    double clone_x = 0.0, clone_y = 0.0;
};

// The renderer's host's layer (and its composition, the layer centred) take
// the image's size; the host is used under its lock, not held by the caller.
// Throws std::runtime_error when the effect fails to render or
// to draw.
std::unique_ptr<Drawing> RenderOverlayPicture(Renderer &renderer, DrawbotHost &drawbot,
                                              std::shared_ptr<const Image> layer, const OverlayView &view);

}  // namespace headless
}  // namespace mv
