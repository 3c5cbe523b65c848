// Painting latency: from one drag event delivered to the module to the
// re-rendered frame ready for the screen, as Merivane Studio produces it.
// A 300 px Warp on a 1080p or a 4K (3840 x 2160) 8-bit layer shown whole in
// the Composition panel, at Full and Half resolution, all threads. Each iteration moves the host's
// clock past the longest commit interval, sends one drag event (the stroke
// commits its field into "Distortion Mesh"), renders the visible layer
// through the headless host the way the studio's render scheduler asks for
// it (own copy of the mesh, region with its spare pixel, cancel flag),
// converts the result to the window's pixels with the studio's conversion
// into one of two pictures used in turn, and gives the output buffer back.
// The studio's scheduler itself is a Qt object and is not linked here; it
// calls exactly these pieces in this order.
//
// Counters split the time (milliseconds per frame): event (the drag and its
// stroke commit), mesh_kb (the committed value), pre_render, settings (the
// render's parameter reads), copy (the host's copies of the mesh for the
// render, inside pre_render and settings), host (input and output worlds),
// table (frame record and field table, up to the first band), kernel,
// screen (conversion to the window's pixels).
//
// Floor: the CPU renderer alone on the same frame record and field table,
// made beforehand from the committed mesh. Peer (earlier_studio:1): the
// studio as it was, with both panels (the hidden tab too) rendering every
// change at once into new outputs and new pictures.
#if defined(MV_HAVE_HEADLESS)
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu_renderer.h"
#include "field_table.h"
#include "host.h"
#include "input_state.h"
#include "mesh_format.h"
#include "module.h"
#include "params.h"
#include "param_values.h"
#include "render.h"
#include "screen_image.h"

