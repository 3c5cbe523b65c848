// One GPU render on the host's device, the copies between GPU worlds and host
// memory that the CPU fallback needs, and the per-device kernel lifecycle.
#pragma once

#include <cstddef>
#include <string>

#include "field_table.h"
#include "gpu/gpu_types.h"
#include "mv_frame.h"

namespace mv {

// Builds or loads the device's kernel and caches it.
bool SetupGpuDevice(const GpuDevice &device, std::string *error);
// Releases what setup (or a render) cached for the device.
void SetdownGpuDevice(const GpuDevice &device);

// `frame` carries the GPU settings (alpha last, pitches in pixels). Returns a
// GpuResult; an empty output is finished with nothing done.
int RenderGpu(const GpuDevice &device, const MV_Frame &frame, const FieldTable &table, const GpuWorld &src,
              const GpuWorld &dst, const GpuAllocator &allocator, const AbortCheck &abort, std::string *error);

// Row by row, width x 16 bytes per row; `stride` is the host row stride in
// bytes. True also when there is nothing to copy.
bool ReadGpuWorld(const GpuDevice &device, const GpuWorld &world, void *host, std::size_t stride,
                  std::string *error);
bool WriteGpuWorld(const GpuDevice &device, const GpuWorld &world, const void *host, std::size_t stride,
                   std::string *error);

}  // namespace mv
