// The CPU renderer: depths and their rounding, bands and threads, abort,
// missing input and edge modes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <tuple>

#include "cpu_renderer.h"
#include "pixel_store.h"
#include "render_fixtures.h"

namespace {

using mvtest::Image;
using mvtest::IdentityFrame;

// A table without tiles: nothing is displaced and each output pixel shows the input at its own
// position.
const mv::FieldTable kNoField;
// An empty function, which means that the render cannot be cancelled.
const std::function<bool()> kNoAbort;

TEST(PixelStore, RoundsAndClampsPerDepth)
{
    std::uint8_t b[4];
    // Put takes premultiplied colour, alpha first, and divides by alpha before rounding: 0.25 /
    // 0.5 = 0.5, and 0.5 * 255 = 127.5 rounds up to 128.
    mv::PixelStore<std::uint8_t>::Put(b, mv_f4(0.5f, 0.25f, 0.6f, -0.1f));
    EXPECT_EQ(b[0], 128);  // alpha 0.5
    EXPECT_EQ(b[1], 128);  // straight red 0.5
    EXPECT_EQ(b[2], 255);  // straight 1.2 clamps
    EXPECT_EQ(b[3], 0);

    std::uint16_t w[4];
    // Full scale is 32768, so a colour of 2.0 clamps to 32768 and not to 65535.
    mv::PixelStore<std::uint16_t>::Put(w, mv_f4(1.0f, 1.0f, 0.5f, 2.0f));
    EXPECT_EQ(w[0], 32768);
    EXPECT_EQ(w[1], 32768);
    EXPECT_EQ(w[2], 16384);
    EXPECT_EQ(w[3], 32768);

    float f[4];
    // The colours are divided by the alpha as given, 3.0 / 1.5 = 2.0, and alpha is limited to 1
    // just for storing. Dividing by the limited alpha would give 3.0.
    mv::PixelStore<float>::Put(f, mv_f4(1.5f, 3.0f, -1.5f, 0.0f));
    EXPECT_EQ(f[0], 1.0f);  // alpha never above 1
    EXPECT_EQ(f[1], 2.0f);  // colour unclamped
    EXPECT_EQ(f[2], -1.0f);
}

TEST(PixelStore, NaNAlphaOrColourNeverReachesTheOutput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Filled with 9 so that a channel Put leaves unwritten is noticed.
    std::uint8_t b[4] = {9, 9, 9, 9};
    std::uint16_t w[4] = {9, 9, 9, 9};
    float f[4] = {9, 9, 9, 9};
    mv::PixelStore<std::uint8_t>::Put(b, mv_f4(nan, 0.5f, 0.5f, 0.5f));
    mv::PixelStore<std::uint16_t>::Put(w, mv_f4(nan, 0.5f, 0.5f, 0.5f));
    mv::PixelStore<float>::Put(f, mv_f4(nan, 0.5f, 0.5f, 0.5f));
    // A NaN alpha clears the whole pixel, as no colour can be recovered from it.
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(b[c], 0);
        EXPECT_EQ(w[c], 0);
        EXPECT_EQ(f[c], 0.0f);
    }
    // With a valid alpha, a NaN colour becomes 0 in its own channel.
    mv::PixelStore<std::uint8_t>::Put(b, mv_f4(1.0f, nan, 0.5f, 0.5f));
    EXPECT_EQ(b[1], 0);
}

// Without a field every pixel is its own input, premultiplied and back.
TEST(CpuRender, EmptyFieldReproducesEightBitInputExactly)
{
    for (int bicubic : {0, 1}) {
        Image src(37, 23, mv::Depth8), dst(37, 23, mv::Depth8);
        mvtest::FillNoise(src, 7u + static_cast<unsigned>(bicubic));
        MV_Frame F = IdentityFrame(37, 23);
        F.bicubic = bicubic;
        ASSERT_TRUE(mv::RenderCpu(F, kNoField, src.world, dst.world, kNoAbort, 3));
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                const std::uint8_t *in = src.Pixel<std::uint8_t>(x, y), *out = dst.Pixel<std::uint8_t>(x, y);
                // Premultiplying by alpha 0 loses the colour, so the noise under a transparent
                // pixel comes back as zeros. For any other alpha the round trip has to be exact.
                if (in[0] == 0) {
                    EXPECT_EQ(std::memcmp(out, "\0\0\0\0", 4), 0);
                } else {
                    ASSERT_EQ(std::memcmp(in, out, 4), 0) << x << "," << y << " bicubic " << bicubic;
                }
            }
    }
}

