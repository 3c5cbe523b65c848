// Mirror Painting keeps the field mirror-symmetric whatever the tool.
#include <gtest/gtest.h>

#include "brush_test_util.h"
#include "mirror.h"

namespace mv {
namespace {

using test::Node;

// Axes on nodes (spacing 2): x = 100 is node 50, y = 80 is node 40, so every
// mirrored node is a node.
constexpr float kAxisX = 100.0f, kAxisY = 80.0f;
// Node i reflects to 2 * kAxisI - i, so node 45 pairs with node 55.
constexpr int kAxisI = 50, kAxisJ = 40;

// Zero must stay zero: a node on an axis is its own mirror image, so its component across that
// axis has to equal its own negative.
float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

// Symmetric about both axes by construction: x components odd in x - axis,
// y components odd in y - axis, magnitudes even in both.
FieldStore SymmetricField()
{
    FieldStore s = test::MakeStore();
    // Nodes 0 to 100 by 0 to 80 are centred on nodes 50 and 40, so the edge of the filled area is
    // symmetric too. The coordinates are small whole numbers, so mirrored nodes get the same ax
    // and ay to the bit.
    test::FillNodes(s, 0, 100, 0, 80, [](float x, float y) {
        const float ax = std::fabs(x - kAxisX), ay = std::fabs(y - kAxisY);
        const float gx = 3.0f * std::sin(0.05f * ax) * std::cos(0.03f * ay) + 0.01f * ax;
        const float gy = 2.0f * std::sin(0.04f * ay) * (1.0f + 0.02f * ax);
        return std::make_pair(Sign(x - kAxisX) * gx, Sign(y - kAxisY) * gy);
    });
    return s;
}

// Worst deviation from symmetry over the field's nodes.
float Asymmetry(const FieldStore &s, bool about_x, bool about_y)
{
    float worst = 0.0f;
    // Both ranges map onto themselves under reflection, and they reach 20 nodes past the filled
    // area to include paint that spread there.
    for (int j = -20; j <= 100; ++j)
        for (int i = -20; i <= 120; ++i) {
            const auto a = Node(s, i, j);
            const auto b = Node(s, about_x ? 2 * kAxisI - i : i, about_y ? 2 * kAxisJ - j : j);
            // A reflection negates the component across the axis and keeps the one along it. With
            // both flags set the partner is the node reflected through both axes, and both
            // components negate.
            worst = std::max(worst, std::fabs(a.first - (about_x ? -b.first : b.first)));
            worst = std::max(worst, std::fabs(a.second - (about_y ? -b.second : b.second)));
        }
    return worst;
}

TEST(MirrorPainting, EveryToolKeepsTheFieldSymmetricInEveryMode)
{
    const int modes[] = {mv::kMirrorLeftRight, mv::kMirrorTopBottom, mv::kMirrorAllFour};
    const FieldStore start = SymmetricField();
    std::vector<std::pair<int, int>> variants;  // tool, reconstruction mode
    for (int tool = 0; tool < mv::kToolReconstruction; ++tool)
        variants.push_back({tool, mv::kReconRevert});
    for (int recon = mv::kReconRevert; recon <= mv::kReconAffine; ++recon)
        variants.push_back({mv::kToolReconstruction, recon});
    for (const auto &variant : variants)
        for (int mode : modes)
            for (bool alt : {false, true}) {
                const int tool = variant.first;
                SCOPED_TRACE(::testing::Message() << "tool " << tool << " recon " << variant.second << " mode "
                                                  << mode << " alt " << alt);
                FieldStore store = start;
                BrushSettings settings = test::Brush(tool, 50.0f, 0.8f);
                settings.hardness = 0.3f;
                settings.mirror_mode = mode;
                settings.axis_x = kAxisX;
                settings.axis_y = kAxisY;
                settings.reverse = alt;
                settings.recon_mode = variant.second;
                CloneSource source;
                source.set = 1;
                source.x = 130.0f;
                source.y = 95.0f;
                BrushStroke stroke(store, settings, nullptr, &source, 11);
                // Crosses both axes; 16 dabs 1.5 x 2 pixels apart, all exact.
                stroke.Begin(92.0f, 74.0f);
                stroke.DragTo(116.0f, 106.0f, 0.05);
                stroke.DragTo(116.0f, 106.0f, 0.1);
                // The start field is already symmetric, so a tool that did nothing would pass the
                // symmetry check below.
                ASSERT_GT(test::MaxNodeDifference(store, start), 0.05f);
                // Left-right mirroring is checked about x and top-bottom about y, each on its own;
                // All Four sets both flags.
                EXPECT_LT(Asymmetry(store, mode != mv::kMirrorTopBottom, mode != mv::kMirrorLeftRight), 1e-4f);
            }
}

// A single Warp dab centred on the vertical axis, moving 2 pixels.
FieldStore WarpOnAxis(int mirror_mode, float mx, float my)
{
    FieldStore store = test::MakeStore();
    BrushSettings settings = test::Brush(mv::kToolWarp, 40.0f, 0.7f);
    settings.mirror_mode = mirror_mode;
    settings.axis_x = kAxisX;
    settings.axis_y = kAxisY;
    BrushStroke stroke(store, settings, nullptr, nullptr, 1);
    // The stroke starts one motion back so that the moving dab lands on the axis. The dab at Begin
    // has no motion, and a Warp dab without motion changes nothing.
    stroke.Begin(kAxisX - mx, 50.0f - my);
    stroke.DragTo(kAxisX, 50.0f, 0.0);
    return store;
}

TEST(MirrorPainting, CopiesOnTheSameNodesAddTheirChanges)
{
    // The mirrored copy lands on the same nodes. A left-right flip keeps downward motion, so the
    // two changes add up to exactly twice a single one. It turns rightward motion into leftward,
    // so there the two cancel to exactly zero.
    const FieldStore down = WarpOnAxis(mv::kMirrorLeftRight, 0.0f, 2.0f);
    const FieldStore down_single = WarpOnAxis(mv::kMirrorOff, 0.0f, 2.0f);
    const FieldStore right = WarpOnAxis(mv::kMirrorLeftRight, 2.0f, 0.0f);
    for (int j = 10; j <= 40; ++j)
        for (int i = 35; i <= 65; ++i) {
            ASSERT_EQ(Node(down, i, j).second, 2.0f * Node(down_single, i, j).second) << i << "," << j;
            ASSERT_EQ(Node(right, i, j).first, 0.0f) << i << "," << j;
        }
    // Content pushed down shows what was above it, so dy is negative. This also proves that the
    // equalities above did not just compare zeros.
    EXPECT_LT(Node(down_single, 50, 25).second, -1.0f);
}

TEST(MirrorPainting, OverlappingCopiesKeepTheFieldBounded)
{
    // All Four through the centre: where the copies overlap, a stroke of 50
    // pixels shifts content by at most about twice that.
    for (int tool : {mv::kToolWarp, mv::kToolShiftPixels}) {
        SCOPED_TRACE(tool);
        FieldStore store = test::MakeStore();
        BrushSettings settings = test::Brush(tool, 50.0f, 0.8f);
        settings.hardness = 0.3f;
        settings.mirror_mode = mv::kMirrorAllFour;
        settings.axis_x = kAxisX;
        settings.axis_y = kAxisY;
        BrushStroke stroke(store, settings, nullptr, nullptr, 1);
        stroke.Begin(92.0f, 74.0f);
        // Twenty steps of (1.5, 2) are 2.5 pixels each, 50 in all, and the upper bound of 100 is
        // twice that. The lower bound makes sure that the stroke painted at all.
        for (int k = 1; k <= 20; ++k)
            stroke.DragTo(92.0f + 1.5f * k, 74.0f + 2.0f * k, 0.0);
        EXPECT_GT(store.MaxShift(), 1.0f);
        EXPECT_LT(store.MaxShift(), 100.0f);
    }
}

TEST(MirrorPainting, AllFourTwirlsTurnOppositeInTheCopiesMirroredOnce)
{
    // Far from the axes, so every copy paints alone; +1 clockwise on screen.
    FieldStore store = test::MakeStore();
    BrushSettings settings = test::Brush(mv::kToolTwirlClockwise, 30.0f);
    settings.mirror_mode = mv::kMirrorAllFour;
    settings.axis_x = kAxisX;
    settings.axis_y = kAxisY;
    BrushStroke stroke(store, settings, nullptr, nullptr, 1);
    stroke.Begin(40.0f, 30.0f);
    // One reflection reverses the sense of rotation and two restore it. Centre (40, 30) maps to x
    // = 200 - 40 = 160 and y = 160 - 30 = 130, so the centres are at least 100 pixels apart
    // against a brush radius of 15.
    const struct {
        float cx, cy, turn;
    } centres[] = {{40, 30, 1}, {160, 30, -1}, {40, 130, -1}, {160, 130, 1}};
    for (const auto &c : centres) {
        // Right of the centre: clockwise shows what was above (dy < 0).
        const auto right = Node(store, static_cast<int>(c.cx / 2) + 5, static_cast<int>(c.cy / 2));
        EXPECT_EQ(Sign(-right.second), c.turn) << c.cx << "," << c.cy;
    }
}

TEST(MirrorPainting, CopiesComeInTheOrderOfTheMode)
{
    // The pairs are (flip_x, flip_y). The unflipped copy comes first in every mode, and All Four
    // varies flip_x fastest. A mode outside the known values, such as 17, falls back to the
    // unflipped copy alone.
    const struct {
        int mode;
        std::vector<std::pair<bool, bool>> flips;
    } cases[] = {
        {mv::kMirrorOff, {{false, false}}},
        {mv::kMirrorLeftRight, {{false, false}, {true, false}}},
        {mv::kMirrorTopBottom, {{false, false}, {false, true}}},
        {mv::kMirrorAllFour, {{false, false}, {true, false}, {false, true}, {true, true}}},
        {17, {{false, false}}},
    };
    for (const auto &c : cases) {
        const std::vector<MirrorCopy> copies = BuildMirrorCopies(c.mode);
        // A size mismatch has to end the test here, because the loop below indexes flips by the
        // number of copies.
        ASSERT_EQ(copies.size(), c.flips.size()) << c.mode;
        for (std::size_t k = 0; k < copies.size(); ++k) {
            EXPECT_EQ(copies[k].flip_x, c.flips[k].first);
            EXPECT_EQ(copies[k].flip_y, c.flips[k].second);
        }
    }
}

}  // namespace
}  // namespace mv
