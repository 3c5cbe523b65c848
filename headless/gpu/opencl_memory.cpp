// Device memory on the system's first OpenCL device: buffers of a context the
// host creates, copied through its in-order queue with blocking transfers.
#include "device_memory.h"

#if defined(MV_HEADLESS_OPENCL)

#include <vector>

// The header reads this macro when it is included, so it has to come first; 120 selects OpenCL
// 1.2, the first version with clEnqueueFillBuffer, which Fill uses.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

namespace mv {
namespace headless {
namespace {

// Turns a status code into a bool, so callers can chain steps with && and the first failure leaves
// its message. `error` may be null and stays untouched on success.
bool Check(cl_int err, const char *what, std::string *error)
{
    if (err == CL_SUCCESS)
        return true;
    if (error)
        *error = std::string(what) + " failed (" + std::to_string(err) + ")";
    return false;
}

// The void pointers passed in and out are cl_mem handles, not addresses the host could read. The
// object owns its queue and context but keeps no list of buffers, so callers release each one
// themselves.
class OpenCLMemory final : public DeviceMemory {
public:
    OpenCLMemory(cl_platform_id platform, cl_device_id device, cl_context context, cl_command_queue queue)
        : platform_(platform), device_(device), context_(context), queue_(queue)
    {
    }
    ~OpenCLMemory() override
    {
        clReleaseCommandQueue(queue_);
        clReleaseContext(context_);
    }
    // A copy would release the same queue and context a second time.
    OpenCLMemory(const OpenCLMemory &) = delete;
    OpenCLMemory &operator=(const OpenCLMemory &) = delete;

    PF_GPU_Framework framework() const override { return PF_GPU_Framework_OPENCL; }

    void Describe(PF_GPUDeviceInfo &info) const override
    {
        info.platformPV = platform_;
        info.devicePV = device_;
        info.contextPV = context_;
        info.command_queuePV = queue_;
    }

    void *Allocate(std::size_t bytes, std::string *error) override
    {
        cl_int err = CL_SUCCESS;
        // OpenCL rejects a buffer of size zero, so an empty request gets one byte and still yields
        // a handle. The contents are undefined until Fill or WriteRows.
        cl_mem memory = clCreateBuffer(context_, CL_MEM_READ_WRITE, bytes ? bytes : 1, nullptr, &err);
        if (!memory && err == CL_SUCCESS)
            err = CL_OUT_OF_RESOURCES;
        return Check(err, "clCreateBuffer", error) ? memory : nullptr;
    }

    void Release(void *memory) override { clReleaseMemObject(static_cast<cl_mem>(memory)); }

    bool Fill(void *memory, std::size_t bytes, unsigned char value, std::string *error) override
    {
        if (!bytes)
            return true;
        // The widest pattern that divides the size: the runtime fills it
        // pattern by pattern.
        unsigned char pattern[128];
        // A pattern size must be a power of two up to 128, and the fill size a multiple of it. For
        // 1792 bytes 128 already divides; for 100 bytes the loop halves down to 4. It ends at 1 at
        // the latest.
        std::size_t size = sizeof pattern;
        while (bytes % size)
            size /= 2;
        for (unsigned char &b : pattern)
            b = value;
        // The fill has no blocking form, so clFinish waits until the bytes are in place.
        return Check(clEnqueueFillBuffer(queue_, static_cast<cl_mem>(memory), pattern, size, 0, bytes, 0, nullptr,
                                         nullptr),
                     "clEnqueueFillBuffer", error) &&
               Check(clFinish(queue_), "clFinish", error);
    }

    bool WriteRows(void *memory, std::size_t pitch, std::size_t first_row, std::size_t rows, std::size_t row_bytes,
                   const void *from, std::size_t from_pitch, std::string *error) override
    {
        if (!rows || !row_bytes)
            return true;
        // Origins and region count bytes across and rows down, so with a pitch of 1792 and
        // first_row 3 writing starts at byte 5376. `from` points at the first row to copy, not at
        // row 0 of the image. Bytes past row_bytes in a row keep their values.
        const std::size_t buffer_origin[3] = {0, first_row, 0};
        const std::size_t host_origin[3] = {0, 0, 0};
        const std::size_t region[3] = {row_bytes, rows, 1};
        return Check(clEnqueueWriteBufferRect(queue_, static_cast<cl_mem>(memory), CL_TRUE, buffer_origin,
                                              host_origin, region, pitch, 0, from_pitch, 0, from, 0, nullptr,
                                              nullptr),
                     "clEnqueueWriteBufferRect", error);
    }

    bool Read(void *memory, std::size_t offset, std::size_t bytes, void *to, std::string *error) override
    {
        if (!bytes)
            return true;
        return Check(clEnqueueReadBuffer(queue_, static_cast<cl_mem>(memory), CL_TRUE, offset, bytes, to, 0, nullptr,
                                         nullptr),
                     "clEnqueueReadBuffer", error);
    }

private:
    cl_platform_id platform_;
    cl_device_id device_;
    cl_context context_;
    cl_command_queue queue_;
};

}  // namespace

std::unique_ptr<DeviceMemory> OpenOpenCLMemory(std::string *error)
{
    cl_uint platform_count = 0;
    if (clGetPlatformIDs(0, nullptr, &platform_count) != CL_SUCCESS || platform_count == 0) {
        if (error)
            *error = "no OpenCL platform";
        return nullptr;
    }
    std::vector<cl_platform_id> platforms(platform_count);
    clGetPlatformIDs(platform_count, platforms.data(), nullptr);
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    for (cl_platform_id p : platforms) {
        cl_uint count = 0;
        // A platform without devices returns an error here, which only moves the search on to the
        // next one.
        if (clGetDeviceIDs(p, CL_DEVICE_TYPE_ALL, 1, &device, &count) == CL_SUCCESS && count > 0) {
            platform = p;
            break;
        }
    }
    if (!platform) {
        if (error)
            *error = "no OpenCL device";
        return nullptr;
    }
    cl_int err = CL_SUCCESS;
    const cl_context_properties props[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform),
                                           0};
    cl_context context = clCreateContext(props, 1, &device, nullptr, nullptr, &err);
    if (!context || err != CL_SUCCESS) {
        if (error)
            *error = "clCreateContext failed (" + std::to_string(err) + ")";
        return nullptr;
    }
    cl_command_queue queue = clCreateCommandQueue(context, device, 0, &err);
    if (!queue || err != CL_SUCCESS) {
        // No OpenCLMemory owns the context yet, so it must be released here.
        clReleaseContext(context);
        if (error)
            *error = "clCreateCommandQueue failed (" + std::to_string(err) + ")";
        return nullptr;
    }
    return std::make_unique<OpenCLMemory>(platform, device, context, queue);
}

}  // namespace headless
}  // namespace mv

#else

namespace mv {
namespace headless {

// Same signature in a build without OpenCL, so callers need no condition of their own.
std::unique_ptr<DeviceMemory> OpenOpenCLMemory(std::string *error)
{
    if (error)
        *error = "the headless host was built without OpenCL";
    return nullptr;
}

}  // namespace headless
}  // namespace mv

#endif