// A 16-bit value of 65535 reads as about 2.0, not clamped on input: the
// bilinear half-way mix with a zero texel keeps full scale.
TEST(CpuRender, SixteenBitInputIsNotClampedOnRead)
{
    Image src(2, 1, mv::Depth16), dst(1, 1, mv::Depth16);
    std::uint16_t *p = src.Pixel<std::uint16_t>(0, 0);
    // Two opaque texels, the first with red at 65535 and the second with red at 0.
    const std::uint16_t px[8] = {32768, 65535, 0, 0, 32768, 0, 0, 0};
    std::memcpy(p, px, sizeof px);
    MV_Frame F = IdentityFrame(1, 1);
    // IdentityFrame(1, 1) describes a one-pixel input; the second texel has to be made reachable.
    F.src_w = 2;
    F.bicubic = 0;
    auto t = mvtest::MakeTable(F, 1.0f, {{0, 0}}, [](int, int, float &dx, float &dy) { dx = 0.5f; dy = 0.0f; });
    F.off_x = F.off_y = -8.0f;  // sample the middle of the tile, where U is exactly 0.5
    ASSERT_TRUE(mv::RenderCpu(F, t, src.world, dst.world, kNoAbort, 1));
    // (65535 + 0) / 2 = 32767.5 rounds to 32768. Had the input been clamped to 1.0 on reading, the
    // mix would be 16384.
    EXPECT_EQ(dst.Pixel<std::uint16_t>(0, 0)[1], 32768);
}

TEST(CpuRender, NaNInputChannelContributesZero)
{
    Image src(1, 1, mv::Depth32f), dst(1, 1, mv::Depth32f);
    const float px[4] = {1.0f, std::numeric_limits<float>::quiet_NaN(), 0.25f, 0.5f};
    std::memcpy(src.Pixel<float>(0, 0), px, sizeof px);
    ASSERT_TRUE(mv::RenderCpu(IdentityFrame(1, 1), kNoField, src.world, dst.world, kNoAbort, 1));
    const float *out = dst.Pixel<float>(0, 0);
    EXPECT_EQ(out[1], 0.0f);
    // The NaN in red must not spread to the other channels when texels are weighted and summed.
    EXPECT_EQ(out[2], 0.25f);
}

TEST(CpuRender, MissingInputRendersTransparentInBothEdgeModes)
{
    for (int edge : {MV_EDGE_TRANSPARENT, MV_EDGE_REPEAT}) {
        Image dst(5, 4, mv::Depth8);
        MV_Frame F = IdentityFrame(5, 4);
        // The frame and the world have to agree that there is no input: zero size here and an
        // empty CpuWorld below.
        F.src_w = F.src_h = 0;
        F.edge_mode = edge;
        ASSERT_TRUE(mv::RenderCpu(F, kNoField, mv::CpuWorld{}, dst.world, kNoAbort, 2));
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(std::memcmp(dst.Pixel<std::uint8_t>(0, y), std::string(20, '\0').data(), 20), 0);
    }
}

