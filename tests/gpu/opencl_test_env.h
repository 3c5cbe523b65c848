// A real OpenCL context and queue from the system's first device, shared by
// the tests of one binary; tests skip when the machine has none.
#pragma once

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <string>
#include <vector>

#include "gpu/gpu_types.h"

namespace mvgputest {

struct ClEnv {
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    // Empty only when every setup step succeeded. After a failure the handles from earlier steps
    // stay set, so test this string and not a pointer.
    std::string missing;  // why there is no device

    mv::GpuDevice Device() const
    {
        mv::GpuDevice d;
        d.framework = mv::kGpuFrameworkOpenCL;
        d.platform = platform;
        d.device = device;
        d.context = context;
        d.queue = queue;
        return d;
    }
};

inline const ClEnv &SharedClEnv()
{
    // A function-local static runs the lambda on the first call only, so later calls return the
    // same handles or the same reason.
    static const ClEnv env = [] {
        ClEnv e;
        cl_uint count = 0;
        if (clGetPlatformIDs(1, &e.platform, &count) != CL_SUCCESS || count == 0) {
            e.missing = "no OpenCL platform";
            return e;
        }
        if (clGetDeviceIDs(e.platform, CL_DEVICE_TYPE_ALL, 1, &e.device, &count) != CL_SUCCESS || count == 0) {
            e.missing = "no OpenCL device";
            return e;
        }
        cl_int err = CL_SUCCESS;
        e.context = clCreateContext(nullptr, 1, &e.device, nullptr, nullptr, &err);
        if (!e.context || err != CL_SUCCESS) {
            e.missing = "no OpenCL context";
            return e;
        }
        e.queue = clCreateCommandQueue(e.context, e.device, 0, &err);
        if (!e.queue || err != CL_SUCCESS)
            e.missing = "no OpenCL queue";
        return e;
    }();
    return env;
}

// A device buffer holding `pixels` (16-byte pixels), released with the object.
class ClImage {
public:
    ClImage(const ClEnv &env, const std::vector<float> &pixels) : env_(env)
    {
        cl_int err = CL_SUCCESS;
        // CL_MEM_COPY_HOST_PTR copies the pixels during this call, so the vector is not written
        // through the cast and may go away afterwards.
        mem_ = clCreateBuffer(env.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, pixels.size() * sizeof(float),
                              const_cast<float *>(pixels.data()), &err);
        size_ = pixels.size();
    }
    ~ClImage()
    {
        if (mem_)
            clReleaseMemObject(mem_);
    }
    // A copy would release the same cl_mem twice.
    ClImage(const ClImage &) = delete;
    ClImage &operator=(const ClImage &) = delete;
    std::vector<float> Read() const
    {
        std::vector<float> out(size_);
        // The blocking read returns once the data is in `out`; the queue is in order, so commands
        // queued earlier finish first.
        clEnqueueReadBuffer(env_.queue, mem_, CL_TRUE, 0, size_ * sizeof(float), out.data(), 0, nullptr, nullptr);
        return out;
    }
    mv::GpuWorld World(int w, int h, int pitch_pixels) const
    {
        // The pitch goes from pixels to bytes: 100 pixels give 1600. It may be larger than w when
        // rows are padded.
        return mv::GpuWorld{mem_, static_cast<std::int64_t>(pitch_pixels) * 16, w, h};
    }

private:
    const ClEnv &env_;
    cl_mem mem_ = nullptr;
    size_t size_ = 0;
};

}  // namespace mvgputest
