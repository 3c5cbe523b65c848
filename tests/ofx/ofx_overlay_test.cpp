// What the viewer overlay draws through the host's Draw Suite (mirror
// copies of the brush outline, the clone marker, the bent mesh view, each
// where the Composition panel's overlay puts it), the brush resize on a
// Ctrl drag, and the Freeze clip's coverage from alpha or luminance with a
// mask's inversion and opacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base64.h"
#include "field_store.h"
#include "mesh_format.h"
#include "mesh_lines.h"
#include "ofxDrawSuite.h"
#include "ofxKeySyms.h"
#include "ofx_test_host.h"

namespace {

using mvofx::DrawRecord;
using mvofx::Pixels;
using mvofx::TestInstance;
using mvofx::TestOverlay;

constexpr int kW = 96, kH = 72;
const OfxPointD kScale{1.0, 1.0};
const OfxPointI kView{0, 0};

std::unique_ptr<TestInstance> Instance(double par = 1.0)
{
    auto instance = mvofx::TestHostSession::Get().NewInstance();
    instance->pixel_aspect = par;
    instance->source_rod = OfxRectD{0, 0, kW * par, static_cast<double>(kH)};
    return instance;
}

std::string MeshText(const mv::FieldStore &field) { return "mvdm1:" + mv::Base64Encode(mv::WriteMesh(field)); }

OfxPointD Centre(const std::vector<OfxPointD> &points)
{
    OfxPointD c{0.0, 0.0};
    for (const OfxPointD &p : points)
        c.x += p.x / static_cast<double>(points.size()), c.y += p.y / static_cast<double>(points.size());
    return c;
}

std::vector<DrawRecord::Shape> ShapesOf(const DrawRecord &record, int primitive, std::size_t points)
{
    std::vector<DrawRecord::Shape> out;
    for (const DrawRecord::Shape &s : record.shapes)
        if (s.primitive == primitive && s.points.size() == points)
            out.push_back(s);
    return out;
}

// ---- Mirror copies of the brush outline ----

struct MirrorCase {
    int mirror;  // "Mirror Painting" choice, from 0
    double par;
    std::vector<OfxPointD> centres;  // canonical, the brush's own first
};

void PrintTo(const MirrorCase &c, std::ostream *os) { *os << "mirror " << c.mirror << " par " << c.par; }

class OverlayMirror : public testing::TestWithParam<MirrorCase> {};

// The pen at canonical (30, 40); the layer is 96 x 72 pixels, so its centre
// lines are x = 48 pixels (48 par canonical) and y = 36.
TEST_P(OverlayMirror, CopiesSitWhereTheBrushPaintsThem)
{
    const MirrorCase &c = GetParam();
    auto instance = Instance(c.par);
    TestOverlay overlay(*instance);
    instance->SetChoice("Mirror Painting", c.mirror);
    instance->SetDouble("Brush Size", 20.0);
    overlay.penMotionAction(0.0, kScale, OfxPointD{30.0, 40.0}, kView, 1.0);
    DrawRecord record;
    ASSERT_EQ(overlay.Draw(0.0, record), kOfxStatOK);
    const auto loops = ShapesOf(record, kOfxDrawPrimitiveLineLoop, 64);
    ASSERT_EQ(loops.size(), c.centres.size());
    EXPECT_EQ(loops.size(), record.shapes.size()) << "only brush outlines drawn";
    for (std::size_t k = 0; k < loops.size(); ++k) {
        const OfxPointD centre = Centre(loops[k].points);
        EXPECT_NEAR(centre.x, c.centres[k].x, 1e-9) << k;
        EXPECT_NEAR(centre.y, c.centres[k].y, 1e-9) << k;
        for (const OfxPointD &p : loops[k].points)  // a circle of 10 layer pixels
            EXPECT_NEAR(std::hypot((p.x - centre.x) / c.par, p.y - centre.y), 10.0, 1e-9);
        // The copies are fainter than the brush's own outline.
        if (k > 0) {
            EXPECT_FLOAT_EQ(loops[k].colour.a, loops[0].colour.a * 0.55f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OverlayMirror,
    testing::Values(MirrorCase{0, 1.0, {{30, 40}}}, MirrorCase{1, 1.0, {{30, 40}, {66, 40}}},
                    MirrorCase{2, 1.0, {{30, 40}, {30, 32}}},
                    MirrorCase{3, 1.0, {{30, 40}, {66, 40}, {30, 32}, {66, 32}}},
                    MirrorCase{3, 2.0, {{30, 40}, {162, 40}, {30, 32}, {162, 32}}}));

// ---- Clone marker ----

// Alt-click with Clone picks the source; the marker is a cross and a ring of
// fixed view size at the source, moved with the mesh offset, and is drawn
// only while Clone is the tool.
TEST(OverlayCloneMarker, DrawnAtTheSourceInViewPixels)
{
    auto instance = Instance();
    TestOverlay overlay(*instance);
    overlay.pixel_scale = 2.0;
    instance->SetChoice("Tool", 8);
    overlay.Click(OfxPointD{20.0, 50.0}, kOfxKey_Alt_L);
    EXPECT_TRUE(instance->edit_log.empty()) << "a pick paints nothing";

    struct Case {
        double off_x, off_y;
        OfxPointD at;
    };
    for (const Case &c : {Case{0, 0, {20, 50}}, Case{6, 4, {26, 54}}}) {
        instance->SetDouble2D("Distortion Mesh Offset", c.off_x, c.off_y);
        DrawRecord record;
        ASSERT_EQ(overlay.Draw(0.0, record), kOfxStatOK);
        const auto arms = ShapesOf(record, kOfxDrawPrimitiveLines, 4);
        ASSERT_EQ(arms.size(), 1u);
        const std::vector<OfxPointD> expected = {
            {c.at.x - 18, c.at.y}, {c.at.x + 18, c.at.y}, {c.at.x, c.at.y - 18}, {c.at.x, c.at.y + 18}};
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(arms[0].points[k].x, expected[k].x, 1e-4) << k;
            EXPECT_NEAR(arms[0].points[k].y, expected[k].y, 1e-4) << k;
        }
        const auto rings = ShapesOf(record, kOfxDrawPrimitiveLineLoop, 48);
        ASSERT_EQ(rings.size(), 1u);
        for (const OfxPointD &p : rings[0].points)
            EXPECT_NEAR(std::hypot(p.x - c.at.x, p.y - c.at.y), 10.0, 1e-4);
    }
    instance->SetChoice("Tool", 0);
    DrawRecord warp;
    overlay.Draw(0.0, warp);
    EXPECT_TRUE(ShapesOf(warp, kOfxDrawPrimitiveLines, 4).empty());
}

// ---- Mesh view ----

// "View Mesh" draws the panel's own grid lines, bent by the stored field at
// the Distortion Percentage, in the "Mesh Color"; without a field they are
// straight.
TEST(OverlayMeshView, DrawsThePanelsBentGrid)
{
    auto instance = Instance();
    TestOverlay overlay(*instance);
    instance->SetChoice("Tool", 10);  // no brush outline
    DrawRecord off;
    overlay.Draw(0.0, off);
    EXPECT_TRUE(off.shapes.empty());

    mv::FieldStore swirl;
    swirl.spacing = 8.0f;
    for (int j = 0; j <= 9; ++j)
        for (int i = 0; i <= 12; ++i)
            swirl.SetNode(i, j, 0.5f * static_cast<float>(j - 4), -0.4f * static_cast<float>(i - 6));
    instance->SetBool("View Mesh", true);
    instance->SetChoice("Mesh Color", 2);
    instance->SetDouble("Distortion Percentage", 150.0);
    for (const bool bent : {false, true}) {
        instance->SetCustom("Distortion Mesh", MeshText(bent ? swirl : mv::FieldStore()));
        DrawRecord record;
        ASSERT_EQ(overlay.Draw(0.0, record), kOfxStatOK);

        const std::vector<std::uint8_t> bytes = mv::WriteMesh(bent ? swirl : mv::FieldStore());
        mv::MeshViewInputs in;
        in.mesh = bytes.data();
        in.mesh_size_bytes = bytes.size();
        in.amount = 1.5f;
        in.width = kW;
        in.height = kH;
        in.mesh_size = 2;
        mv::MeshLines lines;
        mv::UpdateMeshLines(in, lines);
        ASSERT_EQ(record.shapes.size(), lines.polylines.size());
        ASSERT_EQ(lines.polylines.size(), 5u);  // x = 0, 40, 80 and y = 0, 40
        const mv::MeshLineColour red = mv::MeshLineColourOf(3);
        int moved = 0;
        for (std::size_t k = 0; k < lines.polylines.size(); ++k) {
            const DrawRecord::Shape &s = record.shapes[k];
            EXPECT_EQ(s.primitive, kOfxDrawPrimitiveLineStrip);
            EXPECT_EQ(s.colour.r, red.red);
            EXPECT_EQ(s.colour.a, red.alpha);
            ASSERT_EQ(s.points.size(), lines.polylines[k].size());
            for (std::size_t i = 0; i < s.points.size(); ++i) {
                const mv::PointF &p = lines.polylines[k][i];
                EXPECT_NEAR(s.points[i].x, p.x, 1e-4);
                EXPECT_NEAR(s.points[i].y, kH - p.y, 1e-4);
                // Unbent, a vertical line keeps its x and a horizontal one its y.
                const double straight = k < 3 ? 40.0 * static_cast<double>(k) : kH - 40.0 * (k - 3.0);
                const double along = k < 3 ? s.points[i].x : s.points[i].y;
                moved += std::fabs(along - straight) > 0.01;
                if (!bent) {
                    EXPECT_NEAR(along, straight, 1e-4);
                }
            }
        }
        if (bent) {
            EXPECT_GT(moved, 0);
        }
    }
}

// ---- Brush resize ----

struct ResizeCase {
    double par;
    double drag_x;  // canonical, from the click
    double size;    // "Brush Size" afterwards, from 64
};

void PrintTo(const ResizeCase &c, std::ostream *os) { *os << "par " << c.par << " drag " << c.drag_x; }

class OverlayResize : public testing::TestWithParam<ResizeCase> {};

// Ctrl-drag sideways: twice the layer distance is added or taken off, the
// size stays whole and in range, one "Merivane Brush Size" edit block, no
// stroke; the outline shows the new size at the click while dragging.
TEST_P(OverlayResize, CtrlDragSetsTheBrushSize)
{
    const ResizeCase &c = GetParam();
    auto instance = Instance(c.par);
    TestOverlay overlay(*instance);
    const std::string mesh = instance->Custom("Distortion Mesh", 0.0);
    char ctrl[] = "";
    double clock = 50.0;
    mvofx::SetHostClock(clock);
    overlay.keyDownAction(0.0, kScale, kOfxKey_Control_L, ctrl);
    overlay.penDownAction(0.0, kScale, OfxPointD{40.0, 36.0}, kView, 1.0);
    overlay.penMotionAction(0.0, kScale, OfxPointD{40.0 + c.drag_x / 2, 30.0}, kView, 1.0);
    // Writes are spaced: the first motion, at the click's time, writes nothing.
    EXPECT_EQ(instance->Double("Brush Size"), 64.0);
    mvofx::SetHostClock(clock += 0.1);
    overlay.penMotionAction(0.0, kScale, OfxPointD{40.0 + c.drag_x, 30.0}, kView, 1.0);
    DrawRecord record;
    ASSERT_EQ(overlay.Draw(0.0, record), kOfxStatOK);
    overlay.penUpAction(0.0, kScale, OfxPointD{40.0 + c.drag_x, 30.0}, kView, 1.0);
    overlay.keyUpAction(0.0, kScale, kOfxKey_Control_L, ctrl);

    EXPECT_EQ(instance->Double("Brush Size"), c.size);
    if (c.size != 64.0)
        EXPECT_EQ(instance->edit_log, (std::vector<std::string>{"begin Merivane Brush Size", "end"}));
    else
        EXPECT_TRUE(instance->edit_log.empty());
    EXPECT_EQ(instance->Custom("Distortion Mesh", 0.0), mesh) << "a resize paints nothing";
    ASSERT_EQ(record.shapes.size(), 1u);
    const OfxPointD centre = Centre(record.shapes[0].points);
    EXPECT_NEAR(centre.x, 40.0, 1e-9);
    EXPECT_NEAR(centre.y, 36.0, 1e-9);
    EXPECT_NEAR(centre.y - record.shapes[0].points[16].y, c.size / 2, 1e-9);  // a quarter turn: layer y down
}

INSTANTIATE_TEST_SUITE_P(Drags, OverlayResize,
                         testing::Values(ResizeCase{1.0, 10.0, 84.0}, ResizeCase{1.0, -10.0, 44.0},
                                         ResizeCase{1.0, 0.0, 64.0}, ResizeCase{1.0, -100.0, 1.0},
                                         ResizeCase{1.0, 4.3, 73.0}, ResizeCase{2.0, 10.0, 74.0},
                                         ResizeCase{1.0, 3000.0, 4000.0}));

// ---- Freeze coverage ----

// A Freeze clip that is opaque everywhere, white on the left half and black
// on the right: its alpha freezes every node, its luminance the left ones.
// The largest shift a stroke across the middle of the frame leaves on the
// left and the right half, with a Freeze matte that is opaque everywhere and
// white on the left half only.
struct HalfShifts {
    float left = 0.0f, right = 0.0f;
};

HalfShifts StrokeOverHalfMatte(int coverage, bool inverted, double opacity)
{
    auto instance = Instance();
    instance->freeze = std::make_shared<Pixels>(kOfxBitDepthFloat, OfxRectI{0, 0, kW, kH});
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int ch = 0; ch < 4; ++ch)
                instance->freeze->Set(x, y, ch, ch == 3 || x < kW / 2 ? 1.0 : 0.0);
    instance->SetChoice("Freeze Coverage", coverage);
    instance->SetBool("Freeze Inverted", inverted);
    instance->SetDouble("Freeze Opacity", opacity);
    instance->SetDouble("Brush Size", 40.0);
    TestOverlay overlay(*instance);
    double clock = 5.0;
    mvofx::SetHostClock(clock);
    overlay.penDownAction(0.0, kScale, OfxPointD{38, 36}, kView, 1.0);
    for (int k = 1; k <= 12; ++k) {
        mvofx::SetHostClock(clock += 0.015625);
        overlay.penMotionAction(0.0, kScale, OfxPointD{38.0 + 3.5 * k, 36.0 + k}, kView, 1.0);
    }
    overlay.penUpAction(0.0, kScale, OfxPointD{80, 48}, kView, 1.0);

    std::vector<std::uint8_t> bytes;
    HalfShifts out;
    EXPECT_TRUE(mv::Base64Decode(instance->Custom("Distortion Mesh", 0.0).substr(6), bytes));
    mv::FieldStore field;
    if (!mv::ParseMesh(bytes.data(), bytes.size(), field, nullptr)) {
        ADD_FAILURE() << "unreadable mesh";
        return out;
    }
    for (int j = 0; j * field.spacing < kH; ++j)
        for (int i = 0; i * field.spacing < kW; ++i) {
            float dx = 0.0f, dy = 0.0f;
            field.NodeAt(i, j, dx, dy);
            float &half = i * field.spacing < kW / 2 ? out.left : out.right;
            half = std::max(half, std::hypot(dx, dy));
        }
    return out;
}

// Coverage is the matte's alpha or luminance, then inverted and scaled by
// the opacity as the Freeze Area Mask's are.
TEST(OverlayFreeze, CoverageFromAlphaOrLuminanceInvertedAndScaledByOpacity)
{
    const HalfShifts free = StrokeOverHalfMatte(1, false, 0.0);  // opacity 0 freezes nothing
    ASSERT_GT(free.left, 0.1f);
    ASSERT_GT(free.right, 0.1f);
    // Free: moved about as far as without the matte (nodes next to frozen
    // ones move less or more); Same: exactly as without it; Less: held
    // back part of the way.
    enum Half { Frozen, Free, Same, Less };
    struct Case {
        int coverage;
        bool inverted;
        double opacity;
        Half left, right;
    } cases[] = {
        {0, false, 100.0, Frozen, Frozen},  // alpha 1 everywhere
        {0, true, 100.0, Same, Same},
        {1, false, 100.0, Frozen, Free},  // white on the left
        {1, true, 100.0, Free, Frozen},
        {1, false, 50.0, Less, Free},
        {1, true, 50.0, Free, Less},
        {1, false, 250.0, Frozen, Free},  // limited to 100 %
    };
    for (const Case &c : cases) {
        const HalfShifts got = StrokeOverHalfMatte(c.coverage, c.inverted, c.opacity);
        const auto check = [&c](Half want, float shift, float unfrozen, const char *half) {
            const std::string what = std::string(half) + " coverage " + std::to_string(c.coverage) + " inverted " +
                                     std::to_string(c.inverted) + " opacity " + std::to_string(c.opacity);
            if (want == Frozen)
                EXPECT_EQ(shift, 0.0f) << what;
            else if (want == Same)
                EXPECT_EQ(shift, unfrozen) << what;
            else if (want == Free)
                EXPECT_GT(shift, 0.75f * unfrozen) << what;
            else {
                EXPECT_GT(shift, 0.05f * unfrozen) << what;
                EXPECT_LT(shift, 0.9f * unfrozen) << what;
            }
        };
        check(c.left, got.left, free.left, "left");
        check(c.right, got.right, free.right, "right");
    }
}

}  // namespace
