// One fixed render that every build must produce bit for bit: a synthetic
// picture pushed through a painted field, in each pixel depth. The Linux
// build writes its output as the reference the Windows build is held to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu_renderer.h"

namespace mvtest {

// Every depth of the renderer: the module's three (straight colour, alpha
// first) and the OpenFX plug-in's premultiplied red, green, blue, alpha.
constexpr mv::PixelDepth kReferenceDepths[] = {mv::Depth8, mv::Depth16, mv::Depth32f,
                                               mv::Depth32fPremultipliedRgba};

// The output pixels, rows packed (no padding), in the depth's own layout.
std::vector<std::uint8_t> RenderReferenceCase(mv::PixelDepth depth);

// "render_8.bin", "render_16.bin", "render_32f.bin",
// "render_32f_premultiplied.bin".
std::string ReferenceFileName(mv::PixelDepth depth);

}  // namespace mvtest
