// Field table build and keyframe blending on a fully painted 4K layer, each
// against a plain copy of the same bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "field_store.h"
#include "field_table.h"
#include "keyframe_blend.h"
#include "mesh_format.h"

namespace {

// Times building a field table from a serialized mesh and blending two such meshes, with plain
// memory copies of the same inputs as the yardstick. PaintedMesh makes the inputs, and the Mesh
// functions each keep one for the life of the process. The wrappers fetch their meshes before the
// shared loops start, so making them is never timed. Table builds and their copy report bytes per
// second, while blends and their copies are compared by time per iteration.
constexpr int kWidth = 3840, kHeight = 2160;

// Every node that a 3840 x 2160 layer covers, with values that differ per
// keyframe so blending does real work.
std::vector<std::uint8_t> PaintedMesh(float spacing, float phase)
{
    mv::FieldStore s;
    s.spacing = spacing;
    // The loops include both ends, so the far edges get nodes too: spacing 2 gives 1921 x 1081
    // nodes, spacing 4 gives 961 x 541.
    std::int32_t ni = static_cast<std::int32_t>(kWidth / spacing), nj = static_cast<std::int32_t>(kHeight / spacing);
    for (std::int32_t j = 0; j <= nj; ++j)
        for (std::int32_t i = 0; i <= ni; ++i)
            s.SetNode(i, j, 3.0f * static_cast<float>((i * 7 + j * 3) % 11) - 15.0f + phase,
                      0.5f * static_cast<float>((i + j * 5) % 13) - phase);
    return mv::WriteMesh(s);
}

const std::vector<std::uint8_t> &Mesh2A()
{
    static const std::vector<std::uint8_t> m = PaintedMesh(2.0f, 0.0f);
    return m;
}
const std::vector<std::uint8_t> &Mesh2B()
{
    static const std::vector<std::uint8_t> m = PaintedMesh(2.0f, 4.0f);
    return m;
}
const std::vector<std::uint8_t> &Mesh4B()
{
    // Same phase as Mesh2B but twice the spacing, for blending keyframes whose grids differ.
    static const std::vector<std::uint8_t> m = PaintedMesh(4.0f, 4.0f);
    return m;
}

void BM_FieldTable_Build4K(benchmark::State &state)
{
    const std::vector<std::uint8_t> &blob = Mesh2A();
    // Kept outside the loop, so each build receives the table the previous one filled, and the
    // tile count below can read the last result.
    mv::FieldTable table;
    for (auto _ : state) {
        mv::BuildFieldTable(blob.data(), blob.size(), 0.0, 0.0, kWidth, kHeight, table, nullptr);
        benchmark::DoNotOptimize(table.pool.data());
        benchmark::ClobberMemory();
    }
    // Counts the bytes of the input mesh, not of the table, to match the rate of the memcpy peer.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(blob.size()));
    state.counters["tiles"] = static_cast<double>(table.pool.size() / MV_TILE_FLOATS);
}

void BM_FieldTable_PeerMemcpy4K(benchmark::State &state)
{
    const std::vector<std::uint8_t> &blob = Mesh2A();
    // Sizing the vector zero-fills it, so its pages are already touched when timing starts.
    std::vector<std::uint8_t> dst(blob.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), blob.data(), blob.size());
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the copied bytes as read; otherwise it could drop the copy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(blob.size()));
}

void Interpolate(benchmark::State &state, const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    std::size_t out_size = 0;
    for (auto _ : state) {
        // The result is created and destroyed within the iteration, so its allocation and release
        // count towards the time.
        std::vector<std::uint8_t> out = mv::InterpolateMeshes(a.data(), a.size(), b.data(), b.size(), 0.375);
        out_size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Whole tile records left after the header, taken from the size saved in the last iteration.
    state.counters["out_tiles"] = static_cast<double>((out_size - mv::kMeshHeaderSize) / mv::kMeshTileRecordSize);
}

void PeerCopy(benchmark::State &state, const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    // Both inputs are copied because a blend is given both; the buffers are allocated before
    // timing.
    std::vector<std::uint8_t> da(a.size()), db(b.size());
    for (auto _ : state) {
        std::memcpy(da.data(), a.data(), a.size());
        std::memcpy(db.data(), b.data(), b.size());
        benchmark::DoNotOptimize(da.data());
        benchmark::DoNotOptimize(db.data());
        benchmark::ClobberMemory();
    }
}

// The same copies into fresh buffers, as a blend must produce a fresh value:
// this includes the allocation and the first touch of every page.
void PeerCopyFresh(benchmark::State &state, const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    for (auto _ : state) {
        // Both vectors are also freed within the iteration, as the blend's result is in
        // Interpolate.
        std::vector<std::uint8_t> da(a), db(b);
        benchmark::DoNotOptimize(da.data());
        benchmark::DoNotOptimize(db.data());
        benchmark::ClobberMemory();
    }
}

// Each blend and its peers must name the same pair of meshes, or their times no longer compare.
void BM_Interpolate4K_Spacing2And2(benchmark::State &state) { Interpolate(state, Mesh2A(), Mesh2B()); }
void BM_Interpolate4K_PeerCopyFresh2And2(benchmark::State &state) { PeerCopyFresh(state, Mesh2A(), Mesh2B()); }
void BM_Interpolate4K_PeerCopy2And2(benchmark::State &state) { PeerCopy(state, Mesh2A(), Mesh2B()); }
void BM_Interpolate4K_Spacing2And4(benchmark::State &state) { Interpolate(state, Mesh2A(), Mesh4B()); }
void BM_Interpolate4K_PeerCopy2And4(benchmark::State &state) { PeerCopy(state, Mesh2A(), Mesh4B()); }

}  // namespace

BENCHMARK(BM_FieldTable_Build4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldTable_PeerMemcpy4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Interpolate4K_Spacing2And2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Interpolate4K_PeerCopy2And2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Interpolate4K_PeerCopyFresh2And2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Interpolate4K_Spacing2And4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Interpolate4K_PeerCopy2And4)->Unit(benchmark::kMillisecond);
