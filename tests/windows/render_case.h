// One fixed render that every build must produce bit for bit: a synthetic
// picture pushed through a painted field, in each pixel depth. The Linux
// build writes its output as the reference the Windows build is held to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu_renderer.h"

namespace mvtest {

// The output pixels, rows packed (no padding), alpha first.
std::vector<std::uint8_t> RenderReferenceCase(mv::PixelDepth depth);

// "render_8.bin", "render_16.bin", "render_32f.bin".
std::string ReferenceFileName(mv::PixelDepth depth);

}  // namespace mvtest