namespace {

using Clock = std::chrono::steady_clock;

// The layer's size from its height argument: 1080 (1920 x 1080) or 2160
// (3840 x 2160).
struct LayerSize {
    A_long w, h;
};
LayerSize LayerOf(std::int64_t height) { return height == 2160 ? LayerSize{3840, 2160} : LayerSize{1920, 1080}; }
constexpr double kWarpSize = 300.0;
// Past the longest interval between live commits, so every drag commits.
constexpr double kCommitStep = 0.3;
constexpr A_long kDragStep = 15;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct LatencyBench {
    std::unique_ptr<mv::headless::Module> module;
    std::unique_ptr<mv::headless::Host> host;
    std::unique_ptr<mv::headless::Renderer> renderer;
    std::shared_ptr<mv::headless::Image> layer;
    mv::headless::Panel *panel = nullptr;
    double clock = 1000.0;
    LayerSize size{0, 0};
    A_long h = 0, v = 0;
    std::vector<std::uint8_t> pictures[2];
};

std::unique_ptr<LatencyBench> bench;

void Release(const benchmark::State &)
{
    if (!bench || !bench->host)
        return;
    if (bench->panel) {
        bench->panel->Release(bench->h, bench->v);
        bench->panel->Close();
    }
    bench->renderer.reset();
    bench->host->Close();
    bench.reset();
    mv::headless::ResetInputState();
}

// The studio's document and Composition panel, the stroke begun at the
// layer's centre. Null when another headless host is active in the process.
LatencyBench *Get(int downsample, LayerSize size)
{
    if (bench)
        return bench.get();
    bench = std::make_unique<LatencyBench>();
    LatencyBench &b = *bench;
    b.size = size;
    const A_long layer_w = size.w, layer_h = size.h;
    std::string error;
    b.module = mv::headless::Module::Load(mv::headless::ModulePath(MV_MODULE_PATH), false, &error);
    if (!b.module)
        throw std::runtime_error("cannot load the module: " + error);
    mv::headless::HostOptions options;
    options.width = layer_w;
    options.height = layer_h;
    try {
        b.host = std::make_unique<mv::headless::Host>(*b.module, options);
    } catch (const std::logic_error &) {
        bench.reset();
        return nullptr;
    }
    mv::headless::Scene &scene = b.host->scene();
    scene.comp.width = layer_w;
    scene.comp.height = layer_h;
    scene.layer.source_width = layer_w;
    scene.layer.source_height = layer_h;
    scene.CentreLayer();
    if (b.host->GlobalSetup() != PF_Err_NONE || b.host->ParamsSetup() != PF_Err_NONE)
        throw std::runtime_error("the module did not start");
    b.host->SetClock(b.clock);
    mv::headless::SetFloatValue(*b.host, mv::kParamBrushSize, kWarpSize);
    b.renderer = std::make_unique<mv::headless::Renderer>(*b.host, *b.module);
    b.renderer->SetCopyArbitraryValues(true);
    b.layer = std::make_shared<mv::headless::Image>();
    b.layer->Allocate(layer_w, layer_h, mv::headless::Depth8);
    for (A_long y = 0; y < layer_h; ++y)
        for (A_long x = 0; x < layer_w; ++x) {
            std::uint8_t *p = b.layer->Row(y) + 4 * x;
            p[0] = 255;
            p[1] = static_cast<std::uint8_t>(x * 7 ^ y * 3);
            p[2] = static_cast<std::uint8_t>(x + y);
            p[3] = static_cast<std::uint8_t>((x / 8 + y / 8) % 2 * 200);
        }
    b.renderer->SetLayerImage(b.layer);
    mv::headless::View view;
    view.resolution = static_cast<mv::headless::Resolution>(downsample);
    view.width = layer_w;
    view.height = layer_h;
    b.panel = &b.host->OpenPanel(PF_Window_COMP, view);
    b.h = layer_w / 2;
    b.v = layer_h / 2;
    b.panel->Click(b.h, b.v);
    return &b;
}

constexpr const char *kHostBusy = "another headless host is active in this process; run this benchmark on its own";

// What the studio asks for the whole layer shown: render pixels with one to
// spare on each side.
mv::headless::RenderSpec StudioSpec(int downsample, LayerSize size, const std::atomic<bool> *cancel)
{
    const A_long layer_w = size.w, layer_h = size.h;
    mv::headless::RenderSpec spec;
    spec.downsample_x = spec.downsample_y = PF_RationalScale{1, static_cast<A_u_long>(downsample)};
    const A_long w = (layer_w + downsample - 1) / downsample, h = (layer_h + downsample - 1) / downsample;
    spec.request = PF_LRect{-1, -1, w + 1, h + 1};
    spec.cancel = cancel;
    return spec;
}

void BM_LatencyDragToScreen(benchmark::State &state)
{
    const int downsample = static_cast<int>(state.range(0));
    const bool earlier = state.range(1) != 0;
    LatencyBench *got = Get(downsample, LayerOf(state.range(2)));
    if (!got) {
        state.SkipWithError(kHostBusy);
        return;
    }
    LatencyBench &b = *got;
    const std::atomic<bool> cancel{false};
    const mv::headless::RenderSpec spec = StudioSpec(downsample, b.size, &cancel);
    double event = 0, pre_render = 0, settings = 0, copy = 0, host = 0, table = 0, kernel = 0, screen = 0;
    double mesh_kb = 0;
    int step = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        b.host->With([&](mv::headless::Host &held) {
            b.clock += kCommitStep;
            held.SetClock(b.clock);
            // Back and forth across the centre, so the field stays the same size.
            b.h += (step++ / 8) % 2 ? -kDragStep : kDragStep;
            const mv::headless::EventResult r = b.panel->Drag(b.h, b.v);
            if (r.changed.empty())
                state.SkipWithError("the drag did not commit the stroke");
        });
        const auto t1 = Clock::now();
        mv::headless::RenderOutcome outcome;
        if (earlier) {
            // Both panels rendered every change at once, each into new
            // outputs and new pictures.
            std::vector<mv::headless::RenderOutcome> both = b.renderer->RenderConcurrently({spec, spec});
            for (const mv::headless::RenderOutcome &o : both)
                if (o.err() != PF_Err_NONE)
                    state.SkipWithError("the render failed");
            const auto t2 = Clock::now();
            for (const mv::headless::RenderOutcome &o : both) {
                const mv::headless::Image &out = o.output;
                const std::unique_ptr<std::uint8_t[]> picture(
                    new std::uint8_t[static_cast<std::size_t>(out.width) * out.height * 4]);
                mv::headless::ToScreen(out, picture.get(), static_cast<std::ptrdiff_t>(out.width) * 4);
                benchmark::DoNotOptimize(picture.get());
            }
            screen += Ms(Clock::now() - t2);
            outcome = std::move(both[0]);
        } else {
            outcome = b.renderer->Render(spec);
            if (outcome.err() != PF_Err_NONE)
                state.SkipWithError("the render failed");
            const auto t2 = Clock::now();
            const mv::headless::Image &out = outcome.output;
            // Two pictures in turn, as the panel still shows the last one.
            std::vector<std::uint8_t> &picture = b.pictures[static_cast<std::size_t>(step % 2)];
            picture.resize(static_cast<std::size_t>(out.width) * out.height * 4);
            mv::headless::ToScreen(out, picture.data(), static_cast<std::ptrdiff_t>(out.width) * 4);
            benchmark::DoNotOptimize(picture.data());
            b.renderer->Recycle(std::move(outcome.output));
            screen += Ms(Clock::now() - t2);
        }
        event += Ms(t1 - t0);
        const mv::headless::RenderTimes &t = outcome.times;
        pre_render += t.pre_render * 1e3;
        settings += t.settings * 1e3;
        copy += t.arb_copy * 1e3;
        host += t.host * 1e3;
        table += t.table * 1e3;
        kernel += t.kernel * 1e3;
    }
    b.host->With([&](mv::headless::Host &host) {
        mesh_kb = host.ArbBytesAt(mv::kParamDistortionMesh, 0).size() / 1024.0;
    });
    using C = benchmark::Counter;
    state.counters["event"] = C(event, C::kAvgIterations);
    state.counters["pre_render"] = C(pre_render, C::kAvgIterations);
    state.counters["settings"] = C(settings, C::kAvgIterations);
    state.counters["copy"] = C(copy, C::kAvgIterations);
    state.counters["host"] = C(host, C::kAvgIterations);
    state.counters["table"] = C(table, C::kAvgIterations);
    state.counters["kernel"] = C(kernel, C::kAvgIterations);
    state.counters["screen"] = C(screen, C::kAvgIterations);
    state.counters["mesh_kb"] = mesh_kb;
}

