// Renders one frame on CPU threads with the host build of the kernel.
#pragma once

#include <cstdint>
#include <functional>

#include "mv_frame.h"

namespace mv {

struct FieldTable;

enum PixelDepth : std::int32_t {
    Depth8 = 0,   // 4 x uint8, full scale 255
    Depth16 = 1,  // 4 x uint16, full scale 32768
    Depth32f = 2, // 4 x float, full scale 1.0
    // 4 x float, full scale 1.0, red, green, blue, alpha, premultiplied: read
    // and stored premultiplied, without a pass through straight colour (the
    // stored alpha is limited to 1 as in the straight depths).
    Depth32fPremultipliedRgba = 3,
};

// One image as the renderer sees it. The first three depths store straight
// colour with alpha first.
struct CpuWorld {
    void *data = nullptr;        // row 0; null means no image
    std::int64_t rowbytes = 0;   // may exceed width * pixel size
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelDepth depth = Depth8;
};

// What one render did, for tests and diagnostics.
struct CpuRenderStats {
    int threads = 0;         // threads the render was entitled to
    int band_rows = 0;
    int threads_started = 0; // besides the calling thread
    // Blocks the wide builds shaded from their premultiplied cache, and
    // blocks that reached further and read the input directly.
    int wide_blocks_cached = 0;
    int wide_blocks_direct = 0;
};

// Renders every output row; false when the abort callback stopped it. `src` is
// read in the output's depth. `threads` < 1 chooses from the processor count
// divided among the CPU renders running at the same time.
bool RenderCpu(const MV_Frame &frame, const FieldTable &table, const CpuWorld &src, const CpuWorld &dst,
               const std::function<bool()> &abort, int threads, CpuRenderStats *stats = nullptr);

// CPU renders in progress in this process.
int ActiveCpuRenders();

// One place in that count for as long as it lives; every render holds one.
class CpuRenderSlot {
public:
    CpuRenderSlot();
    ~CpuRenderSlot();
    CpuRenderSlot(const CpuRenderSlot &) = delete;
    CpuRenderSlot &operator=(const CpuRenderSlot &) = delete;
};

// Replaces the processor count the automatic thread choice starts from
// (0 restores the system's).
void SetProcessorCountOverride(unsigned count);

}  // namespace mv
