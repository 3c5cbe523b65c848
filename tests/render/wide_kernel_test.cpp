// The wide CPU builds of the kernel against the per-pixel build: every output
// byte equal, NaN payloads included, over depths, edge modes, samplers,
// anti-aliasing limits, downsampling, amounts, broken input pixels and
// missing input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cpu_kernel_select.h"
#include "cpu_renderer.h"
#include "render_fixtures.h"

namespace {

using mvtest::Image;

struct WideCase {
    mv::PixelDepth depth;
    int edge_mode;
    int bicubic;
    int aa_max;
    float ds;       // render pixels per full-res pixel
    float amount;
    bool broken;    // non-finite, huge and negative-zero input channels
    bool no_input;
    bool bottom_up = false;  // input and output rows stored last row first, as OpenFX hosts store them
};

std::string Describe(const WideCase &c)
{
    std::ostringstream s;
    s << "depth " << c.depth << " edge " << c.edge_mode << " bicubic " << c.bicubic << " aa " << c.aa_max << " ds "
      << c.ds << " amount " << c.amount << (c.broken ? " broken" : "") << (c.no_input ? " no input" : "")
      << (c.bottom_up ? " bottom up" : "");
    return s.str();
}

// Advances the caller's state modulo 2^32 and returns its upper 24 bits, leaving out the low ones,
// which repeat after short cycles.
std::uint32_t Next(std::uint32_t &s)
{
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

// A field whose strength changes from node to node, from nearly nothing to
// squeezes far beyond the anti-aliasing spread, with tiles left out inside
// it, nodes on both sides of zero, and the output crossing tile rows and
// columns.
mv::FieldTable RoughField(MV_Frame &F)
{
    // The tiles span columns -1 to 1 and rows 0 to 2, so the table has nine entries, of which four
    // stay at -1 as gaps.
    return mvtest::MakeTable(F, 2.5f, {{-1, 0}, {0, 0}, {-1, 1}, {1, 1}, {0, 2}},
                             [](int i, int j, float &dx, float &dy) {
                                 // Seeding from the node indices gives each node the same vector
                                 // whatever the order of the calls. Negative indices wrap in the
                                 // unsigned conversion, which is well defined.
                                 std::uint32_t s = static_cast<std::uint32_t>(i * 7919 + j * 104729);
                                 Next(s);
                                 const float amp[3] = {0.3f, 4.0f, 70.0f};
                                 // The 30 keeps the index from going negative: the lowest node, i
                                 // = -16 and j = 0, gives -8 + 0 + 30 = 22, and 22 % 3 = 1 picks
                                 // 4.0.
                                 float a = amp[(i / 2 + j / 3 + 30) % 3];
                                 // The draw is mapped to the range -1 to 1 and then scaled: 1500
                                 // becomes 0.5, which with an amplitude of 70 gives 35.
                                 dx = a * (static_cast<float>(Next(s) % 2001) / 1000.0f - 1.0f);
                                 dy = a * (static_cast<float>(Next(s) % 2001) / 1000.0f - 1.0f);
                             });
}

// A gentle field: every block of output reaches a few texels past itself.
mv::FieldTable SmoothField(MV_Frame &F)
{
    return mvtest::MakeTable(F, 2.5f, {{-1, 0}, {0, 0}, {-1, 1}, {0, 1}, {1, 1}, {0, 2}},
                             [](int i, int j, float &dx, float &dy) {
                                 dx = 1.5f * std::sin(0.3f * static_cast<float>(i + 2 * j));
                                 dy = 2.0f * std::cos(0.2f * static_cast<float>(3 * i - j));
                             });
}

// Neighbouring nodes thousands of pixels apart in both directions: every
// block that meets the field reaches far beyond what the cache holds.
mv::FieldTable ScatteredField(MV_Frame &F)
{
    return mvtest::MakeTable(F, 2.5f, {{-1, 0}, {0, 0}, {-1, 1}, {0, 1}, {1, 1}, {0, 2}},
                             [](int i, int j, float &dx, float &dy) {
                                 dx = (i + j) % 2 == 0 ? 4000.0f : -4000.0f;
                                 dy = (i * 3 + j) % 2 == 0 ? -3000.0f : 3000.0f;
                             });
}

void FillInput(Image &img, bool broken, std::uint32_t seed)
{
    std::uint32_t s = seed;
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 3.2e38f, -0.0f, -0.25f};
    for (int y = 0; y < img.world.height; ++y)
        for (int x = 0; x < img.world.width; ++x)
            for (int c = 0; c < 4; ++c) {
                std::uint32_t r = Next(s);
                switch (img.world.depth) {
                case mv::Depth8:
                    img.Pixel<std::uint8_t>(x, y)[c] = static_cast<std::uint8_t>(r);
                    break;
                case mv::Depth16:
                    img.Pixel<std::uint16_t>(x, y)[c] = static_cast<std::uint16_t>(r);
                    break;
                case mv::Depth32f:
                case mv::Depth32fPremultipliedRgba: {
                    // Runs from -0.1 to just under 1.4, so even unbroken float input has channels
                    // below 0 and above 1.
                    float v = static_cast<float>(r % 1500) / 1000.0f - 0.1f;
                    // Replaces about one channel in seven. With r = 112, 112 % 7 is 0 and (112 >>
                    // 4) % 6 is 1, which picks positive infinity.
                    if (broken && r % 7 == 0)
                        v = specials[(r >> 4) % 6];
                    img.Pixel<float>(x, y)[c] = v;
                    break;
                }
                }
            }
}

// Every depth the wide builds render; the float ones also take broken input.
const mv::PixelDepth kDepths[] = {mv::Depth8, mv::Depth16, mv::Depth32f, mv::Depth32fPremultipliedRgba};

bool IsFloat(mv::PixelDepth depth) { return depth == mv::Depth32f || depth == mv::Depth32fPremultipliedRgba; }

// Compares raw bytes because float comparison would call 0 and -0 equal and a NaN unequal to
// itself. Row padding is compared too, so a write past the end of a row shows up as well. Both
// images must have the same size and depth; where is set only on a mismatch.
bool SameOutput(const Image &a, const Image &b, std::string *where)
{
    for (size_t k = 0; k < a.bytes.size(); ++k) {
        if (a.bytes[k] == b.bytes[k])
            continue;
        *where = "byte " + std::to_string(k) + " (row " + std::to_string(k / a.world.rowbytes) + ")";
        return false;
    }
    return true;
}

class WideKernel : public ::testing::TestWithParam<mv::CpuKernel> {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the build is not selected on a
        // processor that lacks it.
        if (!mv::CpuKernelAvailable(GetParam()))
            GTEST_SKIP() << "this processor does not run that build";
    }
    // The selected kernel is shared state that outlasts a test, so it is reset here, which also
    // happens after a failed assertion.
    void TearDown() override { mv::SetCpuKernel(mv::CpuKernel::Auto); }

