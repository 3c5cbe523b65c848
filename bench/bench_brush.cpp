// Brush engine throughput: one DragTo of one brush radius per iteration, in
// node visits per second, against the floor of one FieldStore::Evaluate per
// visited node measured in the same run. The node spacing is a 1080p layer's
// (2 px), so a 600 px Warp drag on 2 threads is one drag event of a person
// painting a 1080p layer with two cores.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

#include "brush_stroke.h"
#include "field_store.h"
#include "freeze_shape.h"

namespace {

// Builds a displacement field and a freeze outline once per brush size, then uses them in two
// benchmarks. Both walk the same dab centres with the same circle test, so their rates refer to
// the same nodes. The lookup loop counts its visits as it runs, while the drag benchmark works out
// its count beforehand from dabs, mirrored copies and sub-steps. Each drag paints on its own copy
// of the field, so the cached one stays as built.
constexpr float kSpacing = 2.0f;

// A smooth displacement over everything a drag of one radius from (0, 0) to
// (R, 0) can read, built once per brush size.
const mv::FieldStore &BaseField(int size)
{
    static std::map<int, std::unique_ptr<mv::FieldStore>> cache;
    // The map entry is created empty on first use of a size and filled below. The returned
    // reference stays valid because entries are never erased.
    std::unique_ptr<mv::FieldStore> &slot = cache[size];
    if (!slot) {
        slot.reset(new mv::FieldStore());
        slot->spacing = kSpacing;
        // The 64 px margin keeps reads beyond the brush rim on filled nodes. For size 600, r is
        // 364, so i runs from -182 to 364 and j from -182 to 182, covering x from -364 to 728 px.
        const int r = size / 2 + 64;
        const int i0 = static_cast<int>(-r / kSpacing), i1 = static_cast<int>(2 * r / kSpacing);
        const int j0 = static_cast<int>(-r / kSpacing), j1 = static_cast<int>(r / kSpacing);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const float x = i * kSpacing, y = j * kSpacing;
                slot->SetNode(i, j, 4.0f * std::sin(x * 0.01f) + 0.001f * y, 3.0f * std::cos(y * 0.013f));
            }
    }
    return *slot;
}

// A wobbly ring of 300 edges across the middle of the drag.
const mv::FreezeShape &Freeze(int size)
{
    static std::map<int, std::unique_ptr<mv::FreezeShape>> cache;
    std::unique_ptr<mv::FreezeShape> &slot = cache[size];
    if (!slot) {
        const float r = size * 0.5f;
        mv::FreezeMaskData data;
        data.polygons.emplace_back();
        for (int k = 0; k < 300; ++k) {
            // Seven lobes swing the radius between 0.45 and 0.55 of the brush radius, centred
            // halfway along the drag.
            const float a = 6.2831853f * k / 300.0f, rad = r * (0.5f + 0.05f * std::sin(7.0f * a));
            data.polygons.back().push_back({0.5f * r + rad * std::cos(a), rad * std::sin(a)});
        }
        data.feather = 8.0f;
        slot.reset(new mv::FreezeShape(std::move(data)));
    }
    return *slot;
}

// Dab centres of the drag, as the stroke places them.
std::vector<std::pair<float, float>> DabCentres(float size)
{
    const float r = size * 0.5f;
    // The step is a tenth of the radius but at least half a node spacing. Size 600 gives a step of
    // 30 px and 10 dabs.
    const float step = std::max(0.1f * r, 0.5f * kSpacing);
    const int n = static_cast<int>(std::ceil(r / step));
    std::vector<std::pair<float, float>> c;
    // Starting at 1 leaves out the start point, and dividing by n puts the last dab exactly at the
    // end of the drag.
    for (int k = 1; k <= n; ++k)
        c.push_back({r * static_cast<float>(k) / static_cast<float>(n), 0.0f});
    return c;
}

// The floor: every node inside every dab evaluated once.
void BM_Floor(benchmark::State &state)
{
    const int size = static_cast<int>(state.range(0));
    const mv::FieldStore &store = BaseField(size);
    const float r = size * 0.5f, inv_r2 = 1.0f / (r * r);
    const auto centres = DabCentres(static_cast<float>(size));
    std::int64_t visits = 0;
    for (auto _ : state) {
        float sum = 0.0f;
        for (const auto &c : centres) {
            const int i0 = static_cast<int>(std::floor((c.first - r) / kSpacing));
            const int i1 = static_cast<int>(std::ceil((c.first + r) / kSpacing));
            const int j0 = static_cast<int>(std::floor((c.second - r) / kSpacing));
            const int j1 = static_cast<int>(std::ceil((c.second + r) / kSpacing));
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i) {
                    const float hx = i * kSpacing - c.first, hy = j * kSpacing - c.second;
                    // The box is rounded outwards, so this test drops its corners. A node exactly
                    // on the rim gives 1 and is skipped, the same rule as in the drag's count.
                    if ((hx * hx + hy * hy) * inv_r2 >= 1.0f)
                        continue;
                    // The offset puts the lookup between nodes, not on one.
                    const mv::FieldSample s = store.Evaluate(i * kSpacing - 1.3f, j * kSpacing + 0.7f);
                    sum += s.u[0];
                    ++visits;
                }
        }
        // Without a use of the sum, the compiler could remove the lookups.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(visits);
}