// Sampling beyond the input: repeat returns the border texel, transparent
// fades to nothing within a texel.
TEST(CpuRender, EdgeModesBeyondTheInput)
{
    Image src(4, 4, mv::Depth32f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            float *p = src.Pixel<float>(x, y);
            // Opaque, with blue rising by 0.25 per column, so the last column holds 0.75 and shows
            // which column a repeated sample came from.
            p[0] = 1.0f; p[1] = 0.5f; p[2] = 0.25f; p[3] = static_cast<float>(x) * 0.25f;
        }
    for (int edge : {MV_EDGE_REPEAT, MV_EDGE_TRANSPARENT}) {
        Image dst(8, 1, mv::Depth32f);
        MV_Frame F = IdentityFrame(8, 1);
        F.src_w = 4;
        F.src_h = 4;
        // Row 1 lies inside the 4 rows of the input, so the samples leave it just on the right.
        F.out_y0 = 1;
        F.edge_mode = edge;
        ASSERT_TRUE(mv::RenderCpu(F, kNoField, src.world, dst.world, kNoAbort, 1));
        // Columns 4 to 7 lie beyond the 4-pixel input. Repeat must return column 3, and
        // transparent must give exactly 0 and not a faint remainder.
        for (int x = 4; x < 8; ++x) {
            const float *p = dst.Pixel<float>(x, 0);
            if (edge == MV_EDGE_REPEAT) {
                EXPECT_EQ(p[0], 1.0f);
                EXPECT_FLOAT_EQ(p[3], 0.75f);
            } else {
                EXPECT_EQ(p[0], 0.0f);
            }
        }
    }
}

// A map that squeezes a fine checkerboard 4 times: the footprint average is
// mid grey, while a single sample per pixel aliases.
TEST(CpuRender, SqueezedFootprintIsAveraged)
{
    const int W = 64;
    Image src(4 * W, 4, mv::Depth32f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4 * W; ++x) {
            float *p = src.Pixel<float>(x, y);
            p[0] = 1.0f;
            // Odd columns are white, even ones black, so any four neighbouring texels average to
            // 0.5.
            p[1] = p[2] = p[3] = (x & 1) ? 1.0f : 0.0f;
        }
    auto render = [&](int aa_max, float phase) {
        Image dst(W, 1, mv::Depth32f);
        MV_Frame F = IdentityFrame(W, 1);
        F.src_w = 4 * W;
        F.src_h = 4;
        F.out_y0 = 2;
        F.aa_max = aa_max;
        F.bicubic = 0;
        // U(x) = 3x + phase: the output pixel at x shows the input at 4x.
        std::vector<std::pair<int, int>> tiles;
        // Tiles of 16 nodes at 1 px: columns -1 to 4 reach from node -16 to 79 and rows -1 and 0
        // from -16 to 15. The 64 output pixels in row 2 thus have tiles on all sides, and the
        // field does not fade within them.
        for (int tj = -1; tj <= 0; ++tj)
            for (int ti = -1; ti <= 4; ++ti)
                tiles.emplace_back(ti, tj);
        // At a spacing of 1 px the node index is also the position in px.
        auto t = mvtest::MakeTable(F, 1.0f, tiles, [phase](int i, int, float &dx, float &dy) {
            dx = 3.0f * static_cast<float>(i) + phase;
            dy = 0.0f;
        });
        EXPECT_TRUE(mv::RenderCpu(F, t, src.world, dst.world, kNoAbort, 1));
        float lo = 1.0f, hi = 0.0f, sum = 0.0f;
        // Leaves out 4 pixels at each end, where the footprint may meet the input's border. W - 8
        // pixels remain, the divisor of the mean below.
        for (int x = 4; x < W - 4; ++x) {
            float v = dst.Pixel<float>(x, 0)[1];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
        }
        return std::make_tuple(lo, hi, sum / static_cast<float>(W - 8));
    };
    for (float phase : {0.0f, 0.5f, 0.25f}) {
        auto aa = render(4, phase);
        // Both the lowest and the highest value must be grey. A mean alone would also pass for a
        // striped result.
        EXPECT_NEAR(std::get<0>(aa), 0.5f, 0.02f) << phase;
        EXPECT_NEAR(std::get<1>(aa), 0.5f, 0.02f) << phase;
    }
    // One sample per pixel lands on the same phase of the pattern every time.
    auto single = render(1, 0.5f);
    // Samples lie 4 texels apart, two whole periods of the pattern, so they all read the same
    // shade and the mean stays near 0 or 1.
    EXPECT_GT(std::fabs(std::get<2>(single) - 0.5f), 0.4f);
}

