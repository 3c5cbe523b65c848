// The mesh view's lines: the node grid of the stored field, bent the way the
// distortion bends the image, as polylines in layer points, cached under a
// key of everything they depend on. Every front end's overlay draws them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "freeze_shape.h"

namespace mv {

// The mesh view's polylines in layer points, with the key they were built for.
struct MeshLines {
    std::uint64_t key = 0;
    std::vector<std::vector<PointF>> polylines;
};

// Layer pixels between grid lines before the layer's size is considered.
double MeshStepBase(std::int32_t mesh_size);

struct MeshLineColour {
    float red, green, blue, alpha;
};

// The stroke colour of a "Mesh Color" value (alpha 0.85); Gray for unknown values.
MeshLineColour MeshLineColourOf(std::int32_t mesh_color);

struct MeshViewInputs {
    const std::uint8_t *mesh = nullptr;  // the stored mesh bytes (may be empty)
    std::size_t mesh_size_bytes = 0;
    float offset_x = 0.0f, offset_y = 0.0f;  // MeshOffset
    float amount = 1.0f;                     // Distortion Percentage / 100
    float width = 0.0f, height = 0.0f;       // layer space
    std::int32_t mesh_size = 2;              // "Mesh Size" value
};

// FNV-1a (64-bit) of the mesh bytes and the little-endian bytes of offset x,
// offset y, amount, width and height, XOR the sign-extended "Mesh Size".
std::uint64_t MeshLinesKey(const MeshViewInputs &in);

// Rebuilds `lines` for `in` when its key differs or it holds no lines.
// Returns true when it rebuilt.
bool UpdateMeshLines(const MeshViewInputs &in, MeshLines &lines);

}  // namespace mv
