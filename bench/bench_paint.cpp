// Painting, each against its floor in the same run:
// - one drag event of a 600 px Warp on a 1080p layer (node spacing 2) sent
//   through the module's HandleEvent by the headless host's Layer panel,
//   against the same DragTo called on the brush engine directly. The host's
//   clock stands still, so no live commit falls inside the measured events
//   (the commit has a benchmark of its own);
// - a live commit of a fully painted 4K field (serialize and store into the
//   parameter's handle), against a memcpy of the stored bytes;
// - stroke-file lines played per second by the engine of `merivane paint`
//   (parse, check and play with the panel's rules), against the same
//   samples fed straight to the brush engine.
#if defined(MV_HAVE_HEADLESS)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "brush_stroke.h"
#include "field_store.h"
#include "host.h"
#include "input_state.h"
#include "mesh_format.h"
#include "module.h"
#include "paint_state.h"
#include "params.h"
#include "param_values.h"
#include "render.h"
#include "stroke_commit.h"
#include "suites.h"

#if defined(MV_HAVE_STROKES)
#include "stroke_file.h"
#include "stroke_params.h"
#include "stroke_player.h"
#endif

namespace {

constexpr A_long kLayerW = 1920, kLayerH = 1080;
constexpr float kWarpSize = 600.0f;
// Each drag moves one dab step (a tenth of the brush radius) back or forth.
constexpr A_long kDragStep = 30;
constexpr A_long kStartH = 960, kStartV = 540;

mv::headless::Module &SharedModule()
{
    static std::unique_ptr<mv::headless::Module> module = [] {
        std::string error;
        auto m = mv::headless::Module::Load(mv::headless::ModulePath(MV_MODULE_PATH), false, &error);
        if (!m)
            throw std::runtime_error("cannot load the module: " + error);
        return m;
    }();
    return *module;
}

constexpr const char *kHostBusy = "another headless host is active in this process; run this benchmark on its own";

// The effect on a 1080p footage layer; the host's clock stands still. Null
// when another headless host is active in the process.
std::unique_ptr<mv::headless::Host> PaintingHost()
{
    mv::headless::HostOptions options;
    options.width = kLayerW;
    options.height = kLayerH;
    std::unique_ptr<mv::headless::Host> host;
    try {
        host = std::make_unique<mv::headless::Host>(SharedModule(), options);
    } catch (const std::logic_error &) {
        return nullptr;
    }
    host->scene().layer.source_width = kLayerW;
    host->scene().layer.source_height = kLayerH;
    if (host->GlobalSetup() != PF_Err_NONE || host->ParamsSetup() != PF_Err_NONE)
        throw std::runtime_error("the module did not start");
    host->SetClock(1000.0);
    return host;
}

void BM_PaintDragThroughHandleEvent(benchmark::State &state)
{
    auto host = PaintingHost();
    if (!host) {
        state.SkipWithError(kHostBusy);
        return;
    }
    mv::headless::SetFloatValue(*host, mv::kParamBrushSize, kWarpSize);
    mv::headless::Panel &panel = host->OpenPanel(PF_Window_LAYER);
    panel.Click(kStartH, kStartV);
    A_long h = kStartH;
    for (auto _ : state) {
        h = h == kStartH ? kStartH + kDragStep : kStartH;
        const mv::headless::EventResult r = panel.Drag(h, kStartV);
        if (!r.handled())
            state.SkipWithError("the drag event was not handled");
    }
    panel.Release(h, kStartV);
    panel.Close();
    host->Close();
    host.reset();
    mv::headless::ResetInputState();
}

void BM_PaintDragDirect(benchmark::State &state)
{
    mv::FieldStore store;
    store.spacing = mv::DefaultSpacing(kLayerW, kLayerH);
    mv::BrushSettings settings;
    settings.tool = mv::kToolWarp;
    settings.size = kWarpSize;
    settings.pressure = 0.5f;
    settings.jitter = 0.7f;
    settings.axis_x = kLayerW / 2.0f;
    settings.axis_y = kLayerH / 2.0f;
    mv::CloneSource clone;
    mv::BrushStroke stroke(store, settings, nullptr, &clone, 1);
    stroke.Begin(kStartH, kStartV);
    A_long h = kStartH;
    for (auto _ : state) {
        h = h == kStartH ? kStartH + kDragStep : kStartH;
        stroke.DragTo(static_cast<float>(h), kStartV, 0.0);
    }
    stroke.Finish();
}

// A 4K layer's whole field painted: about 520,000 nodes at spacing 4.
mv::FieldStore Painted4K()
{
    mv::FieldStore store;
    store.spacing = mv::DefaultSpacing(3840, 2160);
    const int ni = static_cast<int>(3840 / store.spacing), nj = static_cast<int>(2160 / store.spacing);
    for (int j = 0; j <= nj; ++j)
        for (int i = 0; i <= ni; ++i)
            store.SetNode(i, j, 3.0f * std::sin(0.01f * static_cast<float>(i)), 2.0f * std::cos(0.013f * static_cast<float>(j)));
    return store;
}

void BM_PaintLiveCommit4K(benchmark::State &state)
{
    std::unique_ptr<mv::headless::SuiteBroker> broker;
    std::unique_ptr<mv::headless::HandleSuite> owned_handles;
    try {
        broker = std::make_unique<mv::headless::SuiteBroker>();
        owned_handles = std::make_unique<mv::headless::HandleSuite>();
    } catch (const std::logic_error &) {
        state.SkipWithError(kHostBusy);
        return;
    }
    mv::headless::HandleSuite &handles = *owned_handles;
    broker->Provide(kPFHandleSuite, kPFHandleSuiteVersion2, handles.table());
    PF_InData in{};
    in.pica_basicP = broker->basic();
    std::vector<PF_ParamDef> defs(mv::kParamCount);
    std::vector<PF_ParamDef *> params(mv::kParamCount);
    for (A_long i = 0; i < mv::kParamCount; ++i)
        params[static_cast<std::size_t>(i)] = &defs[static_cast<std::size_t>(i)];
    defs[mv::kParamDistortionMesh].param_type = PF_Param_ARBITRARY_DATA;

    const mv::FieldStore field = Painted4K();
    std::uint8_t undo_open = 1;  // the stroke's undo group is already open
    mv::MeshParamStorage storage(&in, params.data(), undo_open);
    std::uint64_t stored = 0;
    for (auto _ : state) {
        stored = storage.Store(field);
        if (stored == 0)
            state.SkipWithError("the commit failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stored));
    if (PF_Handle h = defs[mv::kParamDistortionMesh].u.arb_d.value)
        handles.table()->host_dispose_handle(h);
}

void BM_PaintCommitPeerMemcpy(benchmark::State &state)
{
    const std::vector<std::uint8_t> bytes = mv::WriteMesh(Painted4K());
    std::vector<std::uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_PaintDragDirect)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3)->MeasureProcessCPUTime();
BENCHMARK(BM_PaintDragThroughHandleEvent)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(3)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_PaintCommitPeerMemcpy)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_PaintLiveCommit4K)->Unit(benchmark::kMillisecond)->MinTime(0.5);

