// How a panel shows its image, and how a layer sits in its composition: the
// host's side of the four mapping callbacks of the event record.
//
// Panel points relate to the panel's image (the layer in the Layer panel,
// the composition in the Composition panel) by zoom and scroll:
//     panel = image * zoom + scroll
// whatever the panel's resolution: the image is shown at the zoom in full-
// resolution pixels, the resolution only sets how coarsely it is rendered
// (the events' downsample factors and the scaled point parameters).
//
// A 2D layer maps to the composition by its transform:
//     comp = position + Rotate(rotation) * Scale(scale) * (layer - anchor)
// with y pointing down, so a positive rotation turns clockwise on screen.
// A 3D layer is placed in space (X, Y, then Z rotation) and seen through a
// perspective camera; a point behind the camera has no composition point.
#pragma once

#include "merivane_sdk.h"

namespace mv {
namespace headless {

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

// The panel's resolution: full, half, third or quarter.
enum class Resolution { kFull = 1, kHalf = 2, kThird = 3, kQuarter = 4 };

struct View {
    double zoom = 1.0;      // any positive factor
    double scroll_h = 0.0;  // panel point of the image's origin
    double scroll_v = 0.0;
    Resolution resolution = Resolution::kFull;
    // The panel's visible area in panel pixels (draw events' update rectangle).
    A_long width = 0;
    A_long height = 0;
};

struct LayerPlacement {
    Vec3 position;
    Vec3 anchor;
    Vec3 scale{1.0, 1.0, 1.0};  // factors: 1 is 100 %
    double rotation = 0.0;       // degrees about z, clockwise on screen
    bool three_d = false;
    double x_rotation = 0.0;  // degrees, 3D layers only
    double y_rotation = 0.0;
};

// A perspective camera looking from `position` at `point_of_interest`;
// `zoom` is the distance in pixels at which a layer facing the camera is
// shown at 100 %.
struct Camera {
    double zoom = 0.0;
    Vec3 position;
    Vec3 point_of_interest;
};

// The camera a composition uses for 3D layers when it has none of its own:
// a 50 mm lens on a 36 mm film width, centred, looking straight in.
Camera DefaultCamera(A_long comp_width, A_long comp_height);

// Panel point <-> the panel's image. Fail with a zoom that is not positive
// and finite.
bool PanelToImage(const View &view, double &x, double &y);
bool ImageToPanel(const View &view, double &x, double &y);

// Layer point <-> composition point. Fail where the host's would: a singular
// transform (zero scale), a 3D point behind the camera, a panel ray that
// misses the layer's plane (parallel to it, or meeting it behind the camera).
bool LayerToComp(const LayerPlacement &layer, const Camera &camera, A_long comp_width, A_long comp_height, double &x,
                 double &y);
bool CompToLayer(const LayerPlacement &layer, const Camera &camera, A_long comp_width, A_long comp_height, double &x,
                 double &y);

// The host's fixed point: 16 fraction bits, rounded to the nearest; false for
// a value that is not finite or does not fit in +-32767 pixels.
bool ToFixed(double value, PF_Fixed &out);
double FromFixed(PF_Fixed value);

}  // namespace headless
}  // namespace mv
