// The Freeze Area Mask as the brush sees it: a polygon with soft-edge
// settings, evaluated exactly at each node rather than rasterized.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace mv {

struct PointF {
    float x;
    float y;
};

using Polygon = std::vector<PointF>;

// A mask as read from the host: layer points until converted to field points.
struct FreezeMaskData {
    std::vector<Polygon> polygons;
    float feather = 0.0f;    // pixels
    float expansion = 0.0f;  // pixels, may be negative
    float opacity = 1.0f;    // 0..1
    bool inverted = false;
};

// One Bezier vertex of a mask outline, layer pixels; tangents are relative
// to the vertex.
struct MaskVertex {
    double x = 0.0, y = 0.0;
    double tan_in_x = 0.0, tan_in_y = 0.0;
    double tan_out_x = 0.0, tan_out_y = 0.0;
};

// A mask's opacity in percent as the factor coverage is multiplied by:
// limited to 0..1; NaN counts as full opacity.
float MaskOpacity(double percent);

// Polygon through the outline: one point per straight segment, 4 to 64 per
// curved one. A closed outline does not repeat its first point.
Polygon FlattenMaskOutline(const std::vector<MaskVertex> &vertices, bool closed);

// The host's layer-to-composition mapping on 16.16 fixed-point coordinates;
// returns false when the host call failed.
using FixedPointMapping = std::function<bool(std::int32_t &x, std::int32_t &y)>;

// Moves every polygon point into field coordinates: through `layer_to_comp`
// first when given (a failed call leaves the point as it was), then minus
// the mesh offset.
void ConvertMaskToField(FreezeMaskData &data, const FixedPointMapping &layer_to_comp, float offset_x, float offset_y);

struct FreezeSegment {
    float x0, y0, x1, y1;
};

struct FreezeShape {
    std::vector<Polygon> polygons;
    float feather = 0.0f;
    float expansion = 0.0f;
    float opacity = 0.0f;
    bool inverted = false;
    std::vector<FreezeSegment> segments;  // every edge, every polygon closed
    bool active = false;                  // something to freeze
    float bbox[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // min x, min y, max x, max y, padded

    // A matte of layer pixels in place of the polygons (the OpenFX plug-in's
    // Freeze clip): coverage of the pixel under a field point moved by the
    // mesh offset, then inverted and scaled by the opacity as a mask's
    // outline is; none when empty.
    std::int32_t matte_x0 = 0, matte_y0 = 0, matte_w = 0, matte_h = 0;
    float matte_off_x = 0.0f, matte_off_y = 0.0f;
    std::vector<float> matte;

    FreezeShape() = default;
    // Takes over the data's polygons.
    explicit FreezeShape(FreezeMaskData &&data);
    // Freezes by a matte of w x h layer pixels from (x0, y0), row by row,
    // each value limited to [0, 1]; `off_x`, `off_y` is the mesh offset;
    // `opacity` (0..1) and `inverted` as a mask's.
    FreezeShape(std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h, std::vector<float> values,
                float off_x, float off_y, float opacity = 1.0f, bool inverted = false);

    // Freeze coverage at a field point: 0 paints freely, 1 is fully frozen.
    float Coverage(float x, float y) const;
};

}  // namespace mv
