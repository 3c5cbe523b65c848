/*
 * Works out the geometry of a render: how much input a request needs, how large the output may
 * become, and the frame record with its field table. ReadMargin turns the mesh's largest shift
 * into whole pixels, and MaxResultRect uses it to limit the painted footprint before joining that
 * to the layer. PlanFrame calls neither; it maps the output rectangle back to field coordinates,
 * undoing the scale and offset that MaxResultRect applies.
 */
#include "frame_plan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace mv {
namespace {

constexpr double kRequestMin = -536870912.0;
constexpr double kRequestMax = 536870911.0;
constexpr std::int64_t kMaxResultSize = 29992;
constexpr std::int64_t kMaxResultHalf = kMaxResultSize / 2;

std::int32_t ClampRequest(double v) { return static_cast<std::int32_t>(std::min(std::max(v, kRequestMin), kRequestMax)); }

std::int32_t FootprintEdge(double v)
{
    // min and max would let NaN through, and converting it to an integer is undefined.
    if (std::isnan(v))
        v = 0.0;
    return static_cast<std::int32_t>(std::min(std::max(v, -1e8), 1e8));
}

// Narrows a 64-bit centre-based edge back to a 32-bit rectangle.
std::int32_t Narrow(std::int64_t v)
{
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(v, INT32_MIN), INT32_MAX));
}

// Leaves a range of up to 29992 pixels alone and otherwise replaces it with one of that size
// around the layer's own centre. A layer at 0..1920 grown to -20000..21920 has its centre at 960
// and becomes -14036..15956.
void CapAxis(std::int32_t &lo, std::int32_t &hi, std::int32_t own_lo, std::int32_t own_hi)
{
    if (static_cast<std::int64_t>(hi) - lo <= kMaxResultSize)
        return;
    const std::int64_t c = (static_cast<std::int64_t>(own_lo) + own_hi) / 2;
    lo = Narrow(c - kMaxResultHalf);
    hi = Narrow(c + kMaxResultHalf);
}

}  // namespace

bool RectEmpty(const PixelRect &r) { return r.right <= r.left || r.bottom <= r.top; }

// Rectangles that do not overlap give inverted edges, which RectEmpty reports as empty; test the
// result before using its size.
PixelRect RectIntersect(const PixelRect &a, const PixelRect &b)
{
    return PixelRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
}

// An empty operand still stretches the result, so callers must rule it out first.
PixelRect RectUnion(const PixelRect &a, const PixelRect &b)
{
    return PixelRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
}

PixelRect RectGrow(const PixelRect &r, double by)
{
    return PixelRect{ClampRequest(r.left - by), ClampRequest(r.top - by), ClampRequest(r.right + by),
                     ClampRequest(r.bottom + by)};
}

double ReadMargin(const Settings &s, double ds)
{
    double m = 8.0;
    // The sign of the amount is dropped because a negative amount shifts just as far. Without
    // displacement the margin stays at 8 pixels.
    if (s.amount != 0.0f && s.header.tile_count != 0)
        m = std::fabs(static_cast<double>(s.amount)) * (static_cast<double>(s.header.max_shift) * MV_CR_OVERSHOOT) *
                ds +
            MV_READ_MARGIN;
    if (std::isnan(m))
        m = 0.0;
    return std::ceil(std::min(std::max(m, 0.0), 1e7));
}

PixelRect MaxResultRect(const Settings &s, double ds_x, double ds_y, const PixelRect &own)
{
    PixelRect max_rect = own;
    if (RectEmpty(max_rect))
        return max_rect;
    const double ds = std::max(ds_x, ds_y);
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    if (s.edge_mode == MV_EDGE_TRANSPARENT && s.amount != 0.0f && MeshInfluenceRect(s.header, x0, y0, x1, y1)) {
        // Rounds outwards so that partly covered pixels are kept: at scale 0.5 with offset 2,
        // field edges 10.5 and 20.5 become 6 and 12.
        PixelRect footprint{FootprintEdge(std::floor((x0 + s.offset_x) * ds_x)),
                            FootprintEdge(std::floor((y0 + s.offset_y) * ds_y)),
                            FootprintEdge(std::ceil((x1 + s.offset_x) * ds_x)),
                            FootprintEdge(std::ceil((y1 + s.offset_y) * ds_y))};
        const double m2 = std::ceil(std::min(std::max(ds * 8192.0, 0.0), 1e7));
        // A pixel farther from the layer than the read margin cannot draw on it, so the footprint
        // is cut there, and again at 8192 full-resolution pixels.
        footprint = RectIntersect(footprint, RectGrow(own, ReadMargin(s, ds)));
        footprint = RectIntersect(footprint, RectGrow(own, m2));
        if (!RectEmpty(footprint))
            max_rect = RectUnion(max_rect, footprint);
    }
    CapAxis(max_rect.left, max_rect.right, own.left, own.right);
    CapAxis(max_rect.top, max_rect.bottom, own.top, own.bottom);
    return max_rect;
}

bool PlanFrame(const Settings &s, double ds_x, double ds_y, std::int32_t out_x0, std::int32_t out_y0,
               std::int32_t out_w, std::int32_t out_h, std::int32_t src_x0, std::int32_t src_y0, std::int32_t src_w,
               std::int32_t src_h, MV_Frame &frame, FieldTable &table, std::string *error)
{
    std::memset(&frame, 0, sizeof frame);
    frame.out_x0 = out_x0;
    frame.out_y0 = out_y0;
    frame.out_w = out_w;
    frame.out_h = out_h;
    frame.src_x0 = src_x0;
    frame.src_y0 = src_y0;
    frame.src_w = src_w;
    frame.src_h = src_h;
    frame.ds_x = static_cast<float>(ds_x);
    frame.ds_y = static_cast<float>(ds_y);
    frame.inv_ds_x = static_cast<float>(1.0 / ds_x);
    frame.inv_ds_y = static_cast<float>(1.0 / ds_y);
    frame.off_x = static_cast<float>(s.offset_x);
    frame.off_y = static_cast<float>(s.offset_y);
    frame.amount = s.amount;
    frame.edge_mode = s.edge_mode;
    frame.aa_max = s.aa_max;
    frame.bicubic = s.bicubic;
    frame.alpha_index = MV_ALPHA_FIRST;

    // Clears what an earlier plan left. When there is nothing to displace, the table stays empty
    // and the plan still succeeds.
    table.Reset();
    bool ok = true;
    if (s.mesh_ok && s.header.tile_count != 0 && s.amount != 0.0f) {
        // At scale 0.5 and offset 20, an output starting at 100 and 50 wide covers field columns
        // 180 to 280.
        const double x0 = out_x0 / ds_x - s.offset_x;
        const double y0 = out_y0 / ds_y - s.offset_y;
        const double x1 = (static_cast<double>(out_x0) + out_w) / ds_x - s.offset_x;
        const double y1 = (static_cast<double>(out_y0) + out_h) / ds_y - s.offset_y;
        ok = BuildFieldTable(s.mesh.data(), s.mesh.size(), x0, y0, x1, y1, table, error);
    }
    // Runs after the build, and after a failed one too, so the frame describes the table in its
    // final state.
    SetFrameTable(frame, table);
    return ok;
}

}  // namespace mv
