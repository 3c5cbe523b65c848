// In-between values of the keyframed Distortion Mesh: two stored fields
// blended node by node, on the finer grid when their spacings differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mv {

class FieldStore;

// (1 - t) * left + t * right, serialized. *parsed (when given) tells whether
// both blobs were readable; an unreadable one blends as an empty field.
std::vector<std::uint8_t> InterpolateMeshes(const void *left, std::size_t left_size, const void *right,
                                            std::size_t right_size, double t, bool *parsed = nullptr);

// out may be a or b. Falls back to a copy of the nearer keyframe when
// resampling would reach too many tiles.
void BlendFields(FieldStore &out, const FieldStore &a, const FieldStore &b, double t);

// acc += w * src, resampling src onto acc's grid when the spacings differ.
// False (acc partly changed) when the resample would touch more than
// 65536 destination tiles.
bool AddScaledField(FieldStore &acc, const FieldStore &src, float w);

}  // namespace mv
