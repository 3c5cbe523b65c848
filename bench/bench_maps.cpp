// A 1080p distortion out as a map and back in: the export evaluates the
// field at every pixel centre, the import fits a field to the map and
// measures the fit. Each against copying the map's shifts once, in the same
// run; the import also reports the fit's largest and mean distance in pixels.
#if defined(MV_HAVE_MAPS)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "field_fit.h"
#include "field_store.h"
#include "map_export.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A smooth swirl over the whole layer at the default spacing, so every tile
// the layer covers is stored.
const mv::FieldStore &Swirl()
{
    static const mv::FieldStore field = [] {
        mv::FieldStore s;
        s.spacing = mv::DefaultSpacing(kWidth, kHeight);
        const int ni = static_cast<int>(kWidth / s.spacing) + 2, nj = static_cast<int>(kHeight / s.spacing) + 2;
        for (int j = -1; j <= nj; ++j)
            for (int i = -1; i <= ni; ++i) {
                const float x = i * s.spacing - 0.5f * kWidth, y = j * s.spacing - 0.5f * kHeight;
                const float r = std::sqrt(x * x + y * y), a = 0.4f * std::exp(-r / 500.0f);
                s.SetNode(i, j, x * (std::cos(a) - 1.0f) - y * std::sin(a), x * std::sin(a) + y * (std::cos(a) - 1.0f));
            }
        return s;
    }();
    return field;
}

const mvtool::ShiftMap &SwirlMap()
{
    static const mvtool::ShiftMap map = [] {
        mvtool::ExportSettings settings;
        settings.layer_width = kWidth;
        settings.layer_height = kHeight;
        mvtool::ShiftMap m;
        std::string error;
        if (!mvtool::EvaluateShiftMap(Swirl(), settings, m, nullptr, error))
            throw std::runtime_error(error);
        return m;
    }();
    return map;
}

void BM_MapExport1080p(benchmark::State &state)
{
    const mv::FieldStore &field = Swirl();
    mvtool::ExportSettings settings;
    settings.layer_width = kWidth;
    settings.layer_height = kHeight;
    mvtool::ShiftMap map;
    std::string error;
    for (auto _ : state) {
        if (!mvtool::EvaluateShiftMap(field, settings, map, nullptr, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(map.shift.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_MapImport1080p(benchmark::State &state)
{
    const mvtool::ShiftMap &map = SwirlMap();
    mv::FieldStore field;
    mvtool::FitResidual residual;
    std::string error;
    for (auto _ : state) {
        if (!mvtool::FitField(map, mv::DefaultSpacing(kWidth, kHeight), field, nullptr, error) ||
            !mvtool::MeasureFit(field, map, residual, nullptr))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(field.tiles.size());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.counters["largest_px"] = residual.largest;
    state.counters["mean_px"] = residual.mean;
    state.counters["tiles"] = static_cast<double>(field.tiles.size());
}

void BM_MapPeerCopy1080p(benchmark::State &state)
{
    const mvtool::ShiftMap &map = SwirlMap();
    std::vector<float> copy(map.shift.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), map.shift.data(), copy.size() * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

}  // namespace

BENCHMARK(BM_MapPeerCopy1080p)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_MapExport1080p)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_MapImport1080p)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif
