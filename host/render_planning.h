// Render planning: how much input a request needs, how far the output may
// reach past the layer, and the frame record and field table of one render.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu_renderer.h"
#include "field_table.h"
#include "frame_plan.h"
#include "merivane_sdk.h"
#include "mesh_format.h"
#include "mv_frame.h"

namespace mv {

// 516 when the Distortion Mesh cannot be checked out; every other parameter
// falls back to its default.
PF_Err ReadSettings(PF_InData *in_data, Settings &settings);

PF_Err PreRender(PF_InData *in_data, PF_PreRenderExtra *extra);
PF_Err SmartRender(PF_InData *in_data, PF_SmartRenderExtra *extra, bool gpu);
// `input` may be null: the render then reads transparent black.
PF_Err SmartRenderCPU(PF_InData *in_data, PF_SmartRenderExtra *extra, const Settings &settings,
                      PF_EffectWorld *input, PF_EffectWorld *output);
PF_Err LegacyRender(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output);

// Fills the frame and a table cut to the output's region in field coordinates.
void FillFrame(PF_InData *in_data, const Settings &settings, MV_Frame &frame, FieldTable &table, A_long out_x0,
               A_long out_y0, A_long out_w, A_long out_h, A_long src_x0, A_long src_y0, A_long src_w,
               A_long src_h);

PixelDepth PixelFormatOf(PF_InData *in_data, const PF_EffectWorld *world);

// Render pixels per full-res pixel of one axis: num / den, 1 for a zero
// denominator, never below 1e-6.
double DownsampleFactor(const PF_RationalScale &scale);

}  // namespace mv
