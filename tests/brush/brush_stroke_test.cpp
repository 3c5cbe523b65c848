// The stroke model: settings sanitizing, how a mouse path becomes dabs and
// sub-steps, node weights, and dabs run in row bands.
#include <gtest/gtest.h>

#include <new>

#include "brush_test_util.h"

namespace mv {
namespace {

using test::Node;

// Drives BrushStroke as a mouse would, with Begin, DragTo and Finish, and judges the result by the
// change counter, single nodes or whole fields. Settings come first, then how moves and elapsed
// time become dabs and sub-steps, then weights, pruning and row bands. Nodes lie `spacing` pixels
// apart, 2 in these stores, so pixel 100 is node 50. Most expected numbers follow from the size,
// pressure and time passed in, and change with them.
TEST(BrushStroke, OutOfRangeSettingsArePaintedClamped)
{
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char *name;
        void (*set)(BrushSettings &, float);
        float input;
        float (*get)(const BrushSettings &);
        float expected;
    };
    // Lambdas without captures convert to the plain function pointers that Case holds.
    auto size = [](const BrushSettings &s) { return s.size; };
    auto pressure = [](const BrushSettings &s) { return s.pressure; };
    auto hardness = [](const BrushSettings &s) { return s.hardness; };
    auto jitter = [](const BrushSettings &s) { return s.jitter; };
    auto axis = [](const BrushSettings &s) { return s.axis_x; };
    const Case cases[] = {
        {"tiny size", [](BrushSettings &s, float v) { s.size = v; }, 0.3f, size, 1.0f},
        {"huge size", [](BrushSettings &s, float v) { s.size = v; }, 50000.0f, size, 20000.0f},
        {"NaN size", [](BrushSettings &s, float v) { s.size = v; }, nan, size, 1.0f},
        {"NaN pressure", [](BrushSettings &s, float v) { s.pressure = v; }, nan, pressure, 0.5f},
        {"pressure above 1", [](BrushSettings &s, float v) { s.pressure = v; }, 3.0f, pressure, 1.0f},
        {"NaN hardness", [](BrushSettings &s, float v) { s.hardness = v; }, nan, hardness, 0.0f},
        {"negative hardness", [](BrushSettings &s, float v) { s.hardness = v; }, -2.0f, hardness, 0.0f},
        {"NaN jitter", [](BrushSettings &s, float v) { s.jitter = v; }, nan, jitter, 0.7f},
        {"jitter above 1", [](BrushSettings &s, float v) { s.jitter = v; }, 9.0f, jitter, 1.0f},
        {"infinite axis", [](BrushSettings &s, float v) { s.axis_x = v; }, inf, axis, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FieldStore store = test::MakeStore();
        BrushSettings settings = test::Brush(mv::kToolWarp);
        c.set(settings, c.input);
        BrushStroke stroke(store, settings, nullptr, nullptr, 1);
        // Exact comparison also catches a NaN that slips through, as NaN equals nothing. For
        // pressure and jitter a NaN gives a middle value, 0.5 and 0.7, not an end of the range.
        EXPECT_EQ(c.get(stroke.Settings()), c.expected);
    }
}

TEST(BrushStroke, CloneIsNeverReversedAndAMissingSpacingBecomesTwo)
{
    // Built without MakeStore, so no spacing has been set when the stroke takes the store.
    FieldStore store;
    BrushSettings settings = test::Brush(mv::kToolClone);
    settings.reverse = true;
    BrushStroke stroke(store, settings, nullptr, nullptr, 1);
    EXPECT_FALSE(stroke.Settings().reverse);
    EXPECT_EQ(store.spacing, 2.0f);
}

TEST(BrushStroke, AMoveBecomesDabsATenthOfTheRadiusApart)
{
    // Size 40 at spacing 2: dabs max(2, 1) = 2 pixels apart, 50 for 100 pixels.
    FieldStore store = test::MakeStore();
    BrushStroke stroke(store, test::Brush(mv::kToolWarp, 40.0f), nullptr, nullptr, 1);
    stroke.Begin(100.0f, 100.0f);
    // Warp needs movement, so the press alone paints nothing.
    EXPECT_EQ(stroke.Changes(), 0u);
    stroke.DragTo(200.0f, 100.0f, 0.02);
    // Warp takes one sub-step per dab, so the counter equals the number of dabs.
    EXPECT_EQ(stroke.Changes(), 50u);
}

TEST(BrushStroke, ADabCarriesItsShareOfTheMove)
{
    // One dab for a 2-pixel move: its centre node on a zero field now shows
    // the source 2 pixels to the left.
    FieldStore store = test::MakeStore();
    BrushStroke stroke(store, test::Brush(mv::kToolWarp, 40.0f), nullptr, nullptr, 1);
    stroke.Begin(100.0f, 100.0f);
    stroke.DragTo(102.0f, 100.0f, 0.0);
    EXPECT_EQ(stroke.Changes(), 1u);
    // Node 51 is pixel 102, the end of the move: the dab is centred where the mouse arrived, not
    // where it started.
    EXPECT_EQ(Node(store, 51, 50).first, -2.0f);
    EXPECT_EQ(Node(store, 51, 50).second, 0.0f);
}

TEST(BrushStroke, TinyMovesOfMovingToolsDoNothingAndDoNotAdvance)
{
    FieldStore store = test::MakeStore();
    BrushStroke stroke(store, test::Brush(mv::kToolWarp), nullptr, nullptr, 1);
    stroke.Begin(100.0f, 100.0f);
    // The moves end 0.0004, 0.0008 and 0.0012 pixels from the start, each 0.0004 from the last. If
    // a skipped move advanced the start point, the third would be as short as the first and paint
    // nothing.
    stroke.DragTo(100.0004f, 100.0f, 0.05);
    stroke.DragTo(100.0008f, 100.0f, 0.05);
    EXPECT_EQ(stroke.Changes(), 0u);
    // A skipped move must not even create tiles, which would be empty.
    EXPECT_TRUE(store.tiles.empty());
    // Measured from the unmoved start point, the third move is long enough.
    stroke.DragTo(100.0012f, 100.0f, 0.05);
    EXPECT_EQ(stroke.Changes(), 1u);
}

// Sub-steps of one stationary Twirl dab show in the change counter: each
// sub-step that writes counts once.
std::uint32_t TwirlSubSteps(double elapsed, float move)
{
    FieldStore store = test::MakeStore();
    BrushStroke stroke(store, test::Brush(mv::kToolTwirlClockwise), nullptr, nullptr, 1);
    stroke.Begin(100.0f, 100.0f);
    // Taken after the press so that whatever Begin paints is left out of the result.
    const std::uint32_t after_begin = stroke.Changes();
    stroke.DragTo(100.0f + move, 100.0f, elapsed);
    return stroke.Changes() - after_begin;
}

TEST(BrushStroke, HoldingStillTwirlsForTheElapsedTimeCappedAtATenth)
{
    EXPECT_EQ(TwirlSubSteps(0.1, 0.0f), 3u);      // 4 * 0.1 / 0.15 = 2.7
    EXPECT_EQ(TwirlSubSteps(3.0, 0.0f), 3u);      // taken as 0.1
    EXPECT_EQ(TwirlSubSteps(-1.0, 0.0f), 0u);     // taken as 0: no dab
    // 4 * 0.05 / 0.15 = 1.33 is rounded up to 2, as 2.7 is to 3 above.
    EXPECT_EQ(TwirlSubSteps(0.05, 0.0005f), 2u);  // a tiny move is holding still
}

TEST(BrushStroke, ElapsedTimeBeyondATenthPaintsLikeATenth)
{
    FieldStore a = test::MakeStore(), b = test::MakeStore();
    for (auto *pair : {&a, &b}) {
        BrushStroke stroke(*pair, test::Brush(mv::kToolTwirlClockwise), nullptr, nullptr, 1);
        stroke.Begin(100.0f, 100.0f);
        // Equal sub-step counts could still hide a different strength per step, so this compares
        // the painted fields themselves.
        stroke.DragTo(100.0f, 100.0f, pair == &a ? 0.1 : 3.0);
    }
    EXPECT_TRUE(test::SameField(a, b));
}

TEST(BrushStroke, SubStepsFollowEachToolsRateAndCap)
{
    struct Case {
        int tool;
        float pressure;
        double dt;
        std::size_t copies;
        int expected;
    };
    // The count is the tool's rate times pressure times dt, divided by its cap, rounded up and
    // held to 1..64. Twirl gives 4 * 0.5 / 0.15 = 13.3, so 14. Four Reflection copies quarter the
    // cap from 0.4 to 0.1, turning 5 steps into 20. Warp stays at one step whatever the time, and
    // pressure zero still gives one.
    const Case cases[] = {
        {mv::kToolTwirlClockwise, 1.0f, 0.5, 1, 14},     // 13.3
        {mv::kToolPucker, 1.0f, 0.1, 1, 3},        // 2.7
        {mv::kToolTurbulence, 1.0f, 0.1, 1, 1},    // 0.75
        {mv::kToolReflection, 1.0f, 0.25, 1, 5},   // cap 0.4
        {mv::kToolReflection, 1.0f, 0.25, 4, 20},  // All Four: cap 0.1
        {mv::kToolReconstruction, 1.0f, 0.1, 2, 2},   // cap 0.2
        {mv::kToolClone, 1.0f, 100.0, 1, 64},      // capped
        {mv::kToolWarp, 1.0f, 100.0, 4, 1},
        {mv::kToolTwirlClockwise, 0.0f, 0.5, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(SubStepCount(test::Brush(c.tool, 40.0f, c.pressure), c.dt, c.copies), c.expected);
    }
}

TEST(BrushStroke, PressureZeroLeavesTheFieldAndCounterAlone)
{
    for (int tool = 0; tool < mv::kPaintingToolCount; ++tool) {
        FieldStore store = test::MakeStore();
        // Varied non-zero values under the brush, so that tools which pull the field towards zero
        // or mix neighbouring nodes would show a change as well.
        test::FillNodes(store, 30, 70, 30, 70, [](float x, float y) { return std::make_pair(x * 0.01f, -y * 0.02f); });
        const FieldStore before = store;
        CloneSource source;
        // The source is marked as set so that a missing one cannot be the reason Clone leaves the
        // field alone.
        source.set = 1;
        BrushStroke stroke(store, test::Brush(tool, 40.0f, 0.0f), nullptr, &source, 1);
        stroke.Begin(100.0f, 100.0f);
        stroke.DragTo(120.0f, 110.0f, 0.1);
        // Finish is part of the check, since it may prune tiles.
        stroke.Finish();
        EXPECT_EQ(stroke.Changes(), 0u) << tool;
        EXPECT_TRUE(test::SameField(store, before)) << tool;
    }
}

TEST(BrushStroke, WeightIsFullPressureAtTheCentreAndNothingOnTheRim)
{
    // Reconstruction towards zero on a constant field: a node keeps
    // exp(-3 t / 30) of its value after the click's dab of 1/30 s.
    FieldStore store = test::MakeStore();
    test::FillNodes(store, 0, 100, 0, 100, [](float, float) { return std::make_pair(4.0f, 0.0f); });
    BrushStroke stroke(store, test::Brush(mv::kToolReconstruction, 64.0f, 0.5f), nullptr, nullptr, 1);
    stroke.Begin(100.0f, 100.0f);
    // Pressure 0.5 halves the rate, and the weight at the centre is full: 4 * exp(-0.05) is about
    // 3.805.
    EXPECT_NEAR(Node(store, 50, 50).first, 4.0f * std::exp(-3.0f * 0.5f / 30.0f), 2e-6f);
    // Node 66 is 16 nodes or 32 pixels from the centre, the radius of a size 64 brush, and must
    // keep its value exactly. Node 65, at 30 pixels, must already have lost some.
    EXPECT_EQ(Node(store, 66, 50).first, 4.0f);  // exactly one radius away
    EXPECT_LT(Node(store, 65, 50).first, 4.0f);
}

TEST(BrushStroke, FinishPrunesOnlyAfterAStrokeThatWrote)
{
    FieldStore store = test::MakeStore();
    // Writing zeros still creates the tile, which then stays until something prunes it.
    store.SetNode(500, 500, 0.0f, 0.0f);  // an empty tile far away
    {
        BrushStroke idle(store, test::Brush(mv::kToolWarp), nullptr, nullptr, 1);
        idle.Begin(100.0f, 100.0f);
        idle.Finish();
    }
    // The idle stroke changed nothing, so its Finish left the empty tile in place.
    EXPECT_EQ(store.tiles.size(), 1u);
    BrushStroke painting(store, test::Brush(mv::kToolWarp), nullptr, nullptr, 2);
    painting.Begin(100.0f, 100.0f);
    painting.DragTo(110.0f, 100.0f, 0.0);
    painting.Finish();
    // Tiles are 16 nodes wide, so node 500 is in tile 500 >> 4 = 31. The brush never came near it:
    // pruning covers the whole store, not just the painted tiles.
    EXPECT_EQ(store.FindTile(MakeTileKey(500 >> 4, 500 >> 4)), nullptr);
    EXPECT_FALSE(store.tiles.empty());
}

TEST(BrushStroke, LargeDabsSplitIntoAtMostSixteenBandsOfEightRows)
{
    EXPECT_EQ(BandCount(1000, 1000, 64), 16);
    EXPECT_EQ(BandCount(300, 300, 64), 5);  // 16384 nodes or more per thread
    EXPECT_EQ(BandCount(70, 1000, 16), 4);
    EXPECT_EQ(BandCount(70, 10000, 16), 8);  // at least eight rows per band
    EXPECT_EQ(BandCount(15, 5000, 64), 1);
    EXPECT_EQ(BandCount(90, 91, 64), 1);  // 8190 nodes: one thread is cheaper
    EXPECT_EQ(BandCount(91, 91, 2), 2);   // 8281 nodes: a 182 px brush at spacing 2
    EXPECT_EQ(BandCount(300, 300, 0), 1);   // unknown thread count
}

// A varied field, a freeze area across the brush, and a 600-pixel brush:
// every dab has more than 65536 nodes.
struct BandFixture {
    // At spacing 2 a 600-pixel brush spans about 300 nodes each way, some 90000 in all. Centred
    // near node (225, 200), it stays inside the filled 500 by 400 nodes.
    FieldStore store = test::MakeStore();
    FreezeShape freeze;
    BandFixture()
    {
        test::FillNodes(store, 0, 500, 0, 400, [](float x, float y) {
            return std::make_pair(3.0f * std::sin(x * 0.013f) + y * 0.002f, 2.0f * std::cos(y * 0.017f));
        });
        FreezeMaskData data;
        data.polygons.push_back({{380, 250}, {520, 300}, {470, 480}, {350, 420}});
        data.feather = 12.0f;
        freeze = FreezeShape(std::move(data));
    }
};

TEST(BrushStroke, ADabInRowBandsEqualsTheSameDabOnOneThread)
{
    // Mirror copies of an advecting tool combine their writes in row bands
    // too; those of the other tools add their changes.
    const struct {
        int tool;
        std::int32_t mirror;
    } cases[] = {{mv::kToolWarp, mv::kMirrorOff},        {mv::kToolTwirlClockwise, mv::kMirrorOff},
                 {mv::kToolTurbulence, mv::kMirrorOff},  {mv::kToolWarp, mv::kMirrorAllFour},
                 {mv::kToolPucker, mv::kMirrorLeftRight}, {mv::kToolReflection, mv::kMirrorAllFour},
                 {mv::kToolClone, mv::kMirrorOff}};
    for (const auto &c : cases) {
        const int tool = c.tool;
        SCOPED_TRACE(testing::Message() << "tool " << tool << " mirror " << c.mirror);
        BandFixture one, many;
        for (BandFixture *f : {&one, &many}) {
            BrushSettings settings = test::Brush(tool, 600.0f);
            settings.mirror_mode = c.mirror;
            settings.axis_x = 430.0f;
            settings.axis_y = 390.0f;
            // A source so near that the copied field overlaps the painted nodes.
            CloneSource source;
            source.set = 1;
            source.x = 470.0f;
            source.y = 415.0f;
            BrushStroke stroke(f->store, settings, &f->freeze, &source, 5);
            stroke.SetHardwareThreads(f == &one ? 1 : 4);
            stroke.Begin(450.0f, 400.0f);
            stroke.DragTo(480.0f, 380.0f, 0.05);
            EXPECT_EQ(BrushStrokeTestAccess::LastBandCount(stroke), f == &one ? 1 : 4);
        }
        EXPECT_TRUE(test::SameField(one.store, many.store));
        EXPECT_GT(test::MaxNodeDifference(one.store, BandFixture().store), 0.1f);
    }
}

TEST(BrushStroke, AFailingBandThrowsOutOfMemoryAndAppliesNothingOfItsSubStep)
{
    BandFixture f;
    const FieldStore before = f.store;
    BrushStroke stroke(f.store, test::Brush(mv::kToolWarp, 600.0f), &f.freeze, nullptr, 5);
    stroke.SetHardwareThreads(4);
    // One band of the four fails, so the results of the others must be dropped as well for the
    // field to stay as it was.
    BrushStrokeTestAccess::SetFailingBand(stroke, 2);
    stroke.Begin(450.0f, 400.0f);
    EXPECT_THROW(stroke.DragTo(455.0f, 400.0f, 0.0), std::bad_alloc);
    EXPECT_TRUE(test::SameField(f.store, before));
    EXPECT_EQ(stroke.Changes(), 0u);
    // No coverage from the failed dab may stay cached, where a later dab could pick it up.
    EXPECT_EQ(BrushStrokeTestAccess::CoverageCacheSize(stroke), 0u);

    // The stroke paints on once the fault is gone.
    BrushStrokeTestAccess::SetFailingBand(stroke, -1);
    // Dabs of this brush are 30 pixels apart, so the short move makes a single dab, and one change
    // shows that the failed one was not counted.
    stroke.DragTo(460.0f, 400.0f, 0.0);
    EXPECT_EQ(stroke.Changes(), 1u);
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

// A dab visits exactly the nodes strictly inside its circle, q < 1 in single
// precision as the dab computes q, on one thread and in bands, wherever the
// circle falls between nodes.
TEST(BrushStroke, ADabPaintsEveryNodeInsideItsCircleAndNoOther)
{
    const struct {
        float x, y, size, spacing;
        unsigned threads;
    } cases[] = {{10.0f, 10.0f, 40.0f, 2.0f, 1}, {-33.3f, 7.77f, 23.0f, 2.0f, 1}, {0.5f, -0.25f, 3.0f, 1.0f, 1},
                 {1001.0f, 998.5f, 17.0f, 4.0f, 1},  {4.0f, 4.0f, 4.0f, 2.0f, 1},     {12.3f, -40.1f, 420.0f, 2.0f, 4},
                 {-7.0f, 3.0f, 1.0f, 0.5f, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " size " << c.size);
        FieldStore store = test::MakeStore(c.spacing);
        BrushStroke stroke(store, test::Brush(mv::kToolWarp, c.size), nullptr, nullptr, 3);
        stroke.SetHardwareThreads(c.threads);
        // One dab moving 0.01 px (below a tenth of the radius): every node
        // inside gets weight > 0 and a shift.
        const float start = c.x - 0.01f;
        stroke.Begin(start, c.y);
        stroke.DragTo(c.x, c.y, 0.0);
        const float cx = start + (c.x - start) * 1.0f / 1.0f;  // where the stroke puts the dab
        const float r = c.size * 0.5f, inv_r2 = 1.0f / (r * r);
        const int i0 = static_cast<int>(std::floor((c.x - r) / c.spacing)) - 2;
        const int i1 = static_cast<int>(std::ceil((c.x + r) / c.spacing)) + 2;
        const int j0 = static_cast<int>(std::floor((c.y - r) / c.spacing)) - 2;
        const int j1 = static_cast<int>(std::ceil((c.y + r) / c.spacing)) + 2;
        int inside = 0;
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) {
                const float hx = static_cast<float>(i) * c.spacing - cx, hy = static_cast<float>(j) * c.spacing - c.y;
                const bool in = (hx * hx + hy * hy) * inv_r2 < 1.0f;
                inside += in;
                ASSERT_EQ(test::Node(store, i, j).first != 0.0f, in) << i << ", " << j;
            }
        EXPECT_GT(inside, 0);
    }
}

}  // namespace
}  // namespace mv
