/*
 * Runs one GPU frame and, if the GPU render fails, draws the same frame on the CPU. The fallback
 * copies the input to host memory, reverses its channel order, renders, reverses the result and
 * writes it to the GPU output. An abort in either path ends the frame without a further attempt.
 * Failures other than lack of memory are reported to the pause counter.
 */
#include "gpu/gpu_fallback.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cpu_renderer.h"
#include "gpu/gpu_pause.h"
#include "gpu/gpu_render.h"

namespace mv {

namespace {

// Four 32-bit float channels.
constexpr std::size_t kPixelBytes = 16;

// B, G, R, A <-> A, R, G, B: the same reversal both ways.
void ReverseChannels(std::vector<float> &pixels)
{
    // Swapping the outer and the inner pair turns (0.1, 0.2, 0.3, 1) into (1, 0.3, 0.2, 0.1). The
    // bound skips an incomplete last pixel.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        std::swap(pixels[i], pixels[i + 3]);
        std::swap(pixels[i + 1], pixels[i + 2]);
    }
}

void Log(const GpuLog &log, const std::string &line)
{
    if (log)
        log(line);
}

}  // namespace

int RenderGpuFallback(const GpuDevice &device, const MV_Frame &frame, const FieldTable &table, const GpuWorld &src,
                      const GpuWorld &dst, const AbortCheck &abort, std::string *error)
{
    const bool has_input = src.data != nullptr;
    const std::int32_t in_w = has_input ? src.width : 0;
    const std::int32_t in_h = has_input ? src.height : 0;
    // At least one pixel is allocated, so the renderer gets a valid pointer even without input.
    // The factors are widened before multiplying, which avoids 32-bit overflow.
    const std::size_t in_pixels =
        has_input ? static_cast<std::size_t>(std::max(in_w, 1)) * static_cast<std::size_t>(std::max(in_h, 1)) : 1;
    std::vector<float> input(in_pixels * 4, 0.0f);
    if (has_input) {
        // Host rows are packed without padding: 1920 pixels take 30720 bytes.
        const std::size_t stride = static_cast<std::size_t>(std::max(in_w, 0)) * kPixelBytes;
        if (!ReadGpuWorld(device, src, input.data(), stride, error))
            return kGpuFrameReadFailed;
        ReverseChannels(input);
    }

    const std::int32_t out_w = std::max(dst.width, 0);
    const std::int32_t out_h = std::max(dst.height, 0);
    std::vector<float> output(static_cast<std::size_t>(out_w) * static_cast<std::size_t>(out_h) * 4, 0.0f);

    MV_Frame cpu_frame = frame;
    // Must agree with the reversal above, which put alpha in front; the caller's frame still
    // describes the GPU order.
    cpu_frame.alpha_index = MV_ALPHA_FIRST;
    // The renderer draws the frame's size; the host buffer has the world's.
    cpu_frame.out_w = std::min(cpu_frame.out_w, out_w);
    cpu_frame.out_h = std::min(cpu_frame.out_h, out_h);
    CpuWorld cpu_src;
    cpu_src.data = input.data();
    cpu_src.rowbytes = static_cast<std::int64_t>(std::max(in_w, 0)) * static_cast<std::int64_t>(kPixelBytes);
    cpu_src.width = std::max(in_w, 0);
    cpu_src.height = std::max(in_h, 0);
    cpu_src.depth = Depth32f;
    CpuWorld cpu_dst;
    // An empty output has no storage, so the pointer is set to null explicitly.
    cpu_dst.data = output.empty() ? nullptr : output.data();
    cpu_dst.rowbytes = static_cast<std::int64_t>(out_w) * static_cast<std::int64_t>(kPixelBytes);
    cpu_dst.width = out_w;
    cpu_dst.height = out_h;
    cpu_dst.depth = Depth32f;
    // A false return is taken as an abort, and nothing is written to the GPU output.
    if (!RenderCpu(cpu_frame, table, cpu_src, cpu_dst, abort, 0))
        return kGpuFrameAborted;

    // Back to the GPU's order before the upload.
    ReverseChannels(output);
    if (!WriteGpuWorld(device, dst, output.data(), static_cast<std::size_t>(out_w) * kPixelBytes, error))
        return kGpuFrameWriteFailed;
    return kGpuFrameDone;
}

int RunGpuFrame(const GpuDevice &device, const MV_Frame &frame, const FieldTable &table, const GpuWorld &src,
                bool input_lacks_pointer, const GpuWorld &dst, const GpuAllocator &allocator, const AbortCheck &abort,
                const GpuLog &log)
{
    std::string error;
    if (input_lacks_pointer) {
        error = "no device pointer for the input";
        if (NoteGpuFailure())
            Log(log, "GPU rendering paused for 60 s after repeated failures");
    } else {
        const int result = RenderGpu(device, frame, table, src, dst, allocator, abort, &error);
        if (result == kGpuFinished) {
            NoteGpuSuccess();
            return kGpuFrameDone;
        }
        // An aborted frame is no longer wanted, so it is neither counted as a failure nor drawn on
        // the CPU.
        if (result == kGpuAborted)
            return kGpuFrameAborted;
        // The order of the tests matters: NoteGpuFailure records a failure when called, so it must
        // not run for an out-of-memory result.
        if (result == kGpuFailed && NoteGpuFailure())
            Log(log, "GPU rendering paused for 60 s after repeated failures");
    }
    Log(log, "GPU render failed (" + error + "); rendering this frame on the CPU");

    // Kept apart from the GPU error, which has already been logged.
    std::string copy_error;
    const int outcome = RenderGpuFallback(device, frame, table, src, dst, abort, &copy_error);
    if (outcome == kGpuFrameReadFailed)
        Log(log, "GPU fallback: reading the input failed (" + copy_error + ")");
    else if (outcome == kGpuFrameWriteFailed)
        Log(log, "GPU fallback: writing the output failed (" + copy_error + ")");
    return outcome;
}

}  // namespace mv
