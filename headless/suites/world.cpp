/*
 * Allocates zero-filled pixel buffers described by a PF_EffectWorld and answers pixel format
 * queries about them. The constructor enters the address of its world struct in a process-wide map
 * and the destructor takes it out, both under one lock. The suite callback gets no context, so it
 * finds the format through that map alone. WorldSuite adds the rule that one suite exists at a
 * time.
 */
#include "world.h"

#include <map>
#include <mutex>
#include <stdexcept>

namespace mv {
namespace headless {
namespace {

// Worlds are made on any thread; the registry outlives every host.
std::mutex &RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<const PF_EffectWorld *, PF_PixelFormat> &Registry()
{
    static std::map<const PF_EffectWorld *, PF_PixelFormat> worlds;
    return worlds;
}

WorldSuite *g_world_suite = nullptr;

}  // namespace

std::size_t World::BytesPerPixel(PF_PixelFormat format)
{
    switch (format) {
    case PF_PixelFormat_ARGB32: return 4;
    case PF_PixelFormat_ARGB64: return 8;
    case PF_PixelFormat_ARGB128:
    case PF_PixelFormat_GPU_BGRA128: return 16;
    default: throw std::invalid_argument("unknown pixel format");
    }
}

World::World(A_long width, A_long height, PF_PixelFormat format, A_long origin_x, A_long origin_y, A_long row_padding)
    : format_(format)
{
    if (width < 0 || height < 0 || row_padding < 0)
        throw std::invalid_argument("negative world size");
    // Padding is counted in bytes, not pixels: 10 pixels of ARGB64 with padding 16 give 10 * 8 +
    // 16 = 96 bytes per row.
    const std::size_t row = static_cast<std::size_t>(width) * BytesPerPixel(format) + row_padding;
    // The extra byte keeps the data pointer non-null when width or height is zero.
    bytes_.assign(row * static_cast<std::size_t>(height) + 1, 0);
    world_.data = bytes_.data();
    world_.rowbytes = static_cast<A_long>(row);
    world_.width = width;
    world_.height = height;
    world_.extent_hint = PF_Rect{0, 0, width, height};
    world_.origin_x = origin_x;
    world_.origin_y = origin_y;
    world_.pix_aspect_ratio = PF_RationalScale{1, 1};
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry()[&world_] = format;
}

World::~World()
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry().erase(&world_);
}

WorldSuite::WorldSuite()
{
    // Throwing here skips the destructor, so the suite already active stays registered.
    if (g_world_suite)
        throw std::logic_error("only one headless host may be active at a time");
    g_world_suite = this;
    table_.PF_GetPixelFormat = &WorldSuite::GetPixelFormat;
}

WorldSuite::~WorldSuite() { g_world_suite = nullptr; }

PF_Err WorldSuite::GetPixelFormat(const PF_EffectWorld *world, PF_PixelFormat *format)
{
    if (!world || !format)
        return PF_Err_BAD_CALLBACK_PARAM;
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto it = Registry().find(world);
    // Lookup is by address, so a copy of a world struct is refused even though it points at the
    // same pixels.
    if (it == Registry().end())
        return PF_Err_BAD_CALLBACK_PARAM;
    *format = it->second;
    return PF_Err_NONE;
}

}  // namespace headless
}  // namespace mv
