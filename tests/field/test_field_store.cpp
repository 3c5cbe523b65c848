/*
 * Writes nodes into small FieldStore objects and checks what comes back, from single floats up to
 * interpolated samples. SetNode and TileFor create the tiles that a node or key needs; NodeAt and
 * FindTile read them back directly, while Evaluate and FindDisplayPoint work on the nodes around a
 * point. Those two depend on spacing, so the tests set it before calling them. Each test builds
 * its own stores, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "field_store.h"
#include "field_test_util.h"

namespace {

using mv::FieldSample;
using mv::FieldStore;
using mv::MakeTileKey;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(FieldStore, AbsentNodeReadsZeroAndSetNodeTouchesOneNode)
{
    FieldStore s;
    // The outputs start at 7 so that reading zero proves NodeAt wrote them.
    float dx = 7.0f, dy = 7.0f;
    s.NodeAt(40, -3, dx, dy);
    EXPECT_EQ(dx, 0.0f);
    EXPECT_EQ(dy, 0.0f);

    s.SetNode(37, -3, 1.5f, -2.5f);
    ASSERT_EQ(s.tiles.size(), 1u);
    // Tiles are 16 nodes wide and indices round down, so column 37 lies in tile 2 (32 to 47) and
    // row -3 in tile -1 (-16 to -1).
    const float *t = s.FindTile(MakeTileKey(2, -1));
    ASSERT_NE(t, nullptr);
    // The index counts floats, not nodes. Local column 5 and row 13 make node 13 * 16 + 5 = 213,
    // so its pair sits at floats 426 and 427, and the rest of the tile must stay zero.
    int changed = mv::NodeIndexInTile(37, -3);
    for (int k = 0; k < MV_TILE_FLOATS; ++k) {
        float expect = k == changed ? 1.5f : (k == changed + 1 ? -2.5f : 0.0f);
        EXPECT_EQ(t[k], expect) << "float " << k;
    }
    s.NodeAt(37, -3, dx, dy);
    EXPECT_EQ(dx, 1.5f);
    EXPECT_EQ(dy, -2.5f);
}

TEST(FieldStore, SetNodeSanitizesEachComponent)
{
    // Values that are not finite become 0, while finite ones are limited to 1e6 in either
    // direction. So 3.4e38 becomes 1e6 but infinity becomes 0, and the smallest denormal passes
    // unchanged.
    struct Case {
        float in, out;
    } cases[] = {{kNaN, 0.0f},    {kInf, 0.0f},      {-kInf, 0.0f},  {5e6f, 1e6f},  {-2e6f, -1e6f},
                 {1e6f, 1e6f},    {-1e6f, -1e6f},    {3.25f, 3.25f}, {-0.0f, 0.0f}, {3.4e38f, 1e6f},
                 {1e-30f, 1e-30f}, {std::numeric_limits<float>::max(), 1e6f},
                 {-std::numeric_limits<float>::max(), -1e6f}, {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min()}};
    for (const Case &c : cases) {
        FieldStore s;
        // The second component gets the negated input, so one row tests both signs and both
        // components.
        s.SetNode(-5, 9, c.in, -c.in);
        float dx, dy;
        s.NodeAt(-5, 9, dx, dy);
        EXPECT_EQ(dx, c.out) << c.in;
        EXPECT_EQ(dy, c.out == 0.0f ? 0.0f : -c.out) << c.in;
    }
}

TEST(FieldStore, NodesMapToSignedTilesAndLocalIndices)
{
    // local numbers the nodes of a tile row by row. For (-17, 3) the tile is (-2, 0), the local
    // column is 15 and the local row is 3, which gives 3 * 16 + 15 = 63. Plain integer division
    // would put -17 in tile -1, so the negative rows catch rounding towards zero.
    struct Case {
        std::int32_t i, j, ti, tj, local;
    } cases[] = {
        {-1, -1, -1, -1, 255},     {16, 0, 1, 0, 0},        {15, 15, 0, 0, 255},
        {-16, -17, -1, -2, 240},   {0, -1, 0, -1, 240},     {-17, 3, -2, 0, 63},
        {INT32_MIN, INT32_MAX, INT32_MIN / 16, INT32_MAX / 16, 240},
    };
    for (const Case &c : cases) {
        FieldStore s;
        s.SetNode(c.i, c.j, 4.0f, 5.0f);
        ASSERT_EQ(s.tiles.size(), 1u);
        mv::TileKey key = s.tiles.begin()->first;
        EXPECT_EQ(key, MakeTileKey(c.ti, c.tj)) << c.i << "," << c.j;
        EXPECT_EQ(mv::TileKeyX(key), c.ti);
        EXPECT_EQ(mv::TileKeyY(key), c.tj);
        const float *t = s.tiles.begin()->second.get();
        // The two components of a node lie next to each other, hence the factor 2.
        EXPECT_EQ(t[c.local * 2], 4.0f) << c.i << "," << c.j;
        EXPECT_EQ(t[c.local * 2 + 1], 5.0f);
    }
    // Both coordinates are packed as 32-bit patterns, so two times -1 sets all 64 bits.
    EXPECT_EQ(MakeTileKey(-1, -1), ~std::uint64_t(0));
}

// The single tile holds nodes 0 to 15 in both directions, all zero. Evaluate still has support
// there, because what counts is that the tile exists and not what it holds.
FieldStore OneTileStore(float spacing)
{
    FieldStore s;
    s.spacing = spacing;
    s.TileFor(MakeTileKey(0, 0));
    return s;
}

TEST(FieldStore, EvaluateFailsWithoutSupportOrUsableCoordinates)
{
    // A point divided by the spacing gives its grid position, and the support runs from one node
    // before the cell to two after its start. For x = 33.9 at spacing 2 the grid position is
    // 16.95, the cell starts at 16 and the support is 15 to 18. The last rows cover spacings and
    // coordinates that must be refused.
    struct Case {
        float spacing, x, y;
        bool has;
    } cases[] = {
        {2.0f, 0.0f, 0.0f, true},
        {2.0f, -3.0f, -3.0f, true},     // grid -1.5: support -3..0 reaches tile 0
        {2.0f, -4.0f, 0.0f, true},      // support -3..0: node 0 has weight 0 but counts
        {2.0f, -4.5f, 0.0f, false},     // support -4..-1, all in tile -1
        {2.0f, 34.0f, 10.0f, false},    // support 16..19, all in tile 1
        {2.0f, 33.9f, 10.0f, true},     // support 15..18 still touches column 15
        {0.0f, 1.0f, 1.0f, false},
        {-2.0f, 1.0f, 1.0f, false},
        {1.0f, 1e8f, 0.0f, false},
        {1.0f, 0.0f, -1e8f, false},
        {1.0f, kNaN, 0.0f, false},
        {1.0f, 0.0f, kInf, false},
    };
    for (const Case &c : cases) {
        FieldStore s = OneTileStore(c.spacing);
        FieldSample r = s.Evaluate(c.x, c.y);
        EXPECT_EQ(r.has, c.has) << c.spacing << " " << c.x << " " << c.y;
        if (!r.has) {
            // A failed sample must be all zeros, so a caller that adds it without looking at has
            // gets no shift.
            for (float v : {r.u[0], r.u[1], r.j[0], r.j[1], r.j[2], r.j[3]})
                EXPECT_EQ(v, 0.0f);
        }
    }
    FieldStore empty;
    empty.spacing = 2.0f;
    EXPECT_FALSE(empty.Evaluate(0.0f, 0.0f).has);
}

TEST(FieldStore, EvaluateReproducesConstantAndLinearFields)
{
    struct Case {
        float spacing;
        float ax, ay;  // dx = cx + ax * i, dy = cy + ay * j
        float cx, cy;
    } cases[] = {
        {2.0f, 0.0f, 0.0f, 3.5f, 0.0f},
        {4.0f, 0.0f, 0.0f, -120.0f, 7.0f},
        {3.0f, 0.25f, -0.5f, 0.0f, 0.0f},
        {1.0f, -1.0f, 2.0f, 10.0f, -10.0f},
    };
    const float pts[][2] = {{0.0f, 0.0f}, {1.3f, 2.7f}, {-7.9f, 5.25f}, {20.5f, -13.0f}, {-30.1f, -30.1f}};
    for (const Case &c : cases) {
        FieldStore s;
        s.spacing = c.spacing;
        // Nodes -32 to 31 are just enough: -30.1 at spacing 1 has the support -32 to -29. A point
        // farther out would mix in absent nodes, which read as zero, and the expected values would
        // no longer hold.
        for (std::int32_t j = -32; j < 32; ++j)
            for (std::int32_t i = -32; i < 32; ++i)
                s.SetNode(i, j, c.cx + c.ax * static_cast<float>(i), c.cy + c.ay * static_cast<float>(j));
        for (const auto &p : pts) {
            FieldSample r = s.Evaluate(p[0], p[1]);
            ASSERT_TRUE(r.has);
            float gx = p[0] / c.spacing, gy = p[1] / c.spacing;
            // The tolerance grows with the offsets, since rounding errors grow with the size of
            // the values.
            float tol = 1e-4f * (1.0f + std::fabs(c.cx) + std::fabs(c.cy));
            EXPECT_NEAR(r.u[0], c.cx + c.ax * gx, tol) << p[0] << "," << p[1];
            EXPECT_NEAR(r.u[1], c.cy + c.ay * gy, tol);
            float jtol = 1e-5f * (1.0f + std::fabs(c.cx) + std::fabs(c.cy) + 32.0f * (std::fabs(c.ax) + std::fabs(c.ay)));
            // The derivative is per unit of x and not per node, hence the division. A slope of
            // 0.25 per node at spacing 3 gives about 0.083.
            EXPECT_NEAR(r.j[0], c.ax / c.spacing, jtol);
            // The first component varies along i only and the second along j only, so both cross
            // terms vanish.
            EXPECT_NEAR(r.j[1], 0.0f, jtol);
            EXPECT_NEAR(r.j[2], 0.0f, jtol);
            EXPECT_NEAR(r.j[3], c.ay / c.spacing, jtol);
        }
    }
}

TEST(FieldStore, EvaluateHitsNodesExactlyAndSeesNegativeTiles)
{
    FieldStore s;
    s.spacing = 2.0f;
    // Tiles -2 to 1 hold nodes -32 to 31, so the support of the nodes tested below lies wholly
    // inside the filled area.
    mvtest::FillTiles(s, -2, -2, 1, 1);
    for (std::int32_t j = -20; j < 20; j += 3)
        for (std::int32_t i = -20; i < 20; i += 5) {
            float dx, dy;
            s.NodeAt(i, j, dx, dy);
            // A point exactly on a node must return that node's value with no share from its
            // neighbours. Spacing 2 keeps the division exact, which allows a comparison without
            // tolerance.
            FieldSample r = s.Evaluate(2.0f * static_cast<float>(i), 2.0f * static_cast<float>(j));
            ASSERT_TRUE(r.has);
            EXPECT_EQ(r.u[0], dx) << i << "," << j;
            EXPECT_EQ(r.u[1], dy) << i << "," << j;
        }
}

TEST(FieldStore, PruneKeepsTilesAboveThresholdOnly)
{
    struct Case {
        float dx, dy;
        bool kept;
    } cases[] = {
        {2e-4f, 0.0f, true}, {0.0f, -2e-4f, true}, {1e-4f, 0.0f, false}, {0.0f, 0.0f, false}, {5e-5f, 5e-5f, false},
    };
    for (const Case &c : cases) {
        FieldStore s;
        s.spacing = 2.0f;
        // Node (-3, 40) lies in tile (-1, 2). A shift equal to the threshold is dropped, so 1e-4
        // goes and 2e-4 stays, whatever its sign.
        s.SetNode(-3, 40, c.dx, c.dy);
        // This node lies in tile (6, 6) and is far above the threshold, so it shows that Prune
        // removes tiles one by one.
        s.SetNode(100, 100, 1.0f, 0.0f);
        s.Prune(1e-4f);
        EXPECT_EQ(s.FindTile(MakeTileKey(-1, 2)) != nullptr, c.kept) << c.dx << "," << c.dy;
        EXPECT_NE(s.FindTile(MakeTileKey(6, 6)), nullptr);
    }
}

TEST(FieldStore, MaxShiftBoundsAndSortedKeys)
{
    FieldStore s;
    EXPECT_EQ(s.MaxShift(), 0.0f);
    const std::int32_t keys[][2] = {{2, -1}, {-3, 0}, {0, -1}, {INT32_MIN, 5}, {-1, -1}, {INT32_MAX, INT32_MIN}};
    for (const auto &k : keys)
        s.TileFor(MakeTileKey(k[0], k[1]));
    // Both nodes lie in tiles made above, so there are still six. Their shifts have lengths 5 and
    // 10, and MaxShift returns the longer one, not the largest component.
    s.SetNode(0, -16, 3.0f, 4.0f);
    s.SetNode(-40, 0, -6.0f, 8.0f);
    EXPECT_EQ(s.MaxShift(), 10.0f);

    mv::TileBoundsRect b = s.TileBounds();
    EXPECT_EQ(b.x0, INT32_MIN);
    EXPECT_EQ(b.y0, INT32_MIN);
    EXPECT_EQ(b.x1, INT32_MAX);
    EXPECT_EQ(b.y1, 5);

    // Keys are ordered by row and then by column, both as signed numbers: in row -1 the columns
    // come as -1, 0, 2. Ordering the raw 64-bit keys would put negative rows after positive ones.
    const mv::TileKey order[] = {MakeTileKey(INT32_MAX, INT32_MIN), MakeTileKey(-1, -1), MakeTileKey(0, -1),
                                 MakeTileKey(2, -1), MakeTileKey(-3, 0), MakeTileKey(INT32_MIN, 5)};
    std::vector<mv::TileKey> sorted = s.SortedKeys();
    ASSERT_EQ(sorted.size(), 6u);
    for (std::size_t n = 0; n < 6; ++n)
        EXPECT_EQ(sorted[n], order[n]) << n;
}

TEST(FieldStore, CopyIsDeep)
{
    FieldStore a;
    a.spacing = 3.0f;
    a.SetNode(1, 2, 5.0f, 6.0f);
    // Tiles are held through pointers, so a copy that shared them would let the writes to b or c
    // change a. Construction and assignment are tested separately.
    FieldStore b(a);
    b.SetNode(1, 2, -1.0f, -1.0f);
    FieldStore c;
    c = a;
    c.SetNode(1, 2, -2.0f, -2.0f);
    float dx, dy;
    a.NodeAt(1, 2, dx, dy);
    EXPECT_EQ(dx, 5.0f);
    EXPECT_EQ(dy, 6.0f);
    EXPECT_EQ(b.spacing, 3.0f);
    EXPECT_EQ(c.spacing, 3.0f);
    EXPECT_EQ(c.tiles.size(), 1u);
}

TEST(FieldStore, DefaultSpacingTable)
{
    // Doubling both sides of the picture doubles the spacing, from 2 at 1920 by 1080 to 4 and then
    // 8. The results stay between 2, also for sizes that are not positive, and 256. The last row
    // has a pixel count far beyond 32 bits.
    struct Case {
        std::int32_t w, h;
        float spacing;
    } cases[] = {
        {0, 0, 2.0f},         {1, 1, 2.0f},          {-5, 100000, 2.0f},   {1920, 1080, 2.0f},
        {2000, 2000, 3.0f},   {3840, 2160, 4.0f},    {4096, 4096, 6.0f},   {7680, 4320, 8.0f},
        {2, INT32_MAX, 91.0f}, {200000, 200000, 256.0f}, {INT32_MAX, INT32_MAX, 256.0f},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mv::DefaultSpacing(c.w, c.h), c.spacing) << c.w << "x" << c.h;
}

TEST(FieldStore, FindDisplayPoint)
{
    FieldStore flat;
    flat.spacing = 2.0f;
    for (std::int32_t j = -64; j < 64; ++j)
        for (std::int32_t i = -64; i < 64; ++i)
            flat.SetNode(i, j, 6.0f, -2.0f);

    // With a constant shift of (6, -2) the answer is p minus a times the shift. For a = 0.5 and p
    // = (30, 0) that is (27, 1). In the last row 1e38 * 6 exceeds the largest float.
    struct Case {
        float a, ox, oy, px, py, ex, ey, tol;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 10.5f, -3.0f, 10.5f, -3.0f, 0.0f},
        {1.0f, 0.0f, 0.0f, 10.5f, -3.0f, 4.5f, -1.0f, 0.01f},
        {0.5f, 20.0f, -10.0f, 30.0f, 0.0f, 27.0f, 1.0f, 0.01f},
        {-1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 6.0f, -2.0f, 0.01f},
        {1e38f, 0.0f, 0.0f, 1.0f, 2.0f, 1.0f, 2.0f, 0.0f},  // first step overflows: p is kept
    };
    for (const Case &c : cases) {
        // Starting at 0 differs from the expected x in all rows, so an output that is never
        // written fails.
        float x = 0.0f, y = 0.0f;
        flat.FindDisplayPoint(c.a, c.ox, c.oy, c.px, c.py, x, y);
        EXPECT_NEAR(x, c.ex, c.tol) << c.a;
        EXPECT_NEAR(y, c.ey, c.tol) << c.a;
    }
    // Without tiles there is no shift to undo, so the point must come back exactly.
    FieldStore none;
    none.spacing = 2.0f;
    float x = 0.0f, y = 0.0f;
    none.FindDisplayPoint(1.0f, 0.0f, 0.0f, 3.0f, 4.0f, x, y);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 4.0f);
}

}  // namespace
