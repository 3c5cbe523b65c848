/*
 * Builds effect worlds that point into an image's pixels and answers pixel format queries about
 * them. WorldOver leaves a mark and the format in reserved slots, and GetPixelFormat reads them
 * back. A world without the mark goes to the suite given to SetOtherWorlds, held in an atomic
 * pointer so it can be replaced while other threads query.
 */
#include "render_worlds.h"

#include <atomic>
#include <cstring>
#include <new>

namespace mv {
namespace headless {
namespace {

constexpr A_long kWorldMark = 0x6d767764;  // 'mvwd'

std::atomic<const PF_WorldSuite2 *> g_other_worlds{nullptr};

PF_Err GetPixelFormat(const PF_EffectWorld *world, PF_PixelFormat *format)
{
    if (!format)
        return PF_Err_BAD_CALLBACK_PARAM;
    if (!world || world->reserved[0] != kWorldMark) {
        const PF_WorldSuite2 *others = g_other_worlds.load();
        if (others && others->PF_GetPixelFormat)
            return others->PF_GetPixelFormat(world, format);
        *format = PF_PixelFormat_INVALID;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (world->reserved[2] != 0)
        throw std::bad_alloc();
    *format = world->reserved[1];
    return PF_Err_NONE;
}

const PF_WorldSuite2 kWorldSuite = [] {
    PF_WorldSuite2 suite{};
    suite.PF_GetPixelFormat = &GetPixelFormat;
    return suite;
}();

}  // namespace

PF_EffectWorld WorldOver(const Image &image, A_long x, A_long y, A_long w, A_long h)
{
    PF_EffectWorld world;
    std::memset(&world, 0, sizeof world);
    // The world borrows the image's memory, so it is valid only while the image keeps that buffer.
    // In an 8-bit image, x = 10 starts 40 bytes into row y.
    world.data = const_cast<std::uint8_t *>(image.Row(y)) + static_cast<std::size_t>(x) * image.PixelSize();
    world.rowbytes = image.rowbytes;
    world.width = w;
    world.height = h;
    world.extent_hint = PF_Rect{0, 0, w, h};
    world.origin_x = image.origin_x + x;
    world.origin_y = image.origin_y + y;
    world.pix_aspect_ratio = PF_RationalScale{1, 1};
    world.reserved[0] = kWorldMark;
    world.reserved[1] = PixelFormatFor(image.depth);
    return world;
}

void SetFormatQueryFails(PF_EffectWorld &world, bool fails) { world.reserved[2] = fails ? 1 : 0; }

const PF_WorldSuite2 *RenderWorldSuite() { return &kWorldSuite; }

void SetOtherWorlds(const PF_WorldSuite2 *others) { g_other_worlds.store(others); }

}  // namespace headless
}  // namespace mv
