// Images the headless host hands to the effect, and "PF World Suite" v2,
// which tells the effect their pixel format.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "merivane_sdk.h"

namespace mv {
namespace headless {

// One image: width x height pixels of A, R, G, B channels of 8 or 16 bits or
// 32-bit floats (as PF_PixelFormat_ARGB32/64/128 say), or GPU-style B, G, R, A
// floats for PF_PixelFormat_GPU_BGRA128. Rows may be padded.
class World {
public:
    World(A_long width, A_long height, PF_PixelFormat format, A_long origin_x = 0, A_long origin_y = 0,
          A_long row_padding = 0);
    ~World();
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    PF_EffectWorld *get() { return &world_; }
    const PF_EffectWorld *get() const { return &world_; }
    PF_PixelFormat format() const { return format_; }
    static std::size_t BytesPerPixel(PF_PixelFormat format);
    std::uint8_t *Row(A_long y) { return bytes_.data() + static_cast<std::size_t>(y) * world_.rowbytes; }
    const std::uint8_t *Row(A_long y) const
    {
        return bytes_.data() + static_cast<std::size_t>(y) * world_.rowbytes;
    }

private:
    PF_EffectWorld world_{};
    PF_PixelFormat format_;
    std::vector<std::uint8_t> bytes_;
};

// "PF World Suite" v2: PF_GetPixelFormat answers for worlds of the active
// suite's host and fails for anything else.
class WorldSuite {
public:
    WorldSuite();
    ~WorldSuite();
    WorldSuite(const WorldSuite &) = delete;
    WorldSuite &operator=(const WorldSuite &) = delete;

    const PF_WorldSuite2 *table() const { return &table_; }

private:
    friend class World;
    static PF_Err GetPixelFormat(const PF_EffectWorld *world, PF_PixelFormat *format);

    PF_WorldSuite2 table_{};
};

}  // namespace headless
}  // namespace mv
