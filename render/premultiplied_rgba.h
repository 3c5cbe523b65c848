// The channel type of the premultiplied RGBA float depth, shared by the
// per-pixel and the wide builds (a plain type, no code: see wide_kernel.h).
#pragma once

namespace mv {

// Premultiplied red, green, blue, alpha floats, taken as they are (each
// component made finite).
struct PremultipliedRgba {
    float value;
};

}  // namespace mv
