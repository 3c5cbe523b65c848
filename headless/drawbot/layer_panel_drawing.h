// The Composition and Layer panels drawn as the host draws them: the panel's
// background, a transparency checkerboard under the image, the rendered
// frame at the panel's view (zoom and scroll), and then PF_Event_DRAW so the
// effect draws its overlays on top through DRAWBOT.
#pragma once

#include "drawbot_host.h"
#include "drawing.h"
#include "panels.h"
#include "render.h"

namespace mv {
namespace headless {

// The effect's rendered output as the panel shows it.
struct PanelFrame {
    const Image *image = nullptr;  // null: the panel shows no frame
    // Render pixels per layer pixel (1 at full resolution, 1/2 at half).
    double render_scale = 1.0;
};

// A drawing the size of the panel's view at `screen_scale`.
Drawing MakePanelDrawing(const Panel &panel, int screen_scale);

// Paints the panel and sends the draw event; the event's answer is returned.
// In the Composition panel a 3D layer's frame is not painted (the host's
// perspective is not an affine map); its overlays are still drawn.
EventResult DrawPanel(Host &host, Panel &panel, DrawbotHost &drawbot, Drawing &drawing, const PanelFrame &frame);

}  // namespace headless
}  // namespace mv
