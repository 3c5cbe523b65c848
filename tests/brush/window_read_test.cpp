// Node rules read the field through a window of tiles gathered per dab, and
// together in the lanes of the kernel's field evaluation; neither may change
// anything, bit for bit, against reading the store node by node, on any
// build of the kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "brush_test_util.h"
#include "cpu_kernel_select.h"
#include "lane_reads.h"
#include "tool_rules.h"

namespace mv {
namespace {

// A rough field with holes, so that reads hit absent tiles, tile seams and
// places outside any window.
FieldStore RoughField()
{
    FieldStore s = test::MakeStore(2.0f);
    test::FillNodes(s, -60, 90, -50, 70, [](float x, float y) {
        const bool hole = (static_cast<int>(std::floor(x / 32.0f)) + static_cast<int>(std::floor(y / 32.0f))) % 4 == 1;
        return hole ? std::make_pair(0.0f, 0.0f)
                    : std::make_pair(6.0f * std::sin(x * 0.05f + y * 0.013f), 4.0f * std::cos(y * 0.041f) - 0.02f * x);
    });
    s.Prune(0.0f);
    return s;
}

struct Recording {
    int tool;
    float size;
    std::int32_t mirror;
    bool frozen;
    unsigned threads;
};

FieldStore Paint(const Recording &r, bool plain)
{
    FieldStore store = RoughField();
    BrushSettings settings = test::Brush(r.tool, r.size, 0.8f);
    settings.hardness = 0.4f;
    settings.mirror_mode = r.mirror;
    settings.axis_x = 31.0f;
    settings.axis_y = 17.0f;
    settings.recon_mode = mv::kReconAffine;
    CloneSource source;
    source.set = 1;
    source.x = 140.0f;
    source.y = -35.0f;
    FreezeMaskData mask;
    mask.polygons.push_back({{0.0f, 0.0f}, {60.0f, 10.0f}, {20.0f, 70.0f}});
    mask.feather = 6.0f;
    const FreezeShape freeze(std::move(mask));
    BrushStroke stroke(store, settings, r.frozen ? &freeze : nullptr, &source, 9);
    BrushStrokeTestAccess::SetPlainReads(stroke, plain);
    stroke.SetHardwareThreads(r.threads);
    const float path[][2] = {{10.0f, 5.0f}, {34.0f, 12.0f}, {47.0f, 40.0f}, {47.0f, 40.0f}, {20.0f, 61.0f}, {-9.0f, 30.0f}};
    stroke.Begin(path[0][0], path[0][1]);
    for (const auto &p : path)
        stroke.DragTo(p[0], p[1], 0.04);
    stroke.Finish();
    return store;
}

TEST(WindowReads, EveryToolPaintsTheSameBitsAsThroughTheStore)
{
    std::vector<Recording> recordings;
    for (int tool = mv::kToolWarp; tool <= mv::kToolReconstruction; ++tool) {
        recordings.push_back({tool, 50.0f, mv::kMirrorOff, false, 1});
        recordings.push_back({tool, 36.0f, mv::kMirrorAllFour, true, 1});
    }
    // Large dabs run in row bands that share the window.
    recordings.push_back({mv::kToolWarp, 600.0f, mv::kMirrorOff, false, 4});
    recordings.push_back({mv::kToolTurbulence, 600.0f, mv::kMirrorLeftRight, true, 4});
    recordings.push_back({mv::kToolTwirlClockwise, 600.0f, mv::kMirrorOff, true, 2});
    recordings.push_back({mv::kToolClone, 600.0f, mv::kMirrorAllFour, false, 2});
    const FieldStore untouched = RoughField();
    for (const Recording &r : recordings) {
        SCOPED_TRACE(testing::Message() << "tool " << r.tool << " size " << r.size << " mirror " << r.mirror);
        const FieldStore plain = Paint(r, true);
        EXPECT_GT(test::MaxNodeDifference(plain, untouched), 0.01f);
        for (const CpuKernel kernel : test::kKernels) {
            if (!CpuKernelAvailable(kernel))
                continue;
            SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel));
            test::KernelChoice choice(kernel);
            EXPECT_TRUE(test::SameField(Paint(r, false), plain));
        }
    }
}

