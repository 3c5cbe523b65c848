/*
 * Keeps a panel's PaintState in the host context's reserved_paneP slot and reads the mesh offset
 * in full-resolution pixels. FindPaintState accepts a slot only when its tag matches,
 * ObtainPaintState allocates on a miss, and ReleasePaintState is the matching delete. Stroke
 * numbers come from one process-wide counter.
 */
#include "paint_state.h"

#include <atomic>
#include <cmath>

#include "params.h"

namespace mv {
namespace {

std::atomic<std::uint32_t> g_stroke_counter{1};

PaintState *SlotValue(PF_ContextH context) { return static_cast<PaintState *>(context->reserved_paneP); }

// A rational downsample factor; anything unusable counts as full resolution.
double DownsampleFactor(const PF_RationalScale &scale)
{
    if (scale.den == 0)
        return 1.0;
    const double factor = static_cast<double>(scale.num) / static_cast<double>(scale.den);
    return factor > 0.0 ? factor : 1.0;
}

// Turns 16.16 fixed point into pixels and undoes the downsampling: 655360 is 10.0, which at a
// factor of 1/2 becomes 20.0.
float OffsetComponent(PF_Fixed value, const PF_RationalScale &scale)
{
    const float v = static_cast<float>(static_cast<double>(value) * (1.0 / 65536.0) / DownsampleFactor(scale));
    return std::isfinite(v) ? v : 0.0f;
}

}  // namespace

PaintState *FindPaintState(PF_ContextH context)
{
    if (!context)
        return nullptr;
    PaintState *state = SlotValue(context);
    return (state && state->tag == kPaintStateTag) ? state : nullptr;
}

// The context must not be null: FindPaintState tolerates that, the slot write below does not.
PaintState &ObtainPaintState(PF_ContextH context)
{
    if (PaintState *state = FindPaintState(context))
        return *state;
    // Whatever else the slot held is not ours and is overwritten.
    PaintState *state = new PaintState();
    context->reserved_paneP = state;
    return *state;
}

void ReleasePaintState(PF_ContextH context, PaintState *state)
{
    if (!state)
        return;
    // A slot that holds another pointer by now is left alone, so releasing an old state cannot
    // drop a newer one.
    if (context && SlotValue(context) == state)
        context->reserved_paneP = nullptr;
    state->tag = 0;
    state->mesh_lines.polylines.clear();
    state->mesh_lines.polylines.shrink_to_fit();
    state->stroke.reset();
    delete state;
}

std::uint32_t NextStrokeNumber() { return g_stroke_counter.fetch_add(1, std::memory_order_relaxed); }

void MeshOffset(const PF_InData *in_data, PF_ParamDef *params[], float &x, float &y)
{
    x = 0.0f;
    y = 0.0f;
    if (!params || !params[kParamMeshOffset])
        return;
    const PF_PointDef &point = params[kParamMeshOffset]->u.td;
    const PF_RationalScale one{1, 1};
    x = OffsetComponent(point.x_value, in_data ? in_data->downsample_x : one);
    y = OffsetComponent(point.y_value, in_data ? in_data->downsample_y : one);
}

}  // namespace mv
