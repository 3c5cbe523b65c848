/*
 * Paints a Composition or Layer panel in the order background, checkerboard, rendered frame, and
 * then has the effect draw its overlay on top. The frame is converted to straight 8-bit RGBA and
 * placed by one affine map, composed from frame pixels to layer, layer to panel image, and image
 * to panel points. In the Layer panel the middle step is the identity. A frame that can't be
 * placed is left out, but the draw event is still sent.
 */
#include "layer_panel_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace mv {
namespace headless {
namespace {

constexpr double kCheckerCell = 8.0;
const DRAWBOT_ColorRGBA kPanelBackground{0.16f, 0.16f, 0.16f, 1.0f};

// Clamps first, so values above 1 become 255 instead of wrapping in the cast; 0.5 gives 127.5,
// which rounds to 128.
std::uint8_t To8(double v) { return static_cast<std::uint8_t>(std::lround(std::min(std::max(v, 0.0), 1.0) * 255.0)); }

// The host's alpha-first straight pixels as straight R, G, B, A bytes.
std::vector<std::uint8_t> FrameRgba(const Image &image)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(image.width) * image.height * 4);
    for (A_long y = 0; y < image.height; ++y) {
        const std::uint8_t *row = image.Row(y);
        std::uint8_t *d = out.data() + static_cast<std::size_t>(y) * image.width * 4;
        for (A_long x = 0; x < image.width; ++x, d += 4) {
            double c[4];  // A, R, G, B
            for (int k = 0; k < 4; ++k) {
                if (image.depth == Depth8) {
                    c[k] = row[x * 4 + k] / 255.0;
                } else if (image.depth == Depth16) {
                    // Copied with memcpy because a byte pointer can't portably be read as a wider
                    // type. Full scale at this depth is 32768, so that value maps to exactly 1.0.
                    std::uint16_t v;
                    std::memcpy(&v, row + x * 8 + k * 2, 2);
                    c[k] = v / 32768.0;
                } else {
                    float v;
                    std::memcpy(&v, row + x * 16 + k * 4, 4);
                    // NaN would pass through the clamp in To8 and reach lround, whose result is
                    // then unspecified. Infinities also become 0 here, not 255.
                    c[k] = std::isfinite(v) ? v : 0.0;
                }
            }
            d[0] = To8(c[1]), d[1] = To8(c[2]), d[2] = To8(c[3]), d[3] = To8(c[0]);
        }
    }
    return out;
}

// Applies `first`, then `second`; the order matters. Scaling by 2 and then moving by 10 sends x =
// 3 to 16, while the reverse order gives 26.
Affine Then(const Affine &first, const Affine &second)
{
    Affine r;
    r.xx = second.xx * first.xx + second.xy * first.yx;
    r.xy = second.xx * first.xy + second.xy * first.yy;
    r.yx = second.yx * first.xx + second.yy * first.yx;
    r.yy = second.yx * first.xy + second.yy * first.yy;
    r.x0 = second.xx * first.x0 + second.xy * first.y0 + second.x0;
    r.y0 = second.yx * first.x0 + second.yy * first.y0 + second.y0;
    return r;
}

// A 2D layer's placement as an affine map, read off the host's own mapping.
bool LayerToCompAffine(const Scene &scene, Affine &out)
{
    if (scene.layer.placement.three_d)
        return false;
    // An affine map is fixed by the images of the origin and the two unit points: the origin gives
    // the translation, and the differences from it give the columns. If (0,0) lands on (5,7) and
    // (1,0) on (7,7), then xx is 2 and yx is 0. `out` is written only once all three points have
    // mapped.
    double p[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (auto &q : p)
        if (!LayerToComp(scene.layer.placement, scene.comp.ActiveCamera(), scene.comp.width, scene.comp.height, q[0],
                         q[1]))
            return false;
    out.x0 = p[0][0], out.y0 = p[0][1];
    out.xx = p[1][0] - p[0][0], out.yx = p[1][1] - p[0][1];
    out.xy = p[2][0] - p[0][0], out.yy = p[2][1] - p[0][1];
    return true;
}

}  // namespace

Drawing MakePanelDrawing(const Panel &panel, int screen_scale)
{
    // An empty view still gets a surface of at least 1 x 1 point.
    return Drawing(std::max<A_long>(panel.view().width, 1), std::max<A_long>(panel.view().height, 1), screen_scale);
}

EventResult DrawPanel(Host &host, Panel &panel, DrawbotHost &drawbot, Drawing &drawing, const PanelFrame &frame)
{
    if (panel.window() != PF_Window_COMP && panel.window() != PF_Window_LAYER)
        throw std::invalid_argument("overlays are drawn in the Composition and Layer panels");
    const View &view = panel.view();
    const Scene &scene = host.scene();
    const bool comp = panel.window() == PF_Window_COMP;
    // Zoom applies before scroll: at zoom 2 and scroll_h 10, image x 30 lands at panel x 70. The
    // checkerboard below uses the same placement, so it lines up with the frame.
    const Affine image_to_panel{view.zoom, 0, 0, view.zoom, view.scroll_h, view.scroll_v};

    drawing.Fill(kPanelBackground);
    // The panel's image: the composition or the layer.
    const double iw = comp ? scene.comp.width : scene.LayerWidth();
    const double ih = comp ? scene.comp.height : scene.LayerHeight();
    drawing.Checkerboard(view.scroll_h, view.scroll_v, iw * view.zoom, ih * view.zoom, kCheckerCell);

    Affine layer_to_image;  // identity in the Layer panel
    // False for a 3D layer or a failed mapping.
    const bool placed = comp ? LayerToCompAffine(scene, layer_to_image) : true;
    if (frame.image && frame.image->width > 0 && frame.image->height > 0 && placed && frame.render_scale > 0) {
        const double s = 1.0 / frame.render_scale;
        // Undoes the render scale. At render_scale 0.5, s is 2, so with origin_x -10 pixel 0 sits
        // at layer x -20 and pixel 10 at 0.
        const Affine pixels_to_layer{s, 0, 0, s, frame.image->origin_x * s, frame.image->origin_y * s};
        const Affine m = Then(Then(pixels_to_layer, layer_to_image), image_to_panel);
        const std::vector<std::uint8_t> rgba = FrameRgba(*frame.image);
        drawing.DrawRgba(rgba.data(), frame.image->width, frame.image->height,
                         static_cast<std::size_t>(frame.image->width) * 4, m, 0, 0, drawing.width(),
                         drawing.height());
    }

    // Opened only after the host's painting is done, and it stays alive until Draw has returned
    // its result.
    DrawEventScope scope(drawbot, panel.context(), drawing);
    return panel.Draw();
}

}  // namespace headless
}  // namespace mv
