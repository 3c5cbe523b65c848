/*
 * Turns one brush request into the numbers the node loop works with. SetupDab mirrors the centre
 * and vectors through one copy and derives the tool's radius, rate and vector, and SetupDabRun
 * hands these on with the lane rule. Fixed per-tool numbers sit in one table read through FactsOf,
 * which also tells DabReadBox how far field reads stray. Turbulence noise has two forms that must
 * agree bit for bit: TurbulenceVector for one node, and BeginTurbulence, BeginTurbulenceRow and
 * FillNoiseRowTable, in that order, for a run of nodes.
 */
#include "tool_rules.h"

#include <algorithm>
#include <cmath>

#include "mirror.h"

namespace mv {
namespace {

// One row per tool, in tool-number order.
struct ToolRow {
    std::int32_t tool;
    ToolFacts facts;
};

constexpr ToolFacts Facts(bool stationary, bool advecting, float rate, double cap, bool per_copy, FieldReach reach)
{
    ToolFacts f;
    f.stationary = stationary;
    f.advecting = advecting;
    f.sub_step_rate = rate;
    f.sub_step_cap = cap;
    f.cap_per_copy = per_copy;
    f.reach = reach;
    return f;
}

// Facts(stationary, advecting, sub-step rate, sub-step cap, cap per copy, reach)
constexpr ToolRow kTools[] = {
    {kToolWarp, Facts(false, true, 0.0f, 1.0, false, FieldReach::kMotion)},
    {kToolTurbulence, Facts(true, true, 0.75f, 0.1, false, FieldReach::kTurbulence)},
    {kToolTwirlClockwise, Facts(true, true, 4.0f, 0.15, false, FieldReach::kInsideDab)},
    {kToolTwirlCounterclockwise, Facts(true, true, 4.0f, 0.15, false, FieldReach::kInsideDab)},
    {kToolPucker, Facts(true, true, 1.6f, 0.06, false, FieldReach::kRadial)},
    {kToolBloat, Facts(true, true, 1.6f, 0.06, false, FieldReach::kRadial)},
    {kToolShiftPixels, Facts(false, true, 0.0f, 1.0, false, FieldReach::kMotion)},
    {kToolReflection, Facts(false, false, 8.0f, 0.4, true, FieldReach::kInsideDab)},
    {kToolClone, Facts(true, false, 8.0f, 0.4, true, FieldReach::kCloneOffset)},
    {kToolReconstruction, Facts(true, false, 3.0f, 0.4, true, FieldReach::kNone)},
};

// FactsOf indexes the table by tool number, so a swapped row would give one tool another's facts.
// The size is compared first, which keeps the loop inside the table.
constexpr bool InToolOrder()
{
    if (sizeof kTools / sizeof kTools[0] != kPaintingToolCount)
        return false;
    for (std::int32_t t = 0; t < kPaintingToolCount; ++t)
        if (kTools[t].tool != t)
            return false;
    return true;
}
static_assert(InToolOrder(), "one row per painting tool, in tool-number order");

}  // namespace

const ToolFacts &FactsOf(std::int32_t tool)
{
    // Static because a reference to it is returned.
    static const ToolFacts kNothing;
    if (tool < 0 || tool >= kPaintingToolCount)
        return kNothing;
    return kTools[tool].facts;
}

bool DabReadBox(const DabContext &dab, float &lo_x, float &lo_y, float &hi_x, float &hi_y)
{
    // Start from the square around the mirrored centre; the reach then widens it on both sides. A
    // radial rate of 0.032 with radius 100 adds 3.2 on each side.
    lo_x = dab.cx - dab.radius;
    hi_x = dab.cx + dab.radius;
    lo_y = dab.cy - dab.radius;
    hi_y = dab.cy + dab.radius;
    float reach_x = 0.0f, reach_y = 0.0f;
    switch (FactsOf(dab.tool).reach) {
    case FieldReach::kMotion:
        reach_x = std::fabs(dab.vx);
        reach_y = std::fabs(dab.vy);
        break;
    case FieldReach::kTurbulence:
        // |w| stays below 1.6 * (0.8 + 0.4) per component.
        reach_x = reach_y = 1.92f * std::fabs(dab.rate);
        break;
    case FieldReach::kRadial:
        reach_x = reach_y = std::fabs(dab.rate) * dab.radius;
        break;
    case FieldReach::kCloneOffset:
        // The signed offset moves both edges alike, so the box keeps its size and the zero reach
        // below changes nothing.
        lo_x += dab.vx;
        hi_x += dab.vx;
        lo_y += dab.vy;
        hi_y += dab.vy;
        break;
    case FieldReach::kNone:
        return false;
    case FieldReach::kInsideDab:
        break;
    }
    lo_x -= reach_x;
    hi_x += reach_x;
    lo_y -= reach_y;
    hi_y += reach_y;
    return true;
}

// The request's settings and copy must be set, and Pucker and Bloat also need its store. After
// false, the dab may be partly filled and is not for painting.
bool SetupDab(const DabRequest &r, DabContext &d)
{
    const BrushSettings &st = *r.settings;
    const MirrorCopy &copy = *r.copy;
    const float dt = static_cast<float>(r.dt);
    const float handed = Handedness(copy);
    const float alt = st.reverse ? -1.0f : 1.0f;

    // Clears what the last dab left behind, since each tool sets only its own fields. The field
    // window stays null here and is the caller's to attach.
    d = DabContext();
    d.store = r.store;
    d.tool = st.tool;
    d.cx = MirrorX(copy, st.axis_x, r.x);
    d.cy = MirrorY(copy, st.axis_y, r.y);
    d.radius = st.size * 0.5f;
    d.inv_r2 = 1.0f / (d.radius * d.radius);
    d.pressure = st.pressure;
    // A positive hardness maps to an exponent above 1 and up to 6, so 0.5 gives 3.5. Exactly 0 is
    // kept as the mark of the soft profile.
    d.hardness_exp = st.hardness > 0.0f ? std::min(st.hardness, 1.0f) * 5.0f + 1.0f : 0.0f;

    switch (st.tool) {
    case kToolWarp:
        if (r.mx == 0.0f && r.my == 0.0f)
            return false;
        d.vx = MirrorVx(copy, r.mx);
        d.vy = MirrorVy(copy, r.my);
        return true;
    case kToolShiftPixels: {
        if (r.mx == 0.0f && r.my == 0.0f)
            return false;
        // The motion is mirrored first and then given a quarter turn. A reflection reverses that
        // turn, which the handed factor undoes: with x flipped and handed -1, motion (3, 4)
        // becomes (-3, 4) and yields (-4, -3), the mirror image of the unflipped (4, -3).
        const float mx = MirrorVx(copy, r.mx), my = MirrorVy(copy, r.my);
        d.vx = handed * alt * my;
        d.vy = handed * alt * -mx;
        return true;
    }
    case kToolTurbulence:
        // The amplitude grows with the brush: dt 0.02 and radius 100 give 1.5.
        d.rate = dt * 0.75f * d.radius;
        // A noise cell spans 1.5 radii at jitter 0 and 0.3 radii at jitter 1. The floor of 0.5
        // keeps the scale at 2 or less for tiny brushes.
        d.noise_scale = 1.0f / std::max((1.5f - 1.2f * st.jitter) * d.radius, 0.5f);
        d.tau = static_cast<float>(r.time);
        d.seed = r.seed;
        // This tool's vector differs from node to node, so the mirroring is left to the noise
        // functions and they need the flips and axes.
        d.flip_x = copy.flip_x;
        d.flip_y = copy.flip_y;
        d.axis_x = st.axis_x;
        d.axis_y = st.axis_y;
        return true;
    case kToolTwirlClockwise:
        d.rate = dt * handed * alt * 4.0f;
        return true;
    case kToolTwirlCounterclockwise:
        d.rate = dt * handed * -alt * 4.0f;
        return true;
    case kToolPucker:
    case kToolBloat: {
        d.rate = dt * (st.tool == kToolPucker ? alt : -alt) * 1.6f;
        // Stop where the centre already shows 12 times (Pucker) or a
        // twelfth (Bloat) of the linear size: the map would fold next.
        const FieldSample f = r.store->Evaluate(d.cx, d.cy);
        // Without a sample the displacement is zero and the determinant is 1. Otherwise it is the
        // area scale of p + u(p), hence the squared limits 144 and 1/144.
        const float j0 = f.has ? f.j[0] : 0.0f, j1 = f.has ? f.j[1] : 0.0f;
        const float j2 = f.has ? f.j[2] : 0.0f, j3 = f.has ? f.j[3] : 0.0f;
        const float det = (1.0f + j0) * (1.0f + j3) - j1 * j2;
        // Only the limit that the rate's sign runs towards is tested, so a reversed brush can
        // still work back from the other one.
        if (d.rate > 0.0f && det > 144.0f)
            return false;
        if (d.rate < 0.0f && det < 0.0069444445f)
            return false;
        return true;
    }
    case kToolReflection: {
        if (!r.dir_valid)
            return false;
        const float dx = MirrorVx(copy, r.dir_x), dy = MirrorVy(copy, r.dir_y);
        d.vx = handed * alt * dy;
        d.vy = handed * alt * -dx;
        d.rate = dt * 8.0f;
        return true;
    }
    case kToolClone:
        if (!r.clone_active)
            return false;
        d.vx = MirrorVx(copy, r.clone_off_x);
        d.vy = MirrorVy(copy, r.clone_off_y);
        d.rate = dt * 8.0f;
        return true;
    case kToolReconstruction:
        d.rate = dt * 3.0f;
        d.recon_mode = st.recon_mode;
        // Keeps the request's pointer, so the mirror copy must outlive the dab.
        d.copy = &copy;
        return true;
    default:
        return false;
    }
}

namespace {

// Lattice x of the four Turbulence samples at node x `nx` (mirrored like the
// dab), held within +-2^22 cells, where a float still has a fraction.
void NoiseXs(const DabContext &d, float nx, float xs[4])
{
    const float px = d.flip_x ? 2.0f * d.axis_x - nx : nx;
    const float u = px * d.noise_scale;
    const float raw[4] = {u, 2.03f * u + 17.1f, u + 41.7f, 2.03f * u - 31.3f};
    // fmin and fmax pass over a NaN, so even that ends as a finite number and the integer casts in
    // FillNoiseRowTable stay defined.
    for (int s = 0; s < 4; ++s)
        xs[s] = std::fmax(std::fmin(raw[s], 4194304.0f), -4194304.0f);
}

}  // namespace

void TurbulenceVector(const DabContext &d, float nx, float ny, float &wx, float &wy)
{
    // The node is reflected to the unflipped side, sampled there, and the vector reflected back
    // below. With axis 100, a node at 130 reads the noise at 70.
    const float py = d.flip_y ? 2.0f * d.axis_y - ny : ny;
    const float v = py * d.noise_scale, tau = d.tau;
    float xs[4];
    NoiseXs(d, nx, xs);
    const float ys[4] = {v, 2.03f * v - 5.3f, v - 23.9f, 2.03f * v + 11.9f};
    const float zs[4] = {tau, 1.7f * tau, tau, 1.7f * tau};
    const std::uint32_t seeds[4] = {d.seed, d.seed ^ 0xA511E9B3u, d.seed ^ 0x63D83595u, d.seed ^ 0x1B873593u};
    float n[4];
    ValueNoise3x4(xs, ys, zs, seeds, n);
    // Samples 0 and 1 form x, samples 2 and 3 form y; the finer sample of each pair has half the
    // weight.
    wx = 1.6f * (0.8f * n[0] + 0.4f * n[1]);
    wy = 1.6f * (0.8f * n[2] + 0.4f * n[3]);
    if (d.flip_x)
        wx = -wx;
    if (d.flip_y)
        wy = -wy;
}

void BeginTurbulence(const DabContext &d, ValueNoiseLine4 &noise)
{
    const float tau = d.tau;
    // These factors and seeds must match TurbulenceVector. SetZ has to run before any SetY, which
    // hashes the stored layer and seed into its rows.
    const float zs[4] = {tau, 1.7f * tau, tau, 1.7f * tau};
    const std::uint32_t seeds[4] = {d.seed, d.seed ^ 0xA511E9B3u, d.seed ^ 0x63D83595u, d.seed ^ 0x1B873593u};
    noise.SetZ(zs, seeds);
}

void BeginTurbulenceRow(const DabContext &d, ValueNoiseLine4 &noise, float ny)
{
    const float py = d.flip_y ? 2.0f * d.axis_y - ny : ny;
    const float v = py * d.noise_scale;
    // The same y offsets as in TurbulenceVector; a change to one must be made in both.
    const float ys[4] = {v, 2.03f * v - 5.3f, v - 23.9f, 2.03f * v + 11.9f};
    noise.SetY(ys);
}

bool FillNoiseRowTable(const DabContext &d, const ValueNoiseLine4 &noise, float nx_a, float nx_b,
                       NoiseRowTable &table)
{
    // Each sample's x only grows (or only falls) along the row, so the
    // run's lattice columns lie between those of its two ends.
    float xa[4], xb[4];
    NoiseXs(d, nx_a, xa);
    NoiseXs(d, nx_b, xb);
    for (int s = 0; s < 4; ++s) {
        const float lo = std::floor(std::fmin(xa[s], xb[s])), hi = std::floor(std::fmax(xa[s], xb[s]));
        const std::int32_t first = static_cast<std::int32_t>(lo);
        // One is added for the inclusive range and one for the right-hand column of the last cell.
        // Ends at 3.2 and 5.7 need columns 3 to 6, a count of 4.
        const std::int32_t count = static_cast<std::int32_t>(hi) - first + 2;
        // Samples before this one are already written, so the table is unusable after false.
        if (count > NoiseRowTable::kColumns)
            return false;
        table.first[s] = first;
        table.count[s] = count;
        for (std::int32_t c = 0; c < count; ++c)
            table.col[s][c] = noise.Column(s, static_cast<std::uint32_t>(first + c));
    }
    return true;
}

void SetupDabRun(const DabContext &d, DabRun &run)
{
    run.cx = d.cx;
    run.inv_r2 = d.inv_r2;
    run.pressure = d.pressure;
    run.hardness_exp = d.hardness_exp;
    run.vx = d.vx;
    run.vy = d.vy;
    run.rate = d.rate;
    run.relax = d.rate;
    run.noise_scale = d.noise_scale;
    run.axis_x = d.axis_x;
    run.flip_x = d.flip_x;
    run.flip_y = d.flip_y;
    switch (d.tool) {
    case kToolTurbulence:
        run.rule = LaneRule::kNoise;
        break;
    case kToolTwirlClockwise:
    case kToolTwirlCounterclockwise:
        run.rule = LaneRule::kTwirl;
        break;
    case kToolPucker:
    case kToolBloat:
        run.rule = LaneRule::kRadial;
        break;
    case kToolReflection:
        run.rule = LaneRule::kReflection;
        break;
    case kToolClone:
        run.rule = LaneRule::kOffset;
        break;
    case kToolReconstruction:
        run.rule = LaneRule::kRelax;
        break;
    // Warp and Shift Pixels both land here: each moves its nodes along the prepared vector, and
    // SetupDab has already refused unknown tools.
    default:
        run.rule = LaneRule::kMotion;
        break;
    }
}

}  // namespace mv
