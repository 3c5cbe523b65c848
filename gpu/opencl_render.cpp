/*
 * Renders through OpenCL with one cached program per context and device. RenderOpenCL fetches or
 * builds the program, uploads the field tables, then launches the frame in bands of rows, waiting
 * for each and polling for an abort in between. Two kinds of lock are used: one for the cache and
 * one in each program record, which covers setting arguments and enqueueing. ReleaseCLProgram
 * takes the entry out under the first and frees its objects under the second.
 */
#include "gpu/opencl_render.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "gpu/gpu_drivers.h"
#include "gpu/kernel_sources.h"

namespace mv {

namespace {

using CacheKey = std::pair<std::uintptr_t, std::uintptr_t>;  // context, device

// The program-cache lock guards the map and the test text. It is never held
// together with a program's own lock.
std::mutex &CacheLock()
{
    static std::mutex lock;
    return lock;
}

std::map<CacheKey, std::shared_ptr<CLProgram>> &Cache()
{
    // Dropped at exit without releasing OpenCL objects (a record's destructor
    // releases nothing): the runtime may already be gone by then.
    static std::map<CacheKey, std::shared_ptr<CLProgram>> cache;
    return cache;
}

// Holds the caller's pointer, not a copy, so the string must stay alive while programs may be
// built from it.
const char *g_test_text = nullptr;

CacheKey KeyOf(const GpuDevice &device)
{
    return {reinterpret_cast<std::uintptr_t>(device.context), reinterpret_cast<std::uintptr_t>(device.device)};
}

// Upper limit on how much of a build log goes into an error text.
constexpr std::size_t kLogChars = 600;
// Pixels per launch. Smaller bands poll for an abort more often but cost more launches.
constexpr std::int64_t kBandPixels = 1048576;

// A buffer released on every path.
class ClBuffer {
public:
    ClBuffer() = default;
    ClBuffer(const ClBuffer &) = delete;
    ClBuffer &operator=(const ClBuffer &) = delete;
    ~ClBuffer()
    {
        if (mem_)
            OpenCLApi().clReleaseMemObject(mem_);
    }
    // Creates a read-only buffer holding a copy of data, so the source may go away afterwards. Use
    // it once per object: a second call would overwrite the first handle without releasing it.
    cl::Int Create(cl::Context context, std::size_t size, const void *data)
    {
        cl::Int code = cl::kSuccess;
        mem_ = OpenCLApi().clCreateBuffer(context, cl::kMemReadOnly | cl::kMemCopyHostPtr, size,
                                          const_cast<void *>(data), &code);
        // A null handle reported as success must still count as a failure, or the kernel would be
        // given a null buffer.
        if (!mem_ && code == cl::kSuccess)
            code = cl::kOutOfResources;
        // Leaves mem_ null after every failure, so the destructor does not release the buffer a
        // second time.
        if (mem_ && code != cl::kSuccess) {
            OpenCLApi().clReleaseMemObject(mem_);
            mem_ = nullptr;
        }
        return code;
    }
    // clSetKernelArg wants the address of the handle, so the object must outlive the call that
    // uses this pointer.
    const cl::Mem *Handle() const { return &mem_; }

private:
    cl::Mem mem_ = nullptr;
};

// Codes reported as kGpuOutOfMemory. They include kOutOfResources, and so also the code Create
// substitutes for a null buffer.
bool IsMemoryCode(cl::Int code)
{
    return code == cl::kMemObjectAllocationFailure || code == cl::kOutOfResources || code == cl::kOutOfHostMemory;
}

int Fail(cl::Int code, std::string text, std::string *error)
{
    if (error)
        *error = std::move(text);
    return IsMemoryCode(code) ? kGpuOutOfMemory : kGpuFailed;
}

std::string CodeText(const char *what, cl::Int code)
{
    return std::string(what) + " (" + std::to_string(code) + ")";
}

// Next multiple of m, which must not be 0: 534 rows with m = 16 give 544.
std::size_t RoundUp(std::size_t v, std::size_t m) { return (v + m - 1) / m * m; }

// Sets the arguments, chooses the local size once, enqueues the band.
// Called with the program's lock held.
cl::Int EnqueueBand(CLProgram &program, const GpuDevice &device, const cl::Mem *args[5], std::size_t width,
                    std::size_t rows)
{
    const cl::Api &api = OpenCLApi();
    // ReleaseCLProgram clears the kernel under the same lock, so a render that still holds the
    // record stops here.
    if (!program.kernel)
        return cl::kInvalidKernel;
    // The order of args must match the kernel's parameters: source, output, tiles, nodes, band
    // frame.
    for (cl::Uint i = 0; i < 5; ++i) {
        cl::Int code = api.clSetKernelArg(program.kernel, i, sizeof(cl::Mem), args[i]);
        if (code != cl::kSuccess)
            return code;
    }
    if (!program.local_chosen) {
        std::size_t largest = 0;
        cl::Int code = cl::kInvalidKernel;
        if (api.clGetKernelWorkGroupInfo)
            code = api.clGetKernelWorkGroupInfo(program.kernel, static_cast<cl::Device>(device.device),
                                                cl::kKernelWorkGroupSize, sizeof(largest), &largest, nullptr);
        // With no usable answer, 256 is assumed and gives 16 x 16. If the device refuses that
        // shape, the retry below recovers.
        if (code != cl::kSuccess || largest == 0)
            largest = 256;
        ChooseLocalSize(largest, program.local_x, program.local_y);
        program.local_chosen = true;
    }
    cl::Queue queue = static_cast<cl::Queue>(device.queue);
    if (program.local_x != 0 && program.local_y != 0) {
        const std::size_t local[2] = {program.local_x, program.local_y};
        // With an explicit local size the global size must be a multiple of it, so a launch can
        // cover more items than the band has pixels. The exact limits travel in the band frame.
        const std::size_t global[2] = {RoundUp(width, local[0]), RoundUp(rows, local[1])};
        cl::Int code = api.clEnqueueNDRangeKernel(queue, program.kernel, 2, nullptr, global, local, 0, nullptr,
                                                  nullptr);
        // Only a refused shape leads to the second launch; success and all other errors are
        // returned as they are.
        if (code != cl::kInvalidGlobalWorkSize && code != cl::kInvalidWorkItemSize &&
            code != cl::kInvalidWorkGroupSize)
            return code;
        // This device refuses our shape; let the runtime choose from now on.
        program.local_x = 0;
        program.local_y = 0;
    }
    const std::size_t global[2] = {width, rows};
    return api.clEnqueueNDRangeKernel(queue, program.kernel, 2, nullptr, global, nullptr, 0, nullptr, nullptr);
}

}  // namespace

// Picks the largest listed shape whose area fits in m: 100 gives 8 x 8 = 64 items, and anything
// below 16 gives (0, 0).
void ChooseLocalSize(std::size_t m, std::size_t &lx, std::size_t &ly)
{
    if (m >= 256) {
        lx = 16; ly = 16;
    } else if (m >= 128) {
        lx = 16; ly = 8;
    } else if (m >= 64) {
        lx = 8; ly = 8;
    } else if (m >= 32) {
        lx = 8; ly = 4;
    } else if (m >= 16) {
        lx = 4; ly = 4;
    } else {
        lx = 0; ly = 0;
    }
}

// Builds under the cache lock, so threads asking at the same time wait and then find the finished
// entry. A failed build is not cached, and the next call tries again.
std::shared_ptr<CLProgram> GetCLProgram(const GpuDevice &device, std::string *error)
{
    if (!LoadOpenCL(error))
        return nullptr;
    const cl::Api &api = OpenCLApi();
    std::lock_guard<std::mutex> hold(CacheLock());
    auto found = Cache().find(KeyOf(device));
    if (found != Cache().end())
        return found->second;

    const std::string &joined = OpenCLKernelText();
    const char *text = g_test_text ? g_test_text : joined.c_str();
    const std::size_t length = g_test_text ? std::strlen(g_test_text) : joined.size();
    cl::Int code = cl::kSuccess;
    cl::Context context = static_cast<cl::Context>(device.context);
    cl::Device cl_device = static_cast<cl::Device>(device.device);
    cl::Program program = api.clCreateProgramWithSource(context, 1, &text, &length, &code);
    if (!program || code != cl::kSuccess) {
        if (program)
            api.clReleaseProgram(program);
        if (error)
            *error = CodeText("clCreateProgramWithSource failed", code);
        return nullptr;
    }

    // Without a device handle, OpenCL builds for all devices of the program's context.
    code = api.clBuildProgram(program, cl_device ? 1 : 0, cl_device ? &cl_device : nullptr, "", nullptr, nullptr);
    if (code != cl::kSuccess) {
        std::string log;
        std::size_t size = 0;
        // The first query gets the size, the second the text. A size below 2 holds at most the
        // terminator.
        if (cl_device &&
            api.clGetProgramBuildInfo(program, cl_device, cl::kProgramBuildLog, 0, nullptr, &size) == cl::kSuccess &&
            size >= 2) {
            // The extra zero byte ends the text even if the driver leaves out its terminator.
            std::vector<char> buffer(size + 1, '\0');
            if (api.clGetProgramBuildInfo(program, cl_device, cl::kProgramBuildLog, size, buffer.data(), nullptr) ==
                cl::kSuccess)
                log.assign(buffer.data(), std::min(std::strlen(buffer.data()), kLogChars));
        }
        // Released only after the log has been read, since the log belongs to the program.
        api.clReleaseProgram(program);
        if (error)
            *error = "OpenCL build failed (" + std::to_string(code) + "): " + log;
        return nullptr;
    }

    // A text set for testing must define a kernel of this name too.
    cl::Kernel kernel = api.clCreateKernel(program, "mv_render", &code);
    if (!kernel || code != cl::kSuccess) {
        if (kernel)
            api.clReleaseKernel(kernel);
        api.clReleaseProgram(program);
        if (error)
            *error = CodeText("clCreateKernel failed", code);
        return nullptr;
    }

    auto made = std::make_shared<CLProgram>();
    made->program = program;
    made->kernel = kernel;
    Cache()[KeyOf(device)] = made;
    return made;
}

void ReleaseCLProgram(const GpuDevice &device)
{
    std::shared_ptr<CLProgram> program;
    {
        std::lock_guard<std::mutex> hold(CacheLock());
        auto found = Cache().find(KeyOf(device));
        if (found == Cache().end())
            return;
        program = std::move(found->second);
        Cache().erase(found);
    }
    // Waits for an EnqueueBand in progress. Declared after program, so the lock is let go before
    // the record that contains it can be destroyed.
    std::lock_guard<std::mutex> hold(program->lock);
    // An entry exists only after a successful load.
    const cl::Api &api = OpenCLApi();
    if (program->kernel)
        api.clReleaseKernel(program->kernel);
    if (program->program)
        api.clReleaseProgram(program->program);
    program->kernel = nullptr;
    program->program = nullptr;
}

int RenderOpenCL(const GpuDevice &device, const MV_Frame &frame, const FieldTable &table, const GpuWorld &src,
                 const GpuWorld &dst, const AbortCheck &abort, std::string *error)
{
    std::shared_ptr<CLProgram> program = GetCLProgram(device, error);
    if (!program)
        return kGpuFailed;
    const cl::Api &api = OpenCLApi();
    cl::Context context = static_cast<cl::Context>(device.context);

    static const std::int32_t kNoTiles = -1;
    static const float kNoNodes = 0.0f;
    ClBuffer tiles;
    // OpenCL refuses buffers of size 0, so an empty table is replaced by a single -1, and an empty
    // pool below by a single 0.
    cl::Int code = table.tab.empty() ? tiles.Create(context, sizeof(kNoTiles), &kNoTiles)
                                     : tiles.Create(context, table.tab.size() * sizeof(std::int32_t), table.tab.data());
    if (code != cl::kSuccess)
        return Fail(code, CodeText("clCreateBuffer (tiles) failed", code), error);
    ClBuffer nodes;
    code = table.pool.empty() ? nodes.Create(context, sizeof(kNoNodes), &kNoNodes)
                              : nodes.Create(context, table.pool.size() * sizeof(float), table.pool.data());
    if (code != cl::kSuccess)
        return Fail(code, CodeText("clCreateBuffer (field) failed", code), error);

    const cl::Mem src_mem = static_cast<cl::Mem>(src.data);
    const cl::Mem dst_mem = static_cast<cl::Mem>(dst.data);
    const std::int64_t width = frame.out_w;
    const std::int64_t height = frame.out_h;
    // A width of 1920 gives 1048576 / 1920 = 546 rows, so 1080 rows run as 546 and 534. A row
    // wider than a whole band divides to 0 and is raised to 1, without which the loop would not
    // advance.
    const std::int64_t rows = std::max<std::int64_t>(std::min(kBandPixels / std::max<std::int64_t>(width, 1), height), 1);
    for (std::int64_t s = 0; s < height; s += rows) {
        const std::int64_t n = std::min(rows, height - s);
        MV_Frame band = frame;
        band.band_y0 = static_cast<std::int32_t>(s);
        // In a band, out_h is the row after its last one, not its height: the second of those
        // bands has band_y0 = 546 and out_h = 1080.
        band.out_h = static_cast<std::int32_t>(s + n);
        ClBuffer band_mem;
        code = band_mem.Create(context, sizeof(band), &band);
        if (code != cl::kSuccess)
            return Fail(code, CodeText("clCreateBuffer (frame) failed", code), error);
        const cl::Mem *args[5] = {&src_mem, &dst_mem, tiles.Handle(), nodes.Handle(), band_mem.Handle()};
        {
            // Held for the enqueue only, so another render can launch while this one waits for its
            // band.
            std::lock_guard<std::mutex> hold(program->lock);
            code = EnqueueBand(*program, device, args, static_cast<std::size_t>(width), static_cast<std::size_t>(n));
        }
        // The band's buffers must stay alive until the launch has ended; band_mem is released at
        // the end of this pass.
        if (code == cl::kSuccess)
            code = api.clFinish(static_cast<cl::Queue>(device.queue));
        if (code != cl::kSuccess)
            return Fail(code, CodeText("OpenCL launch failed", code), error);
        // Also polled after the last band, so a fully drawn frame can still be reported as
        // aborted.
        if (abort && abort())
            return kGpuAborted;
    }
    return kGpuFinished;
}

// Affects later builds only. A device whose program is already cached keeps it until
// ReleaseCLProgram.
void SetOpenCLKernelTextForTesting(const char *text)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    g_test_text = text;
}

}  // namespace mv
