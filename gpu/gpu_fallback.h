// A GPU frame that is always produced: the GPU render, the failure count, and
// the same frame rendered on the CPU from host copies of the GPU worlds when
// the GPU path fails. Free of the host interface; the host maps the outcome
// to its error codes and supplies the log.
#pragma once

#include <functional>
#include <string>

#include "field_table.h"
#include "gpu/gpu_types.h"
#include "mv_frame.h"

namespace mv {

enum GpuFrameOutcome : int {
    kGpuFrameDone = 0,
    kGpuFrameAborted = 1,
    kGpuFrameReadFailed = 2,   // reading the GPU input for the fallback failed
    kGpuFrameWriteFailed = 3,  // writing the fallback result failed
};

using GpuLog = std::function<void(const std::string &)>;

// Renders `frame` (GPU settings) on the CPU: the input world is read when it
// has data, channels go from B, G, R, A to A, R, G, B and back, and the result
// is written to `dst`. Returns a GpuFrameOutcome; `error` says what failed.
int RenderGpuFallback(const GpuDevice &device, const MV_Frame &frame, const FieldTable &table, const GpuWorld &src,
                      const GpuWorld &dst, const AbortCheck &abort, std::string *error);

// One GPU frame: the GPU render, then the fallback when it failed.
// `input_lacks_pointer` tells that the host had an input world without a
// device pointer (`src` is then empty). Failures are counted towards the GPU
// pause, except those for lack of memory; every log line goes to `log`.
int RunGpuFrame(const GpuDevice &device, const MV_Frame &frame, const FieldTable &table, const GpuWorld &src,
                bool input_lacks_pointer, const GpuWorld &dst, const GpuAllocator &allocator, const AbortCheck &abort,
                const GpuLog &log);

}  // namespace mv
