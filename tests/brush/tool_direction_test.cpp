// Which way each tool moves the picture, read from the field alone: the
// output at p shows the source at p + U(p), so content moves against U.
#include <gtest/gtest.h>

#include "brush_test_util.h"

namespace mv {
namespace {

using test::Node;

constexpr float kSpacing = 2.0f;
constexpr float kCx = 100.0f, kCy = 100.0f;

// A calm field (1.5, 0.5) with a different patch (3, -2) from x = 170 on,
// where Clone takes its source.
FieldStore StartField()
{
    FieldStore s = test::MakeStore(kSpacing);
    // Indices 0 to 160 by 0 to 100 at spacing 2 reach x = 320 and y = 200, so the brush centre
    // (100, 100) and the clone source (200, 100) both lie on filled nodes, each in its own patch.
    test::FillNodes(s, 0, 160, 0, 100, [](float x, float) {
        return x >= 170.0f ? std::make_pair(3.0f, -2.0f) : std::make_pair(1.5f, 0.5f);
    });
    return s;
}

enum class Path { kRight, kUp, kHold };

// Change of U at one node, with no interpolation. The cast drops fractions towards zero, so
// coordinates have to be non-negative: x = 110 reads node 55, and 87 would read the node at 86.
std::pair<float, float> Delta(const FieldStore &after, const FieldStore &before, float x, float y)
{
    const int i = static_cast<int>(x / kSpacing), j = static_cast<int>(y / kSpacing);
    const auto a = Node(after, i, j), b = Node(before, i, j);
    return {a.first - b.first, a.second - b.second};
}

// One complete stroke on a fresh StartField(), with the same last constructor argument each time,
// so two results differ only through tool, reverse and path. The bit-for-bit comparisons below
// rest on that.
FieldStore Paint(int tool, bool reverse, Path path)
{
    FieldStore store = StartField();
    BrushSettings settings = test::Brush(tool);
    settings.reverse = reverse;
    CloneSource source;
    source.set = 1;
    source.x = 200.0f;
    source.y = kCy;
    BrushStroke stroke(store, settings, nullptr, &source, 7);
    stroke.Begin(kCx, kCy);
    switch (path) {
    case Path::kRight:
        stroke.DragTo(kCx + 30.0f, kCy, 0.05);
        break;
    case Path::kUp:
        stroke.DragTo(kCx, kCy - 30.0f, 0.05);
        break;
    case Path::kHold:
        for (int k = 0; k < 3; ++k)
            stroke.DragTo(kCx, kCy, 0.1);
        break;
    }
    stroke.Finish();
    return store;
}

// Positive when the tool did what it is named for (without Alt).
using Probe = float (*)(const FieldStore &after, const FieldStore &before);

// Negated because U points at the source: when U.x falls by 2, p shows what lay 2 px to its left,
// so the content went right. The probe at x = 110 lies on the dragged path from 100 to 130.
float ContentMovesRight(const FieldStore &a, const FieldStore &b) { return -Delta(a, b, 110, kCy).first; }
// No minus here: with y down, a larger U.y fetches from below, which means the content moved up.
float ContentMovesUp(const FieldStore &a, const FieldStore &b) { return Delta(a, b, 110, kCy).second; }
float ContentMovesLeft(const FieldStore &a, const FieldStore &b) { return Delta(a, b, kCx, 86).first; }

// Clockwise on screen (y down): right of the centre shows what was above,
// below shows what was to the right, and so on round.
float TurnsClockwise(const FieldStore &a, const FieldStore &b)
{
    // One probe 10 px out on each side of the centre. Summing over opposite sides cancels a plain
    // shift and leaves the turn.
    const float probes[4][2] = {{10, 0}, {0, 10}, {-10, 0}, {0, -10}};
    float sum = 0.0f;
    for (const auto &h : probes) {
        const auto d = Delta(a, b, kCx + h[0], kCy + h[1]);
        // Minus the cross product of arm and change. At h = (10, 0), showing what was above means
        // a negative d.second; -1 would add 10 to the sum.
        sum -= h[0] * d.second - h[1] * d.first;
    }
    return sum;
}

// Source area per output area at the centre, minus 1: content shrinks when positive.
float Shrinks(const FieldStore &a, const FieldStore &)
{
    // Determinant of the map p + U(p), built from the derivatives j of U. With j[0] = j[3] = 0.1
    // and no cross terms it is 1.21, which gives 0.21. The starting field is constant around the
    // centre and would give 0, so the field before the stroke is not needed.
    const FieldSample f = a.Evaluate(kCx, kCy);
    return (1.0f + f.j[0]) * (1.0f + f.j[3]) - f.j[1] * f.j[2] - 1.0f;
}

float ChangesBelowPath(const FieldStore &a, const FieldStore &b)
{
    // Sizes of change are summed, so the sign tells on which side of the path the field changed,
    // not which way. The path's own row, y = 100, counts as above.
    float below = 0.0f, above = 0.0f;
    for (int j = 30; j <= 70; ++j)
        for (int i = 30; i <= 90; ++i) {
            const auto d = Delta(a, b, i * kSpacing, j * kSpacing);
            (j * kSpacing > kCy ? below : above) += std::fabs(d.first) + std::fabs(d.second);
        }
    return below - above;
}

float ChangesSomething(const FieldStore &a, const FieldStore &b) { return test::MaxNodeDifference(a, b); }
// The patch has U.x = 3 against 1.5 at the centre, so copying it can raise the value by up to 1.5.
float TakesCloneSource(const FieldStore &a, const FieldStore &b) { return Delta(a, b, kCx, kCy).first; }
float PullsTowardsZero(const FieldStore &a, const FieldStore &b) { return -Delta(a, b, kCx, kCy).first; }

struct DirectionCase {
    const char *name;
    int tool;
    Path path;
    Probe probe;
    float sign;             // expected sign of the probe without Alt
    bool alt_reverses;      // else Alt must leave the result bit for bit the same
};

const DirectionCase kCases[] = {
    {"warp moves content with the mouse", mv::kToolWarp, Path::kRight, ContentMovesRight, 1, false},
    {"turbulence stirs", mv::kToolTurbulence, Path::kHold, ChangesSomething, 1, false},
    {"twirl clockwise", mv::kToolTwirlClockwise, Path::kHold, TurnsClockwise, 1, true},
    {"twirl counterclockwise", mv::kToolTwirlCounterclockwise, Path::kHold, TurnsClockwise, -1, true},
    {"pucker shrinks", mv::kToolPucker, Path::kHold, Shrinks, 1, true},
    {"bloat grows", mv::kToolBloat, Path::kHold, Shrinks, -1, true},
    {"shift dragging right moves content up", mv::kToolShiftPixels, Path::kRight, ContentMovesUp, 1, true},
    {"shift dragging up moves content left", mv::kToolShiftPixels, Path::kUp, ContentMovesLeft, 1, true},
    {"reflection changes the right-hand side", mv::kToolReflection, Path::kRight, ChangesBelowPath, 1, true},
    {"clone copies the source's displacement", mv::kToolClone, Path::kHold, TakesCloneSource, 1, false},
    {"reconstruction reverts", mv::kToolReconstruction, Path::kHold, PullsTowardsZero, 1, false},
};

TEST(ToolDirection, EachToolMovesContentItsWayAndAltReversesOnlyWhatItShould)
{
    const FieldStore before = StartField();
    for (const DirectionCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const FieldStore plain = Paint(c.tool, false, c.path);
        const FieldStore alt = Paint(c.tool, true, c.path);
        const float p = c.probe(plain, before);
        // Multiplying by the sign lets one test serve both directions: a probe of -0.2 with sign
        // -1 becomes 0.2. The margin of 0.05 makes a tool that does next to nothing fail, and the
        // mirrored bound below does the same for Alt.
        EXPECT_GT(p * c.sign, 0.05f);
        if (c.alt_reverses)
            EXPECT_LT(c.probe(alt, before) * c.sign, -0.05f);
        else
            EXPECT_TRUE(test::SameField(plain, alt));
    }
}

TEST(ToolDirection, AltTurnsATwirlIntoTheOtherAndSwapsPuckerAndBloat)
{
    const std::pair<int, int> pairs[] = {{mv::kToolTwirlClockwise, mv::kToolTwirlCounterclockwise},
                                         {mv::kToolTwirlCounterclockwise, mv::kToolTwirlClockwise},
                                         {mv::kToolPucker, mv::kToolBloat},
                                         {mv::kToolBloat, mv::kToolPucker}};
    for (const auto &p : pairs) {
        SCOPED_TRACE(p.first);
        EXPECT_TRUE(test::SameField(Paint(p.first, true, Path::kHold), Paint(p.second, false, Path::kHold)));
    }
}

TEST(ToolDirection, ReflectionLeavesTheOtherSideOfThePathUntouched)
{
    const FieldStore before = StartField();
    for (bool alt : {false, true}) {
        SCOPED_TRACE(alt);
        const FieldStore after = Paint(mv::kToolReflection, alt, Path::kRight);
        // Without this flag a stroke that paints nothing at all would pass.
        bool changed_painted_side = false;
        for (int j = 30; j <= 70; ++j)
            for (int i = 30; i <= 90; ++i) {
                const float y = j * kSpacing;
                const auto d = Delta(after, before, i * kSpacing, y);
                // Both comparisons are strict, so the row on the path, y = 100, belongs to the
                // untouched side with and without Alt and must keep its exact values.
                const bool painted_side = alt ? y < kCy : y > kCy;
                if (painted_side)
                    changed_painted_side |= d.first != 0.0f || d.second != 0.0f;
                else
                    ASSERT_TRUE(d.first == 0.0f && d.second == 0.0f) << "node " << i << "," << j;
            }
        EXPECT_TRUE(changed_painted_side);
    }
}

TEST(ToolDirection, CloneEndsShowingTheSourcesDisplacement)
{
    FieldStore store = StartField();
    CloneSource source;
    source.set = 1;
    source.x = 200.0f;
    source.y = kCy;
    BrushStroke stroke(store, test::Brush(mv::kToolClone), nullptr, &source, 3);
    stroke.Begin(kCx, kCy);
    for (int k = 0; k < 40; ++k)
        stroke.DragTo(kCx, kCy, 0.1);
    // Node (50, 50) is the brush centre. After 40 steps it must have converged on the patch's (3,
    // -2), not merely moved towards it.
    const auto centre = Node(store, 50, 50);
    EXPECT_NEAR(centre.first, 3.0f, 1e-3f);
    EXPECT_NEAR(centre.second, -2.0f, 1e-3f);
}

TEST(ToolDirection, CloneWithoutASourceChangesNothing)
{
    FieldStore store = StartField();
    const FieldStore before = store;
    CloneSource unset;
    BrushStroke stroke(store, test::Brush(mv::kToolClone), nullptr, &unset, 3);
    stroke.Begin(kCx, kCy);
    stroke.DragTo(kCx + 30.0f, kCy, 0.1);
    EXPECT_TRUE(test::SameField(store, before));
    EXPECT_EQ(stroke.Changes(), 0u);
}

TEST(ToolDirection, AlignedCloneOffsetIsTakenOnceAndKeptForLaterStrokes)
{
    FieldStore store = StartField();
    CloneSource source;
    source.set = 1;
    source.x = 200.0f;
    source.y = kCy;
    BrushSettings settings = test::Brush(mv::kToolClone);
    settings.aligned = true;
    {
        // The offset is written into `source`, which outlives both strokes; the inner scope ends
        // the first stroke before the second is made. Begin alone has to set it: 200 - 100 = 100
        // across and 0 down.
        BrushStroke first(store, settings, nullptr, &source, 1);
        first.Begin(kCx, kCy);
    }
    EXPECT_TRUE(source.aligned_set);
    EXPECT_EQ(source.off_x, 100.0f);
    EXPECT_EQ(source.off_y, 0.0f);
    {
        BrushStroke second(store, settings, nullptr, &source, 2);
        // Starting at (120, 110), an offset taken afresh would be (80, -10), so the unchanged
        // (100, 0) proves that the first one was kept.
        second.Begin(kCx + 20.0f, kCy + 10.0f);
    }
    EXPECT_EQ(source.off_x, 100.0f);
    EXPECT_EQ(source.off_y, 0.0f);
}

}  // namespace
}  // namespace mv
