// A dab's node arithmetic a run of nodes at a time: each node's weight (the
// falloff, pressure and freeze coverage of UpdateRows) and the tool's
// quantities for it (where the rule reads the field, and how far a relaxing
// tool moves towards its target), in the lanes of the CPU kernel build the
// renderer would choose (cpu_kernel_select.h). Every build runs the same
// arithmetic in the same order, with sine, cosine, power and exponential of
// its own (dab_lanes_text.h), so every build stores the same bytes.
//
// Only plain declarations live here (see field_lanes.h).
#pragma once

#include <cstdint>

namespace mv {

// What a node's rule needs from the lanes.
enum class LaneRule : std::int32_t {
    kMotion,      // read at -t * v (Warp, Shift Pixels)
    kNoise,       // read at t * rate * w(node) (Turbulence)
    kTwirl,       // read at h turned by -t * rate, minus h (both twirls)
    kRadial,      // read at t * rate * h (Pucker, Bloat)
    kReflection,  // read at the mirror image across the line with normal v; relaxes
    kOffset,      // read at v (Clone); relaxes
    kRelax,       // reads nothing (Reconstruction); relaxes
};

// The Turbulence noise of one node row: for each of the four samples, the
// lattice columns the row's nodes fall in, each column already interpolated
// across its lattice rows and layers (ValueNoiseLine4::Columns).
struct NoiseRowTable {
    static constexpr int kColumns = 64;
    std::int32_t first[4];  // lattice column of col[s][0]
    std::int32_t count[4];  // columns filled, at least 2
    float col[4][kColumns];
};

// One run of `count` nodes of a row: columns i0 .. i0 + count - 1 of the row
// at field y `ny`.
struct DabRun {
    std::int32_t count = 0;
    std::int32_t i0 = 0;
    float spacing = 0.0f;
    float hy = 0.0f;      // ny - centre y
    float cx = 0.0f;      // centre x
    float inv_r2 = 0.0f;
    float pressure = 0.0f;
    float hardness_exp = 0.0f;  // 0: the soft (1 - q)^2 profile
    // 1 - freeze coverage per node, or null where no freeze shape applies.
    const float *keep = nullptr;
    LaneRule rule = LaneRule::kMotion;
    float vx = 0.0f, vy = 0.0f;
    float rate = 0.0f;   // twirl angle rate, radial rate or noise amplitude
    float relax = 0.0f;  // relaxation rate k of the relaxing rules
    // kNoise: u = px * noise_scale with px the node's x, mirrored about
    // axis_x when flip_x; the flips also turn the noise vector.
    float noise_scale = 0.0f;
    float axis_x = 0.0f;
    bool flip_x = false, flip_y = false;
    const NoiseRowTable *noise = nullptr;
};

// Results per node, in node order. A node with weight 0 is left alone (the
// falloff reached 0, the freeze covers it, or the rule skips it).
struct DabRunOut {
    float *t;       // weight
    float *ox;      // offset from the node at which the rule reads U
    float *oy;
    float *gain;    // relaxing rules: 1 - exp(-t * relax)
};

// Arrays of a run hold this many entries beyond `count`: whole groups of
// lanes are read and written.
constexpr int kDabRunSlack = 16;

using DabRunFn = void (*)(const DabRun &run, const DabRunOut &out);

// The form the CPU kernel choice runs on this processor; never null.
DabRunFn DabRunLanes();

// Each form on its own: the one-lane form always; the wide ones null where
// the build or the processor lacks them.
DabRunFn DabRunScalar();
DabRunFn DabRunAvx2();
DabRunFn DabRunAvx512();

// A freeze outline's coverage (FreezeShape::Coverage, outlines only) for
// `count` field points (x[k], y) of one row, with the same bits.
struct CoverageRow {
    const float *segments = nullptr;  // x0, y0, x1, y1 per edge
    std::int32_t segment_count = 0;
    float bbox[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float expansion = 0.0f, feather = 0.0f, opacity = 0.0f;
    bool inverted = false;
    float y = 0.0f;
    std::int32_t count = 0;
    const float *x = nullptr;  // count + kDabRunSlack entries
};

// Writes count + kDabRunSlack entries of `coverage`.
using CoverageRowFn = void (*)(const CoverageRow &row, float *coverage);

// The forms, as for DabRunFn.
CoverageRowFn CoverageRowLanes();
CoverageRowFn CoverageRowScalar();
CoverageRowFn CoverageRowAvx2();
CoverageRowFn CoverageRowAvx512();

// The node arithmetic of the one-lane form, for tests that set values
// against the library's functions: sin th and cos th - 1; b^e for b in
// [0, 1] and e >= 1; exp(x) for x <= 0.
void DabSinCos(float th, float &s, float &cm1);
float DabPow01(float b, float e);
float DabExpNeg(float x);

}  // namespace mv
