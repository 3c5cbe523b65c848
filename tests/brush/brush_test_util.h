// Small fixtures shared by the brush tests: fields built from a formula,
// bitwise field comparison, and one-call strokes.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "brush_stroke.h"
#include "cpu_kernel_select.h"
#include "field_store.h"

namespace mv {

// What the brush tests check inside a stroke: how its last dab was banded,
// its Freeze coverage cache, the read path of its node rules, and a band that
// fails on purpose.
struct BrushStrokeTestAccess {
    static int LastBandCount(const BrushStroke &s) { return s.last_band_count_; }
    static std::size_t CoverageCacheSize(const BrushStroke &s) { return s.coverage_cache_.size(); }
    static void SetCoverageCacheCap(BrushStroke &s, std::size_t cap) { s.coverage_cache_.set_cap(cap); }
    // Node rules read the store directly instead of a window of tiles.
    static void SetPlainReads(BrushStroke &s, bool plain) { s.plain_reads_ = plain; }
    // The band that throws after computing its writes (-1: none).
    static void SetFailingBand(BrushStroke &s, int band) { s.failing_band_ = band; }
};

namespace test {

// Every build of the kernel's arithmetic a test can ask for.
constexpr CpuKernel kKernels[] = {CpuKernel::Scalar, CpuKernel::Avx2, CpuKernel::Avx512};

// Chooses a build of the kernel for its lifetime, then lets the processor
// choose again.
struct KernelChoice {
    explicit KernelChoice(CpuKernel kernel) { SetCpuKernel(kernel); }
    ~KernelChoice() { SetCpuKernel(CpuKernel::Auto); }
    KernelChoice(const KernelChoice &) = delete;
    KernelChoice &operator=(const KernelChoice &) = delete;
};

using NodeFn = std::function<std::pair<float, float>(float x, float y)>;

// Sets every node of the inclusive node range from a function of its field point.
inline void FillNodes(FieldStore &store, int i0, int i1, int j0, int j1, const NodeFn &fn)
{
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const auto v = fn(i * store.spacing, j * store.spacing);
            store.SetNode(i, j, v.first, v.second);
        }
}

inline FieldStore MakeStore(float spacing = 2.0f)
{
    FieldStore s;
    s.spacing = spacing;
    return s;
}

// Bitwise comparison; an absent tile equals a tile of zeros.
inline bool SameField(const FieldStore &a, const FieldStore &b)
{
    static const float zeros[MV_TILE_FLOATS] = {};
    auto covers = [](const FieldStore &x, const FieldStore &y) {
        for (const auto &kv : x.tiles) {
            const float *other = y.FindTile(kv.first);
            if (std::memcmp(kv.second.get(), other ? other : zeros, sizeof zeros) != 0)
                return false;
        }
        return true;
    };
    return a.spacing == b.spacing && covers(a, b) && covers(b, a);
}

inline std::pair<float, float> Node(const FieldStore &s, int i, int j)
{
    float dx, dy;
    s.NodeAt(i, j, dx, dy);
    return {dx, dy};
}

// Largest change of any node between two fields.
inline float MaxNodeDifference(const FieldStore &a, const FieldStore &b)
{
    float worst = 0.0f;
    auto scan = [&](const FieldStore &x, const FieldStore &y) {
        for (const auto &kv : x.tiles) {
            const int ti = TileKeyX(kv.first), tj = TileKeyY(kv.first);
            for (int n = 0; n < MV_TILE_NODES; ++n) {
                const int i = ti * MV_TILE + n % MV_TILE, j = tj * MV_TILE + n / MV_TILE;
                const auto p = Node(x, i, j), q = Node(y, i, j);
                worst = std::max(worst, std::max(std::fabs(p.first - q.first), std::fabs(p.second - q.second)));
            }
        }
    };
    scan(a, b);
    scan(b, a);
    return worst;
}

inline BrushSettings Brush(int tool, float size = 40.0f, float pressure = 1.0f)
{
    BrushSettings s;
    s.tool = tool;
    s.size = size;
    s.pressure = pressure;
    s.hardness = 0.0f;
    return s;
}

}  // namespace test
}  // namespace mv
