/*
 * Renders one window by queuing work on the host's command queue: a kernel turns the source into a
 * buffer of this unit's own, RunGpuFrame renders from that into a second buffer, and another
 * kernel turns the result into the host's output. Context, device and platform are read from the
 * queue, so buffers and programs belong where the host's memory does. The host's output is written
 * by the last launch alone, so a return before it leaves that output as it was. Handles are held
 * by small owning classes, except the turning programs, which a locked map shares between calls.
 */
#include "ofx_opencl_render.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "gpu/gpu_drivers.h"
#include "gpu/gpu_fallback.h"

namespace mv {
namespace {

// Four 32-bit floats, the size of the kernels' float4. Row bytes are divided by it to get the
// pitches the kernels count in pixels.
constexpr std::size_t kPixelBytes = 16;

// A buffer of the host's context, released when it goes (OpenCL keeps it
// until the commands queued on it are done).
class Buffer {
public:
    Buffer(const cl::Api &api, cl::Context context, std::size_t bytes) : api_(api)
    {
        cl::Int code = cl::kSuccess;
        // OpenCL refuses a buffer of no bytes, so a size of zero makes none and get() stays null.
        // A render without a source relies on this: its input is 0 x 0, and the caller accepts the
        // null because has_source is false.
        if (bytes > 0)
            mem_ = api_.clCreateBuffer(context, cl::kMemReadWrite, bytes, nullptr, &code);
        if (code != cl::kSuccess)
            mem_ = nullptr;
    }
    ~Buffer()
    {
        if (mem_)
            api_.clReleaseMemObject(mem_);
    }
    // A copy would release the same memory object a second time.
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    cl::Mem get() const { return mem_; }

private:
    const cl::Api &api_;
    cl::Mem mem_ = nullptr;
};

// The GPU path reads and writes straight colour with rows counted
// downwards; the host's buffers hold premultiplied colour with rows counted
// upwards. Two small kernels turn the rows over and convert the colour on
// the host's queue.
const char kTurnText[] = R"CL(
__kernel void mv_ofx_to_layer(__global const float4 *from, long from_at, long from_pitch,
                              __global float4 *to, int w, int h)
{
    int x = get_global_id(0), y = get_global_id(1);
    if (x >= w || y >= h)
        return;
    float4 c = from[from_at + (long)(h - 1 - y) * from_pitch + x];
    to[(long)y * w + x] = c.w > 0.0f ? (float4)(c.xyz / c.w, c.w) : (float4)(0.0f, 0.0f, 0.0f, 0.0f);
}

__kernel void mv_ofx_from_layer(__global const float4 *from, int w, int h,
                                __global float4 *to, long to_at, long to_pitch)
{
    int x = get_global_id(0), y = get_global_id(1);
    if (x >= w || y >= h)
        return;
    float4 c = from[(long)y * w + x];
    to[to_at + (long)(h - 1 - y) * to_pitch + x] = (float4)(c.xyz * c.w, c.w);
}
)CL";

// The turning program of a context and device, built once; kept to the end
// of the process (the runtime may be gone before its destructors run).
cl::Program TurnProgram(const cl::Api &api, cl::Context context, cl::Device device, std::string &why)
{
    // The lock is held through the build as well as the lookup, so two render threads with the
    // same context and device cannot both build the program and overwrite each other's entry.
    static std::mutex lock;
    static std::map<std::pair<cl::Context, cl::Device>, cl::Program> built;
    const std::lock_guard<std::mutex> hold(lock);
    const auto key = std::make_pair(context, device);
    const auto it = built.find(key);
    // The map keeps the one reference to the program, so callers must not release what they get
    // here. Failures are not entered, and the next call for that pair tries the build again.
    if (it != built.end())
        return it->second;
    const char *text = kTurnText;
    cl::Int code = cl::kSuccess;
    cl::Program program = api.clCreateProgramWithSource(context, 1, &text, nullptr, &code);
    if (!program || code != cl::kSuccess) {
        why = "the row-turning program was not made (" + std::to_string(code) + ")";
        return nullptr;
    }
    code = api.clBuildProgram(program, 1, &device, "", nullptr, nullptr);
    if (code != cl::kSuccess) {
        api.clReleaseProgram(program);
        why = "the row-turning program did not build (" + std::to_string(code) + ")";
        return nullptr;
    }
    built[key] = program;
    return program;
}

// One launch of a turning kernel over w x h pixels; its arguments in order.
class Launch {
public:
    // A failure here or in Arg is remembered rather than reported at once, so a whole launch can
    // be written as one chain and Run's result covers every step of it.
    Launch(const cl::Api &api, cl::Program program, const char *name) : api_(api)
    {
        cl::Int code = cl::kSuccess;
        kernel_ = api_.clCreateKernel(program, name, &code);
        if (code != cl::kSuccess)
            kernel_ = nullptr;
    }
    ~Launch()
    {
        // The kernel goes as soon as the chain's statement ends, with its launch perhaps still
        // waiting. OpenCL keeps a released kernel until the commands that use it are done.
        if (kernel_)
            api_.clReleaseKernel(kernel_);
    }
    Launch(const Launch &) = delete;
    Launch &operator=(const Launch &) = delete;
    // Arguments are numbered by the order of the calls, and the size passed is that of the C++
    // type. Each value must therefore have the width the kernel declares: std::int64_t for long,
    // int for int, a cl::Mem handle for a __global pointer.
    template <class T>
    Launch &Arg(const T &value)
    {
        if (kernel_ && api_.clSetKernelArg(kernel_, next_++, sizeof value, &value) != cl::kSuccess)
            ok_ = false;
        return *this;
    }
    bool Run(cl::Queue queue, int w, int h)
    {
        if (!kernel_ || !ok_)
            return false;
        // Both sizes are rounded up to multiples of 16, which leaves the runtime even work-group
        // sizes to choose from: 1920 x 1080 is launched as 1920 x 1088. The kernels' test of x and
        // y against w and h makes the added items return without touching memory.
        const std::size_t global[2] = {(static_cast<std::size_t>(w) + 15) / 16 * 16,
                                       (static_cast<std::size_t>(h) + 15) / 16 * 16};
        return api_.clEnqueueNDRangeKernel(queue, kernel_, 2, nullptr, global, nullptr, 0, nullptr, nullptr) ==
               cl::kSuccess;
    }

private:
    const cl::Api &api_;
    cl::Kernel kernel_ = nullptr;
    cl::Uint next_ = 0;
    bool ok_ = true;
};

}  // namespace

