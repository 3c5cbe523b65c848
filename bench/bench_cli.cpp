// One 1080p frame as `merivane render` produces it (headless host, module,
// pre-render, settings, field table cut to the region, output allocation,
// CPU render) against the renderer alone on the same frame with the frame
// record and table made beforehand. The ratio is the cost of planning, the
// table and the host around the render.
#if defined(MV_HAVE_HEADLESS)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu_renderer.h"
#include "field_store.h"
#include "field_table.h"
#include "host.h"
#include "mesh_format.h"
#include "module.h"
#include "params.h"
#include "process_memory.h"
#include "render.h"

namespace {

using mv::headless::Image;

struct CliBench {
    std::unique_ptr<mv::headless::Module> module;
    std::unique_ptr<mv::headless::Host> host;
    std::unique_ptr<mv::headless::Renderer> renderer;
    std::shared_ptr<Image> layer;
    MV_Frame frame{};
    mv::FieldTable table;
    Image out;
};

// A twirl over the whole frame at the default node spacing for 1080p.
std::vector<std::uint8_t> FrameMesh(int w, int h)
{
    mv::FieldStore store;
    store.spacing = mv::DefaultSpacing(w, h);
    const float cx = 0.5f * w, cy = 0.45f * h, radius = 0.6f * w;
    const int ni = static_cast<int>(std::ceil(w / store.spacing)), nj = static_cast<int>(std::ceil(h / store.spacing));
    for (int j = 0; j <= nj; ++j)
        for (int i = 0; i <= ni; ++i) {
            const float x = i * store.spacing, y = j * store.spacing;
            const float hx = x - cx, hy = y - cy, r = std::sqrt(hx * hx + hy * hy);
            const float th = r < radius ? 0.9f * (1 - r / radius) * (1 - r / radius) : 0.0f;
            store.SetNode(i, j, cx + std::cos(th) * hx - std::sin(th) * hy - x + 0.01f,
                          cy + std::sin(th) * hx + std::cos(th) * hy - y);
        }
    return mv::WriteMesh(store);
}

// Only one headless host may be active in a process, and other benchmarks
// start their own: each of these drops the frame after its run (the setup
// is outside the timed loop).
std::unique_ptr<CliBench> bench;

void Release(const benchmark::State &) { bench.reset(); }

CliBench &Get()
{
    if (bench)
        return *bench;
    // As merivane does.
    mv::headless::KeepFreedMemory();
    bench = std::make_unique<CliBench>();
    CliBench &b = *bench;
    constexpr int w = 1920, h = 1080;
    std::string error;
    b.module = mv::headless::Module::Load(mv::headless::ModulePath(MV_MODULE_PATH), false, &error);
    if (!b.module)
        throw std::runtime_error("cannot load the module: " + error);
    b.host = std::make_unique<mv::headless::Host>(*b.module);
    if (b.host->GlobalSetup() != PF_Err_NONE || b.host->ParamsSetup() != PF_Err_NONE)
        throw std::runtime_error("the module did not start");
    const std::vector<std::uint8_t> mesh = FrameMesh(w, h);
    b.host->SetArbBytes(mv::kParamDistortionMesh, mesh);
    b.renderer = std::make_unique<mv::headless::Renderer>(*b.host, *b.module);
    b.layer = std::make_shared<Image>();
    b.layer->Allocate(w, h, mv::headless::Depth8, 64);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t *p = b.layer->Row(y) + x * 4;
            p[0] = 255;
            p[1] = static_cast<std::uint8_t>(x * 7 ^ y * 3);
            p[2] = static_cast<std::uint8_t>(x + y);
            p[3] = static_cast<std::uint8_t>((x / 8 + y / 8) % 2 * 200);
        }
    b.renderer->SetLayerImage(b.layer);

    // The same output rectangle the host render produces, planned once.
    const auto probe = b.renderer->Render(mv::headless::RenderSpec());
    if (probe.err() != PF_Err_NONE)
        throw std::runtime_error("the host render failed");
    b.out = probe.output;
    mv::BuildFieldTable(mesh.data(), mesh.size(), b.out.origin_x, b.out.origin_y, b.out.origin_x + b.out.width,
                        b.out.origin_y + b.out.height, b.table, nullptr);
    MV_Frame &f = b.frame;
    f.out_x0 = b.out.origin_x;
    f.out_y0 = b.out.origin_y;
    f.out_w = b.out.width;
    f.out_h = b.out.height;
    f.src_w = w;
    f.src_h = h;
    f.ds_x = f.ds_y = f.inv_ds_x = f.inv_ds_y = 1.0f;
    f.amount = 1.0f;
    f.edge_mode = MV_EDGE_TRANSPARENT;
    f.aa_max = 4;
    f.bicubic = 1;
    f.alpha_index = MV_ALPHA_FIRST;
    mv::SetFrameTable(f, b.table);
    return b;
}

void BM_CliFrameThroughHost(benchmark::State &state)
{
    CliBench &b = Get();
    for (auto _ : state) {
        const auto outcome = b.renderer->Render(mv::headless::RenderSpec());
        if (outcome.err() != PF_Err_NONE)
            state.SkipWithError("render failed");
        benchmark::DoNotOptimize(outcome.output.bytes.data());
    }
}

// The host path stopped by the abort check at its first poll: everything
// around the render plus at most one 16-row band per thread, an upper bound
// of the overhead alone.
void BM_CliHostAroundTheRender(benchmark::State &state)
{
    CliBench &b = Get();
    mv::headless::RenderSpec spec;
    spec.abort_after_polls = 0;
    for (auto _ : state) {
        const auto outcome = b.renderer->Render(spec);
        if (outcome.err() != PF_Interrupt_CANCEL)
            state.SkipWithError("the render was not stopped");
        benchmark::DoNotOptimize(outcome.output.bytes.data());
    }
}

void BM_CliRendererAlone(benchmark::State &state)
{
    CliBench &b = Get();
    // The host's depths number as the renderer's.
    const mv::CpuWorld src{b.layer->bytes.data(), b.layer->rowbytes, b.layer->width, b.layer->height,
                           static_cast<mv::PixelDepth>(b.layer->depth)};
    const mv::CpuWorld dst{b.out.bytes.data(), b.out.rowbytes, b.out.width, b.out.height,
                           static_cast<mv::PixelDepth>(b.out.depth)};
    for (auto _ : state)
        mv::RenderCpu(b.frame, b.table, src, dst, {}, 0);
}

// CPU time of the whole process (every render thread), which a busy machine
// disturbs less than the wall clock. Repeated;
// --benchmark_enable_random_interleaving=true spreads outside load over both.
BENCHMARK(BM_CliRendererAlone)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Repetitions(5)
    ->MeasureProcessCPUTime()
    ->Teardown(Release);
BENCHMARK(BM_CliFrameThroughHost)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Repetitions(5)
    ->MeasureProcessCPUTime()
    ->Teardown(Release);
BENCHMARK(BM_CliHostAroundTheRender)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->MeasureProcessCPUTime()
    ->Teardown(Release);

}  // namespace
#endif