TEST(CpuRender, BandsAndThreads)
{
    // started counts the threads besides the calling one, which draws bands too: 8 threads start
    // 7, and 1 starts none. With 5 rows in bands of 1 there is work for 5 threads, so 4 are
    // started although 8 were asked for.
    struct Case { int out_h; int threads; int band; int started; };
    for (Case c : {Case{5, 8, 1, 4}, Case{10000, 8, 16, 7}, Case{300, 1, 16, 0}, Case{40, 2, 2, 1}}) {
        Image dst(3, c.out_h, mv::Depth8);
        MV_Frame F = IdentityFrame(3, c.out_h);
        F.src_w = F.src_h = 0;
        mv::CpuRenderStats stats;
        ASSERT_TRUE(mv::RenderCpu(F, kNoField, mv::CpuWorld{}, dst.world, kNoAbort, c.threads, &stats));
        EXPECT_EQ(stats.band_rows, c.band) << c.out_h;
        EXPECT_EQ(stats.threads_started, c.started) << c.out_h;
    }
}

// Any thread count gives the same pixels.
TEST(CpuRender, ThreadCountDoesNotChangePixels)
{
    Image src(96, 80, mv::Depth8), one(96, 80, mv::Depth8), many(96, 80, mv::Depth8);
    mvtest::FillNoise(src, 3);
    MV_Frame F = IdentityFrame(96, 80);
    // Tile (1, 1) is left out on purpose of the list, so displaced and undisplaced areas meet
    // inside the picture and bands cross both.
    auto t = mvtest::MakeTable(F, 4.0f, {{0, 0}, {1, 0}, {0, 1}}, [](int i, int j, float &dx, float &dy) {
        dx = 6.0f * std::sin(0.3f * static_cast<float>(i + j));
        dy = 9.0f * std::cos(0.2f * static_cast<float>(i));
    });
    ASSERT_TRUE(mv::RenderCpu(F, t, src.world, one.world, kNoAbort, 1));
    ASSERT_TRUE(mv::RenderCpu(F, t, src.world, many.world, kNoAbort, 7));
    // Compares the whole buffers, so a stray write outside the pixels would show as well.
    EXPECT_EQ(one.bytes, many.bytes);
}

TEST(CpuRender, AbortStopsAfterTheCallingThreadsBand)
{
    Image dst(4, 100, mv::Depth8);
    MV_Frame F = IdentityFrame(4, 100);
    F.src_w = F.src_h = 0;
    int calls = 0;
    // Cancels at the first poll. The plain counter is enough because the render has one thread,
    // the caller's.
    std::function<bool()> abort = [&] { ++calls; return true; };
    mv::CpuRenderStats stats;
    EXPECT_FALSE(mv::RenderCpu(F, kNoField, mv::CpuWorld{}, dst.world, abort, 1, &stats));
    EXPECT_EQ(calls, 1);
    int written = 0;
    // Counts the rows that were drawn by looking at the first byte of each. The result must be
    // exactly one band, with the statistics filled in although the render failed.
    for (int y = 0; y < 100; ++y)
        written += dst.Pixel<std::uint8_t>(0, y)[0] == 0 ? 1 : 0;  // untouched rows keep 0xCD
    EXPECT_EQ(written, stats.band_rows);

    // Reported after the last band: everything is drawn, the render still failed.
    Image small(4, 1, mv::Depth8);
    MV_Frame G = IdentityFrame(4, 1);
    G.src_w = G.src_h = 0;
    EXPECT_FALSE(mv::RenderCpu(G, kNoField, mv::CpuWorld{}, small.world, abort, 1));
    EXPECT_EQ(small.Pixel<std::uint8_t>(3, 0)[0], 0);
}

// The calling thread also asks between the starts of its threads: an abort
// stops the starts, and the frame, before the calling thread takes a band.
// A thread that starts late cannot make the render outrun the host's abort.
TEST(CpuRender, AbortWhileTheThreadsStartStopsStartingThem)
{
    Image dst(4, 10000, mv::Depth8);
    MV_Frame F = IdentityFrame(4, 10000);
    F.src_w = F.src_h = 0;
    for (int answer_at : {1, 3}) {
        int calls = 0;
        std::function<bool()> abort = [&] { return ++calls >= answer_at; };
        mv::CpuRenderStats stats;
        EXPECT_FALSE(mv::RenderCpu(F, kNoField, mv::CpuWorld{}, dst.world, abort, 8, &stats)) << answer_at;
        EXPECT_EQ(calls, answer_at);
        EXPECT_EQ(stats.threads_started, answer_at);
    }
}

