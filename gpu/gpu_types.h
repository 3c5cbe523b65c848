// Records shared by the GPU back ends. The handles belong to the host; the
// effect never owns or releases them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace mv {

// The host's framework numbers.
constexpr std::uint32_t kGpuFrameworkOpenCL = 1;
constexpr std::uint32_t kGpuFrameworkCuda = 3;

struct GpuDevice {
    std::uint32_t framework = 0;
    void *platform = nullptr;
    void *device = nullptr;
    void *context = nullptr;
    void *queue = nullptr;  // the CUDA stream for CUDA
};

// One image of 16-byte float pixels in B, G, R, A order.
struct GpuWorld {
    void *data = nullptr;  // OpenCL buffer or CUDA device pointer
    std::int64_t pitch = 0;  // row pitch in bytes
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The host's device memory; either function may be empty.
struct GpuAllocator {
    std::function<void *(std::size_t)> allocate;
    std::function<void(void *)> free;
};

// Polled between bands; true stops the render.
using AbortCheck = std::function<bool()>;

enum GpuResult : int {
    kGpuFinished = 0,
    kGpuAborted = 1,
    kGpuFailed = 2,
    kGpuOutOfMemory = 3,
};

}  // namespace mv
