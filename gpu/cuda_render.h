// CUDA path: the PTX image loaded once per context, and a render as a
// sequence of row bands on the host's stream.
#pragma once

#include <string>

#include "field_table.h"
#include "gpu/cuda_api.h"
#include "gpu/gpu_types.h"
#include "mv_frame.h"

namespace mv {

// The "mv_render" function in the device's context, loaded on first use.
bool GetCudaKernel(const GpuDevice &device, cuda::Function &function, std::string *error);

// Unloads the device context's module and forgets it.
void ReleaseCudaKernel(const GpuDevice &device);

// Worlds hold device pointers. Returns a GpuResult.
int RenderCuda(const GpuDevice &device, const MV_Frame &frame, const FieldTable &table, const GpuWorld &src,
               const GpuWorld &dst, const GpuAllocator &allocator, const AbortCheck &abort, std::string *error);

// Makes a context current for one scope; pops only what it pushed.
class CudaContextScope {
public:
    explicit CudaContextScope(void *context);
    ~CudaContextScope();
    CudaContextScope(const CudaContextScope &) = delete;
    CudaContextScope &operator=(const CudaContextScope &) = delete;

private:
    bool pushed_ = false;
};

}  // namespace mv
