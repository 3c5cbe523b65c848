#include "cpu_renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "cpu_kernel_select.h"
#include "field_table.h"
#include "platform.h"
#include "pixel_store.h"
#include "source_view.h"
#include "wide_kernel.h"

namespace mv {
namespace {

std::atomic<int> g_active_cpu_renders{0};
std::atomic<unsigned> g_processor_override{0};
std::atomic<int> g_cpu_kernel{static_cast<int>(CpuKernel::Auto)};

// The stack of each thread a render starts. A band worker's deepest use is
// the kernel's per-pixel arrays and the wide builds' lane arrays (their
// block memory is on the heap): an optimised build runs in 24 KiB and fails
// in 16 KiB, the C library's thread record included, and an unoptimised
// build under AddressSanitizer runs in 64 KiB and fails in 32 KiB. 512 KiB
// leaves a wide margin over both, and 15 such stacks fit the C library's
// cache of stacks, so they are reused from render to render rather than
// mapped anew.
constexpr std::size_t kRenderThreadStackBytes = 512 * 1024;

const std::int32_t kEmptyTab[1] = {-1};
const float kEmptyPool[1] = {0.0f};

struct RenderContext {
    const MV_Frame *frame;
    const std::int32_t *tab;
    const float *pool;
    const CpuWorld *dst;
    const std::function<bool()> *abort;
    WideBlockFn wide_block = nullptr;  // null: the per-pixel kernel
    WideSource wide_src{};
    int band_rows;
    std::atomic<bool> aborted{false};
    std::atomic<int> next_row{0};
    std::atomic<int> blocks_cached{0}, blocks_direct{0};
};

// The wide builds this processor runs (the CPU check also asks whether the
// operating system saves the wide registers).
bool CpuHasAvx2()
{
#if defined(MV_WIDE_X86)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

bool CpuHasAvx512()
{
#if defined(MV_WIDE_X86)
    __builtin_cpu_init();
    // All four subsets are required together; a processor with only the foundation set counts as
    // not having AVX-512.
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

// The wide kernel addresses the input with 32-bit byte offsets.
bool FitsWideOffsets(int channel_bytes, const std::uint8_t *data, std::int64_t rowbytes, int width, int height)
{
    if (!data)
        return true;
    // The sum is done in 64 bits so that it cannot wrap before the comparison. Tightly packed
    // float rows of 16384 pixels take 262144 bytes; 8192 of them make 2147483648, one past the
    // limit, so such an input goes to the per-pixel kernel.
    const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    std::int64_t span = (rowbytes < 0 ? -rowbytes : rowbytes) * height + static_cast<std::int64_t>(width) * 4 * channel_bytes;
    return rowbytes >= -limit && rowbytes <= limit && span <= limit;
}

// The wide builds' code of each channel type (see WideBlockAvx2).
template <class Channel>
constexpr int kWideDepth = -1;
template <>
constexpr int kWideDepth<std::uint8_t> = 0;
template <>
constexpr int kWideDepth<std::uint16_t> = 1;
template <>
constexpr int kWideDepth<float> = 2;
template <>
constexpr int kWideDepth<PremultipliedRgba> = 3;

WideBlockFn WideBlockFor(int depth, std::size_t channel_bytes, const std::uint8_t *data, std::int64_t rowbytes,
                         int width, int height)
{
#if defined(MV_WIDE_X86)
    const int lanes = CpuKernelLanes();
    if (lanes == 1)
        return nullptr;
    if (!FitsWideOffsets(static_cast<int>(channel_bytes), data, rowbytes, width, height))
        return nullptr;
    return lanes == 16 ? WideBlockAvx512(depth) : WideBlockAvx2(depth);
#else
    (void)depth;
    (void)channel_bytes;
    (void)data;
    (void)rowbytes;
    (void)width;
    (void)height;
    return nullptr;
#endif
}

// The wide builds' working memory for one thread, allocated for each thread
// by the calling thread before any starts.
class WideScratchMemory {
public:
    WideScratchMemory()
        : bytes_(new std::uint8_t[kWideFootprintBytes + static_cast<std::size_t>(kWideCacheTexels) * 16 + 64])
    {
        std::uint8_t *p = bytes_.get();
        p += (64 - reinterpret_cast<std::uintptr_t>(p) % 64) % 64;
        scratch_.footprints = p;
        scratch_.texels = reinterpret_cast<float *>(p + kWideFootprintBytes);
    }
    WideScratchMemory(const WideScratchMemory &) = delete;
    WideScratchMemory &operator=(const WideScratchMemory &) = delete;
    const WideScratch &Get() const { return scratch_; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;  // left uninitialised: written before read
    WideScratch scratch_{};
};

// scratch: this thread's working memory for the wide builds (null without
// them).
template <class Channel>
void BandWorker(RenderContext &ctx, const SourceView<Channel> &view, const WideScratchMemory *scratch, bool polling,
                int first = -1)
{
    const MV_Frame &F = *ctx.frame;
    std::uint8_t *out = static_cast<std::uint8_t *>(ctx.dst->data);
    int cached = 0, direct = 0;
    struct Count {
        RenderContext &ctx;
        const int &cached, &direct;
        ~Count()
        {
            ctx.blocks_cached.fetch_add(cached, std::memory_order_relaxed);
            ctx.blocks_direct.fetch_add(direct, std::memory_order_relaxed);
        }
    } count{ctx, cached, direct};
    for (;;) {
        if (ctx.aborted.load(std::memory_order_relaxed))
            return;
        int row0 = first >= 0 ? first : ctx.next_row.fetch_add(ctx.band_rows);
        first = -1;
        if (row0 >= F.out_h)
            return;
        int row1 = std::min(row0 + ctx.band_rows, F.out_h);
        if (ctx.wide_block) {
            // Blocks of column strips down the band: the source a block
            // reads is premultiplied once for its rows; the pixels do not
            // depend on the order.
            for (int y0 = row0; y0 < row1; y0 += kWideBandRows) {
                int y1 = std::min(y0 + kWideBandRows, row1);
                for (int x0 = 0; x0 < F.out_w; x0 += kWideStrip) {
                    const bool hit = ctx.wide_block(F, ctx.tab, ctx.pool, ctx.wide_src, y0, y1, x0,
                                                    std::min(x0 + kWideStrip, F.out_w),
                                                    out + static_cast<std::int64_t>(y0) * ctx.dst->rowbytes,
                                                    ctx.dst->rowbytes, scratch->Get());
                    ++(hit ? cached : direct);
                }
            }
        } else {
            for (int y = row0; y < row1; ++y) {
                Channel *px = reinterpret_cast<Channel *>(out + static_cast<std::int64_t>(y) * ctx.dst->rowbytes);
                for (int x = 0; x < F.out_w; ++x, px += 4)
                    PixelStore<Channel>::Put(px, mv_shade(&F, ctx.tab, ctx.pool, view, x, y));
            }
        }
        if (polling && *ctx.abort && (*ctx.abort)()) {
            ctx.aborted.exchange(true);
            return;
        }
    }
}

template <class Channel>
bool RenderDepth(RenderContext &ctx, const CpuWorld &src, int threads, CpuRenderStats *stats)
{
    const MV_Frame &F = *ctx.frame;
    SourceView<Channel> view;
    view.edge_mode = F.edge_mode;
    if (src.data && src.width > 0 && src.height > 0) {
        view.data = static_cast<const std::uint8_t *>(src.data);
        view.rowbytes = src.rowbytes;
        view.width = src.width;
        view.height = src.height;
    } else if (view.edge_mode == MV_EDGE_REPEAT) {
        view.edge_mode = MV_EDGE_TRANSPARENT;
    }

    ctx.wide_block = WideBlockFor(kWideDepth<Channel>, sizeof(Channel), view.data, view.rowbytes, view.width, view.height);
    ctx.wide_src = WideSource{view.data, view.rowbytes, view.width, view.height, view.edge_mode};

    int band = F.out_h / (threads * 8);
    if (band < 2)
        band = 1;
    band = std::min(band, 16);
    ctx.band_rows = band;
    int workers = std::min(threads, F.out_h / band);
    int extra = std::max(workers, 1) - 1;

    // The calling thread takes its first band before any thread starts, so
    // it always renders one and polls the abort check after it, however
    // fast the others are (it also asks between the starts, below).
    const int first = ctx.next_row.fetch_add(band);
    std::vector<WideScratchMemory> scratch(ctx.wide_block ? static_cast<std::size_t>(extra) + 1 : 0);
    auto scratch_of = [&scratch](int k) { return scratch.empty() ? nullptr : &scratch[static_cast<std::size_t>(k)]; };
    std::vector<platform::Thread> pool;
    try {
        pool.reserve(static_cast<std::size_t>(extra));
        for (int k = 1; k <= extra; ++k) {
            const WideScratchMemory *mine = scratch_of(k);
            platform::Thread thread;
            // Fewer threads is slower, not wrong: a thread the system
            // refuses leaves the render to those running.
            if (!thread.Start([&ctx, &view, mine] { BandWorker<Channel>(ctx, view, mine, false); },
                              kRenderThreadStackBytes))
                break;
            pool.push_back(std::move(thread));
            // Starting a thread can take longer than a band (a loaded
            // machine, Wine): the calling thread asks between starts, so
            // an abort stops the frame while the threads are starting.
            if (*ctx.abort && (*ctx.abort)()) {
                ctx.aborted.exchange(true);
                break;
            }
        }
    } catch (const std::bad_alloc &) {
        // No memory for one more thread: go on with those running.
    } catch (...) {
        ctx.aborted.exchange(true);
        for (platform::Thread &t : pool)
            t.Join();
        throw;
    }
    if (stats) {
        stats->band_rows = band;
        stats->threads_started = static_cast<int>(pool.size());
    }
    try {
        BandWorker<Channel>(ctx, view, scratch_of(0), true, first);
    } catch (...) {
        ctx.aborted.exchange(true);
        for (platform::Thread &t : pool)
            t.Join();
        throw;
    }
    for (platform::Thread &t : pool)
        t.Join();
    if (stats) {
        stats->wide_blocks_cached = ctx.blocks_cached.load();
        stats->wide_blocks_direct = ctx.blocks_direct.load();
    }
    return !ctx.aborted.load();
}

}  // namespace

// A render reads this choice once, before its threads start, so a change does not affect renders
// already past that point.
void SetCpuKernel(CpuKernel kernel) { g_cpu_kernel.store(static_cast<int>(kernel)); }

bool CpuKernelAvailable(CpuKernel kernel)
{
    switch (kernel) {
    case CpuKernel::Avx2:
        return CpuHasAvx2();
    case CpuKernel::Avx512:
        return CpuHasAvx512();
    default:
        return true;
    }
}

int CpuKernelLanes()
{
    static const bool has_avx2 = CpuHasAvx2();
    static const bool has_avx512 = CpuHasAvx512();
    const CpuKernel choice = static_cast<CpuKernel>(g_cpu_kernel.load(std::memory_order_relaxed));
    if (has_avx512 && (choice == CpuKernel::Auto || choice == CpuKernel::Avx512))
        return 16;
    if (has_avx2 && (choice == CpuKernel::Auto || choice == CpuKernel::Avx2))
        return 8;
    return 1;
}

CpuRenderSlot::CpuRenderSlot() { g_active_cpu_renders.fetch_add(1); }

CpuRenderSlot::~CpuRenderSlot() { g_active_cpu_renders.fetch_sub(1); }

int ActiveCpuRenders() { return g_active_cpu_renders.load(); }

void SetProcessorCountOverride(unsigned count) { g_processor_override.store(count); }

bool RenderCpu(const MV_Frame &frame, const FieldTable &table, const CpuWorld &src, const CpuWorld &dst,
               const std::function<bool()> &abort, int threads, CpuRenderStats *stats)
{
    if (frame.out_w < 1 || frame.out_h < 1 || !dst.data)
        return true;
    // Taken before the thread choice so that the count below includes this render, and given back
    // on every way out, exceptions included.
    CpuRenderSlot active;

    if (threads < 1) {
        unsigned n = g_processor_override.load();
        if (n == 0)
            n = platform::ProcessorCount();
        if (n == 0)
            n = 1;
        n = std::min(n, 64u);
        // With 16 processors and three active renders, each new one gets 16 / 3 = 5 threads. The
        // share is not revised when other renders start or finish.
        int running = std::max(g_active_cpu_renders.load(), 1);
        threads = std::max(static_cast<int>(n) / running, 1);
    }
    if (stats)
        stats->threads = threads;

    RenderContext ctx;
    ctx.frame = &frame;
    // data() of an empty vector may be null, so the kernel gets a one-element array to point at
    // instead.
    ctx.tab = table.tab.empty() ? kEmptyTab : table.tab.data();
    ctx.pool = table.pool.empty() ? kEmptyPool : table.pool.data();
    ctx.dst = &dst;
    ctx.abort = &abort;

    switch (dst.depth) {
    case Depth8:
        return RenderDepth<std::uint8_t>(ctx, src, threads, stats);
    case Depth16:
        return RenderDepth<std::uint16_t>(ctx, src, threads, stats);
    case Depth32f:
        return RenderDepth<float>(ctx, src, threads, stats);
    case Depth32fPremultipliedRgba:
        return RenderDepth<PremultipliedRgba>(ctx, src, threads, stats);
    }
    return true;
}

}  // namespace mv
