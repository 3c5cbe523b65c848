// The host's GPU commands: device setup and setdown, and the GPU smart render
// with its CPU fallback, through the host's "PF GPU Device Suite".
#pragma once

#include <functional>

#include "field_table.h"
#include "merivane_sdk.h"
#include "mv_frame.h"

namespace mv {

// PF_Cmd_GPU_DEVICE_SETUP: prepares the device's kernel and announces 32-bit
// float GPU rendering when it is ready. Always PF_Err_NONE.
PF_Err GpuDeviceSetup(PF_InData *in_data, PF_OutData *out_data, PF_GPUDeviceSetupExtra *extra);

// PF_Cmd_GPU_DEVICE_SETDOWN: releases what setup cached. Always PF_Err_NONE.
PF_Err GpuDeviceSetdown(PF_InData *in_data, PF_GPUDeviceSetdownExtra *extra);

// The rectangles render planning fills the frame from: the output world's
// origin and size, and the input's (all zero when the input is not usable).
struct GpuRenderGeometry {
    A_long out_x0 = 0, out_y0 = 0, out_w = 0, out_h = 0;
    A_long src_x0 = 0, src_y0 = 0, src_w = 0, src_h = 0;
    bool input_usable = false;
};

// Render planning's part of a GPU render: fills the frame and the field table
// from the settings for these rectangles, as for a CPU render.
using GpuFrameFiller = std::function<void(const GpuRenderGeometry &, MV_Frame &, FieldTable &)>;

// PF_Cmd_SMART_RENDER_GPU once planning has checked out the worlds; `input`
// may be null. The frame comes out on the GPU or, failing that, on the CPU.
PF_Err SmartRenderGPU(PF_InData *in_data, PF_SmartRenderExtra *extra, PF_EffectWorld *input, PF_EffectWorld *output,
                      const GpuFrameFiller &fill);

}  // namespace mv