// The floor: the renderer alone on the frame the last drag produced.
void BM_LatencyRendererAlone(benchmark::State &state)
{
    const int downsample = static_cast<int>(state.range(0));
    LatencyBench *got = Get(downsample, LayerOf(state.range(1)));
    if (!got) {
        state.SkipWithError(kHostBusy);
        return;
    }
    LatencyBench &b = *got;
    std::vector<std::uint8_t> mesh;
    b.host->With([&](mv::headless::Host &host) {
        b.clock += kCommitStep;
        host.SetClock(b.clock);
        b.panel->Drag(b.h + kDragStep, b.v);
        mesh = host.ArbBytesAt(mv::kParamDistortionMesh, 0);
    });
    const std::atomic<bool> cancel{false};
    const mv::headless::RenderOutcome probe = b.renderer->Render(StudioSpec(downsample, b.size, &cancel));
    const mv::headless::Image &out = probe.output;
    if (probe.err() != PF_Err_NONE || out.width < 1) {
        state.SkipWithError("the render failed");
        return;
    }
    const double ds = 1.0 / downsample;
    mv::FieldTable table;
    mv::BuildFieldTable(mesh.data(), mesh.size(), out.origin_x / ds, out.origin_y / ds,
                        (out.origin_x + out.width) / ds, (out.origin_y + out.height) / ds, table, nullptr);
    const auto scaled = mv::headless::Downsample(*b.layer, PF_RationalScale{1, static_cast<A_u_long>(downsample)},
                                                 PF_RationalScale{1, static_cast<A_u_long>(downsample)});
    MV_Frame f{};
    f.out_x0 = out.origin_x;
    f.out_y0 = out.origin_y;
    f.out_w = out.width;
    f.out_h = out.height;
    f.src_w = scaled.width;
    f.src_h = scaled.height;
    f.ds_x = f.ds_y = static_cast<float>(ds);
    f.inv_ds_x = f.inv_ds_y = static_cast<float>(downsample);
    f.amount = 1.0f;
    f.edge_mode = MV_EDGE_TRANSPARENT;
    f.aa_max = 4;
    f.bicubic = 1;
    f.alpha_index = MV_ALPHA_FIRST;
    f.tab_x0 = table.tab_x0;
    f.tab_y0 = table.tab_y0;
    f.tab_w = table.tab_w;
    f.tab_h = table.tab_h;
    f.spacing = table.spacing > 0.0f ? table.spacing : 1.0f;
    f.inv_spacing = 1.0f / f.spacing;
    mv::headless::Image dst = out;
    const mv::CpuWorld src{const_cast<std::uint8_t *>(scaled.bytes.data()), scaled.rowbytes, scaled.width,
                           scaled.height, mv::Depth8};
    const mv::CpuWorld to{dst.bytes.data(), dst.rowbytes, dst.width, dst.height, mv::Depth8};
    for (auto _ : state)
        mv::RenderCpu(f, table, src, to, {}, 0);
}

// Wall-clock time: the latency a person sees, with every thread of the machine.
BENCHMARK(BM_LatencyRendererAlone)
    ->ArgNames({"downsample", "layer"})
    ->ArgsProduct({{1, 2}, {1080, 2160}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime()
    ->Teardown(Release);
BENCHMARK(BM_LatencyDragToScreen)
    ->ArgNames({"downsample", "earlier_studio", "layer"})
    ->ArgsProduct({{1, 2}, {0, 1}, {1080, 2160}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime()
    ->Teardown(Release);

}  // namespace
#endif