// Failed comes with a line for `log`, while `error` is handed only to PlanWindow. The steps depend
// on each other through the buffers and no events link the launches made here, so their order is
// that of the queue.
OfxGpuResult RenderWindowOpenCL(const Settings &s, double scale_x, double scale_y, const OfxPixelRect &layer,
                                const OfxImageView &src, const OfxImageView &dst, const OfxPixelRect &asked,
                                void *queue_handle, const std::function<bool()> &abort, std::string *error,
                                const std::function<void(const std::string &)> &log)
{
    auto fail = [&log](const std::string &why) {
        if (log)
            log(why);
        return OfxGpuResult::Failed;
    };
    // Buffers of whole float pixels, rows upwards.
    const auto rows_ok = [](std::int64_t rowbytes) {
        // The kernels step in whole pixels, so a row must be a positive multiple of 16 bytes:
        // 30720 gives a pitch of 1920, while 30728 has no such pitch and is refused.
        return rowbytes > 0 && rowbytes % static_cast<std::int64_t>(kPixelBytes) == 0;
    };
    if (!queue_handle || !dst.data || src.depth != OfxDepth::Float || dst.depth != OfxDepth::Float ||
        !rows_ok(dst.rowbytes) || (src.data && !rows_ok(src.rowbytes)))
        return fail("the host's OpenCL images are not float buffers");
    std::string load_error;
    if (!LoadOpenCL(&load_error))
        return fail(load_error);
    const cl::Api &api = OpenCLApi();
    if (!api.clGetCommandQueueInfo || !api.clGetDeviceInfo)
        return fail("the OpenCL library cannot be asked about a queue");

    const cl::Queue queue = static_cast<cl::Queue>(queue_handle);
    cl::Context context = nullptr;
    cl::Device device_id = nullptr;
    void *platform = nullptr;
    if (api.clGetCommandQueueInfo(queue, cl::kQueueContext, sizeof context, &context, nullptr) != cl::kSuccess ||
        api.clGetCommandQueueInfo(queue, cl::kQueueDevice, sizeof device_id, &device_id, nullptr) != cl::kSuccess ||
        api.clGetDeviceInfo(device_id, cl::kDevicePlatform, sizeof platform, &platform, nullptr) != cl::kSuccess)
        return fail("the host's OpenCL queue cannot be asked for its device");

    OfxWindowPlan plan;
    // A false plan ends the call as Done, before any buffer is made or anything is queued.
    if (!PlanWindow(s, scale_x, scale_y, layer, src.data ? &src.bounds : nullptr, dst.bounds, asked, plan, error))
        return OfxGpuResult::Done;
    const OfxPixelRect &window = plan.window;
    const int out_w = window.x2 - window.x1, out_h = window.y2 - window.y1;
    const int in_w = plan.has_source ? src.bounds.x2 - src.bounds.x1 : 0;
    const int in_h = plan.has_source ? src.bounds.y2 - src.bounds.y1 : 0;

    // The layer's row order on the device.
    Buffer in(api, context, static_cast<std::size_t>(in_w) * static_cast<std::size_t>(in_h) * kPixelBytes);
    Buffer out(api, context, static_cast<std::size_t>(out_w) * static_cast<std::size_t>(out_h) * kPixelBytes);
    if (!out.get() || (plan.has_source && !in.get()))
        return fail("no device memory for the render");
    std::string why;
    const cl::Program program = TurnProgram(api, context, device_id, why);
    if (!program)
        return fail(why);
    cl::Mem host_src = static_cast<cl::Mem>(src.data), host_dst = static_cast<cl::Mem>(dst.data);
    const std::size_t in_row = static_cast<std::size_t>(in_w) * kPixelBytes;
    const std::size_t out_row = static_cast<std::size_t>(out_w) * kPixelBytes;
    if (plan.has_source) {
        // The kernel reads the source from its first stored row and turns it by index: with in_h =
        // 4, row 0 of the layer comes from stored row 3. The pitch may exceed in_w when the host
        // pads its rows.
        const std::int64_t from_at = 0, from_pitch = src.rowbytes / static_cast<std::int64_t>(kPixelBytes);
        const cl::Mem to = in.get();
        if (!Launch(api, program, "mv_ofx_to_layer")
                 .Arg(host_src)
                 .Arg(from_at)
                 .Arg(from_pitch)
                 .Arg(to)
                 .Arg(in_w)
                 .Arg(in_h)
                 .Run(queue, in_w, in_h))
            return fail("the source could not be turned on the device");
    }

    // The plan's frame is adapted to the buffers made above: alpha is the fourth float, and rows
    // are packed, so the pitches are the widths in pixels. The GpuWorld values below give the same
    // rows in bytes.
    MV_Frame frame = plan.frame;
    frame.alpha_index = MV_ALPHA_LAST;
    // Without a source there is no edge pixel to repeat.
    if (!plan.has_source)
        frame.edge_mode = MV_EDGE_TRANSPARENT;
    frame.out_pitch = out_w;
    frame.src_pitch = in_w;
    const GpuDevice device{kGpuFrameworkOpenCL, platform, device_id, context, queue};
    GpuWorld layer_src;
    if (plan.has_source)
        layer_src = GpuWorld{in.get(), static_cast<std::int64_t>(in_row), in_w, in_h};
    const GpuWorld layer_dst{out.get(), static_cast<std::int64_t>(out_row), out_w, out_h};
    const int outcome = RunGpuFrame(device, frame, plan.table, layer_src, false, layer_dst, GpuAllocator{}, abort,
                                    [&log](const std::string &line) {
                                        // Calling an empty std::function throws, so the caller's
                                        // `log` is tested before each use.
                                        if (log)
                                            log(line);
                                    });
    // The host's output is still untouched here, since the turn back has not been queued.
    if (outcome == kGpuFrameAborted)
        return OfxGpuResult::Aborted;
    if (outcome != kGpuFrameDone)
        return fail("the render failed on the device and on the processor");

    // Back into the host's output, premultiplied and its rows upwards again;
    // queued, for the host waits for its own queue.
    const std::int64_t to_at = static_cast<std::int64_t>(window.y1 - dst.bounds.y1) * (dst.rowbytes / static_cast<std::int64_t>(kPixelBytes)) +
                               (window.x1 - dst.bounds.x1);
    // The offset above is that of the window's lowest row: with a pitch of 1920, output bounds
    // from (0, 0) and a window from (10, 20), it is 20 * 1920 + 10 = 38410. The kernel adds (h - 1
    // - y) rows, so for a window 100 high the render's row 0 lands in stored row 119.
    const std::int64_t to_pitch = dst.rowbytes / static_cast<std::int64_t>(kPixelBytes);
    const cl::Mem from = out.get();
    if (!Launch(api, program, "mv_ofx_from_layer")
             .Arg(from)
             .Arg(out_w)
             .Arg(out_h)
             .Arg(host_dst)
             .Arg(to_at)
             .Arg(to_pitch)
             .Run(queue, out_w, out_h))
        return fail("the result could not be turned on the device");
    return OfxGpuResult::Done;
}

}  // namespace mv
