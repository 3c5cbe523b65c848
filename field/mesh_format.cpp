/*
 * Converts a FieldStore to the stored mesh bytes and back, a header followed by fixed-size tile
 * records. Both directions use the same hard-coded offsets, so a layout change has to be made on
 * each side together. ReadMeshHeader does the checking for ParseMesh, which then walks the records
 * with no bounds tests of its own. The remaining functions work from a header already read or from
 * raw bytes, without loading any tile.
 */
#include "mesh_format.h"

#include <cmath>
#include <cstring>

#include "field_store.h"
#include "mesh_bytes.h"

namespace mv {

using namespace mesh_bytes;

namespace {

const std::uint8_t kMagic[4] = {'M', 'V', 'D', 'M'};
constexpr std::uint16_t kVersion = 1;

bool Fail(std::string *error, const char *message)
{
    if (error)
        *error = message;
    return false;
}

// NaN fails both comparisons, so it counts as unusable along with values outside 1 to 256.
bool UsableSpacing(float s)
{
    return s >= 1.0f && s <= 256.0f;
}

}  // namespace

std::vector<std::uint8_t> WriteMesh(const FieldStore &store)
{
    std::vector<TileKey> keys = store.SortedKeys();
    // Zero-filled because nothing below writes header bytes 36 to 63; they must not vary between
    // two writes of the same field. Three tiles give 64 + 3 * 2056 = 6232 bytes.
    std::vector<std::uint8_t> out(kMeshHeaderSize + kMeshTileRecordSize * keys.size(), 0);
    std::uint8_t *h = out.data();
    std::memcpy(h, kMagic, 4);
    Put16(h + 4, kVersion);
    Put16(h + 6, static_cast<std::uint16_t>(kMeshHeaderSize));

    float spacing = store.spacing;
    // Without tiles an unusable spacing becomes 0, which the reader accepts for an empty mesh.
    // With tiles it is written as it stands, and ReadMeshHeader refuses it outside 1 to 256.
    if (keys.empty() && !UsableSpacing(spacing))
        spacing = 0.0f;
    PutF32(h + 8, spacing);
    Put32(h + 12, static_cast<std::uint32_t>(keys.size()));
    PutF32(h + 16, keys.empty() ? 0.0f : store.MaxShift());
    TileBoundsRect b;
    if (!keys.empty())
        b = store.TileBounds();
    Put32(h + 20, static_cast<std::uint32_t>(b.x0));
    Put32(h + 24, static_cast<std::uint32_t>(b.y0));
    Put32(h + 28, static_cast<std::uint32_t>(b.x1));
    Put32(h + 32, static_cast<std::uint32_t>(b.y1));

    std::uint8_t *rec = h + kMeshHeaderSize;
    for (TileKey key : keys) {
        Put32(rec, static_cast<std::uint32_t>(TileKeyX(key)));
        Put32(rec + 4, static_cast<std::uint32_t>(TileKeyY(key)));
        StoreTile(store.FindTile(key), rec + 8);
        rec += kMeshTileRecordSize;
    }
    return out;
}

bool ReadMeshHeader(const void *blob, std::size_t size, MeshInfo &info, std::string *error)
{
    if (!blob || size < kMeshHeaderSize)
        return Fail(error, "too small");
    const std::uint8_t *h = static_cast<const std::uint8_t *>(blob);
    if (std::memcmp(h, kMagic, 4) != 0)
        return Fail(error, "bad magic");
    if (Get16(h + 4) != kVersion)
        return Fail(error, "unsupported version");
    if (Get16(h + 6) != kMeshHeaderSize)
        return Fail(error, "bad header size");

    // The fields are filled before the remaining checks, so info may hold refused values when the
    // result is false.
    info.spacing = GetF32(h + 8);
    info.tile_count = Get32(h + 12);
    info.max_shift = GetF32(h + 16);
    info.x0 = GetI32(h + 20);
    info.y0 = GetI32(h + 24);
    info.x1 = GetI32(h + 28);
    info.y1 = GetI32(h + 32);

    if (info.tile_count > kMeshMaxTiles)
        return Fail(error, "too many tiles");
    std::uint64_t expected =
        static_cast<std::uint64_t>(kMeshHeaderSize) + static_cast<std::uint64_t>(kMeshTileRecordSize) * info.tile_count;
    // An exact match refuses both a cut-off blob and trailing bytes, and it is what keeps
    // ParseMesh's record pointer inside the blob.
    if (static_cast<std::uint64_t>(size) != expected)
        return Fail(error, "size mismatch");
    if (info.tile_count == 0) {
        if (info.spacing != 0.0f && !UsableSpacing(info.spacing))
            info.spacing = 0.0f;
        info.max_shift = 0.0f;
        return true;
    }
    if (!UsableSpacing(info.spacing))
        return Fail(error, "bad spacing");
    if (info.x1 < info.x0 || info.y1 < info.y0)
        return Fail(error, "bad bounds");
    // Negated so that NaN is caught too. The fallback is the limit LoadTileSanitized clamps each
    // stored float to, so a damaged maximum is replaced instead of costing the whole mesh.
    if (!(info.max_shift >= 0.0f && info.max_shift <= 1e6f))
        info.max_shift = 1e6f;
    return true;
}

bool ParseMesh(const void *blob, std::size_t size, FieldStore &store, std::string *error)
{
    // Emptied before the header is read, so a refused blob leaves no tiles from an earlier mesh
    // behind.
    store.Clear();
    store.spacing = 0.0f;
    MeshInfo info;
    if (!ReadMeshHeader(blob, size, info, error))
        return false;
    store.spacing = info.spacing;
    store.tiles.reserve(info.tile_count);
    const std::uint8_t *rec = static_cast<const std::uint8_t *>(blob) + kMeshHeaderSize;
    for (std::uint32_t n = 0; n < info.tile_count; ++n, rec += kMeshTileRecordSize) {
        FieldStore::Tile tile(new float[MV_TILE_FLOATS]);
        LoadTileSanitized(rec + 8, tile.get());
        // If two records carry the same tile coordinates, the later one replaces the earlier.
        store.tiles[MakeTileKey(GetI32(rec), GetI32(rec + 4))] = std::move(tile);
    }
    return true;
}

std::vector<std::uint8_t> EmptyMesh()
{
    return WriteMesh(FieldStore());
}

// Widens the tiles' node range by two nodes on each side and scales it by the spacing. With 16
// nodes to a tile, a single tile at 0 and spacing 8 run from (0 - 2) * 8 = -16 to (15 + 2) * 8 =
// 136. An empty mesh returns false and leaves the outputs untouched.
bool MeshInfluenceRect(const MeshInfo &info, double &left, double &top, double &right, double &bottom)
{
    if (info.tile_count == 0 || !(info.spacing > 0.0f))
        return false;
    double s = info.spacing;
    left = (static_cast<double>(info.x0) * MV_TILE - 2.0) * s;
    top = (static_cast<double>(info.y0) * MV_TILE - 2.0) * s;
    right = (static_cast<double>(info.x1) * MV_TILE + MV_TILE - 1 + 2.0) * s;
    bottom = (static_cast<double>(info.y1) * MV_TILE + MV_TILE - 1 + 2.0) * s;
    return true;
}

bool SameMesh(const void *a, std::size_t size_a, const void *b, std::size_t size_b)
{
    if (size_a != size_b)
        return false;
    if (size_a == 0)
        return true;
    // The sizes are equal and not zero here, so a null pointer matches only another null.
    if (!a || !b)
        return !a && !b;
    return std::memcmp(a, b, size_a) == 0;
}

}  // namespace mv
