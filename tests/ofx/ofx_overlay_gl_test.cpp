// The viewer overlay as a host without the Draw Suite shows it: drawn with
// OpenGL into Mesa's off-screen renderer and read back, it has the shapes
// the Draw Suite records for the same state, at the same places and in
// their colours, leaving the host's OpenGL state as it was; with a Draw
// Suite context nothing goes through OpenGL, and without either the plug-in
// leaves the drawing to the host.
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
#include "ofxDrawSuite.h"
#include "ofxKeySyms.h"
#include "ofx_test_host.h"

namespace {

using mvofx::DrawRecord;
using mvofx::GlCanvas;
using mvofx::TestInstance;
using mvofx::TestOverlay;

constexpr int kW = 160, kH = 120;
const OfxPointD kScale{1.0, 1.0};
const OfxPointI kView{0, 0};
// A pixel is drawn on when any channel is above this.
constexpr int kLit = 40;

// The overlay's states: which shapes it draws.
struct GlCase {
    const char *name;
    int tool;         // "Tool", from 0
    int mirror;       // "Mirror Painting", from 0
    bool clone_pick;  // Alt-click a clone source first
    bool mesh;        // "View Mesh" over a bent field
    double pixel_scale;
};

void PrintTo(const GlCase &c, std::ostream *os) { *os << c.name; }

std::string BentMesh()
{
    mv::FieldStore swirl;
    swirl.spacing = 8.0f;
    for (int j = 0; j <= 15; ++j)
        for (int i = 0; i <= 20; ++i)
            swirl.SetNode(i, j, 0.6f * static_cast<float>(j - 7), -0.5f * static_cast<float>(i - 10));
    return "mvdm1:" + mv::Base64Encode(mv::WriteMesh(swirl));
}

// Distance in view pixels from canonical point p to the segment a-b.
double SegmentDistance(const OfxPointD &p, const OfxPointD &a, const OfxPointD &b, double scale)
{
    const double ux = (b.x - a.x) / scale, uy = (b.y - a.y) / scale;
    const double px = (p.x - a.x) / scale, py = (p.y - a.y) / scale;
    const double uu = ux * ux + uy * uy;
    const double t = uu > 0.0 ? std::clamp((px * ux + py * uy) / uu, 0.0, 1.0) : 0.0;
    return std::hypot(px - t * ux, py - t * uy);
}

// The segments a recorded shape strokes.
std::vector<std::pair<OfxPointD, OfxPointD>> Segments(const DrawRecord::Shape &s)
{
    std::vector<std::pair<OfxPointD, OfxPointD>> out;
    const std::size_t n = s.points.size();
    if (s.primitive == kOfxDrawPrimitiveLines) {
        for (std::size_t k = 0; k + 1 < n; k += 2)
            out.emplace_back(s.points[k], s.points[k + 1]);
        return out;
    }
    for (std::size_t k = 0; k + 1 < n; ++k)
        out.emplace_back(s.points[k], s.points[k + 1]);
    if (s.primitive == kOfxDrawPrimitiveLineLoop && n > 2)
        out.emplace_back(s.points[n - 1], s.points[0]);
    return out;
}

bool Lit(const GlCanvas &canvas, int x, int y)
{
    const std::uint8_t *p = canvas.Pixel(x, y);
    return std::max({p[0], p[1], p[2]}) > kLit;
}

class OverlayOpenGl : public testing::TestWithParam<GlCase> {
protected:
    void SetUp() override
    {
        const GlCase &c = GetParam();
        instance_ = mvofx::TestHostSession::Get().NewInstance();
        instance_->source_rod = OfxRectD{0, 0, kW, kH};
        overlay_ = std::make_unique<TestOverlay>(*instance_);
        overlay_->pixel_scale = c.pixel_scale;
        instance_->SetChoice("Tool", c.tool);
        if (c.clone_pick)
            overlay_->Click(OfxPointD{112.0, 38.0}, kOfxKey_Alt_L);
        instance_->SetChoice("Mirror Painting", c.mirror);
        instance_->SetDouble("Brush Size", 36.0);
        if (c.mesh) {
            instance_->SetCustom("Distortion Mesh", BentMesh());
            instance_->SetBool("View Mesh", true);
            instance_->SetChoice("Mesh Color", 2);
        }
        overlay_->penMotionAction(0.0, kScale, OfxPointD{46.0, 74.0}, kView, 1.0);
    }

