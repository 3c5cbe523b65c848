/*
 * Turns mask outlines or a matte into a freeze shape and evaluates its coverage at field points.
 * FlattenMaskOutline samples Bezier outlines into polygons, and ConvertMaskToField moves polygons
 * into field coordinates. That has to happen before the outline constructor runs, since it copies
 * the polygons into an edge list with a padded box. The other constructor takes a pixel matte
 * instead. Coverage picks the matte or the edges, then applies inversion and opacity in the same
 * way to both.
 */
#include "freeze_shape.h"

#include <algorithm>
#include <cmath>

namespace mv {
namespace {

bool Finite(float v)
{
    return std::isfinite(v);
}

// The host's fixed-point form: 16 fraction bits, limited so that it fits.
std::int32_t ToFixed(float v)
{
    // The limit gives 32767 * 65536 = 2147418112, just inside int32. NaN would pass through both
    // comparisons, so the caller tests Finite first.
    const double limited = std::min(std::max(static_cast<double>(v), -32767.0), 32767.0);
    return static_cast<std::int32_t>(std::lround(limited * 65536.0));
}

float FromFixed(std::int32_t v)
{
    return static_cast<float>(static_cast<double>(v) * (1.0 / 65536.0));
}

// Opacity limited to 0..1; a value that is no number freezes nothing.
float LimitedOpacity(float v)
{
    return Finite(v) ? std::min(std::max(v, 0.0f), 1.0f) : 0.0f;
}

}  // namespace

// 250 gives 1 and -5 gives 0. NaN turns into 100 in the inner fmin and so gives 1, whereas
// LimitedOpacity turns NaN into 0.
float MaskOpacity(double percent)
{
    // NaN stays out of the result: fmax and fmin prefer the number.
    return static_cast<float>(std::fmax(std::fmin(percent, 100.0), 0.0) / 100.0);
}

// Each segment adds its start but not its end, which the next segment supplies. A closed outline
// therefore doesn't repeat its first point, and an open one adds its last vertex after the loop.
// Fewer than two vertices give an empty polygon.
Polygon FlattenMaskOutline(const std::vector<MaskVertex> &vertices, bool closed)
{
    Polygon out;
    const std::size_t count = vertices.size();
    if (count < 2)
        return out;
    const std::size_t segments = closed ? count : count - 1;
    auto add = [&out](double x, double y) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        if (Finite(fx) && Finite(fy))
            out.push_back({fx, fy});
    };
    for (std::size_t k = 0; k < segments; ++k) {
        const MaskVertex &a = vertices[k];
        const MaskVertex &b = vertices[(k + 1) % count];
        if (a.tan_out_x == 0.0 && a.tan_out_y == 0.0 && b.tan_in_x == 0.0 && b.tan_in_y == 0.0) {
            add(a.x, a.y);
            continue;
        }
        const double p0x = a.x, p0y = a.y;
        const double p1x = p0x + a.tan_out_x, p1y = p0y + a.tan_out_y;
        const double p3x = b.x, p3y = b.y;
        const double p2x = p3x + b.tan_in_x, p2y = p3y + b.tan_in_y;
        // The control polygon is never shorter than the curve, so one step per 4 units of it is
        // enough: a length of 100 gives 25 steps, held between 4 and 64.
        const double length = std::hypot(p1x - p0x, p1y - p0y) + std::hypot(p2x - p1x, p2y - p1y) +
                              std::hypot(p3x - p2x, p3y - p2y);
        // NaN or huge control polygons end up at the upper bound.
        double steps = std::ceil(length / 4.0);
        // Negated so that NaN also takes the bound; converting NaN or a huge value to int would be
        // undefined.
        if (!(steps <= 64.0))
            steps = 64.0;
        const int n = std::max(4, static_cast<int>(steps));
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / n, s = 1.0 - t;
            const double w0 = s * s * s, w1 = 3.0 * s * s * t, w2 = 3.0 * s * t * t, w3 = t * t * t;
            add(w0 * p0x + w1 * p1x + w2 * p2x + w3 * p3x, w0 * p0y + w1 * p1y + w2 * p2y + w3 * p3y);
        }
    }
    if (!closed)
        add(vertices.back().x, vertices.back().y);
    return out;
}

void ConvertMaskToField(FreezeMaskData &data, const FixedPointMapping &layer_to_comp, float offset_x, float offset_y)
{
    for (Polygon &polygon : data.polygons) {
        for (PointF &p : polygon) {
            // Without a mapping, or when it returns false, the point keeps its coordinates and
            // only the offset is subtracted.
            if (layer_to_comp && Finite(p.x) && Finite(p.y)) {
                std::int32_t fx = ToFixed(p.x), fy = ToFixed(p.y);
                if (layer_to_comp(fx, fy)) {
                    p.x = FromFixed(fx);
                    p.y = FromFixed(fy);
                }
            }
            p.x -= offset_x;
            p.y -= offset_y;
        }
    }
}