// Reads in lanes give every point the window's own bits: inside the copied
// tiles, across their edges, beyond them where the store has more tiles,
// over holes, and at points no evaluation accepts; and they keep giving them
// while the store changes inside the copied tiles.
TEST(WindowReads, LaneReadsGiveTheWindowsBitsEverywhere)
{
    const FieldStore store = RoughField();
    FieldWindow window;
    window.Gather(store, -2, -1, 3, 2);
    std::vector<float> xs, ys;
    for (float y = -110.0f; y < 160.0f; y += 0.61f)
        for (float x = -130.0f; x < 190.0f; x += 0.73f) {
            xs.push_back(x);
            ys.push_back(y);
        }
    for (const float odd : {NAN, INFINITY, -INFINITY, 3.0e8f, -3.0e8f}) {
        xs.push_back(odd);
        ys.push_back(10.0f);
        xs.push_back(12.0f);
        ys.push_back(odd);
    }
    const int count = static_cast<int>(xs.size());
    std::vector<float> want_x(xs.size()), want_y(xs.size());
    for (int k = 0; k < count; ++k)
        window.EvaluateU(xs[k], ys[k], want_x[k], want_y[k]);
    for (const CpuKernel kernel : test::kKernels) {
        if (!CpuKernelAvailable(kernel))
            continue;
        SCOPED_TRACE(testing::Message() << "kernel " << static_cast<int>(kernel));
        test::KernelChoice choice(kernel);
        LaneReads reads;
        ASSERT_TRUE(reads.Prepare(window, 1000));
        EXPECT_FALSE(LaneReads().Prepare(window, 3));  // more tiles than allowed
        // Every batch length, so that short last groups of lanes are read too.
        for (const int batch : {1, 7, 16, 23, 128}) {
            std::vector<float> ux(xs.size(), -1.0f), uy(xs.size(), -1.0f);
            for (int k = 0; k < count; k += batch) {
                const int n = std::min(batch, count - k);
                reads.Read(store, n, xs.data() + k, ys.data() + k, ux.data() + k, uy.data() + k);
            }
            ASSERT_EQ(std::memcmp(ux.data(), want_x.data(), sizeof(float) * xs.size()), 0) << batch;
            ASSERT_EQ(std::memcmp(uy.data(), want_y.data(), sizeof(float) * xs.size()), 0) << batch;
        }
    }
    // Reads keep giving the field as it was copied while the copied tiles
    // change (a dab stores its nodes as it goes), and the store's own field
    // beyond them.
    FieldStore changed = store;
    FieldWindow changed_window;
    changed_window.Gather(changed, -2, -1, 3, 2);
    LaneReads reads;
    ASSERT_TRUE(reads.Prepare(changed_window, 1000));
    for (auto &kv : changed.tiles) {
        const int ti = TileKeyX(kv.first), tj = TileKeyY(kv.first);
        if (ti >= -2 && ti <= 3 && tj >= -1 && tj <= 2)
            for (int f = 0; f < MV_TILE_FLOATS; ++f)
                kv.second[f] = 0.5f * kv.second[f] + 1.0f;
    }
    std::vector<float> ux(xs.size()), uy(xs.size());
    reads.Read(changed, count, xs.data(), ys.data(), ux.data(), uy.data());
    EXPECT_EQ(std::memcmp(ux.data(), want_x.data(), sizeof(float) * xs.size()), 0);
    EXPECT_EQ(std::memcmp(uy.data(), want_y.data(), sizeof(float) * xs.size()), 0);

    // The sample covers the field, the holes and the places without field.
    int nonzero = 0;
    for (int k = 0; k < count; ++k)
        nonzero += want_x[k] != 0.0f;
    EXPECT_GT(nonzero, count / 4);
    EXPECT_LT(nonzero, count);
}

// Turbulence takes its noise row by row from a table of lattice columns, in
// lanes; every node of every row must get the direction the node alone
// would get, for mirrored copies too, on every build. Weight 1 and rate 1
// make the offset the lanes give the noise vector itself.
TEST(WindowReads, TurbulenceInLanesEqualsNodeByNode)
{
    const DabRunFn forms[] = {DabRunScalar(), DabRunAvx2(), DabRunAvx512()};
    for (int flips = 0; flips < 4; ++flips) {
        DabContext d;
        d.tool = mv::kToolTurbulence;
        d.noise_scale = 1.0f / 13.7f;
        d.tau = 0.3125f * static_cast<float>(flips + 1);
        d.seed = 0x9E3779B9u * static_cast<std::uint32_t>(flips + 3);
        d.flip_x = (flips & 1) != 0;
        d.flip_y = (flips & 2) != 0;
        d.axis_x = 41.0f;
        d.axis_y = -7.5f;
        d.pressure = 1.0f;
        d.rate = 1.0f;
        d.inv_r2 = 0.0f;  // every node at the centre: weight 1
        DabRun run;
        SetupDabRun(d, run);
        run.spacing = 2.0f;
        NoiseRowTable table;
        run.noise = &table;
        ValueNoiseLine4 noise;
        BeginTurbulence(d, noise);
        for (int j = -30; j < 30; j += 7) {
            const float ny = static_cast<float>(j) * 2.0f;
            BeginTurbulenceRow(d, noise, ny);
            // Runs of unequal lengths, so that every lane meets a run's end.
            for (int i0 = -120, n = 1; i0 < 120; i0 += n, n = n % 37 + 5) {
                ASSERT_TRUE(FillNoiseRowTable(d, noise, static_cast<float>(i0) * 2.0f,
                                              static_cast<float>(i0 + n - 1) * 2.0f, table));
                run.i0 = i0;
                run.count = n;
                for (const DabRunFn form : forms) {
                    if (!form)
                        continue;
                    float t[64], ox[64], oy[64], gain[64];
                    form(run, DabRunOut{t, ox, oy, gain});
                    for (int k = 0; k < n; ++k) {
                        const float nx = static_cast<float>(i0 + k) * 2.0f;
                        float wx, wy;
                        TurbulenceVector(d, nx, ny, wx, wy);
                        ASSERT_EQ(t[k], 1.0f);
                        ASSERT_EQ(std::memcmp(&ox[k], &wx, sizeof(float)), 0) << flips << ": " << i0 + k << ", " << j;
                        ASSERT_EQ(std::memcmp(&oy[k], &wy, sizeof(float)), 0) << flips << ": " << i0 + k << ", " << j;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace mv
