// Little-endian access to the stored mesh, shared by the reader, the writer
// and the table builder.
#pragma once

#include <cstdint>
#include <cstring>
#include <cfloat>

#include "mv_frame.h"

namespace mv {
namespace mesh_bytes {

#if defined(_WIN32) || (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
constexpr bool kHostLittleEndian = true;
#else
constexpr bool kHostLittleEndian = false;
#endif

inline std::uint32_t Get32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t Get16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::int32_t GetI32(const std::uint8_t *p) { return static_cast<std::int32_t>(Get32(p)); }
inline float GetF32(const std::uint8_t *p)
{
    std::uint32_t u = Get32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

inline void Put32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void Put16(std::uint8_t *p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutF32(std::uint8_t *p, float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    Put32(p, u);
}

// Copies one tile's stored nodes into dst, repairing every value on the way.
inline void LoadTileSanitized(const std::uint8_t *src, float *dst)
{
    if (kHostLittleEndian)
        std::memcpy(dst, src, sizeof(float) * MV_TILE_FLOATS);
    else
        for (int k = 0; k < MV_TILE_FLOATS; ++k)
            dst[k] = GetF32(src + 4 * k);
    // Branch-free so that the loop vectorizes; NaN fails the range test.
    for (int k = 0; k < MV_TILE_FLOATS; ++k) {
        float v = dst[k];
        float c = v < -1e6f ? -1e6f : (v > 1e6f ? 1e6f : v);
        bool finite = v >= -FLT_MAX && v <= FLT_MAX;
        dst[k] = finite ? c : 0.0f;
    }
}

inline void StoreTile(const float *src, std::uint8_t *dst)
{
    if (kHostLittleEndian)
        std::memcpy(dst, src, sizeof(float) * MV_TILE_FLOATS);
    else
        for (int k = 0; k < MV_TILE_FLOATS; ++k)
            PutF32(dst + 4 * k, src[k]);
}

}  // namespace mesh_bytes
}  // namespace mv
