/*
 * Answers the host's GPU commands by turning its device records and worlds into the renderer's own
 * structs. Setup and setdown both look the device up by index in the host's GPU suite and describe
 * it through DeviceFrom, so the renderer gets its handles in one form. The smart render collects
 * pixel pointers, lets the caller's filler plan the frame, sets the fields that must match the
 * actual buffers, and gives it all to RunGpuFrame, whose outcome becomes a host error code. No
 * state is kept here between calls.
 */
#include "gpu_host.h"

#include <string>

#include "gpu/gpu_fallback.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_types.h"
#include "log.h"
#include "suite_scope.h"

namespace mv {

namespace {

using GpuSuite = SuiteScope<PF_GPUDeviceSuite1>;

// Copies the host's opaque pointers as they are and takes no ownership of them.
GpuDevice DeviceFrom(PF_GPU_Framework framework, const PF_GPUDeviceInfo &info)
{
    GpuDevice device;
    device.framework = static_cast<std::uint32_t>(framework);
    device.platform = info.platformPV;
    device.device = info.devicePV;
    device.context = info.contextPV;
    device.queue = info.command_queuePV;
    return device;
}

SPBasicSuite *Basic(PF_InData *in_data) { return in_data ? in_data->pica_basicP : nullptr; }

}  // namespace

PF_Err GpuDeviceSetup(PF_InData *in_data, PF_OutData *out_data, PF_GPUDeviceSetupExtra *extra)
{
    if (!extra || !extra->input)
        return PF_Err_NONE;
    // Cleared before the checks below, so each later exit leaves the host a null gpu_data.
    if (extra->output)
        extra->output->gpu_data = nullptr;
    const PF_GPU_Framework framework = extra->input->what_gpu;
    // Other frameworks leave here with the render flag unset, which is not reported as an error.
    if (framework != PF_GPU_Framework_OPENCL && framework != PF_GPU_Framework_CUDA)
        return PF_Err_NONE;
    GpuSuite suite(Basic(in_data), kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
    if (!suite || !suite->GetDeviceInfo)
        return PF_Err_NONE;
    PF_GPUDeviceInfo info{};
    if (suite->GetDeviceInfo(in_data->effect_ref, extra->input->device_index, &info) != PF_Err_NONE)
        return PF_Err_NONE;
    std::string error;
    if (SetupGpuDevice(DeviceFrom(framework, info), &error)) {
        // ORed in so that flags already present survive.
        if (out_data)
            out_data->out_flags2 |= PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
    } else {
        LogMessage("GPU device %u not used: %s", static_cast<unsigned>(extra->input->device_index), error.c_str());
    }
    return PF_Err_NONE;
}

PF_Err GpuDeviceSetdown(PF_InData *in_data, PF_GPUDeviceSetdownExtra *extra)
{
    if (!extra || !extra->input)
        return PF_Err_NONE;
    GpuSuite suite(Basic(in_data), kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
    if (!suite || !suite->GetDeviceInfo)
        return PF_Err_NONE;
    PF_GPUDeviceInfo info{};
    // Setup kept no device record here, so the device is looked up again; if that fails, nothing
    // is released.
    if (suite->GetDeviceInfo(in_data->effect_ref, extra->input->device_index, &info) == PF_Err_NONE)
        SetdownGpuDevice(DeviceFrom(extra->input->what_gpu, info));
    return PF_Err_NONE;
}

PF_Err SmartRenderGPU(PF_InData *in_data, PF_SmartRenderExtra *extra, PF_EffectWorld *input, PF_EffectWorld *output,
                      const GpuFrameFiller &fill)
{
    GpuSuite suite(Basic(in_data), kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
    if (!suite || !suite->GetDeviceInfo || !suite->GetGPUWorldData || !extra || !extra->input || !output)
        return PF_Err_UNRECOGNIZED_PARAM_TYPE;
    const PF_ProgPtr ref = in_data->effect_ref;
    const A_u_long index = extra->input->device_index;
    PF_GPUDeviceInfo info{};
    PF_Err err = suite->GetDeviceInfo(ref, index, &info);
    if (err != PF_Err_NONE)
        return err;
    void *in_pixels = nullptr;
    // Missing input pixels are not fatal: the frame is then rendered as if without a source.
    // Missing output pixels, below, end the call with the host's error.
    if (input && suite->GetGPUWorldData(ref, input, &in_pixels) != PF_Err_NONE)
        in_pixels = nullptr;
    void *out_pixels = nullptr;
    err = suite->GetGPUWorldData(ref, output, &out_pixels);
    if (err != PF_Err_NONE)
        return err;

    const GpuDevice device = DeviceFrom(extra->input->what_gpu, info);
    FieldTable table;
    MV_Frame frame{};
    const bool usable = input && in_pixels;
    GpuRenderGeometry geometry;
    geometry.out_x0 = output->origin_x;
    geometry.out_y0 = output->origin_y;
    geometry.out_w = output->width;
    geometry.out_h = output->height;
    if (usable) {
        geometry.src_x0 = input->origin_x;
        geometry.src_y0 = input->origin_y;
        geometry.src_w = input->width;
        geometry.src_h = input->height;
        geometry.input_usable = true;
    }
    if (fill)
        fill(geometry, frame, table);
    // Set after the filler so that its values cannot win over these. Without source pixels there
    // is no edge to repeat, hence the transparent edge mode.
    frame.alpha_index = MV_ALPHA_LAST;
    if (!usable || input->width <= 0 || input->height <= 0)
        frame.edge_mode = MV_EDGE_TRANSPARENT;
    // Pitches count pixels, not bytes: a pixel of four 32-bit floats takes 16 bytes, so 30720 row
    // bytes give a pitch of 1920.
    frame.out_pitch = output->rowbytes / 16;
    frame.src_pitch = usable ? input->rowbytes / 16 : 0;

    GpuWorld src;
    if (usable)
        src = GpuWorld{in_pixels, input->rowbytes, input->width, input->height};
    const GpuWorld dst{out_pixels, output->rowbytes, output->width, output->height};

    GpuAllocator allocator;
    // The callbacks below hold this raw pointer, so `suite` must stay in scope until RunGpuFrame
    // has returned.
    const PF_GPUDeviceSuite1 *table_fns = suite.get();
    if (table_fns->AllocateDeviceMemory)
        allocator.allocate = [table_fns, ref, index](std::size_t n) -> void * {
            void *memory = nullptr;
            if (table_fns->AllocateDeviceMemory(ref, index, n, &memory) != PF_Err_NONE)
                return nullptr;
            return memory;
        };
    if (table_fns->FreeDeviceMemory)
        allocator.free = [table_fns, ref, index](void *memory) { table_fns->FreeDeviceMemory(ref, index, memory); };
    // Stays empty when the host offers no abort callback.
    AbortCheck abort;
    if (in_data->inter.abort)
        abort = [in_data] { return in_data->inter.abort(in_data->effect_ref) != PF_Err_NONE; };

    // The flag after `src` tells an input whose pixels could not be fetched from having no input
    // at all; `src` is empty in both cases.
    const int outcome = RunGpuFrame(device, frame, table, src, input && !in_pixels, dst, allocator, abort,
                                    [](const std::string &line) { LogMessage("%s", line.c_str()); });
    switch (outcome) {
    case kGpuFrameDone:
        return PF_Err_NONE;
    case kGpuFrameAborted:
        return PF_Interrupt_CANCEL;
    default:
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

}  // namespace mv