TEST(CpuRender, EmptyOutputTouchesNothing)
{
    // Width 0 with a height of 10: there are rows but no pixels. The 1 x 1 image just provides
    // bytes that must keep their 0xCD.
    MV_Frame F = IdentityFrame(0, 10);
    Image dst(1, 1, mv::Depth8);
    EXPECT_TRUE(mv::RenderCpu(F, kNoField, mv::CpuWorld{}, dst.world, kNoAbort, 0));
    EXPECT_EQ(dst.Pixel<std::uint8_t>(0, 0)[0], 0xCD);
    // The early return must not leave the render counted as in progress, or later renders would
    // get a smaller share.
    EXPECT_EQ(mv::ActiveCpuRenders(), 0);
}

// Renders that run at the same time divide the processors between them: a
// render that starts while two others are in progress takes 16 / 3 = 5.
TEST(CpuRender, RendersInProgressSplitTheProcessors)
{
    // Replaces the real processor count, so the expected shares do not depend on the machine.
    mv::SetProcessorCountOverride(16);
    auto threads_with_others = [](int others) {
        std::vector<std::unique_ptr<mv::CpuRenderSlot>> running;
        // Each slot counts as a render in progress for as long as it exists. Holding some stands
        // in for other renders without starting threads.
        for (int k = 0; k < others; ++k)
            running.push_back(std::make_unique<mv::CpuRenderSlot>());
        // 400 rows, so that the number of bands does not limit the thread count even at 64.
        Image dst(2, 400, mv::Depth8);
        MV_Frame F = IdentityFrame(2, 400);
        F.src_w = F.src_h = 0;
        mv::CpuRenderStats stats;
        EXPECT_TRUE(mv::RenderCpu(F, kNoField, mv::CpuWorld{}, dst.world, kNoAbort, 0, &stats));
        // The render has given back its own slot by now, and the ones held here still count.
        EXPECT_EQ(mv::ActiveCpuRenders(), others);
        return stats.threads;
    };
    EXPECT_EQ(threads_with_others(0), 16);
    EXPECT_EQ(threads_with_others(1), 8);
    EXPECT_EQ(threads_with_others(2), 5);
    mv::SetProcessorCountOverride(64 + 16);
    EXPECT_EQ(threads_with_others(0), 64);  // never more than 64
    // 0 returns to the real processor count. The override is global and would otherwise reach the
    // tests that follow.
    mv::SetProcessorCountOverride(0);
    EXPECT_EQ(mv::ActiveCpuRenders(), 0);
}

// Renders on several host threads at once all finish, each with its share.
TEST(CpuRender, ConcurrentRendersAllFinish)
{
    mv::SetProcessorCountOverride(16);
    int seen[3] = {0, 0, 0};
    std::vector<std::thread> renders;
    for (int k = 0; k < 3; ++k)
        renders.emplace_back([&, k] {
            Image dst(64, 600, mv::Depth8);
            MV_Frame F = IdentityFrame(64, 600);
            F.src_w = F.src_h = 0;
            mv::CpuRenderStats stats;
            EXPECT_TRUE(mv::RenderCpu(F, kNoField, mv::CpuWorld{}, dst.world, kNoAbort, 0, &stats));
            EXPECT_EQ(dst.Pixel<std::uint8_t>(63, 599)[0], 0);
            // Each thread writes its own element, and they are read after the joins, so no lock is
            // needed.
            seen[k] = stats.threads;
        });
    for (auto &t : renders)
        t.join();
    // Reset after the joins, so that no render can start with the machine's real count.
    mv::SetProcessorCountOverride(0);
    for (int t : seen)
        EXPECT_TRUE(t == 16 || t == 8 || t == 5) << t;
    EXPECT_EQ(mv::ActiveCpuRenders(), 0);
}

}  // namespace
