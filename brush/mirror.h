// Mirror Painting: which copies a dab has and how a copy mirrors points and
// vectors about the layer's centre lines.
#pragma once

#include <cstdint>
#include <vector>

#include "brush_settings.h"

namespace mv {

// Identity copy first, then the mirrored ones; an unknown mode paints
// without mirroring.
std::vector<MirrorCopy> BuildMirrorCopies(std::int32_t mirror_mode);

inline float MirrorX(const MirrorCopy &c, float axis_x, float x) { return c.flip_x ? 2.0f * axis_x - x : x; }
inline float MirrorY(const MirrorCopy &c, float axis_y, float y) { return c.flip_y ? 2.0f * axis_y - y : y; }
inline float MirrorVx(const MirrorCopy &c, float vx) { return c.flip_x ? -vx : vx; }
inline float MirrorVy(const MirrorCopy &c, float vy) { return c.flip_y ? -vy : vy; }

// -1 for a copy mirrored once: its twirls, shifts and reflection sides turn
// the other way so that the painted field stays symmetric.
inline float Handedness(const MirrorCopy &c) { return c.flip_x != c.flip_y ? -1.0f : 1.0f; }

}  // namespace mv
