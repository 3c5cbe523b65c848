// The mesh view: the node grid of the stored field, bent the way the
// distortion bends the image, as polylines in layer points, cached per panel
// under a key of everything they depend on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "merivane_sdk.h"
#include "paint_state.h"

namespace mv {

// Layer pixels between grid lines before the layer's size is considered.
double MeshStepBase(A_long mesh_size);

// The stroke colour of a "Mesh Color" value (alpha 0.85); Gray for unknown values.
DRAWBOT_ColorRGBA MeshColor(A_long mesh_color);

struct MeshViewInputs {
    const std::uint8_t *mesh = nullptr;  // the stored mesh bytes (may be empty)
    std::size_t mesh_size_bytes = 0;
    float offset_x = 0.0f, offset_y = 0.0f;  // MeshOffset
    float amount = 1.0f;                     // Distortion Percentage / 100
    float width = 0.0f, height = 0.0f;       // layer space
    A_long mesh_size = 2;                    // "Mesh Size" value
};

// FNV-1a (64-bit) of the mesh bytes and the little-endian bytes of offset x,
// offset y, amount, width and height, XOR the sign-extended "Mesh Size".
std::uint64_t MeshLinesKey(const MeshViewInputs &in);

// Rebuilds `lines` for `in` when its key differs or it holds no lines.
// Returns true when it rebuilt.
bool UpdateMeshLines(const MeshViewInputs &in, MeshLines &lines);

}  // namespace mv
