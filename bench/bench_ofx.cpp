// A 1080p float frame through the OpenFX plug-in, driven by the test host on
// the standard's host support library (the bundle loaded as a compositor
// loads it), against the CPU renderer alone on the same field and image:
// the premultiplied RGBA depth the plug-in renders with (the plug-in's own
// overhead) and the straight alpha-first float depth (what the module's
// float frames run), both with the widest kernel build the processor runs.
// Reported as x_renderer and x_wide, the plug-in's time over each peer's,
// timed within the same iterations.
//
// A pen-motion event of a 300 px Warp through the plug-in's overlay on a
// 1080p layer (the event as the host sends it: layer look-up, the brush's
// dab, the live commits of "Distortion Mesh" when due), against the brush
// engine's own stroke session making the same dab on the same field, in the
// same iterations: ms_event and max_ms (the slowest event, a live commit
// among them), and x_dab, the event's time over the dab's.
#if defined(MV_HAVE_OFX)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "base64.h"
#include "cpu_renderer.h"
#include "field_store.h"
#include "frame_plan.h"
#include "mesh_format.h"
#include "ofx_test_host.h"
#include "stroke_session.h"

namespace {

constexpr int kW = 1920, kH = 1080;

std::vector<std::uint8_t> WavyMesh()
{
    mv::FieldStore store;
    store.spacing = 16.0f;
    for (int j = -1; j <= kH / 16 + 1; ++j)
        for (int i = -1; i <= kW / 16 + 1; ++i)
            store.SetNode(i, j, 9.0f * std::sin(static_cast<float>(j) * 0.21f),
                          7.0f * std::cos(static_cast<float>(i) * 0.17f));
    return mv::WriteMesh(store);
}

double Seconds(const std::function<void()> &f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_OfxFrame1080(benchmark::State &state)
{
    ::setenv("OFX_PLUGIN_PATH", MV_OFX_BUNDLE_DIR, 1);
    const std::vector<std::uint8_t> mesh = WavyMesh();
    auto instance = mvofx::TestHostSession::Get().NewInstance();
    instance->depth = kOfxBitDepthFloat;
    instance->getClipPreferences();
    instance->source_rod = OfxRectD{0, 0, kW, kH};
    instance->source = std::make_shared<mvofx::Pixels>(kOfxBitDepthFloat, OfxRectI{0, 0, kW, kH});
    instance->output = std::make_shared<mvofx::Pixels>(kOfxBitDepthFloat, OfxRectI{0, 0, kW, kH});
    float *px = reinterpret_cast<float *>(instance->source->bytes.data());
    for (std::size_t k = 0; k < static_cast<std::size_t>(kW) * kH * 4; ++k)
        px[k] = static_cast<float>((k * 2654435761u) % 1000u) / 1000.0f;
    instance->SetCustom("Distortion Mesh", "mvdm1:" + mv::Base64Encode(mesh));
    instance->SetChoice("Edges", 1);

    // The same frame for the renderer alone.
    mv::Settings s;
    s.mesh = mesh;
    s.mesh_ok = mv::ReadMeshHeader(mesh.data(), mesh.size(), s.header, nullptr);
    s.edge_mode = MV_EDGE_REPEAT;
    MV_Frame frame;
    mv::FieldTable table;
    mv::PlanFrame(s, 1.0, 1.0, 0, 0, kW, kH, 0, 0, kW, kH, frame, table, nullptr);
    std::vector<float> out(static_cast<std::size_t>(kW) * kH * 4);
    const std::int64_t row = static_cast<std::int64_t>(kW) * 16;
    const mv::CpuWorld pre_src{px, row, kW, kH, mv::Depth32fPremultipliedRgba};
    const mv::CpuWorld pre_dst{out.data(), row, kW, kH, mv::Depth32fPremultipliedRgba};
    const mv::CpuWorld wide_src{px, row, kW, kH, mv::Depth32f};
    const mv::CpuWorld wide_dst{out.data(), row, kW, kH, mv::Depth32f};
    const std::function<bool()> never = [] { return false; };

    double plugin = 0.0, renderer = 0.0, wide = 0.0;
    for (auto _ : state) {
        plugin += Seconds([&] { instance->Render(0.0, OfxRectI{0, 0, kW, kH}); });
        renderer += Seconds([&] { mv::RenderCpu(frame, table, pre_src, pre_dst, never, 0); });
        wide += Seconds([&] { mv::RenderCpu(frame, table, wide_src, wide_dst, never, 0); });
    }
    state.counters["x_renderer"] = plugin / renderer;
    state.counters["x_wide"] = plugin / wide;
}
BENCHMARK(BM_OfxFrame1080)->Unit(benchmark::kMillisecond)->Iterations(6);

// Arg: brush size.
void BM_OfxPenMotion(benchmark::State &state)
{
    ::setenv("OFX_PLUGIN_PATH", MV_OFX_BUNDLE_DIR, 1);
    const double size = static_cast<double>(state.range(0));
    auto instance = mvofx::TestHostSession::Get().NewInstance();
    instance->source_rod = OfxRectD{0, 0, kW, kH};
    instance->SetChoice("Tool", 0);
    instance->SetDouble("Brush Size", size);
    mvofx::TestOverlay overlay(*instance);

    // The engine alone, on the field and brush the plug-in's stroke starts with.
    mv::PaintValues values;
    values.brush_size = size;
    mv::FieldStore field;
    mv::StartField(nullptr, 0, kW, kH, field);
    mv::PaintMemory memory;
    mv::StrokeSession engine(std::move(field), mv::SettingsFromValues(values, kW, kH, 0.0f, 0.0f, false), nullptr,
                             memory, 1);

    // A zigzag of 10 px moves along the layer's middle row: one dab each.
    const double y = kH / 2.0, x0 = kW / 2.0 - 300.0;
    const auto x_at = [x0](long k) { return x0 + 10.0 * static_cast<double>(std::abs((k + 60) % 120 - 60)); };
    const OfxPointD scale{1.0, 1.0};
    const OfxPointI view{0, 0};
    overlay.penDownAction(0.0, scale, OfxPointD{x_at(0), kH - y}, view, 1.0);
    engine.Begin(static_cast<float>(x_at(0)), static_cast<float>(y), false);

    double plugin = 0.0, dab = 0.0, slowest = 0.0;
    long k = 0;
    for (auto _ : state) {
        ++k;
        const double x = x_at(k);
        const double event = Seconds([&] { overlay.penMotionAction(0.0, scale, OfxPointD{x, kH - y}, view, 1.0); });
        plugin += event;
        slowest = std::max(slowest, event);
        dab += Seconds([&] { engine.DragTo(static_cast<float>(x), static_cast<float>(y), 1.0 / 60.0); });
    }
    overlay.penUpAction(0.0, scale, OfxPointD{x_at(k), kH - y}, view, 1.0);
    state.counters["ms_event"] = plugin / static_cast<double>(k) * 1e3;
    state.counters["max_ms"] = slowest * 1e3;
    state.counters["x_dab"] = plugin / dab;
}
BENCHMARK(BM_OfxPenMotion)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(240);

}  // namespace
#endif