enum Variant { kPlain = 0, kFrozen = 1, kMirrored = 2 };

// Args: tool, brush size, variant, hardware threads (0: all).
void BM_Drag(benchmark::State &state)
{
    const int tool = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    const int variant = static_cast<int>(state.range(2));
    const unsigned threads = static_cast<unsigned>(state.range(3));
    const float r = size * 0.5f;

    mv::BrushSettings settings;
    settings.tool = tool;
    settings.size = static_cast<float>(size);
    settings.pressure = 1.0f;
    settings.hardness = 0.5f;
    if (variant == kMirrored) {
        settings.mirror_mode = mv::kMirrorAllFour;
        settings.axis_x = 0.5f * r;
        settings.axis_y = 0.0f;
    }
    mv::CloneSource source;
    source.set = 1;
    source.x = 0.3f * r;
    source.y = 0.1f * r;
    const mv::FreezeShape *freeze = variant == kFrozen ? &Freeze(size) : nullptr;

    const auto centres = DabCentres(static_cast<float>(size));
    // Despite its name, this sums the nodes of all dabs in the drag, for one copy of the brush.
    std::int64_t per_dab = 0;
    {
        const float inv_r2 = 1.0f / (r * r);
        for (const auto &c : centres)
            for (int j = static_cast<int>(std::floor((c.second - r) / kSpacing));
                 j <= static_cast<int>(std::ceil((c.second + r) / kSpacing)); ++j)
                for (int i = static_cast<int>(std::floor((c.first - r) / kSpacing));
                     i <= static_cast<int>(std::ceil((c.first + r) / kSpacing)); ++i) {
                    const float hx = i * kSpacing - c.first, hy = j * kSpacing - c.second;
                    per_dab += (hx * hx + hy * hy) * inv_r2 < 1.0f;
                }
    }
    const std::size_t copies = variant == kMirrored ? 4 : 1;
    // The radius cancels out: with 10 dabs this is 0.025 for each size.
    const double dt = (static_cast<double>(r) / static_cast<double>(centres.size())) * 0.25 / static_cast<double>(r);
    const std::int64_t visits_per_drag =
        per_dab * static_cast<std::int64_t>(copies) * mv::SubStepCount(settings, dt, copies);

    std::int64_t visits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Copied while the timer is stopped, so each iteration starts from the same field.
        mv::FieldStore store = BaseField(size);
        {
            // The inner scope destroys the stroke while the timer is stopped and its store still
            // exists.
            mv::BrushStroke stroke(store, settings, freeze, &source, 1);
            stroke.SetHardwareThreads(threads);
            stroke.Begin(0.0f, 0.0f);
            state.ResumeTiming();
            stroke.DragTo(r, 0.0f, 0.0);
            state.PauseTiming();
        }
        visits += visits_per_drag;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(visits);
}

void DragArgs(benchmark::internal::Benchmark *b)
{
    const int tools[] = {mv::kToolWarp, mv::kToolTwirlClockwise, mv::kToolTurbulence, mv::kToolPucker, mv::kToolClone,
                         mv::kToolReconstruction};
    // The order in Args must match the range indices in BM_Drag and the names given to ArgNames.
    // This grid makes 144 runs, and the loop after it adds 6.
    for (int variant : {kPlain, kFrozen, kMirrored})
        for (int size : {64, 300, 600, 2000})
            for (int tool : tools)
                for (int threads : {1, 2})
                    b->Args({tool, size, variant, threads});
    for (int tool : tools)
        b->Args({tool, 600, kPlain, 0});
}

BENCHMARK(BM_Floor)->Arg(64)->Arg(300)->Arg(600)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time makes the rate count wall-clock time, since CPU time of the calling thread would miss
// work done on other threads.
BENCHMARK(BM_Drag)
    ->Apply(DragArgs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ArgNames({"tool", "size", "variant", "threads"});

}  // namespace
