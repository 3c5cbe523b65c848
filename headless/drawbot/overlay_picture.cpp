/*
 * Renders a layer image through the effect and returns a picture of the Layer panel with the
 * effect's overlays on it. The entry point sizes the host's scene to the image under the host's
 * lock, renders outside that lock, then takes it again to open a panel and draw. The clone click
 * and the cursor event go to the panel before the draw, so the overlays can reflect them.
 */
#include "overlay_picture.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "layer_panel_drawing.h"

namespace mv {
namespace headless {
namespace {

constexpr A_long kCloneTool = 9;  // the ninth choice of "Tool"

A_long ToolParam(const Host &host)
{
    for (std::size_t i = 0; i < host.params().size(); ++i) {
        const PF_ParamDef &def = host.params()[i].def;
        if (def.param_type == PF_Param_POPUP && std::string(def.name) == "Tool")
            return static_cast<A_long>(i);
    }
    throw std::runtime_error("the effect has no \"Tool\" parameter");
}

// The layer panel over the rendered frame, with the clone source and the
// pointer as the view asks; the host's lock is held.
std::unique_ptr<Drawing> DrawOverlays(Host &host, DrawbotHost &drawbot, const RenderOutcome &rendered,
                                      const OverlayView &ov)
{
    const Scene &scene = host.scene();
    View view;
    view.zoom = ov.zoom;
    view.scroll_h = ov.margin;
    view.scroll_v = ov.margin;
    // Rounded up so a fractional last point still fits: 101 points at zoom 0.5 with margin 16 give
    // 51 + 32 = 83.
    view.width = static_cast<A_long>(std::ceil(scene.LayerWidth() * ov.zoom)) + 2 * ov.margin;
    view.height = static_cast<A_long>(std::ceil(scene.LayerHeight() * ov.zoom)) + 2 * ov.margin;
    Panel &panel = host.OpenPanel(PF_Window_LAYER, view);
    // Uses the same zoom and scroll as the view: at zoom 2 and margin 16, layer x 10.25 lands on
    // lround(36.5) = 37.
    auto to_panel = [&](double x, double y, A_long &h, A_long &v) {
        h = static_cast<A_long>(std::lround(x * ov.zoom + ov.margin));
        v = static_cast<A_long>(std::lround(y * ov.zoom + ov.margin));
    };

    if (ov.clone_source) {
        const A_long tool = ToolParam(host);
        const PF_ParamDef before = host.params().at(tool).def;
        PF_ParamDef clone = before;
        clone.u.pd.value = kCloneTool;
        host.SetValue(tool, clone);
        A_long h, v;
        to_panel(ov.clone_x, ov.clone_y, h, v);
        panel.Click(h, v, PF_Mod_OPT_ALT_KEY);
        // No release event follows the click, so the button is put up explicitly before the cursor
        // event and the draw.
        host.SetButtonDown(false);
        host.SetValue(tool, before);
    }
    if (ov.pointer) {
        A_long h, v;
        to_panel(ov.pointer_x, ov.pointer_y, h, v);
        panel.Cursor(h, v);
    }

    auto drawing = std::make_unique<Drawing>(view.width, view.height, ov.screen_scale);
    PanelFrame frame;
    frame.image = &rendered.output;
    const EventResult drawn = DrawPanel(host, panel, drawbot, *drawing, frame);
    // Closed before the error check, so a draw that returns an error still closes the panel.
    panel.Close();
    if (drawn.err != PF_Err_NONE)
        throw std::runtime_error("the effect failed to draw its overlays (error " + std::to_string(drawn.err) + ")");
    return drawing;
}

}  // namespace

std::unique_ptr<Drawing> RenderOverlayPicture(Renderer &renderer, DrawbotHost &drawbot,
                                              std::shared_ptr<const Image> layer, const OverlayView &ov)
{
    // The negated comparison also refuses a NaN zoom; infinity needs its own test.
    if (!(ov.zoom > 0.0) || !std::isfinite(ov.zoom) || ov.margin < 0)
        throw std::invalid_argument("the zoom must be a positive number");
    if (!layer || layer->width <= 0 || layer->height <= 0)
        throw std::invalid_argument("no layer image");
    renderer.WithHost([&layer](Host &h) {
        h.options().width = layer->width;
        h.options().height = layer->height;
        h.scene().comp.width = h.scene().layer.source_width = layer->width;
        h.scene().comp.height = h.scene().layer.source_height = layer->height;
        h.scene().CentreLayer();
    });
    renderer.SetLayerImage(layer);
    RenderOutcome rendered = renderer.Render(RenderSpec());
    if (rendered.err() != PF_Err_NONE)
        throw std::runtime_error("the effect failed to render (error " + std::to_string(rendered.err()) + ")");
    // `rendered` outlives this call, so the frame may point at its output.
    return renderer.WithHost([&](Host &locked) { return DrawOverlays(locked, drawbot, rendered, ov); });
}

}  // namespace headless
}  // namespace mv
