/*
 * Checks blending two keyframes at a fraction t, with weight 1 - t on the left and t on the right.
 * InterpolateMeshes works from mesh bytes to mesh bytes, BlendFields does the same on stores, and
 * AddScaledField adds one weighted field into an accumulator. Fields of equal spacing are combined
 * node by node; otherwise the result takes the finer grid and the coarser field is evaluated at
 * its nodes. Many checks compare whole byte vectors, so tile order, pruning and rounding are all
 * part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "field_store.h"
#include "field_test_util.h"
#include "keyframe_blend.h"
#include "mesh_format.h"

namespace {

using mv::FieldStore;
using mv::MakeTileKey;

// The tile bounds are inclusive: 0, 0, 0, 0 gives one tile.
FieldStore Painted(float spacing, std::int32_t tx0, std::int32_t ty0, std::int32_t tx1, std::int32_t ty1)
{
    FieldStore s;
    s.spacing = spacing;
    mvtest::FillTiles(s, tx0, ty0, tx1, ty1);
    return s;
}

FieldStore Parse(const std::vector<std::uint8_t> &b)
{
    FieldStore s;
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. A failed
    // parse is recorded and the test goes on with an empty store.
    EXPECT_TRUE(mv::ParseMesh(b.data(), b.size(), s, nullptr));
    return s;
}

// Component c is 0 for x and 1 for y. The blend tests rely on a node in an absent tile reading as
// 0.
float Node(const FieldStore &s, std::int32_t i, std::int32_t j, int c)
{
    float v[2];
    s.NodeAt(i, j, v[0], v[1]);
    return v[c];
}

TEST(KeyframeBlend, EndpointsReturnTheKeyframesPruned)
{
    FieldStore left = Painted(2.0f, -1, -1, 1, 0);
    FieldStore right = Painted(2.0f, 0, 0, 2, 2);
    left.SetNode(200, 200, 5e-7f, 0.0f);  // a tile the blend prunes
    // The bytes must be written before left is pruned. The input then still has the tiny tile, and
    // the pruned store shows what should come out.
    std::vector<std::uint8_t> l = mv::WriteMesh(left), r = mv::WriteMesh(right);
    left.Prune(1e-6f);
    EXPECT_EQ(mv::InterpolateMeshes(l.data(), l.size(), r.data(), r.size(), 0.0), mv::WriteMesh(left));
    // With t at 1 the left tiles have weight 0 and must vanish entirely, not stay behind as tiles
    // of zeros.
    EXPECT_EQ(mv::InterpolateMeshes(l.data(), l.size(), r.data(), r.size(), 1.0), r);
}

TEST(KeyframeBlend, EmptyOrUnreadableLeftFadesTheRightIn)
{
    FieldStore right = Painted(4.0f, -2, 0, 0, 1);
    std::vector<std::uint8_t> r = mv::WriteMesh(right);
    // Long enough to hold a 64-byte header, so it is refused for its contents and not for its
    // size.
    std::vector<std::uint8_t> garbage(100, 0x5A);
    std::vector<std::uint8_t> empty = mv::EmptyMesh();
    struct Case {
        const std::vector<std::uint8_t> *left;
        bool parsed;
    } cases[] = {{&empty, true}, {&garbage, false}, {nullptr, false}};
    for (const Case &c : cases) {
        // Starts as the opposite of the expected answer, so a call that never writes the flag
        // fails.
        bool parsed = !c.parsed;
        std::vector<std::uint8_t> out = c.left ? mv::InterpolateMeshes(c.left->data(), c.left->size(), r.data(),
                                                                      r.size(), 0.25, &parsed)
                                               : mv::InterpolateMeshes(nullptr, 0, r.data(), r.size(), 0.25, &parsed);
        EXPECT_EQ(parsed, c.parsed);
        FieldStore s = Parse(out);
        EXPECT_EQ(s.spacing, 4.0f);
        EXPECT_EQ(s.SortedKeys(), right.SortedKeys());
        for (const auto &kv : right.tiles)
            for (int k = 0; k < MV_TILE_FLOATS; ++k)
                EXPECT_EQ(s.FindTile(kv.first)[k], 0.25f * kv.second[k]);
    }
}

TEST(KeyframeBlend, BothEmptyKeepsASpacing)
{
    // The first positive spacing wins, left before right; with none, the result stays at 0.
    struct Case {
        float a, b, out;
    } cases[] = {{4.0f, 8.0f, 4.0f}, {0.0f, 8.0f, 8.0f}, {-1.0f, 3.0f, 3.0f}, {0.0f, 0.0f, 0.0f}};
    for (const Case &c : cases) {
        FieldStore a, b, out;
        a.spacing = c.a;
        b.spacing = c.b;
        // The output starts with a tile, which the blend has to remove even though it has nothing
        // to put in its place.
        out.SetNode(1, 1, 1.0f, 1.0f);
        mv::BlendFields(out, a, b, 0.5);
        EXPECT_TRUE(out.tiles.empty());
        EXPECT_EQ(out.spacing, c.out) << c.a << " " << c.b;
    }
}

TEST(KeyframeBlend, FractionIsClampedAndNaNCountsAsZero)
{
    std::vector<std::uint8_t> l = mv::WriteMesh(Painted(2.0f, 0, 0, 1, 1));
    std::vector<std::uint8_t> r = mv::WriteMesh(Painted(2.0f, 1, 1, 2, 2));
    auto blend = [&](double t) { return mv::InterpolateMeshes(l.data(), l.size(), r.data(), r.size(), t); };
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double t, same_as;
    } cases[] = {{-3.0, 0.0}, {7.0, 1.0}, {std::nan(""), 0.0}, {-inf, 0.0}, {inf, 1.0}};
    for (const Case &c : cases)
        EXPECT_EQ(blend(c.t), blend(c.same_as)) << c.t;
    // Guards the loop above: if both ends gave the same bytes, clamping to the wrong end would go
    // unnoticed.
    EXPECT_NE(blend(0.0), blend(1.0));
}

TEST(KeyframeBlend, EqualSpacingsBlendNodeByNode)
{
    FieldStore a = Painted(2.0f, -1, -1, 1, 0);
    FieldStore b = Painted(2.0f, 0, -2, 1, 1);
    // Gives b values of its own, for example 4 becomes -7, so mixing up the two inputs or their
    // weights would show.
    for (auto &kv : b.tiles)
        for (int k = 0; k < MV_TILE_FLOATS; ++k)
            kv.second[k] = -2.0f * kv.second[k] + 1.0f;
    for (double t : {0.1, 0.5, 0.75}) {
        FieldStore out;
        mv::BlendFields(out, a, b, t);
        EXPECT_EQ(out.spacing, 2.0f);
        // Both weights are worked out in double and then narrowed. Using 1.0f - wb for the left
        // could differ in the last bit and break the exact comparison.
        float wa = static_cast<float>(1.0 - t), wb = static_cast<float>(t);
        for (std::int32_t j = -40; j < 40; ++j)
            for (std::int32_t i = -20; i < 36; ++i)
                for (int c = 0; c < 2; ++c) {
                    // Follows the order of the blend, left added into a zeroed tile and then
                    // right. Float addition depends on order, so another grouping might not match
                    // exactly.
                    float expect = (0.0f + wa * Node(a, i, j, c)) + wb * Node(b, i, j, c);
                    ASSERT_EQ(Node(out, i, j, c), expect) << t << " " << i << "," << j;
                }
    }
}

TEST(KeyframeBlend, IdenticalMeshesReproduceTheMesh)
{
    FieldStore a = Painted(3.0f, -2, -1, 1, 1);
    std::vector<std::uint8_t> b = mv::WriteMesh(a);
    for (double t : {0.1, 0.5, 0.9}) {
        FieldStore out = Parse(mv::InterpolateMeshes(b.data(), b.size(), b.data(), b.size(), t));
        EXPECT_EQ(out.spacing, 3.0f);
        EXPECT_EQ(out.SortedKeys(), a.SortedKeys());
        for (const auto &kv : a.tiles)
            for (int k = 0; k < MV_TILE_FLOATS; ++k)
                EXPECT_NEAR(out.FindTile(kv.first)[k], kv.second[k], 1e-6f * (1.0f + std::fabs(kv.second[k])));
    }
}

// The right field is coarser: every node of the result is the left node
// blended with the right field evaluated there, or the left alone where the
// right field has no support.
TEST(KeyframeBlend, DifferentSpacingsResampleOntoTheFinerGrid)
{
    FieldStore left = Painted(2.0f, 0, 0, 0, 0);
    // This node lies at 180, 180. The right field ends before 68 on both axes, so the left must
    // stand alone here.
    left.SetNode(90, 90, 3.0f, -3.0f);
    FieldStore right = Painted(4.0f, -1, 0, 0, 0);
    for (double t : {0.5, 0.2}) {
        FieldStore out;
        mv::BlendFields(out, left, right, t);
        ASSERT_EQ(out.spacing, 2.0f);
        float wa = static_cast<float>(1.0 - t), wb = static_cast<float>(t);
        int from_right = 0;
        for (std::int32_t j = -40; j < 100; ++j)
            for (std::int32_t i = -60; i < 100; ++i) {
                mv::FieldSample r = right.Evaluate(static_cast<float>(i) * 2.0f, static_cast<float>(j) * 2.0f);
                // A sample of zero counts as nothing to add, so the left value is then kept as it
                // is, without going through SanitizeNodeValue.
                bool add = r.has && (r.u[0] != 0.0f || r.u[1] != 0.0f);
                from_right += add;
                for (int c = 0; c < 2; ++c) {
                    float expect = 0.0f + wa * Node(left, i, j, c);
                    if (add)
                        expect = mv::SanitizeNodeValue(expect + wb * r.u[c]);
                    ASSERT_EQ(Node(out, i, j, c), expect) << t << " " << i << "," << j;
                }
            }
        // Makes sure the comparison did not pass merely because the right field was hardly ever
        // reached.
        EXPECT_GT(from_right, 1000);
    }
}

TEST(KeyframeBlend, CoarserLeftAtZeroIsResampled)
{
    FieldStore left = Painted(4.0f, 0, 0, 0, 0);
    FieldStore right = Painted(2.0f, 3, 3, 3, 3);
    FieldStore out;
    // Even at t = 0 the result goes onto the finer grid of the right field, though that field adds
    // no tiles.
    mv::BlendFields(out, left, right, 0.0);
    ASSERT_EQ(out.spacing, 2.0f);
    EXPECT_EQ(out.FindTile(MakeTileKey(3, 3)), nullptr);
    // Node i at spacing 4 is at the same place as node 2 * i at spacing 2, and sampling exactly on
    // a node returns its value unchanged.
    for (std::int32_t j = 0; j < 16; ++j)
        for (std::int32_t i = 0; i < 16; ++i)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(Node(out, 2 * i, 2 * j, c), Node(left, i, j, c)) << i << "," << j;
    // Node 3, 5 of the result is at 6, 10, which is 1.5, 2.5 on the left grid, so this value has
    // to be interpolated.
    mv::FieldSample mid = left.Evaluate(6.0f, 10.0f);
    EXPECT_EQ(Node(out, 3, 5, 0), mid.u[0]);
    EXPECT_EQ(Node(out, 3, 5, 1), mid.u[1]);
}

// One tile at spacing 256 reaches about 300 x 300 tiles of a spacing-1 grid.
TEST(KeyframeBlend, OversizedResampleHoldsTheNearerKeyframe)
{
    // The coarse tile is felt from node -2 up to node 17, which is 19 * 256 = 4864 fine nodes, or
    // 304 tiles a side. The blend gives that up and returns the nearer input unchanged, changing
    // over between 0.4 and 0.6.
    FieldStore fine = Painted(1.0f, 0, 0, 0, 0);
    FieldStore coarse = Painted(256.0f, 0, 0, 0, 0);
    std::vector<std::uint8_t> l = mv::WriteMesh(fine), r = mv::WriteMesh(coarse);
    EXPECT_EQ(mv::InterpolateMeshes(l.data(), l.size(), r.data(), r.size(), 0.4), l);
    EXPECT_EQ(mv::InterpolateMeshes(l.data(), l.size(), r.data(), r.size(), 0.6), r);

    FieldStore acc;
    acc.spacing = 1.0f;
    // Called directly, the same case is reported by a false result, and the caller must choose
    // what to do.
    EXPECT_FALSE(mv::AddScaledField(acc, coarse, 0.5f));
}

TEST(KeyframeBlend, AddScaledFieldSameGridIsUnclampedMultiplyAdd)
{
    FieldStore acc;
    acc.spacing = 2.0f;
    // 1e6 is the limit that SanitizeNodeValue clamps to, so the sum of 2e6 below shows that no
    // clamp is applied on a shared grid.
    acc.SetNode(0, 0, 1e6f, -1.0f);
    FieldStore src;
    src.spacing = 2.0f;
    src.SetNode(0, 0, 1e6f, 4.0f);
    src.SetNode(-1, 40, 8.0f, 0.0f);
    ASSERT_TRUE(mv::AddScaledField(acc, src, 1.0f));
    EXPECT_EQ(Node(acc, 0, 0, 0), 2e6f);
    EXPECT_EQ(Node(acc, 0, 0, 1), 3.0f);
    // The node at -1, 40 was created by the first call as 8, and adding -0.5 * 8 leaves 4.
    ASSERT_TRUE(mv::AddScaledField(acc, src, -0.5f));
    EXPECT_EQ(Node(acc, -1, 40, 0), 4.0f);
    EXPECT_EQ(acc.tiles.size(), 2u);
}

TEST(KeyframeBlend, AddScaledFieldNothingToAdd)
{
    FieldStore acc;
    acc.spacing = 1.0f;
    acc.SetNode(3, 3, 1.0f, 2.0f);
    // This field was too large to resample above. With scale 0 it must succeed anyway, so the
    // scale is looked at before the size; likewise an empty field succeeds whatever its spacing.
    FieldStore coarse = Painted(256.0f, 0, 0, 0, 0);
    FieldStore empty;
    empty.spacing = 7.0f;
    EXPECT_TRUE(mv::AddScaledField(acc, coarse, 0.0f));
    EXPECT_TRUE(mv::AddScaledField(acc, empty, 1.0f));
    EXPECT_EQ(acc.tiles.size(), 1u);
    EXPECT_EQ(Node(acc, 3, 3, 1), 2.0f);
}

}  // namespace

namespace {

// Interpolating stored meshes on one grid streams the two tile lists; the
// bytes must be exactly those of parsing, blending and writing the stores.
TEST(KeyframeBlend, SameGridStreamMatchesTheStoreBlend)
{
    FieldStore left = Painted(2.0f, -2, -1, 1, 1);
    FieldStore right = Painted(2.0f, 0, 0, 3, 2);
    left.SetNode(-20, -5, std::numeric_limits<float>::quiet_NaN(), 3.0f);
    right.SetNode(40, 20, 1e-7f, 0.0f);  // a tile that prunes away
    // Negative zero checks that the sign of zero comes out the same in both ways, and 2.5e6 is
    // over the limit, so both must clamp it when reading.
    right.SetNode(5, 5, -0.0f, 2.5e6f);
    auto lb = mv::WriteMesh(left), rb = mv::WriteMesh(right);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double t : {0.0, 0.25, 0.5, 0.9, 1.0, -2.0, 5.0, nan}) {
        auto fast = mv::InterpolateMeshes(lb.data(), lb.size(), rb.data(), rb.size(), t);
        FieldStore out;
        mv::BlendFields(out, Parse(lb), Parse(rb), t);
        EXPECT_EQ(fast, mv::WriteMesh(out)) << "t = " << t;
    }
    // Blending a field into its own negative cancels every tile.
    FieldStore neg = left;
    for (auto &kv : neg.tiles)
        for (int k = 0; k < MV_TILE_FLOATS; ++k)
            kv.second[k] = -kv.second[k];
    auto nb = mv::WriteMesh(neg);
    // At 0.5 both weights are exact and equal, so opposite values add up to exactly 0 and only the
    // header is left.
    auto cancelled = mv::InterpolateMeshes(lb.data(), lb.size(), nb.data(), nb.size(), 0.5);
    FieldStore out;
    mv::BlendFields(out, Parse(lb), Parse(nb), 0.5);
    EXPECT_EQ(cancelled, mv::WriteMesh(out));
    EXPECT_EQ(cancelled.size(), mv::kMeshHeaderSize);
}

}  // namespace