    std::unique_ptr<TestInstance> instance_;
    std::unique_ptr<TestOverlay> overlay_;
};

TEST_P(OverlayOpenGl, DrawsTheDrawSuitesShapesAtTheirPlaces)
{
    const double scale = GetParam().pixel_scale;
    DrawRecord record;
    ASSERT_EQ(overlay_->Draw(0.0, record), kOfxStatOK);
    ASSERT_FALSE(record.shapes.empty());

    GlCanvas canvas(static_cast<int>(kW / scale), static_cast<int>(kH / scale), scale);
    ASSERT_TRUE(canvas.ok());
    ASSERT_EQ(overlay_->DrawGl(0.0, &canvas), kOfxStatOK);
    EXPECT_TRUE(canvas.HostStateKept()) << "the overlay left the host's colour, line or blending changed";
    const auto centre = [scale](int x, int y) { return OfxPointD{(x + 0.5) * scale, (y + 0.5) * scale}; };

    // Every lit pixel lies on a recorded shape, in the shape's colour where
    // no shape of another colour is near (where two cross they blend).
    int lit = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            if (!Lit(canvas, x, y))
                continue;
            ++lit;
            const OfxPointD p = centre(x, y);
            double nearest = 1e9;
            std::vector<const DrawRecord::Shape *> near;
            for (const DrawRecord::Shape &s : record.shapes) {
                double d = 1e9;
                for (const auto &seg : Segments(s))
                    d = std::min(d, SegmentDistance(p, seg.first, seg.second, scale));
                nearest = std::min(nearest, d);
                if (d < 3.0)
                    near.push_back(&s);
            }
            EXPECT_LT(nearest, 2.0) << "pixel " << x << ", " << y << " lies on no recorded shape";
            const auto same = [](const DrawRecord::Shape *a, const DrawRecord::Shape *b) {
                return a->colour.r == b->colour.r && a->colour.g == b->colour.g && a->colour.b == b->colour.b;
            };
            if (near.empty() || !std::all_of(near.begin(), near.end(), [&](auto *s) { return same(s, near[0]); }))
                continue;
            // Over black, a blended line keeps its colour's proportions.
            const std::uint8_t *px = canvas.Pixel(x, y);
            const double top = std::max({px[0], px[1], px[2]});
            const OfxRGBAColourF &c = near[0]->colour;
            const double ctop = std::max({c.r, c.g, c.b});
            EXPECT_NEAR(px[0] / top, c.r / ctop, 0.2) << x << ", " << y;
            EXPECT_NEAR(px[1] / top, c.g / ctop, 0.2) << x << ", " << y;
            EXPECT_NEAR(px[2] / top, c.b / ctop, 0.2) << x << ", " << y;
        }
    EXPECT_GT(lit, 0);

    // Every recorded shape shows along its whole length (inside the view).
    for (std::size_t k = 0; k < record.shapes.size(); ++k) {
        int samples = 0, shown = 0;
        for (const auto &seg : Segments(record.shapes[k])) {
            const double length = SegmentDistance(seg.first, seg.second, seg.second, scale);
            const int steps = std::max(1, static_cast<int>(length));
            for (int i = 0; i <= steps; ++i) {
                const double t = static_cast<double>(i) / steps;
                const double vx = (seg.first.x + t * (seg.second.x - seg.first.x)) / scale - 0.5;
                const double vy = (seg.first.y + t * (seg.second.y - seg.first.y)) / scale - 0.5;
                const int cx = static_cast<int>(std::lround(vx)), cy = static_cast<int>(std::lround(vy));
                if (cx < 2 || cy < 2 || cx >= canvas.width() - 2 || cy >= canvas.height() - 2)
                    continue;
                ++samples;
                bool found = false;
                for (int dy = -1; dy <= 1 && !found; ++dy)
                    for (int dx = -1; dx <= 1 && !found; ++dx)
                        found = Lit(canvas, cx + dx, cy + dy);
                shown += found;
            }
        }
        EXPECT_EQ(shown, samples) << "shape " << k << " (" << record.calls.size() << " calls)";
    }
}

// With the Draw Suite's context in the draw action the plug-in draws
// through the suite only, even with an OpenGL context current.
TEST_P(OverlayOpenGl, NothingThroughOpenGlWhenTheDrawSuiteIsThere)
{
    GlCanvas canvas(kW, kH);
    ASSERT_TRUE(canvas.ok());
    DrawRecord record;
    canvas.Begin();
    const OfxStatus st = overlay_->Draw(0.0, record);
    canvas.End();
    ASSERT_EQ(st, kOfxStatOK);
    EXPECT_FALSE(record.shapes.empty());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_FALSE(Lit(canvas, x, y)) << x << ", " << y;
}

// Neither a Draw Suite context nor a current OpenGL context: nothing to draw
// with, so the host draws no overlay of ours, and nothing breaks.
TEST_P(OverlayOpenGl, NoContextLeavesTheDrawingToTheHost)
{
    EXPECT_EQ(overlay_->DrawGl(0.0, nullptr), kOfxStatReplyDefault);
}

INSTANTIATE_TEST_SUITE_P(
    States, OverlayOpenGl,
    testing::Values(GlCase{"brush", 0, 0, false, false, 1.0}, GlCase{"allFourMirrors", 0, 3, false, false, 1.0},
                    GlCase{"leftRightMirrorsZoomedOut", 1, 1, false, false, 2.0},
                    GlCase{"cloneMarker", 8, 2, true, false, 1.0}, GlCase{"bentMeshView", 10, 0, false, true, 1.0},
                    GlCase{"meshCloneAndMirrors", 8, 3, true, true, 0.5}),
    [](const testing::TestParamInfo<GlCase> &info) { return std::string(info.param.name); });

}  // namespace
