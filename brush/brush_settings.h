// What one stroke paints with, and the small records the stroke keeps per
// mirror copy and per pending node write.
#pragma once

#include <cstdint>

#include "tool_numbers.h"

namespace mv {

struct BrushSettings {
    std::int32_t tool = kToolWarp;
    float size = 100.0f;       // brush diameter, full-resolution pixels
    float pressure = 0.5f;     // 0..1
    float hardness = 0.0f;     // 0..1
    float jitter = 0.7f;       // 0..1, turbulence fineness
    std::int32_t recon_mode = kReconRevert;
    bool aligned = false;      // clone offset kept between strokes
    std::int32_t mirror_mode = kMirrorOff;
    float axis_x = 0.0f;       // mirror axes, field coordinates
    float axis_y = 0.0f;
    bool reverse = false;      // Alt held at mouse down; never set for Clone
};

// One of the dab's mirror images, with the field sampled at its mirrored
// stroke start (what Reconstruction pulls towards).
struct MirrorCopy {
    bool flip_x = false;
    bool flip_y = false;
    float p0[2] = {0.0f, 0.0f};
    float q0[2] = {0.0f, 0.0f};
    float m[4] = {1.0f, 0.0f, 0.0f, 1.0f};  // Jacobian of p -> p + U(p) at p0
    float s[4] = {1.0f, 0.0f, 0.0f, 1.0f};  // its rotation-and-uniform-scale part
    float u0[2] = {0.0f, 0.0f};
};

// A band's result for one node, with the value it read, so that writes of
// several mirror copies to one node can be merged. Advecting tools also keep
// the offset they advected through.
struct NodeWrite {
    std::int32_t i;
    std::int32_t j;
    float new_dx;
    float new_dy;
    float read_dx;
    float read_dy;
    float off_x;
    float off_y;
};

}  // namespace mv
