#include "cpu_renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include "field_table.h"
#include "platform.h"
#include "pixel_store.h"
#include "source_view.h"

namespace mv {
namespace {

std::atomic<int> g_active_cpu_renders{0};
std::atomic<unsigned> g_processor_override{0};

const std::int32_t kEmptyTab[1] = {-1};
const float kEmptyPool[1] = {0.0f};

struct ActiveRender {
    ActiveRender() { g_active_cpu_renders.fetch_add(1); }
    ~ActiveRender() { g_active_cpu_renders.fetch_sub(1); }
    ActiveRender(const ActiveRender &) = delete;
    ActiveRender &operator=(const ActiveRender &) = delete;
};

struct RenderContext {
    const MV_Frame *frame;
    const std::int32_t *tab;
    const float *pool;
    const CpuWorld *dst;
    const std::function<bool()> *abort;
    int band_rows;
    std::atomic<bool> aborted{false};
    std::atomic<int> next_row{0};
};

template <class Channel>
void BandWorker(RenderContext &ctx, const SourceView<Channel> &view, bool polling)
{
    const MV_Frame &F = *ctx.frame;
    std::uint8_t *out = static_cast<std::uint8_t *>(ctx.dst->data);
    for (;;) {
        if (ctx.aborted.load(std::memory_order_relaxed))
            return;
        int row0 = ctx.next_row.fetch_add(ctx.band_rows);
        if (row0 >= F.out_h)
            return;
        int row1 = std::min(row0 + ctx.band_rows, F.out_h);
        for (int y = row0; y < row1; ++y) {
            Channel *px = reinterpret_cast<Channel *>(out + static_cast<std::int64_t>(y) * ctx.dst->rowbytes);
            for (int x = 0; x < F.out_w; ++x, px += 4)
                PixelStore<Channel>::Put(px, mv_shade(&F, ctx.tab, ctx.pool, view, x, y));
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

    int band = F.out_h / (threads * 8);
    if (band < 2)
        band = 1;
    band = std::min(band, 16);
    ctx.band_rows = band;
    int workers = std::min(threads, F.out_h / band);
    int extra = std::max(workers, 1) - 1;

    std::vector<std::thread> pool;
    try {
        pool.reserve(static_cast<std::size_t>(extra));
        for (int k = 0; k < extra; ++k)
            pool.emplace_back([&ctx, &view] { BandWorker<Channel>(ctx, view, false); });
    } catch (const std::system_error &) {
        // Fewer threads is slower, not wrong: go on with those running.
    } catch (const std::bad_alloc &) {
    }
    if (stats) {
        stats->band_rows = band;
        stats->threads_started = static_cast<int>(pool.size());
    }
    try {
        BandWorker<Channel>(ctx, view, true);
    } catch (...) {
        ctx.aborted.exchange(true);
        for (std::thread &t : pool)
            t.join();
        throw;
    }
    for (std::thread &t : pool)
        t.join();
    return !ctx.aborted.load();
}

}  // namespace

int ActiveCpuRenders() { return g_active_cpu_renders.load(); }

void SetProcessorCountOverride(unsigned count) { g_processor_override.store(count); }

bool RenderCpu(const MV_Frame &frame, const FieldTable &table, const CpuWorld &src, const CpuWorld &dst,
               const std::function<bool()> &abort, int threads, CpuRenderStats *stats)
{
    if (frame.out_w < 1 || frame.out_h < 1 || !dst.data)
        return true;
    ActiveRender active;

    if (threads < 1) {
        unsigned n = g_processor_override.load();
        if (n == 0)
            n = platform::ProcessorCount();
        if (n == 0)
            n = 1;
        n = std::min(n, 64u);
        int running = std::max(g_active_cpu_renders.load(), 1);
        threads = std::max(static_cast<int>(n) / running, 1);
    }
    if (stats)
        stats->threads = threads;

    RenderContext ctx;
    ctx.frame = &frame;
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
    }
    return true;
}

}  // namespace mv
