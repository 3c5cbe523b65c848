// OpenCL path: one built program per (context, device), and a render as a
// sequence of row bands on the host's queue.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "field_table.h"
#include "gpu/cl_api.h"
#include "gpu/gpu_types.h"
#include "mv_frame.h"

namespace mv {

// Shared by every render on one device and by the cache. Freeing the record
// releases no OpenCL object: device setdown does that.
struct CLProgram {
    cl::Program program = nullptr;  // null after setdown
    cl::Kernel kernel = nullptr;    // null after setdown
    // Kernel arguments belong to the kernel object, so setting them and
    // enqueueing are one step under this lock.
    std::mutex lock;
    std::size_t local_x = 0, local_y = 0;  // (0, 0): the runtime chooses
    bool local_chosen = false;
};

// The cached program of the device's (context, device), built on first use.
std::shared_ptr<CLProgram> GetCLProgram(const GpuDevice &device, std::string *error);

// Takes the device's program out of the cache and releases its OpenCL
// objects; a render still holding the record then fails.
void ReleaseCLProgram(const GpuDevice &device);

// Work-group shape for a kernel whose largest work-group size is m;
// (0, 0) lets the runtime choose.
void ChooseLocalSize(std::size_t m, std::size_t &lx, std::size_t &ly);

// Worlds hold OpenCL buffers. Returns a GpuResult.
int RenderOpenCL(const GpuDevice &device, const MV_Frame &frame, const FieldTable &table, const GpuWorld &src,
                 const GpuWorld &dst, const AbortCheck &abort, std::string *error);

// Builds `text` instead of the embedded kernel text; null restores it.
// Tests only.
void SetOpenCLKernelTextForTesting(const char *text);

}  // namespace mv
