/*
 * Routes setup, rendering and pixel copies to the CUDA or OpenCL back end according to the
 * device's framework number. A render passes through RenderGpu, which checks the frame against
 * both worlds before handing it on, because the kernels work from the frame's own numbers. The
 * copy functions move the same worlds to and from host memory row by row. Failures come back as a
 * result plus a text in the optional error string.
 */
#include "gpu/gpu_render.h"

#include <cstdint>
#include <memory>

#include "gpu/cuda_render.h"
#include "gpu/gpu_drivers.h"
#include "gpu/opencl_render.h"

namespace mv {

namespace {

// The pitch checks in RenderGpu spell the same size as a literal 16, so the two must change
// together.
constexpr std::size_t kPixelBytes = 16;

void SetError(std::string *error, std::string text)
{
    // Callers may pass null when they do not want the text.
    if (error)
        *error = std::move(text);
}

bool NothingToCopy(const GpuWorld &world) { return !world.data || world.width < 1 || world.height < 1; }

// Address of the first byte of a row: with a pitch of 4096, row 2 starts 8192 bytes after data.
// Device addresses are added as integers because the host cannot index through them.
cuda::DevicePtr DevicePointer(const GpuWorld &world, std::int32_t row)
{
    return static_cast<cuda::DevicePtr>(reinterpret_cast<std::uintptr_t>(world.data)) +
           static_cast<cuda::DevicePtr>(static_cast<std::int64_t>(row) * world.pitch);
}

}  // namespace

bool SetupGpuDevice(const GpuDevice &device, std::string *error)
{
    if (device.framework == kGpuFrameworkCuda) {
        // Only the success of the call matters here; the function handle is dropped, and a render
        // asks for it again.
        cuda::Function function = nullptr;
        return GetCudaKernel(device, function, error);
    }
    if (device.framework == kGpuFrameworkOpenCL)
        return GetCLProgram(device, error) != nullptr;
    SetError(error, "unsupported GPU framework");
    return false;
}

void SetdownGpuDevice(const GpuDevice &device)
{
    if (device.framework == kGpuFrameworkCuda)
        ReleaseCudaKernel(device);
    else if (device.framework == kGpuFrameworkOpenCL)
        ReleaseCLProgram(device);
}

// Validates first and dispatches last. The order decides the result: an empty frame is finished
// even with a null output, while a non-empty one without an output fails.
int RenderGpu(const GpuDevice &device, const MV_Frame &frame, const FieldTable &table, const GpuWorld &src,
              const GpuWorld &dst, const GpuAllocator &allocator, const AbortCheck &abort, std::string *error)
{
    if (frame.out_w < 1 || frame.out_h < 1)
        return kGpuFinished;
    if (!dst.data) {
        SetError(error, "no output buffer");
        return kGpuFailed;
    }
    // The kernel trusts the frame's sizes and pitches; worlds smaller than
    // the frame would have it write or read past their buffers.
    if (frame.out_w > dst.width || frame.out_h > dst.height || frame.out_pitch < frame.out_w ||
        static_cast<std::int64_t>(frame.out_pitch) * 16 > dst.pitch) {
        SetError(error, "output buffer smaller than the frame");
        return kGpuFailed;
    }
    // Checked only when there is a source buffer and the frame uses it; a missing buffer is dealt
    // with below instead of failing the render.
    if (src.data && frame.src_w > 0 && frame.src_h > 0 &&
        (frame.src_w > src.width || frame.src_h > src.height || frame.src_pitch < frame.src_w ||
         static_cast<std::int64_t>(frame.src_pitch) * 16 > src.pitch)) {
        SetError(error, "input buffer smaller than the frame");
        return kGpuFailed;
    }
    // A frame that names an input the worlds do not hold would have the
    // kernel read through a null buffer; it renders from an empty source.
    MV_Frame checked = frame;
    // Only the local copy is changed; the caller's frame keeps its source size and edge mode.
    if (!src.data && (checked.src_w > 0 || checked.src_h > 0)) {
        checked.src_w = checked.src_h = checked.src_pitch = 0;
        checked.edge_mode = MV_EDGE_TRANSPARENT;
    }
    if (device.framework == kGpuFrameworkCuda)
        return RenderCuda(device, checked, table, src, dst, allocator, abort, error);
    if (device.framework == kGpuFrameworkOpenCL)
        return RenderOpenCL(device, checked, table, src, dst, abort, error);
    SetError(error, "unsupported GPU framework");
    return kGpuFailed;
}

// Copies the world to host memory. Pitch and stride may differ, so each row is a transfer of its
// own and the padding at the end of host rows is left untouched. A failure midway leaves the
// earlier rows already copied.
bool ReadGpuWorld(const GpuDevice &device, const GpuWorld &world, void *host, std::size_t stride,
                  std::string *error)
{
    if (NothingToCopy(world))
        return true;
    const std::size_t row_bytes = static_cast<std::size_t>(world.width) * kPixelBytes;
    auto *out = static_cast<unsigned char *>(host);
    if (device.framework == kGpuFrameworkOpenCL) {
        if (!LoadOpenCL(error))
            return false;
        const cl::Api &api = OpenCLApi();
        for (std::int32_t i = 0; i < world.height; ++i) {
            // The blocking flag makes each call return only when its row has arrived, so the host
            // memory is complete without a clFinish.
            cl::Int code = api.clEnqueueReadBuffer(static_cast<cl::Queue>(device.queue),
                                                   static_cast<cl::Mem>(world.data), cl::kTrue,
                                                   static_cast<std::size_t>(i * world.pitch), row_bytes,
                                                   out + static_cast<std::size_t>(i) * stride, 0, nullptr, nullptr);
            if (code != cl::kSuccess) {
                SetError(error, "clEnqueueReadBuffer failed (" + std::to_string(code) + ")");
                return false;
            }
        }
        return true;
    }
    if (device.framework == kGpuFrameworkCuda) {
        if (!LoadCudaDriver(error))
            return false;
        const cuda::Api &api = CudaApi();
        // CUDA memory calls act on the context current to the thread, so this object has to live
        // until the last row is copied.
        CudaContextScope current(device.context);
        // The copies below are not queued on this stream. Without the wait they could read pixels
        // that a kernel launched there is still writing.
        api.cuStreamSynchronize(static_cast<cuda::Stream>(device.queue));
        for (std::int32_t i = 0; i < world.height; ++i) {
            cuda::Result code =
                api.cuMemcpyDtoH_v2(out + static_cast<std::size_t>(i) * stride, DevicePointer(world, i), row_bytes);
            if (code != cuda::kSuccess) {
                SetError(error, "cuMemcpyDtoH failed: " + CudaErrorText(code));
                return false;
            }
        }
        return true;
    }
    SetError(error, "unsupported GPU framework");
    return false;
}

// The reverse of ReadGpuWorld, with the same row layout and the same early success for an empty
// world.
bool WriteGpuWorld(const GpuDevice &device, const GpuWorld &world, const void *host, std::size_t stride,
                   std::string *error)
{
    if (NothingToCopy(world))
        return true;
    const std::size_t row_bytes = static_cast<std::size_t>(world.width) * kPixelBytes;
    const auto *in = static_cast<const unsigned char *>(host);
    if (device.framework == kGpuFrameworkOpenCL) {
        if (!LoadOpenCL(error))
            return false;
        const cl::Api &api = OpenCLApi();
        cl::Queue queue = static_cast<cl::Queue>(device.queue);
        for (std::int32_t i = 0; i < world.height; ++i) {
            cl::Int code = api.clEnqueueWriteBuffer(queue, static_cast<cl::Mem>(world.data), cl::kTrue,
                                                    static_cast<std::size_t>(i * world.pitch), row_bytes,
                                                    in + static_cast<std::size_t>(i) * stride, 0, nullptr, nullptr);
            if (code != cl::kSuccess) {
                SetError(error, "clEnqueueWriteBuffer failed (" + std::to_string(code) + ")");
                return false;
            }
        }
        // A blocking write only promises that the host memory may be reused. Finishing the queue
        // makes sure the pixels are in the buffer, and brings out errors, before success is
        // reported.
        cl::Int code = api.clFinish(queue);
        if (code != cl::kSuccess) {
            SetError(error, "clFinish failed (" + std::to_string(code) + ")");
            return false;
        }
        return true;
    }
    if (device.framework == kGpuFrameworkCuda) {
        if (!LoadCudaDriver(error))
            return false;
        const cuda::Api &api = CudaApi();
        CudaContextScope current(device.context);
        // Work already on the stream may still use this memory, so it has to end before the rows
        // are overwritten.
        api.cuStreamSynchronize(static_cast<cuda::Stream>(device.queue));
        for (std::int32_t i = 0; i < world.height; ++i) {
            cuda::Result code =
                api.cuMemcpyHtoD_v2(DevicePointer(world, i), in + static_cast<std::size_t>(i) * stride, row_bytes);
            if (code != cuda::kSuccess) {
                SetError(error, "cuMemcpyHtoD failed: " + CudaErrorText(code));
                return false;
            }
        }
        return true;
    }
    SetError(error, "unsupported GPU framework");
    return false;
}

}  // namespace mv
