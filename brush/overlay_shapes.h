// The painting overlay's shapes, the same in every front end that draws
// them: the brush outline and its mirror copies in layer points, the clone
// marker's size in view pixels, and the brush size a resize drag gives.
#pragma once

namespace mv {

constexpr float kMirrorOutlineAlpha = 0.55f;  // a mirror copy's outline, times the brush's own
constexpr float kCloneMarkerArm = 9.0f;       // view pixels from the centre to an arm's end
constexpr float kCloneMarkerRing = 5.0f;      // view pixels
constexpr double kBrushSizeWriteInterval = 1.0 / 15.0;  // seconds between size writes while resizing

// One circle of the brush outline: its centre in layer points and the
// alpha it is stroked with.
struct OutlineCircle {
    double x = 0.0, y = 0.0;
    float alpha = 1.0f;
};

// The brush's own circle at (x, y), then one per mirror copy of a "Mirror
// Painting" value (2 Left and Right, 3 Top and Bottom, 4 All Four), mirrored
// about the centre lines of a width x height layer, the axes the brush
// engine mirrors about. Returns how many of `out` it filled (1 to 4).
int BrushOutlineCircles(int mirror_mode, double width, double height, double x, double y, OutlineCircle out[4]);

// Point i (0 to segments, the last equal to the first) of a circle of
// radius r drawn as `segments` straight pieces.
void CirclePoint(double cx, double cy, double r, int i, int segments, double &x, double &y);

// The brush size of a resize drag: the start size grown (dx > 0) or shrunk
// (dx < 0) by twice the layer distance the pointer moved sideways, rounded
// to a whole size and kept within [lo, hi]. A distance that is not finite
// keeps the start size.
double ResizedBrushSize(double start_size, double dx, double distance, double lo, double hi);

}  // namespace mv