    void Check(const WideCase &c, mv::FieldTable (*field)(MV_Frame &) = RoughField,
               mv::CpuRenderStats *stats = nullptr)
    {
        SCOPED_TRACE(Describe(c));
        // The output is wider than a multiple of the lanes and than one
        // column strip of a band, and hangs over every side of the input, so
        // borders, strips and row tails are covered.
        MV_Frame F = mvtest::IdentityFrame(141, 23);
        F.out_x0 = -7;
        F.out_y0 = 5;
        F.src_x0 = -3;
        F.src_y0 = 2;
        F.src_w = 50;
        F.src_h = 40;
        F.ds_x = F.ds_y = c.ds;
        F.inv_ds_x = F.inv_ds_y = 1.0f / c.ds;
        F.off_x = 1.25f;
        F.off_y = -25.0f;
        F.amount = c.amount;
        F.edge_mode = c.edge_mode;
        F.bicubic = c.bicubic;
        F.aa_max = c.aa_max;
        mv::FieldTable table = field(F);

        Image src(F.src_w, F.src_h, c.depth, 20);
        FillInput(src, c.broken, 12345u);
        mv::CpuWorld in = src.world;
        if (c.no_input)
            in.data = nullptr;
        Image scalar(F.out_w, F.out_h, c.depth), wide(F.out_w, F.out_h, c.depth);
        mv::CpuWorld scalar_out = scalar.world, wide_out = wide.world;
        if (c.bottom_up) {
            for (mv::CpuWorld *w : {&in, &scalar_out, &wide_out})
                if (w->data) {
                    w->data = static_cast<std::uint8_t *>(w->data) + (w->height - 1) * w->rowbytes;
                    w->rowbytes = -w->rowbytes;
                }
        }

        mv::SetCpuKernel(mv::CpuKernel::Scalar);
        ASSERT_TRUE(mv::RenderCpu(F, table, in, scalar_out, {}, 1));
        mv::SetCpuKernel(GetParam());
        ASSERT_TRUE(mv::RenderCpu(F, table, in, wide_out, {}, 2, stats));
        std::string where;
        EXPECT_TRUE(SameOutput(scalar, wide, &where)) << where;
    }
};

