// What each painting tool does: the quantities prepared once per dab and
// mirror copy, and the rule that gives one node its new displacement from the
// field as it stood when the sub-step began.
#pragma once

#include <cmath>
#include <cstdint>

#include "brush_settings.h"
#include "dab_lanes.h"
#include "field_store.h"
#include "reconstruction.h"
#include "value_noise.h"

namespace mv {

// Everything a stroke knows when one copy of one sub-step is painted.
struct DabRequest {
    const FieldStore *store = nullptr;
    const BrushSettings *settings = nullptr;
    const MirrorCopy *copy = nullptr;
    float x = 0.0f, y = 0.0f;    // dab centre before mirroring
    float mx = 0.0f, my = 0.0f;  // motion before mirroring
    double dt = 0.0;             // sub-step length, seconds
    bool dir_valid = false;
    float dir_x = 0.0f, dir_y = 0.0f;
    bool clone_active = false;
    float clone_off_x = 0.0f, clone_off_y = 0.0f;
    double time = 0.0;
    std::uint32_t seed = 0;
};

// One copy's dab, ready for the node loop.
struct DabContext {
    const FieldStore *store = nullptr;
    // What node rules read the field through: a window on the store
    // gathered for this dab, which reads the store itself outside its tiles.
    const FieldWindow *field = nullptr;
    std::int32_t tool = kToolWarp;
    float cx = 0.0f, cy = 0.0f;  // mirrored centre
    float radius = 0.0f;
    float inv_r2 = 0.0f;
    float pressure = 0.0f;
    float hardness_exp = 0.0f;   // 0: soft (1 - q)^2 profile
    float vx = 0.0f, vy = 0.0f;  // Warp motion, Shift vector, Reflection normal or Clone offset
    float rate = 0.0f;           // Twirl angle rate, Pucker/Bloat k, relaxation k, Turbulence amplitude
    // Turbulence
    float noise_scale = 0.0f;
    float tau = 0.0f;
    std::uint32_t seed = 0;
    bool flip_x = false, flip_y = false;
    float axis_x = 0.0f, axis_y = 0.0f;
    // Reconstruction
    std::int32_t recon_mode = kReconRevert;
    const MirrorCopy *copy = nullptr;
};

// Prepares one copy's dab; false when the tool does nothing for this copy
// (no motion, area limit reached, no direction or clone offset yet).
bool SetupDab(const DabRequest &request, DabContext &dab);

// The Turbulence displacement direction at a node, already mirrored: the
// definition that the row-by-row form below reproduces.
void TurbulenceVector(const DabContext &dab, float nx, float ny, float &wx, float &wy);

// The Turbulence noise of a dab a row at a time: BeginTurbulence once per
// dab and thread, BeginTurbulenceRow for each row at field y `ny`, then
// FillNoiseRowTable for a run of the row's nodes from field x nx_a to nx_b:
// the lanes (kNoise of dab_lanes.h) then give each node of the run the bits
// of TurbulenceVector. False when the run spans more lattice columns than a
// table holds.
void BeginTurbulence(const DabContext &dab, ValueNoiseLine4 &noise);
void BeginTurbulenceRow(const DabContext &dab, ValueNoiseLine4 &noise, float ny);
bool FillNoiseRowTable(const DabContext &dab, const ValueNoiseLine4 &noise, float nx_a, float nx_b,
                       NoiseRowTable &table);

// The lanes' rule and per-dab quantities for a dab (everything of `run` but
// the row, the nodes, the freeze and the noise table).
void SetupDabRun(const DabContext &dab, DabRun &run);

namespace detail {

// Field is a FieldStore or a FieldWindow on it: both evaluate alike.
template <class Field>
inline void SampleU(const Field &store, float x, float y, float &ux, float &uy)
{
    const FieldSample s = store.Evaluate(x, y);
    ux = s.has ? s.u[0] : 0.0f;
    uy = s.has ? s.u[1] : 0.0f;
}

inline void SampleU(const FieldWindow &window, float x, float y, float &ux, float &uy)
{
    window.EvaluateU(x, y, ux, uy);
}

// Advecting through T = p + o: the output at p shows afterwards what the
// output at T showed before. Working with the offset o instead of T keeps
// the result free of the cancellation in T - p far from the origin.
template <class Field>
inline void Advect(const Field &store, float nx, float ny, float ox, float oy, float &out_x, float &out_y,
                   float *off)
{
    off[0] = ox;
    off[1] = oy;
    float ux, uy;
    SampleU(store, nx + ox, ny + oy, ux, uy);
    out_x = ux + ox;
    out_y = uy + oy;
}

}  // namespace detail

// Where a tool's node rule reads the field, around the dab's own box.
enum class FieldReach {
    kInsideDab,   // within the dab (Twirl, Reflection)
    kMotion,      // up to the dab's motion vector away (Warp, Shift)
    kTurbulence,  // up to the largest Turbulence displacement away
    kRadial,      // up to rate x radius away (Pucker, Bloat)
    kCloneOffset, // the dab's box moved by the clone offset
    kNone,        // never reads the field (Reconstruction)
};

// What a stroke needs to know about a tool besides its node rule, one row
// per tool (tool_rules.cpp).
struct ToolFacts {
    // Paints while the mouse holds still, and at mouse down.
    bool stationary = false;
    // Samples the field at the node moved by an offset, so mirror copies
    // meeting at a node advect it once through their summed offsets.
    bool advecting = false;
    // Sub-steps: a dab of dt seconds takes ceil(rate x pressure x dt / cap)
    // of them; rate 0 means one. With `cap_per_copy` the cap is shared out
    // among two or more mirror copies.
    float sub_step_rate = 0.0f;
    double sub_step_cap = 1.0;
    bool cap_per_copy = false;
    FieldReach reach = FieldReach::kInsideDab;
};

// The facts of `tool`; a tool that paints nothing (Selection, or an unknown
// number) gets the defaults above.
const ToolFacts &FactsOf(std::int32_t tool);

inline bool IsAdvectingTool(std::int32_t tool) { return FactsOf(tool).advecting; }
inline bool IsStationaryTool(std::int32_t tool) { return FactsOf(tool).stationary; }

// The field-space box the dab's node rules read, before the interpolation
// support: false when the rules never read the field.
bool DabReadBox(const DabContext &dab, float &lo_x, float &lo_y, float &hi_x, float &hi_y);

// A node's rule in two halves around its one read of the field, so that
// the reads of many nodes can be taken together: the lanes (dab_lanes.h)
// give the node's weight t, the offset (ox, oy) from the node at which the
// rule reads U, and a relaxing rule's gain; ToolNodeValue finishes.

// Whether the tool's rule reads U at the offset at all.
inline bool ToolReadsField(std::int32_t tool) { return FactsOf(tool).reach != FieldReach::kNone; }

// The node's new value from U read at the node moved by (ox, oy) (0 for a
// tool that reads no field); `gain` is a relaxing rule's 1 - exp(-t * k).
// `off` receives the offset an advecting tool sampled at, 0 for the others.
inline void ToolNodeValue(const DabContext &d, float nx, float ny, float gain, float cur_x, float cur_y, float ox,
                          float oy, float ux, float uy, float &out_x, float &out_y, float *off)
{
    off[0] = 0.0f;
    off[1] = 0.0f;
    float tx, ty;
    switch (d.tool) {
    case kToolReflection:
        // Advected through the mirror image, then relaxed towards it.
        tx = ux + ox;
        ty = uy + oy;
        break;
    case kToolClone:
        tx = ux;
        ty = uy;
        break;
    case kToolReconstruction:
        ReconstructionTarget(d.recon_mode, *d.copy, nx, ny, tx, ty);
        break;
    default:
        // Advecting through T = node + o (see detail::Advect).
        off[0] = ox;
        off[1] = oy;
        out_x = ux + ox;
        out_y = uy + oy;
        return;
    }
    out_x = cur_x + gain * (tx - cur_x);
    out_y = cur_y + gain * (ty - cur_y);
}

}  // namespace mv
