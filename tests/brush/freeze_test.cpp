// The Freeze Area Mask: outline flattening, conversion to field points, the
// shape's coverage, and what it protects while painting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "brush_test_util.h"
#include "coverage_cache.h"
#include "dab_lanes.h"
#include "freeze_shape.h"

namespace mv {
namespace {

using test::Node;

// The first corner is not repeated at the end; FreezeShape adds the closing edge itself.
Polygon Square(float x0, float y0, float x1, float y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The defaults give a hard-edged, fully opaque mask that freezes its inside.
FreezeShape Shape(std::vector<Polygon> polygons, float feather = 0.0f, float expansion = 0.0f,
                  float opacity = 1.0f, bool inverted = false)
{
    FreezeMaskData d;
    d.polygons = std::move(polygons);
    d.feather = feather;
    d.expansion = expansion;
    d.opacity = opacity;
    d.inverted = inverted;
    return FreezeShape(std::move(d));
}

// The brush evaluates an outline's coverage a row of nodes at a time in the
// kernel's lanes: every build must give every point the bits Coverage gives.
TEST(FreezeCoverage, RowsInLanesGiveCoveragesBits)
{
    // Successive points advance 5/14 of a turn while the radius alternates between 80 and 35, so
    // the outline goes round the centre five times and crosses itself.
    Polygon star;
    for (int k = 0; k < 14; ++k) {
        const float a = 6.2831853f * static_cast<float>(k) * 5.0f / 14.0f, r = k % 2 ? 35.0f : 80.0f;
        star.push_back({100.0f + r * std::cos(a), 60.0f + r * std::sin(a)});
    }
    const struct {
        const char *name;
        FreezeShape shape;
    } shapes[] = {
        {"square", Shape({Square(0, 0, 100, 100)})},
        {"feathered, expanded", Shape({Square(0, 0, 100, 100)}, 10.0f, 4.0f)},
        {"shrunk, inverted, half opaque", Shape({Square(10, -20, 90, 70)}, 0.5f, -3.0f, 0.5f, true)},
        {"self-overlapping star", Shape({star}, 6.0f)},
        {"two loops, one drawn backwards", Shape({Square(0, 0, 50, 50), {{60, 0}, {60, 50}, {110, 50}, {110, 0}}}, 2.0f)},
        {"an edge of no length", Shape({{{20.0f, 20.0f}, {20.0f, 20.0f}, {40.0f, 30.0f}}}, 0.0f, 5.0f)},
    };
    const CoverageRowFn forms[] = {CoverageRowScalar(), CoverageRowAvx2(), CoverageRowAvx512()};
    std::vector<float> xs;
    for (float x = -40.0f; x < 200.0f; x += 0.77f)
        xs.push_back(x);
    // Values on vertices and edges of the shapes, very distant ones and NaN, which the 0.77 sweep
    // does not supply.
    for (const float odd : {0.0f, 100.0f, 50.0f, -0.5f, 1e9f, -1e9f, NAN})
        xs.push_back(odd);
    // Taken before the slack is added, so the padding is passed to the kernel but not checked.
    const int count = static_cast<int>(xs.size());
    xs.resize(xs.size() + kDabRunSlack, 0.0f);
    int covered = 0;
    for (const auto &c : shapes) {
        SCOPED_TRACE(c.name);
        const FreezeShape &f = c.shape;
        // An inactive shape covers nothing, and comparing zeros with zeros would prove little.
        ASSERT_TRUE(f.active);
        CoverageRow row = OutlineRow(f);
        row.count = count;
        // The row borrows this pointer, so `xs` must not be resized from here on.
        row.x = xs.data();
        for (float y = -35.0f; y < 150.0f; y += 3.3f) {
            row.y = y;
            for (const CoverageRowFn form : forms) {
                if (!form)
                    continue;
                std::vector<float> got(xs.size());
                form(row, got.data());
                for (int k = 0; k < count; ++k) {
                    const float want = f.Coverage(xs[k], y);
                    // Bytes are compared because a NaN would not equal itself as a float.
                    ASSERT_EQ(std::memcmp(&got[k], &want, sizeof(float)), 0) << xs[k] << ", " << y;
                    covered += want > 0.0f && want < 1.0f;
                }
            }
        }
    }
    EXPECT_GT(covered, 1000);  // the ramps are crossed, not only their plateaus
}

// The signed distance inside the outline, plus the expansion, drives the ramp. A hard edge is
// linear over one pixel: 0.2 inside gives 0.5 + 0.2 = 0.7. A feather of 10 is smoothed: 2.5 inside
// gives u = 0.5 + 2.5 / 10 = 0.75, and u * u * (3 - 2u) = 0.84375. Expanding by 4 turns 3 outside
// into 1 inside. Inversion takes 1 minus the ramp before the opacity scales it, hence 0.5 far
// outside and 0 deep inside.
TEST(FreezeCoverage, SquareOutlineRampsAsSettingsSay)
{
    // Square (0, 0)-(100, 100); points on the horizontal centre line at x,
    // inside for x > 0.
    const struct {
        const char *name;
        float feather, expansion, opacity;
        bool inverted;
        float x;
        float expected;
    } cases[] = {
        {"0.2 inside, hard edge", 0, 0, 1, false, 0.2f, 0.7f},
        {"on the outline", 0, 0, 1, false, 0.0f, 0.5f},
        {"0.5 outside", 0, 0, 1, false, -0.5f, 0.0f},
        {"far outside", 0, 0, 1, false, -300.0f, 0.0f},
        {"feathered outline", 10, 0, 1, false, 0.0f, 0.5f},
        {"feathered 5 inside", 10, 0, 1, false, 5.0f, 1.0f},
        {"feathered 5 outside", 10, 0, 1, false, -5.0f, 0.0f},
        {"feathered 2.5 inside", 10, 0, 1, false, 2.5f, 0.84375f},
        {"expanded by 4, 3 outside", 0, 4, 1, false, -3.0f, 1.0f},
        {"shrunk by 4, 3 inside", 0, -4, 1, false, 3.0f, 0.0f},
        {"inverted half opacity far outside", 0, 0, 0.5f, true, -300.0f, 0.5f},
        {"inverted half opacity deep inside", 0, 0, 0.5f, true, 50.0f, 0.0f},
        {"half opacity deep inside", 0, 0, 0.5f, false, 50.0f, 0.5f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const FreezeShape s = Shape({Square(0, 0, 100, 100)}, c.feather, c.expansion, c.opacity, c.inverted);
        EXPECT_NEAR(s.Coverage(c.x, 50.0f), c.expected, 1e-6f);
    }
}

// Inverting an empty mask could be taken as freezing the whole field. These shapes must be
// inactive instead and leave painting free at every point.
TEST(FreezeCoverage, NothingToFreezeCoversNothingEvenInverted)
{
    const FreezeShape shapes[] = {
        Shape({}, 0, 0, 1, true),
        Shape({Square(0, 0, 100, 100)}, 0, 0, 0.0f, true),
        Shape({Square(0, 0, 100, 100)}, 0, 0, std::nanf(""), true),
        Shape({{{0, 0}, {100, 0}}}, 0, 0, 1, true),  // two points make no area
    };
    for (const FreezeShape &s : shapes) {
        EXPECT_FALSE(s.active);
        EXPECT_EQ(s.Coverage(50, 50), 0.0f);
        EXPECT_EQ(s.Coverage(-500, 50), 0.0f);
    }
}

TEST(FreezeCoverage, OverlappingLoopsFollowTheNonZeroRule)
{
    // The first loop winds twice round the centre, which counts as inside here though an even-odd
    // rule would call it outside. The second goes round once each way, so its winding number
    // cancels to 0.
    const Polygon twice = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const Polygon there_and_back = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}, {0, 100}, {100, 100}, {100, 0}};
    EXPECT_EQ(Shape({twice}).Coverage(50, 50), 1.0f);
    EXPECT_EQ(Shape({there_and_back}).Coverage(50, 50), 0.0f);
}

TEST(FreezeShape, SegmentsCloseEveryPolygonAndTheBoxIsPadded)
{
    Polygon with_bad_point = Square(0, 0, 100, 50);
    // Five points make five edges. The two that meet at the NaN go, and no edge is added to bridge
    // the gap, so three remain.
    with_bad_point.push_back({std::nanf(""), 7.0f});
    const FreezeShape s = Shape({Square(10, 20, 30, 40), with_bad_point}, 20.0f, 3.0f, 0.8f);
    ASSERT_EQ(s.segments.size(), 4u + 3u);  // the two edges touching NaN are dropped
    // The fourth segment is the closing edge of the first square, from its last corner (10, 40)
    // back to (10, 20).
    EXPECT_EQ(s.segments[3].x0, 10.0f);
    EXPECT_EQ(s.segments[3].y0, 40.0f);
    EXPECT_EQ(s.segments[3].x1, 10.0f);
    EXPECT_EQ(s.segments[3].y1, 20.0f);
    // Padded by expansion 3 + feather / 2 + 1 = 14.
    EXPECT_EQ(s.bbox[0], -14.0f);
    // The box is stored as min x, min y, max x, max y. The larger polygon spans 0 to 100 by 0 to
    // 50, so 14 of padding gives -14, -14, 114 and 64.
    EXPECT_EQ(s.bbox[1], -14.0f);
    EXPECT_EQ(s.bbox[2], 114.0f);
    EXPECT_EQ(s.bbox[3], 64.0f);
    EXPECT_TRUE(s.active);

    // Out-of-range settings are limited: a negative feather becomes 0 and an opacity of 2 becomes
    // 1. The padding is then just the constant 1.
    const FreezeShape shrunk = Shape({Square(0, 0, 10, 10)}, -5.0f, -3.0f, 2.0f);
    EXPECT_EQ(shrunk.feather, 0.0f);
    EXPECT_EQ(shrunk.opacity, 1.0f);
    EXPECT_EQ(shrunk.bbox[0], -1.0f);  // a negative expansion does not pad
}

TEST(FreezeShape, MaskPointsMoveThroughTheHostMappingThenByTheOffset)
{
    FreezeMaskData d;
    // The last point is half of a 1/65536 unit on each axis, to pin down how ties round.
    d.polygons.push_back({{0.1f, -7.5f}, {40000.0f, 3.0f}, {1.0f / 131072.0f, -1.0f / 131072.0f}});
    std::vector<std::pair<std::int32_t, std::int32_t>> seen;
    // The mapping works in place on 16.16 fixed-point coordinates, so ten pixels are 10 * 65536.
    // It records its input before changing it.
    const FixedPointMapping left_by_ten = [&](std::int32_t &x, std::int32_t &y) {
        seen.push_back({x, y});
        x -= 10 * 65536;
        return true;
    };
    ConvertMaskToField(d, left_by_ten, 2.0f, -1.0f);
    // 0.1 * 65536 = 6553.6 rounds to 6554; beyond 32767 is limited; halves
    // round away from zero.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(6554, -7 * 65536 - 32768));
    EXPECT_EQ(seen[1], std::make_pair(32767 * 65536, 3 * 65536));
    EXPECT_EQ(seen[2], std::make_pair(1, -1));
    // The rounding to 6554 survives in the result. The offset (2, -1) is subtracted after the
    // mapping, so y rises by 1.
    EXPECT_FLOAT_EQ(d.polygons[0][0].x, 6554.0f / 65536.0f - 10.0f - 2.0f);
    EXPECT_EQ(d.polygons[0][0].y, -7.5f + 1.0f);
    EXPECT_EQ(d.polygons[0][1].x, 32767.0f - 10.0f - 2.0f);

    // When the mapping reports failure the point keeps its original float value, without the
    // fixed-point rounding, and the offset still applies.
    FreezeMaskData failed;
    failed.polygons.push_back({{0.1f, -7.5f}});
    ConvertMaskToField(failed, [](std::int32_t &, std::int32_t &) { return false; }, 2.0f, -1.0f);
    EXPECT_EQ(failed.polygons[0][0].x, 0.1f - 2.0f);
    EXPECT_EQ(failed.polygons[0][0].y, -6.5f);

    // An empty mapping means there is nothing to call, so the offset is the sole change.
    FreezeMaskData layer_space;
    layer_space.polygons.push_back({{0.1f, -7.5f}});
    ConvertMaskToField(layer_space, FixedPointMapping(), 2.0f, -1.0f);
    EXPECT_EQ(layer_space.polygons[0][0].x, 0.1f - 2.0f);
}

// A quarter circle-like Bezier from (100, 0) to (0, 100): control polygon
// 55 + 45 sqrt(2) + 55, about 174 pixels.
std::vector<MaskVertex> Rounded(double scale)
{
    // Each vertex holds its position, then the incoming and outgoing handles relative to it. The
    // first curve therefore has the control points (100, 0), (100, 55), (55, 100) and (0, 100).
    const double k = 55.0 * scale, r = 100.0 * scale;
    std::vector<MaskVertex> v(4);
    v[0] = {r, 0, 0, -k, 0, k};
    v[1] = {0, r, k, 0, -k, 0};
    v[2] = {-r, 0, 0, k, 0, -k};
    v[3] = {0, -r, -k, 0, k, 0};
    return v;
}

// Each curve gets its control polygon's length over 4, rounded up and held between 4 and 64. At
// scale 1 that is 173.6 / 4 = 43.4, so 44. At 0.05 it is 3, raised to 4, and at 10 it is 435, cut
// to 64.
TEST(FlattenMaskOutline, PointCountsFollowTheControlPolygon)
{
    EXPECT_EQ(FlattenMaskOutline(Rounded(1.0), true).size(), 176u);  // 4 x ceil(174 / 4)
    EXPECT_EQ(FlattenMaskOutline(Rounded(0.05), true).size(), 16u);  // at least 4 per curve
    EXPECT_EQ(FlattenMaskOutline(Rounded(10.0), true).size(), 256u); // at most 64 per curve
    const std::vector<MaskVertex> round = Rounded(1.0);
    const std::vector<MaskVertex> one_curve(round.begin(), round.begin() + 2);
    // A closed outline leaves out the end of its last curve because that repeats the first point;
    // an open one has to add it.
    EXPECT_EQ(FlattenMaskOutline(one_curve, false).size(), 44u + 1u);  // open: ends on its last vertex

    // Vertices without handles make straight edges, which need one point each.
    const std::vector<MaskVertex> rectangle = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    const Polygon flat = FlattenMaskOutline(rectangle, true);
    ASSERT_EQ(flat.size(), 4u);
    EXPECT_EQ(flat[2].x, 100.0f);
    EXPECT_EQ(flat[2].y, 50.0f);
    EXPECT_TRUE(FlattenMaskOutline({{5, 5}}, true).empty());
}

TEST(FlattenMaskOutline, CurvePointsLieOnTheBezier)
{
    const Polygon flat = FlattenMaskOutline(Rounded(1.0), true);
    // t = 1/2 of the first curve: 1/8 (P0 + 3 P1 + 3 P2 + P3).
    EXPECT_FLOAT_EQ(flat[22].x, (100.0f + 3 * 100.0f + 3 * 55.0f + 0.0f) / 8.0f);
    EXPECT_FLOAT_EQ(flat[22].y, (0.0f + 3 * 55.0f + 3 * 100.0f + 100.0f) / 8.0f);
    // With 44 points per curve, index 22 is the middle of the first curve and index 44 starts the
    // second, exactly on its vertex.
    EXPECT_EQ(flat[44].x, 0.0f);
    EXPECT_EQ(flat[44].y, 100.0f);
}

// A field with structure everywhere, so that every tool changes something.
FieldStore Textured()
{
    FieldStore s = test::MakeStore();
    // At spacing 2 these nodes cover field points 0 to 240 across and 0 to 200 down, which
    // includes the whole area the frozen-node test inspects.
    test::FillNodes(s, 0, 120, 0, 100, [](float x, float y) {
        return std::make_pair(2.0f * std::sin(x * 0.05f) * std::cos(y * 0.04f), 1.5f * std::cos(x * 0.03f + y * 0.02f));
    });
    return s;
}

TEST(FreezePainting, AFullyFrozenNodeNeverChanges)
{
    // Square (90, 80)-(130, 120), hard edge: nodes more than half a pixel inside are frozen.
    const FreezeShape freeze = Shape({Square(90, 80, 130, 120)});
    for (int tool = 0; tool < mv::kPaintingToolCount; ++tool) {
        SCOPED_TRACE(tool);
        FieldStore store = Textured();
        const FieldStore before = store;
        // Set for every tool, so that the loop needs no special case for the one that clones.
        CloneSource source;
        source.set = 1;
        source.x = 60.0f;
        source.y = 140.0f;
        BrushStroke stroke(store, test::Brush(tool, 80.0f), &freeze, &source, 9);
        stroke.Begin(70.0f, 100.0f);
        stroke.DragTo(150.0f, 95.0f, 0.1);
        stroke.DragTo(150.0f, 95.0f, 0.1);
        bool outside_changed = false;
        for (int j = 30; j <= 70; ++j)
            for (int i = 30; i <= 90; ++i) {
                const float x = i * 2.0f, y = j * 2.0f;
                // One pixel in from the outline, where coverage has reached 1. Nodes on the
                // outline itself are half covered and may move, so they count as outside.
                const bool frozen = x >= 91 && x <= 129 && y >= 81 && y <= 119;
                const bool same = Node(store, i, j) == Node(before, i, j);
                if (frozen)
                    ASSERT_TRUE(same) << i << "," << j;
                else
                    outside_changed |= !same;
            }
        // Without this, a tool that changed nothing at all would pass.
        EXPECT_TRUE(outside_changed);
    }
}

TEST(FreezePainting, CoverageScalesTheBrushWeight)
{
    // Inverted at half opacity: far from the square every node paints at half weight.
    const FreezeShape freeze = Shape({Square(0, 0, 10, 10)}, 0, 0, 0.5f, true);
    FieldStore store = test::MakeStore();
    test::FillNodes(store, 20, 80, 20, 80, [](float, float) { return std::make_pair(4.0f, 0.0f); });
    BrushStroke stroke(store, test::Brush(mv::kToolReconstruction, 64.0f, 1.0f), &freeze, nullptr, 1);
    stroke.Begin(100.0f, 100.0f);
    // Node (50, 50) is at the dab centre (100, 100), where the falloff is 1, so its weight is the
    // 0.5 the mask leaves. The expected value is 4 * exp(-0.05), about 3.805; ignoring the mask
    // would give 4 * exp(-0.1), about 3.619.
    EXPECT_NEAR(Node(store, 50, 50).first, 4.0f * std::exp(-3.0f * 0.5f / 30.0f), 2e-6f);
}

TEST(FreezePainting, CoverageCacheStaysWithinItsCapAndFreezingStillHolds)
{
    // Freezing and the cap must hold with one hardware thread and with several.
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const FreezeShape freeze = Shape({Square(380, 380, 520, 520)});
        FieldStore store = Textured();
        test::FillNodes(store, 150, 300, 150, 300, [](float x, float y) { return std::make_pair(x * 0.01f, y * -0.01f); });
        const FieldStore before = store;
        BrushStroke stroke(store, test::Brush(mv::kToolWarp, 600.0f), &freeze, nullptr, 1);
        stroke.SetHardwareThreads(threads);
        // Set before Begin, so the limit is in force from the stroke's first dab.
        BrushStrokeTestAccess::SetCoverageCacheCap(stroke, 5000);
        stroke.Begin(450.0f, 450.0f);
        stroke.DragTo(480.0f, 450.0f, 0.0);
        stroke.DragTo(480.0f, 480.0f, 0.0);
        // Reaching the cap exactly shows that the cache filled and then stopped growing. The node
        // checks below show that freezing still holds once it is full.
        EXPECT_EQ(BrushStrokeTestAccess::CoverageCacheSize(stroke), 5000u);
        // Node (225, 225) is at (450, 450), 70 pixels inside the frozen square. Node (160, 225) is
        // at (320, 450), 60 pixels outside it, and has to move.
        EXPECT_EQ(Node(store, 225, 225), Node(before, 225, 225));
        EXPECT_NE(Node(store, 160, 225), Node(before, 160, 225));
    }
}

}  // namespace
}  // namespace mv
