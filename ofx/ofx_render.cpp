/*
 * Renders one window of an image whose rows run upwards with a CPU renderer that counts rows
 * downwards from the layer's top left. Rectangles are flipped into layer coordinates, the clipped
 * window is planned into a frame record and field table, and the renderer then runs on one world
 * for the source and one for the output. Integer output is converted back only after the renderer
 * has finished. The two region functions compute rectangles alone, and no state is kept between
 * calls.
 */
#include "ofx_render.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cpu_renderer.h"

namespace mv {
namespace {

constexpr std::int64_t kRgbaFloatBytes = 16;

// Four channels of 1, 2 or 4 bytes; the addressing and the copy loops below hold only for
// four-channel pixels.
int PixelBytes(OfxDepth d) { return d == OfxDepth::Byte ? 4 : d == OfxDepth::Short ? 8 : 16; }

bool Empty(const OfxPixelRect &r) { return r.x2 <= r.x1 || r.y2 <= r.y1; }

// The OpenFX rectangle of a rectangle counted from the layer's top left.
OfxPixelRect FromLayer(const PixelRect &r, const OfxPixelRect &layer)
{
    // The flip swaps the vertical edges: with layer.y2 = 100, top 10 and bottom 30 become y2 = 90
    // and y1 = 70.
    return OfxPixelRect{layer.x1 + r.left, layer.y2 - r.bottom, layer.x1 + r.right, layer.y2 - r.top};
}

PixelRect ToLayer(const OfxPixelRect &r, const OfxPixelRect &layer)
{
    // Exact inverse of FromLayer, so a rectangle taken there and back is unchanged.
    return PixelRect{r.x1 - layer.x1, layer.y2 - r.y2, r.x2 - layer.x1, layer.y2 - r.y1};
}

// Address of pixel (x, y) of an image.
std::uint8_t *PixelAt(const OfxImageView &v, int x, int y)
{
    // Widened to 64 bits before multiplying, so that the offset into a large image does not
    // overflow int.
    return static_cast<std::uint8_t *>(v.data) + (static_cast<std::int64_t>(y) - v.bounds.y1) * v.rowbytes +
           (static_cast<std::int64_t>(x) - v.bounds.x1) * PixelBytes(v.depth);
}

// Premultiplied integer channels as premultiplied floats, top row first,
// scaled as the renderer scales its own integer depths.
template <class Channel>
void ToFloat(const OfxImageView &v, float scale, std::vector<float> &out)
{
    const int w = v.bounds.x2 - v.bounds.x1, h = v.bounds.y2 - v.bounds.y1;
    out.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    float *o = out.data();
    // Starts at the highest y, the top row, because the copy is stored top row first.
    for (int y = v.bounds.y2 - 1; y >= v.bounds.y1; --y) {
        const Channel *p = reinterpret_cast<const Channel *>(PixelAt(v, v.bounds.x1, y));
        for (int k = 0; k < w * 4; ++k)
            *o++ = static_cast<float>(p[k]) * scale;
    }
}

template <class Channel>
void FromFloat(const std::vector<float> &in, float full, const OfxImageView &v, const OfxPixelRect &window)
{
    const int w = window.x2 - window.x1;
    const float *f = in.data();
    for (int y = window.y2 - 1; y >= window.y1; --y) {
        Channel *p = reinterpret_cast<Channel *>(PixelAt(v, window.x1, y));
        for (int k = 0; k < w * 4; ++k) {
            // Adding 0.5 makes the truncating cast round to nearest: 0.5 * 255 + 0.5 = 128. Full
            // white gives 255.5 and is clamped to 255.
            const float c = *f++ * full + 0.5f;
            // Clamped before the cast, since converting an out-of-range float to an integer is
            // undefined; a NaN fails the first comparison and becomes 0.
            p[k] = static_cast<Channel>(c > 0.0f ? (c < full ? c : full) : 0.0f);
        }
    }
}

}  // namespace

OfxPixelRect OutputRegion(const Settings &s, double scale_x, double scale_y, const OfxPixelRect &layer)
{
    const PixelRect own{0, 0, layer.x2 - layer.x1, layer.y2 - layer.y1};
    return FromLayer(MaxResultRect(s, scale_x, scale_y, own), layer);
}

OfxPixelRect SourceRegion(const Settings &s, double scale_x, double scale_y, const OfxPixelRect &window)
{
    // The window's y values pass through unflipped, y1 as `top` and back again. The larger of the
    // two scales sets the margin for both axes.
    const PixelRect grown =
        RectGrow(PixelRect{window.x1, window.y1, window.x2, window.y2}, ReadMargin(s, std::max(scale_x, scale_y)));
    return OfxPixelRect{grown.left, grown.top, grown.right, grown.bottom};
}

bool PlanWindow(const Settings &s, double scale_x, double scale_y, const OfxPixelRect &layer,
                const OfxPixelRect *source, const OfxPixelRect &output, const OfxPixelRect &asked, OfxWindowPlan &plan,
                std::string *error)
{
    // Only pixels the output image has are written, whatever was asked.
    plan.window = OfxPixelRect{std::max(asked.x1, output.x1), std::max(asked.y1, output.y1),
                               std::min(asked.x2, output.x2), std::min(asked.y2, output.y2)};
    // The plan's frame and table are not filled in here, so a caller must not use them after
    // false.
    if (Empty(plan.window))
        return false;
    const OfxPixelRect &window = plan.window;
    const PixelRect out = ToLayer(window, layer);
    // A missing source and an empty one are treated alike; both give PlanFrame a zero-sized input
    // rectangle.
    plan.has_source = source && !Empty(*source);
    const PixelRect in = plan.has_source ? ToLayer(*source, layer) : PixelRect{};
    // Origins are passed in layer pixels and may be negative where the window or source reaches
    // beyond the layer's left or top edge.
    PlanFrame(s, scale_x, scale_y, out.left, out.top, window.x2 - window.x1, window.y2 - window.y1, in.left, in.top,
              in.right - in.left, in.bottom - in.top, plan.frame, plan.table, error);
    return true;
}

bool RenderWindow(const Settings &s, double scale_x, double scale_y, const OfxPixelRect &layer,
                  const OfxImageView &src, const OfxImageView &dst, const OfxPixelRect &asked,
                  const std::function<bool()> &abort, std::string *error)
{
    OfxWindowPlan plan;
    // Nothing to write counts as success; false is kept for a render that was stopped. The null
    // check comes first, so no planning is done without an output.
    if (!dst.data ||
        !PlanWindow(s, scale_x, scale_y, layer, src.data ? &src.bounds : nullptr, dst.bounds, asked, plan, error))
        return true;
    const OfxPixelRect &window = plan.window;
    const int out_w = window.x2 - window.x1, out_h = window.y2 - window.y1;
    const bool has_src = plan.has_source;
    MV_Frame &frame = plan.frame;
    FieldTable &table = plan.table;

    // Float images are read and written where they lie, top row first
    // through a negative row step; integer images go through float copies.
    std::vector<float> src_copy, dst_copy;
    CpuWorld s_world, d_world;
    s_world.depth = d_world.depth = Depth32fPremultipliedRgba;
    if (has_src) {
        s_world.width = src.bounds.x2 - src.bounds.x1;
        s_world.height = src.bounds.y2 - src.bounds.y1;
        if (src.depth == OfxDepth::Float) {
            // Points at the top row and steps back through memory: for y from 0 to 100 and 1600
            // bytes a row, data is row 99 and the step is -1600.
            s_world.data = PixelAt(src, src.bounds.x1, src.bounds.y2 - 1);
            s_world.rowbytes = -src.rowbytes;
        } else {
            if (src.depth == OfxDepth::Byte)
                ToFloat<std::uint8_t>(src, 1.0f / 255.0f, src_copy);
            else
                ToFloat<std::uint16_t>(src, 1.0f / 65535.0f, src_copy);
            s_world.data = src_copy.data();
            s_world.rowbytes = s_world.width * kRgbaFloatBytes;
        }
    }
    d_world.width = out_w;
    d_world.height = out_h;
    if (dst.depth == OfxDepth::Float) {
        // Addressed from the window's own top left pixel, not the image's, since the world is only
        // as large as the window.
        d_world.data = PixelAt(dst, window.x1, window.y2 - 1);
        d_world.rowbytes = -dst.rowbytes;
    } else {
        dst_copy.resize(static_cast<std::size_t>(out_w) * static_cast<std::size_t>(out_h) * 4);
        d_world.data = dst_copy.data();
        d_world.rowbytes = out_w * kRgbaFloatBytes;
    }
    // A stopped render leaves before the conversion below, so an integer output keeps its old
    // pixels.
    if (!RenderCpu(frame, table, s_world, d_world, abort, 0))
        return false;
    if (dst.depth == OfxDepth::Byte)
        FromFloat<std::uint8_t>(dst_copy, 255.0f, dst, window);
    else if (dst.depth == OfxDepth::Short)
        FromFloat<std::uint16_t>(dst_copy, 65535.0f, dst, window);
    return true;
}

}  // namespace mv
