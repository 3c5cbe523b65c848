// The per-pixel kernel in its host build: field evaluation, footprint
// anti-aliasing and the samplers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "mv_kernel.h"
#include "render_fixtures.h"

namespace {

using mvtest::MakeTable;

// Holds one evaluation of the field: has is the kernel's return value, 1 when stored data reaches
// the position and 0 when none does. u is the interpolated vector, and j its slopes in the order
// du0/dx, du0/dy, du1/dx, du1/dy, which the finite-difference test below relies on.
struct Eval {
    int has;
    float u[2], j[4];
};

Eval EvalAt(const MV_Frame &F, const mv::FieldTable &t, float fx, float fy)
{
    // Zeroed first, so u and j hold defined values even if the kernel returns without writing
    // them.
    Eval e{};
    e.has = mv_field_eval(&F, t.tab.data(), t.pool.data(), fx, fy, e.u, e.j);
    return e;
}

// A smooth, non-trivial field so every weight matters.
void Wavy(int i, int j, float &dx, float &dy)
{
    dx = 3.0f * std::sin(0.37f * static_cast<float>(i)) + 0.1f * static_cast<float>(j);
    dy = 2.0f * std::cos(0.21f * static_cast<float>(j) + 0.05f * static_cast<float>(i));
}

TEST(FieldEval, ConstantFieldHasNoSlope)
{
    MV_Frame F = mvtest::IdentityFrame(1, 1);
    auto t = MakeTable(F, 2.0f, {{0, 0}}, [](int, int, float &dx, float &dy) { dx = 7.0f; dy = -3.0f; });
    // At spacing 2 these positions lie between nodes 2 and 10.5 on both axes, so all sixteen
    // support nodes fall inside tile (0, 0). Closer to the tile's edge, zeros from absent
    // neighbours would mix in and the field would stop being constant.
    for (float p : {4.0f, 5.3f, 9.99f, 20.0f}) {
        Eval e = EvalAt(F, t, p, 25.0f - p);
        ASSERT_EQ(e.has, 1);
        EXPECT_NEAR(e.u[0], 7.0f, 1e-5f);
        EXPECT_NEAR(e.u[1], -3.0f, 1e-5f);
        for (float d : e.j)
            EXPECT_NEAR(d, 0.0f, 1e-5f);
    }
}

// Node i0 = 15 starts the support: nodes 15, 16, 17, 18 come from tiles 0 and 1.
TEST(FieldEval, SupportCrossingTileColumnsReadsBothTiles)
{
    MV_Frame F = mvtest::IdentityFrame(1, 1);
    // Only the two outermost support nodes are non-zero: 15 is the last column of tile 0 and 18
    // the third of tile 1. A lookup that stayed in one tile would therefore lose one of the two
    // terms expected below.
    auto t = MakeTable(F, 1.0f, {{0, 0}, {1, 0}}, [](int i, int j, float &dx, float &dy) {
        dx = (j == 5 && (i == 15 || i == 18)) ? static_cast<float>(i) : 0.0f;
        dy = 0.0f;
    });
    float w[4], dw[4];
    mv_cr_weights(0.25f, w, dw);
    Eval e = EvalAt(F, t, 16.25f, 5.0f);  // gy = 5 exactly: row weights (0, 1, 0, 0)
    ASSERT_EQ(e.has, 1);
    EXPECT_FLOAT_EQ(e.u[0], w[0] * 15.0f + w[3] * 18.0f);
}

// Negative node -1 lives at position 15 of tile -1 (arithmetic shift).
TEST(FieldEval, NegativeNodesBelongToNegativeTiles)
{
    MV_Frame F = mvtest::IdentityFrame(1, 1);
    auto t = MakeTable(F, 1.0f, {{-1, -1}}, [](int i, int j, float &dx, float &dy) {
        dx = (i == -1 && j == -1) ? 1.0f : 0.0f;
        dy = 0.0f;
    });
    // The table starts at tile (-1, -1), so its single entry is index 0 and refers to the first
    // tile in the pool.
    EXPECT_EQ(t.tab[0], 0);
    // At a node position the Catmull-Rom weight of that node is exactly 1.
    Eval e = EvalAt(F, t, -1.0f, -1.0f);
    ASSERT_EQ(e.has, 1);
    EXPECT_FLOAT_EQ(e.u[0], 1.0f);
}

// The first table leaves tile (1, 0) out and the second stores it full of zeros. Both must take
// the same arithmetic path, which is why the results are compared exactly and not within a
// tolerance.
TEST(FieldEval, MissingTileCountsAsZeros)
{
    MV_Frame F = mvtest::IdentityFrame(1, 1);
    auto one = MakeTable(F, 1.0f, {{0, 0}}, Wavy);
    MV_Frame G = mvtest::IdentityFrame(1, 1);
    auto both = MakeTable(G, 1.0f, {{0, 0}, {1, 0}}, [](int i, int j, float &dx, float &dy) {
        if (i < 16) Wavy(i, j, dx, dy); else dx = dy = 0.0f;
    });
    // At 14.5 the support is nodes 13 to 16 and just touches the absent tile; at 16.9 it is 15 to
    // 18 and only one column is still stored. At 20.5 it would be 19 to 22, with no stored column
    // left.
    for (float x : {14.5f, 15.2f, 16.0f, 16.9f}) {
        Eval a = EvalAt(F, one, x, 7.3f), b = EvalAt(G, both, x, 7.3f);
        ASSERT_EQ(a.has, 1);
        EXPECT_EQ(a.u[0], b.u[0]);
        EXPECT_EQ(a.j[0], b.j[0]);
    }
    // Beyond the reach of the stored tile nothing is stored at all.
    EXPECT_EQ(EvalAt(F, one, 20.5f, 7.3f).has, 0);
}

TEST(FieldEval, OutOfRangeAndEmptyFieldsAreAbsent)
{
    MV_Frame F = mvtest::IdentityFrame(1, 1);
    auto t = MakeTable(F, 2.0f, {{0, 0}}, Wavy);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(EvalAt(F, t, nan, 3.0f).has, 0);
    EXPECT_EQ(EvalAt(F, t, 3.0f, 2.0e8f).has, 0);
    // Only the frame's table size is cleared. The table itself still holds its tile, so the absent
    // result has to come from the frame.
    F.tab_w = F.tab_h = 0;
    EXPECT_EQ(EvalAt(F, t, 3.0f, 3.0f).has, 0);
}

// The analytic Jacobian must be the derivative of the interpolated field.
TEST(FieldEval, JacobianMatchesFiniteDifferences)
{
    MV_Frame F = mvtest::IdentityFrame(1, 1);
    auto t = MakeTable(F, 2.0f, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, Wavy);
    // A step of 0.01 is 0.005 of a node here: small enough for the central difference to follow
    // the curve, large enough that float rounding in u, divided by 0.02, stays far below the 2e-2
    // tolerance. The positions stay below node 25, inside the four stored tiles.
    const float h = 1e-2f;
    for (float x = 9.1f; x < 50.0f; x += 6.7f)
        for (float y = 11.3f; y < 50.0f; y += 7.9f) {
            Eval c = EvalAt(F, t, x, y);
            Eval px = EvalAt(F, t, x + h, y), mx = EvalAt(F, t, x - h, y);
            Eval py = EvalAt(F, t, x, y + h), my = EvalAt(F, t, x, y - h);
            EXPECT_NEAR(c.j[0], (px.u[0] - mx.u[0]) / (2 * h), 2e-2f);
            EXPECT_NEAR(c.j[1], (py.u[0] - my.u[0]) / (2 * h), 2e-2f);
            EXPECT_NEAR(c.j[2], (px.u[1] - mx.u[1]) / (2 * h), 2e-2f);
            EXPECT_NEAR(c.j[3], (py.u[1] - my.u[1]) / (2 * h), 2e-2f);
        }
}

TEST(Footprint, SampleCountsPerAxis)
{
    struct Case { float extent; int aa_max; int n; };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A small excess over one pixel is tolerated, so 1.05 still takes one sample, while 1.2 takes
    // two and 3.2 takes four. 3.0e9 does not fit a 32-bit int and must still give aa_max, as
    // infinity does; NaN falls back to one sample.
    for (Case c : {Case{3.2f, 4, 4}, Case{1.04f, 4, 1}, Case{1.05f, 8, 1}, Case{1.2f, 8, 2}, Case{100.0f, 8, 8},
                   Case{3.0e9f, 8, 8}, Case{inf, 4, 4}, Case{nan, 8, 1}})
        EXPECT_EQ(mv_aa_count(c.extent, c.aa_max), c.n) << c.extent;
}

struct GridView {
    int w, h;
    std::vector<mvf4> px;  // premultiplied, alpha first
    mvf4 texel(int ix, int iy) const
    {
        // The samplers may ask for neighbours past the border. Without this test a negative ix
        // would read from the previous row, or from before the vector.
        if (ix < 0 || iy < 0 || ix >= w || iy >= h)
            return mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
        return px[static_cast<size_t>(iy * w + ix)];
    }
};

TEST(Sampling, BicubicStaysWithinNearestTexels)
{
    // A hard alpha edge: plain Catmull-Rom would ring below 0 and above 1.
    GridView v{8, 8, {}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Every row is the same, so only the horizontal filter shapes the result, and the
            // colour channels peak at 0.9 and 0.2 rather than at 1.
            float a = x < 4 ? 0.0f : 1.0f;
            v.px.push_back(mv_f4(a, a * 0.9f, a * 0.2f, a));
        }
    MV_Frame F = mvtest::IdentityFrame(8, 8);
    // The step of 1/16 is exact in float, so the sweep hits whole positions as well as those
    // between. Its support stays within columns 0 to 7, so the transparent border never takes
    // part.
    for (float sx = 1.0f; sx < 6.0f; sx += 0.0625f) {
        mvf4 c = mv_sample_bicubic(&F, v, sx, 3.3f);
        EXPECT_GE(c.x, 0.0f);
        EXPECT_LE(c.x, 1.0f);
        EXPECT_GE(c.y, 0.0f);
        EXPECT_LE(c.y, 0.9f);
    }
    // At whole coordinates the weights are (0, 1, 0, 0) on both axes, so texel (5, 2) must come
    // back without any rounding.
    mvf4 exact = mv_sample_bicubic(&F, v, 5.0f, 2.0f);
    EXPECT_EQ(exact.y, 0.9f);
}

TEST(Sampling, FarOrNaNPositionsAreTransparent)
{
    // Every texel is opaque white, so a zero can only come from how the position is handled.
    GridView v{2, 2, std::vector<mvf4>(4, mv_f4(1.0f, 1.0f, 1.0f, 1.0f))};
    MV_Frame F = mvtest::IdentityFrame(2, 2);
    for (float s : {std::numeric_limits<float>::quiet_NaN(), 1.0e6f, -1.0e6f}) {
        EXPECT_EQ(mv_sample_bilinear(&F, v, s, 0.5f).x, 0.0f);
        EXPECT_EQ(mv_sample_bicubic(&F, v, 0.5f, s).x, 0.0f);
    }
}

TEST(Colour, PremultiplyZeroesBrokenComponents)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 3.2e38 is finite yet still becomes 0, so the cut-off lies below the largest float. The last
    // channel shows that the sound ones are still multiplied: 0.5 * 0.5 = 0.25.
    mvf4 c = mv_premul(mv_f4(0.5f, nan, 3.2e38f, 0.5f), MV_ALPHA_FIRST);
    EXPECT_EQ(c.x, 0.5f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 0.0f);
    EXPECT_EQ(c.w, 0.25f);
    mvf4 d = mv_premul(mv_f4(0.5f, 1.0f, nan, 0.5f), MV_ALPHA_LAST);
    EXPECT_EQ(d.x, 0.25f);
    EXPECT_EQ(d.z, 0.0f);
    EXPECT_EQ(d.w, 0.5f);
}

TEST(Colour, UnpremultiplyDropsTinyAndNaNAlpha)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1.0e-7 is positive but counts as no alpha, and the whole pixel is cleared, alpha included.
    // NaN needs its own entry because each ordered comparison with it is false.
    for (float a : {0.0f, 1.0e-7f, -1.0f, nan}) {
        mvf4 f = mv_unpremul(mv_f4(a, 0.3f, 0.3f, 0.3f), MV_ALPHA_FIRST);
        mvf4 l = mv_unpremul(mv_f4(0.3f, 0.3f, 0.3f, a), MV_ALPHA_LAST);
        for (float v : {f.x, f.y, f.z, f.w, l.x, l.y, l.z, l.w})
            EXPECT_EQ(v, 0.0f) << a;
    }
    mvf4 g = mv_unpremul(mv_f4(0.1f, 0.2f, 0.3f, 0.5f), MV_ALPHA_LAST);
    EXPECT_FLOAT_EQ(g.x, 0.2f);
    EXPECT_FLOAT_EQ(g.w, 0.5f);
}

}  // namespace
