// Reconstruction: the field sample taken where a stroke starts, and the
// target each mode pulls a node towards.
#pragma once

#include <cstdint>

#include "brush_settings.h"

namespace mv {

class FieldStore;

// Fills p0, U0, q0, M and S of `copy` from the field at (x, y), the copy's
// mirrored stroke start; a place without field counts as zero displacement.
void TakeStartSample(const FieldStore &store, float x, float y, MirrorCopy &copy);

// Target displacement of the node at field point (px, py). Each target
// depends only on the node's position and the start sample, so a stroke
// never chases its own changes.
inline void ReconstructionTarget(std::int32_t mode, const MirrorCopy &c, float px, float py, float &tx, float &ty)
{
    const float rx = px - c.p0[0], ry = py - c.p0[1];
    switch (mode) {
    case kReconDisplace:
        tx = c.u0[0];
        ty = c.u0[1];
        break;
    case kReconAmplitwist:
        tx = c.q0[0] + c.s[0] * rx + c.s[1] * ry - px;
        ty = c.q0[1] + c.s[2] * rx + c.s[3] * ry - py;
        break;
    case kReconAffine:
        tx = c.q0[0] + c.m[0] * rx + c.m[1] * ry - px;
        ty = c.q0[1] + c.m[2] * rx + c.m[3] * ry - py;
        break;
    default:
        tx = 0.0f;
        ty = 0.0f;
        break;
    }
}

}  // namespace mv
