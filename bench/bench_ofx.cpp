// A 1080p float frame through the OpenFX plug-in, driven by the test host on
// the standard's host support library (the bundle loaded as a compositor
// loads it), against the CPU renderer alone on the same field and image:
// the premultiplied RGBA depth the plug-in renders with (the plug-in's own
// overhead) and the straight alpha-first float depth with the widest kernel
// build (what the module's float frames run). Reported as x_renderer and
// x_wide, the plug-in's time over each peer's, timed within the same
// iterations.
#if defined(MV_HAVE_OFX)
#include <benchmark/benchmark.h>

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

}  // namespace
#endif