TEST_P(WideKernel, MatchesPerPixelKernelBitForBit)
{
    for (mv::PixelDepth depth : kDepths)
        for (int edge : {MV_EDGE_TRANSPARENT, MV_EDGE_REPEAT})
            for (int bicubic : {0, 1})
                for (int aa : {1, 4, 8})
                    Check(WideCase{depth, edge, bicubic, aa, 1.0f, 1.0f, IsFloat(depth), false});
}

TEST_P(WideKernel, MatchesPerPixelKernelInSpecialSettings)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const WideCase cases[] = {
        {mv::Depth8, MV_EDGE_TRANSPARENT, 1, 4, 0.5f, 1.0f, false, false},
        {mv::Depth32f, MV_EDGE_REPEAT, 1, 8, 0.25f, 1.0f, true, false},
        {mv::Depth16, MV_EDGE_TRANSPARENT, 1, 4, 1.0f, 0.5f, false, false},
        {mv::Depth32f, MV_EDGE_TRANSPARENT, 1, 4, 1.0f, -1.5f, true, false},
        {mv::Depth8, MV_EDGE_TRANSPARENT, 1, 4, 1.0f, 0.0f, false, false},
        {mv::Depth32f, MV_EDGE_TRANSPARENT, 1, 4, 1.0f, 0.0f, true, false},
        {mv::Depth8, MV_EDGE_REPEAT, 1, 4, 1.0f, nan, false, false},
        {mv::Depth32f, MV_EDGE_TRANSPARENT, 0, 8, 1.0f, nan, true, false},
        {mv::Depth8, MV_EDGE_REPEAT, 1, 4, 1.0f, 1.0f, false, true},
        {mv::Depth32f, MV_EDGE_TRANSPARENT, 0, 8, 0.5f, 1.0f, false, true},
        {mv::Depth32fPremultipliedRgba, MV_EDGE_REPEAT, 1, 8, 0.25f, 1.0f, true, false},
        {mv::Depth32fPremultipliedRgba, MV_EDGE_TRANSPARENT, 1, 4, 1.0f, -1.5f, true, false},
        {mv::Depth32fPremultipliedRgba, MV_EDGE_TRANSPARENT, 1, 4, 1.0f, 0.0f, true, false},
        {mv::Depth32fPremultipliedRgba, MV_EDGE_TRANSPARENT, 0, 8, 1.0f, nan, true, false},
        {mv::Depth32fPremultipliedRgba, MV_EDGE_REPEAT, 1, 4, 1.0f, 1.0f, false, true},
        {mv::Depth32fPremultipliedRgba, MV_EDGE_TRANSPARENT, 1, 4, 1.0f, 1.0f, true, false, true},
        {mv::Depth32fPremultipliedRgba, MV_EDGE_REPEAT, 0, 8, 0.5f, 1.0f, true, false, true},
        {mv::Depth8, MV_EDGE_REPEAT, 1, 4, 1.0f, 1.0f, false, false, true},
    };
    for (const WideCase &c : cases)
        Check(c);
}

// The wide builds shade a block from texels premultiplied once into a cache
// when the block's samples reach few enough of them, and read the input
// directly otherwise; both give the per-pixel kernel's bytes.
TEST_P(WideKernel, MatchesPerPixelKernelFromTheCacheAndFromTheInput)
{
    const struct {
        mv::FieldTable (*field)(MV_Frame &);
        bool cached;  // every block from the cache, else some read directly
    } fields[] = {{SmoothField, true}, {ScatteredField, false}};
    for (const auto &f : fields)
        for (mv::PixelDepth depth : kDepths)
            for (int edge : {MV_EDGE_TRANSPARENT, MV_EDGE_REPEAT})
                for (int aa : {1, 8}) {
                    mv::CpuRenderStats stats;
                    Check(WideCase{depth, edge, 1, aa, 1.0f, 1.0f, IsFloat(depth), false}, f.field, &stats);
                    EXPECT_GT(stats.wide_blocks_cached + stats.wide_blocks_direct, 0);
                    if (f.cached)
                        EXPECT_EQ(stats.wide_blocks_direct, 0);
                    else
                        EXPECT_GT(stats.wide_blocks_direct, 0);
                }
}

INSTANTIATE_TEST_SUITE_P(Builds, WideKernel, ::testing::Values(mv::CpuKernel::Avx2, mv::CpuKernel::Avx512),
                         [](const ::testing::TestParamInfo<mv::CpuKernel> &info) {
                             // Every value other than Avx2 is named Avx512, so a further build in
                             // the list needs its own name here; test names within a suite must be
                             // unique.
                             return info.param == mv::CpuKernel::Avx2 ? std::string("Avx2") : std::string("Avx512");
                         });

}  // namespace
