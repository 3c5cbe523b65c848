/*
 * Computes overlay geometry from its arguments alone, without drawing or keeping state: outline
 * centres with their alpha, points on a circle, and the size a resize drag gives.
 */
#include "overlay_shapes.h"

#include <cmath>

namespace mv {

constexpr double kTwoPi = 6.28318530717958;

int BrushOutlineCircles(int mirror_mode, double width, double height, double x, double y, OutlineCircle out[4])
{
    int n = 0;
    out[n++] = OutlineCircle{x, y, 1.0f};
    if (mirror_mode == 2 || mirror_mode == 4)
        out[n++] = OutlineCircle{width - x, y, kMirrorOutlineAlpha};
    if (mirror_mode == 3 || mirror_mode == 4)
        out[n++] = OutlineCircle{x, height - y, kMirrorOutlineAlpha};
    if (mirror_mode == 4)
        out[n++] = OutlineCircle{width - x, height - y, kMirrorOutlineAlpha};
    return n;
}

void CirclePoint(double cx, double cy, double r, int i, int segments, double &x, double &y)
{
    const double a = i * kTwoPi / segments;
    x = cx + r * std::cos(a);
    y = cy + r * std::sin(a);
}

double ResizedBrushSize(double start_size, double dx, double distance, double lo, double hi)
{
    double size = start_size;
    // Growing from 64 over a distance of 10.3 gives 84.6, rounded to 85. A dx of zero keeps the
    // start size.
    if (dx != 0.0 && std::isfinite(distance))
        size = dx > 0.0 ? start_size + distance * 2.0 : start_size - distance * 2.0;
    size = std::round(size);
    // Written as a negation so that a NaN size also ends at lo.
    if (!(size >= lo))
        return lo;
    return size > hi ? hi : size;
}

}  // namespace mv