FreezeShape::FreezeShape(FreezeMaskData &&data)
    : polygons(std::move(data.polygons)),
      feather(data.feather),
      expansion(data.expansion),
      opacity(data.opacity),
      inverted(data.inverted)
{
    opacity = LimitedOpacity(opacity);
    if (!Finite(feather) || feather < 0.0f)
        feather = 0.0f;
    if (!Finite(expansion))
        expansion = 0.0f;

    for (const Polygon &polygon : polygons) {
        if (polygon.size() < 3)
            continue;
        for (std::size_t k = 0; k < polygon.size(); ++k) {
            const PointF &a = polygon[k];
            const PointF &b = polygon[(k + 1) % polygon.size()];
            // Leaving out edges with a non-finite end keeps NaN out of the box and the distances.
            if (Finite(a.x) && Finite(a.y) && Finite(b.x) && Finite(b.y))
                segments.push_back({a.x, a.y, b.x, b.y});
        }
    }
    if (!segments.empty()) {
        float box[4] = {segments[0].x0, segments[0].y0, segments[0].x0, segments[0].y0};
        for (const FreezeSegment &s : segments) {
            box[0] = std::min({box[0], s.x0, s.x1});
            box[1] = std::min({box[1], s.y0, s.y1});
            box[2] = std::max({box[2], s.x0, s.x1});
            box[3] = std::max({box[3], s.y0, s.y1});
        }
        // Coverage skips the edges outside this box, so it must enclose everything the ramp
        // reaches. With expansion 3 and feather 10 the ramp ends 8 units out and the pad is 9. A
        // negative expansion doesn't shrink the box.
        const float pad = std::max(expansion, 0.0f) + feather * 0.5f + 1.0f;
        bbox[0] = box[0] - pad;
        bbox[1] = box[1] - pad;
        bbox[2] = box[2] + pad;
        bbox[3] = box[3] + pad;
    }
    active = opacity > 0.0f && !segments.empty();
}

FreezeShape::FreezeShape(std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h, std::vector<float> values,
                         float off_x, float off_y, float opacity_, bool inverted_)
    : opacity(LimitedOpacity(opacity_)), inverted(inverted_), matte_x0(x0), matte_y0(y0), matte_off_x(off_x),
      matte_off_y(off_y)
{
    // Coverage indexes the matte by w and h, so a size mismatch returns before the matte or active
    // is set.
    if (w < 1 || h < 1 || values.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) ||
        !Finite(off_x) || !Finite(off_y))
        return;
    for (float &v : values)
        v = Finite(v) ? std::min(std::max(v, 0.0f), 1.0f) : 0.0f;
    matte = std::move(values);
    matte_w = w;
    matte_h = h;
    active = opacity > 0.0f;
}

// The outline branch has to agree bit for bit with CoverageRowOfPoints, so a change to its
// arithmetic or its order belongs in both.
float FreezeShape::Coverage(float x, float y) const
{
    if (!active)
        return 0.0f;
    float c = 0.0f;
    if (matte_w > 0) {
        // The range test is done on floats before the conversion to size_t, where a negative value
        // would be undefined. With x 10.7, offset 0.5 and matte_x0 4, the column is 11 - 4 = 7.
        const float lx = std::floor(x + matte_off_x) - static_cast<float>(matte_x0);
        const float ly = std::floor(y + matte_off_y) - static_cast<float>(matte_y0);
        if (lx >= 0.0f && ly >= 0.0f && lx < static_cast<float>(matte_w) && ly < static_cast<float>(matte_h))
            c = matte[static_cast<std::size_t>(ly) * static_cast<std::size_t>(matte_w) + static_cast<std::size_t>(lx)];
    } else if (!(x < bbox[0] || x > bbox[2] || y < bbox[1] || y > bbox[3])) {
        float best = 3e38f;
        int winding = 0;
        for (const FreezeSegment &s : segments) {
            const float ux = s.x1 - s.x0, uy = s.y1 - s.y0;
            const float ax = x - s.x0, ay = y - s.y0;
            const float uu = ux * ux + uy * uy;
            // The nearest point is held to the edge's ends; an edge of zero length counts as its
            // start point.
            float t = uu > 0.0f ? (ax * ux + ay * uy) / uu : 0.0f;
            t = std::min(std::max(t, 0.0f), 1.0f);
            const float dx = ax - t * ux, dy = ay - t * uy;
            best = std::min(best, dx * dx + dy * dy);
            const float cross = ux * ay - ax * uy;
            // Counts edges crossing the row at greater x. For the edge (5, 0) to (5, 10) and the
            // point (2, 4), cross is 30, so winding goes up. Including one end in y and excluding
            // the other makes a vertex shared by two rising edges count once.
            if (s.y0 <= y && s.y1 > y && cross > 0.0f)
                ++winding;
            else if (s.y0 > y && s.y1 <= y && cross < 0.0f)
                --winding;
        }
        float d = std::sqrt(best);
        if (winding != 0)
            d = -d;
        d -= expansion;
        // A narrow feather gives a ramp one unit wide: d = -0.2 yields 0.7. Otherwise the ramp
        // spans the feather and is smoothed: feather 10 and d = 2.5 give h = 0.25 and c = 0.15625.
        if (feather < 1.0f) {
            c = std::min(std::max(0.5f - d, 0.0f), 1.0f);
        } else {
            const float h = std::min(std::max(0.5f - d / feather, 0.0f), 1.0f);
            c = h * h * (3.0f - 2.0f * h);
        }
    }
    // Points outside the box or the matte arrive with c = 0, so inversion freezes them at full
    // opacity.
    if (inverted)
        c = 1.0f - c;
    return c * opacity;
}

}  // namespace mv
