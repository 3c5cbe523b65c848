// The CPU renderer's view of an image the image tools read, for the tools
// that drive the render core directly (mv_demo, mv_brush_sheet).
#pragma once

#include "cpu_renderer.h"
#include "image_io.h"

namespace mvtool {

inline mv::CpuWorld CpuWorldOf(mv::headless::Image &image)
{
    mv::CpuWorld w;
    w.data = image.bytes.empty() ? nullptr : image.bytes.data();
    w.rowbytes = image.rowbytes;
    w.width = image.width;
    w.height = image.height;
    // The host's depths number as the renderer's.
    w.depth = static_cast<mv::PixelDepth>(image.depth);
    return w;
}

}  // namespace mvtool