#if defined(MV_HAVE_STROKES)

// A long stroke file: Warp strokes of 60 samples each across a 1080p layer,
// one sample per line, 1/60 s apart.
struct LongFile {
    std::string text;
    std::size_t lines = 0;
    std::vector<std::vector<mvtool::StrokeSample>> paths;
};

const LongFile &Long()
{
    static const LongFile file = [] {
        LongFile f;
        f.text = "{\"format\": \"merivane-strokes\", \"version\": 1, \"layer\": [1920, 1080], \"strokes\": [\n";
        for (int s = 0; s < 40; ++s) {
            std::vector<mvtool::StrokeSample> path;
            f.text += std::string(s ? ",\n" : "") + "{\"Tool\": \"Warp\", \"Brush Size\": 80, \"samples\": [\n";
            for (int k = 0; k < 60; ++k) {
                const double x = 100.0 + 40.0 * s + 9.5 * k, y = 200.0 + 300.0 * std::sin(0.05 * (k + 7 * s));
                const double dt = k ? 1.0 / 60.0 : 0.0;
                path.push_back({x, y, dt});
                char line[96];
                std::snprintf(line, sizeof line, "%s [%.2f, %.2f, %.6f]", k ? ",\n" : "", x, y, dt);
                f.text += line;
                ++f.lines;
            }
            f.text += "]}";
            f.paths.push_back(std::move(path));
        }
        f.text += "]}\n";
        return f;
    }();
    return file;
}

void BM_PaintStrokeFileLines(benchmark::State &state)
{
    const LongFile &f = Long();
    std::vector<mvtool::StrokeParam> params;
    {
        const auto host = PaintingHost();
        if (!host) {
            state.SkipWithError(kHostBusy);
            return;
        }
        params = mvtool::StrokeParamsOf(*host);
        host->Close();
    }
    for (auto _ : state) {
        mvtool::StrokeFile file;
        std::string error;
        if (!mvtool::ParseStrokeFile(f.text, params, file, error))
            state.SkipWithError(error.c_str());
        for (const mvtool::Stroke &s : file.strokes)
            if (!mvtool::CheckStrokeRules(s, error))
                state.SkipWithError(error.c_str());
        mvtool::StrokePlayer player(file, mv::EmptyMesh());
        std::string note;
        for (const mvtool::Stroke &s : file.strokes)
            player.Play(s, note);
        benchmark::DoNotOptimize(player.stored().data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.lines));
}

// Floor: the same samples as brush strokes, with no file and no panel rules.
void BM_PaintStrokeSamplesDirect(benchmark::State &state)
{
    const LongFile &f = Long();
    for (auto _ : state) {
        mv::FieldStore store;
        store.spacing = mv::DefaultSpacing(1920, 1080);
        mv::BrushSettings settings;
        settings.size = 80.0f;
        settings.axis_x = 960.0f;
        settings.axis_y = 540.0f;
        mv::CloneSource clone;
        std::uint32_t number = 1;
        for (const auto &path : f.paths) {
            mv::BrushStroke stroke(store, settings, nullptr, &clone, number++);
            stroke.Begin(static_cast<float>(path[0].x), static_cast<float>(path[0].y));
            for (std::size_t k = 1; k < path.size(); ++k)
                stroke.DragTo(static_cast<float>(path[k].x), static_cast<float>(path[k].y), path[k].dt);
            stroke.Finish();
        }
        benchmark::DoNotOptimize(mv::WriteMesh(store).data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.lines));
}

BENCHMARK(BM_PaintStrokeSamplesDirect)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_PaintStrokeFileLines)->Unit(benchmark::kMillisecond)->MinTime(0.5);

#endif

}  // namespace
#endif
