// The serialized displacement field ("MVDM", version 1): a 64-byte header and
// 2056-byte tile records, little-endian, tiles ordered by row then column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mv {

class FieldStore;

constexpr std::size_t kMeshHeaderSize = 64;
constexpr std::size_t kMeshTileRecordSize = 2056;
constexpr std::uint32_t kMeshMaxTiles = 0x100000;

struct MeshInfo {
    float spacing = 0.0f;
    std::uint32_t tile_count = 0;
    float max_shift = 0.0f;
    std::int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

std::vector<std::uint8_t> WriteMesh(const FieldStore &store);
bool ReadMeshHeader(const void *blob, std::size_t size, MeshInfo &info, std::string *error);
bool ParseMesh(const void *blob, std::size_t size, FieldStore &store, std::string *error);
std::vector<std::uint8_t> EmptyMesh();
bool MeshInfluenceRect(const MeshInfo &info, double &left, double &top, double &right, double &bottom);
bool SameMesh(const void *a, std::size_t size_a, const void *b, std::size_t size_b);

}  // namespace mv
