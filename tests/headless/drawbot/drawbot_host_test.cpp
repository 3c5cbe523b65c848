// The DRAWBOT host through the suites' C tables, as an effect calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "drawbot_fixture.h"
#include "drawbot_text.h"

namespace mvtest {
namespace {

using mv::headless::PathElement;

// One open draw event on a drawing, with its supplier and surface.
class DrawEvent {
public:
    // Opens the event through scope_, which is what lets PF_GetDrawingReference succeed for this
    // context, then follows the drawing reference to the supplier and surface. The checks are
    // EXPECT because the fatal ASSERT macros do not compile in a constructor. After a failure the
    // references may be null.
    DrawEvent(DrawbotHost &host, const DrawbotSuites &suites, Drawing &drawing)
        : host_(host), suites_(suites), scope_(host, &context_, drawing)
    {
        DRAWBOT_DrawRef ref = nullptr;
        EXPECT_EQ(suites.custom_ui->PF_GetDrawingReference(&context_, &ref), PF_Err_NONE);
        draw_ref = ref;
        EXPECT_EQ(suites.draw->GetSupplier(ref, &supplier), 0);
        EXPECT_EQ(suites.draw->GetSurface(ref, &surface), 0);
    }
    PF_Context context_{};
    DrawbotHost &host_;
    const DrawbotSuites &suites_;
    // Must stay declared after context_, whose address it takes. Members are destroyed in reverse
    // order, so the event ends while the context still exists. The drawing is passed by reference
    // and has to outlive this object, which is why tests declare it first.
    mv::headless::DrawEventScope scope_;
    DRAWBOT_DrawRef draw_ref = nullptr;
    DRAWBOT_SupplierRef supplier = nullptr;
    DRAWBOT_SurfaceRef surface = nullptr;
};

DRAWBOT_ColorRGBA Rgba(float r, float g, float b, float a) { return DRAWBOT_ColorRGBA{r, g, b, a}; }

// Widens each byte to one UTF-16 unit, which is right for ASCII text but not for multi-byte UTF-8.
// The closing 0 is needed because DrawString is given no length.
std::vector<DRAWBOT_UTF16Char> Utf16(const std::string &ascii)
{
    std::vector<DRAWBOT_UTF16Char> out(ascii.begin(), ascii.end());
    out.push_back(0);
    return out;
}

// Columns [first, last] holding ink (alpha above a quarter), or (-1, -1).
std::pair<int, int> InkColumns(const Drawing &d)
{
    // Columns are scanned from left to right, and the first inked pixel settles a column. So first
    // is set once, while last moves on to the rightmost inked column. Ink in columns 4, 5 and 9
    // gives (4, 9).
    int first = -1, last = -1;
    for (int x = 0; x < d.pixel_width(); ++x)
        for (int y = 0; y < d.pixel_height(); ++y)
            if (d.PixelAt(x, y).alpha > 0.25f) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

class DrawbotHostTest : public DrawbotTest {
protected:
    void SetUp() override
    {
        DrawbotTest::SetUp();
        suites_ = std::make_unique<DrawbotSuites>(host_->broker().basic());
        // DrawbotSuites leaves a table null when its suite can't be acquired. A fatal failure here
        // keeps the test body from running and calling through a null table.
        ASSERT_TRUE(suites_->draw && suites_->supplier && suites_->surface && suites_->path && suites_->custom_ui &&
                    suites_->theme && suites_->app);
    }
    void TearDown() override
    {
        // The suites go back before the base class tears down, because its checks count suites
        // still held and the release itself needs the host's broker.
        suites_.reset();
        DrawbotTest::TearDown();
    }

    // Makes an empty path that the caller owns and must hand to Release, or the fixture reports it
    // as a leak at the end of the test.
    DRAWBOT_PathRef Path(const DrawEvent &e)
    {
        DRAWBOT_PathRef p = nullptr;
        EXPECT_EQ(suites_->supplier->NewPath(e.supplier, &p), 0);
        return p;
    }
    void Release(DRAWBOT_ObjectRef o) { EXPECT_EQ(suites_->supplier->ReleaseObject(o), 0); }

    std::unique_ptr<DrawbotSuites> suites_;
};

TEST_F(DrawbotHostTest, CountsEveryObjectUntilReleasedAndNamesTheLeak)
{
    Drawing drawing(40, 30, 1);
    DrawEvent e(*drawbot_, *suites_, drawing);
    const auto color = Rgba(1, 0, 0, 1);
    const std::uint8_t pixel[4] = {255, 0, 0, 255};
    DRAWBOT_PenRef pen = nullptr;
    DRAWBOT_BrushRef brush = nullptr;
    DRAWBOT_FontRef font = nullptr;
    DRAWBOT_ImageRef image = nullptr;
    ASSERT_EQ(suites_->supplier->NewPen(e.supplier, &color, 2.0f, &pen), 0);
    ASSERT_EQ(suites_->supplier->NewBrush(e.supplier, &color, &brush), 0);
    ASSERT_EQ(suites_->supplier->NewDefaultFont(e.supplier, 11.0f, &font), 0);
    ASSERT_EQ(suites_->supplier->NewImageFromBuffer(e.supplier, 1, 1, 4, kDRAWBOT_PixelLayout_32BGRA_Premul, pixel,
                                                    &image),
              0);
    DRAWBOT_PathRef path = Path(e);

    // Pen, brush, font, image and path. The supplier and surface that the event fetched are not
    // counted.
    EXPECT_EQ(drawbot_->LiveObjects(), 5);
    Release(pen);
    Release(brush);
    Release(font);
    Release(image);
    // The one object left is named as the fixture reports it.
    EXPECT_EQ(drawbot_->LiveObjects(), 1);
    // Reading the problems does not clear them. The leak disappears from the list because the path
    // is released below.
    const auto problems = DrawbotProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "path made by NewPath never released");
    Release(path);
    // These two are running totals: releasing does not lower Created, so equal numbers mean that
    // everything made was given back.
    EXPECT_EQ(drawbot_->Created(), 5);
    EXPECT_EQ(drawbot_->Released(), 5);
    EXPECT_TRUE(DrawbotProblems().empty());
}

TEST_F(DrawbotHostTest, MisusedObjectsAreRefusedAndRecorded)
{
    Drawing drawing(40, 30, 1);
    DrawEvent e(*drawbot_, *suites_, drawing);
    const auto color = Rgba(1, 1, 1, 1);
    DRAWBOT_PenRef pen = nullptr;
    ASSERT_EQ(suites_->supplier->NewPen(e.supplier, &color, 1.0f, &pen), 0);
    // The handle is kept after its release on purpose, as the first two cases pass it in again.
    DRAWBOT_PathRef path = Path(e);
    Release(path);

    // The address of a local variable stands for a pointer the host never handed out.
    int foreign = 0;
    struct Case {
        const char *what;
        DRAWBOT_Err err;
        const char *fault;
    };
    // The calls run while this array is being initialised. A braced list is evaluated from left to
    // right, so fault i belongs to case i, and moving a row moves its fault with it.
    const Case cases[] = {
        {"released twice", suites_->supplier->ReleaseObject(path), "ReleaseObject: path used after release"},
        {"stroke a released path", suites_->surface->StrokePath(e.surface, pen, path),
         "StrokePath: path used after release"},
        {"pen where a path belongs", suites_->surface->StrokePath(e.surface, pen, pen),
         "StrokePath: given a pen where a path belongs"},
        {"the supplier released", suites_->supplier->ReleaseObject(e.supplier),
         "ReleaseObject: given a supplier where a pen, brush, font, image or path belongs"},
        {"a foreign pointer", suites_->supplier->ReleaseObject(reinterpret_cast<DRAWBOT_ObjectRef>(&foreign)),
         "ReleaseObject: not an object of this host"},
        {"pop with nothing pushed", suites_->surface->PopStateStack(e.surface), "PopStateStack: no state was pushed"},
    };
    // Taking the faults also empties the host's list. Without that, TearDown would report these
    // deliberate mistakes as problems.
    const auto faults = drawbot_->TakeFaults();
    ASSERT_EQ(faults.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NE(cases[i].err, 0) << cases[i].what;
        EXPECT_EQ(faults[i], cases[i].fault) << cases[i].what;
    }
    // Both refused strokes must leave nothing in the drawing's record.
    EXPECT_TRUE(drawing.OpsOf(DrawOp::kStrokePath).empty());
    Release(pen);
}

TEST_F(DrawbotHostTest, NoDrawingReferenceOutsideADrawEvent)
{
    PF_Context context{};
    // Starts as a non-null value, so the null check below proves that the failed call cleared it.
    DRAWBOT_DrawRef ref = reinterpret_cast<DRAWBOT_DrawRef>(&context);
    EXPECT_NE(suites_->custom_ui->PF_GetDrawingReference(&context, &ref), PF_Err_NONE);
    EXPECT_EQ(ref, nullptr);
}

TEST_F(DrawbotHostTest, ArgbAndBgraLayoutsGiveTheSamePixels)
{
    // Each row is 7 * 4 = 28 bytes of pixels plus 12 of padding, 40 in all. A reader that took the
    // rows as tightly packed would go wrong from the second row on.
    const int w = 7, h = 5, row_bytes = w * 4 + 12;
    // The fixed seed gives the same pixels on every run.
    std::mt19937 rng(11);
    std::vector<std::uint8_t> argb(static_cast<std::size_t>(row_bytes) * h), bgra(argb.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t a = static_cast<std::uint8_t>(rng() % 256);
            std::uint8_t c[3];
            // Premultiplied colour may not exceed alpha, so each value is drawn from 0 to a. With
            // a = 100, the remainder by 101 gives 0 to 100. Larger values would be recorded as a
            // fault.
            for (auto &v : c)
                v = static_cast<std::uint8_t>(a ? rng() % (a + 1) : 0);
            std::uint8_t *p = &argb[static_cast<std::size_t>(y) * row_bytes + x * 4];
            std::uint8_t *q = &bgra[static_cast<std::size_t>(y) * row_bytes + x * 4];
            // c holds red, green and blue. Both buffers describe the same pixel and differ just in
            // byte order.
            p[0] = a, p[1] = c[0], p[2] = c[1], p[3] = c[2];
            q[0] = c[2], q[1] = c[1], q[2] = c[0], q[3] = a;
        }

    std::vector<std::vector<std::uint8_t>> pictures;
    for (DRAWBOT_PixelLayout layout : {kDRAWBOT_PixelLayout_32ARGB_Premul, kDRAWBOT_PixelLayout_32BGRA_Premul}) {
        // Placed at (3, 2), the 7 x 5 image covers columns 3 to 9 and rows 2 to 6, so it fits
        // inside 12 x 9 with an empty border around it.
        Drawing drawing(12, 9, 1);
        DrawEvent e(*drawbot_, *suites_, drawing);
        DRAWBOT_ImageRef image = nullptr;
        const auto &bytes = layout == kDRAWBOT_PixelLayout_32BGRA_Premul ? bgra : argb;
        ASSERT_EQ(suites_->supplier->NewImageFromBuffer(e.supplier, w, h, row_bytes, layout, bytes.data(), &image), 0);
        const DRAWBOT_PointF32 origin{3, 2};
        ASSERT_EQ(suites_->surface->DrawImage(e.surface, image, &origin, 1.0f), 0);
        // Released before the record is read: the recorded operation has to keep the pixels
        // without the effect's reference.
        Release(image);
        // The recorded image holds the pixels in BGRA order whatever the layout.
        const auto ops = drawing.OpsOf(DrawOp::kDrawImage);
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0]->layout, layout);
        EXPECT_EQ(ops[0]->image->bgra[3], bgra[3]);
        EXPECT_EQ(ops[0]->image->bgra[2], bgra[2]);
        // Pixel (1, 1) of the image lands at (4, 3), premultiplied as given.
        const std::uint8_t *q = &bgra[static_cast<std::size_t>(1) * row_bytes + 4];
        const auto px = drawing.PixelAt(4, 3);
        // PixelAt gives fractions of 1, so they are scaled back to bytes. Half a step of tolerance
        // allows for float rounding but not for a neighbouring byte value.
        EXPECT_NEAR(px.alpha * 255, q[3], 0.5);
        EXPECT_NEAR(px.red * 255, q[2], 0.5);
        EXPECT_NEAR(px.blue * 255, q[0], 0.5);
        // Column 2 lies just left of the image, so nothing may be drawn there.
        EXPECT_EQ(drawing.PixelAt(2, 2).alpha, 0.0f);
        pictures.push_back(drawing.Rgba());
    }
    // Compares the whole pictures, which covers the pixels not checked one by one above.
    EXPECT_EQ(pictures[0], pictures[1]);
}

TEST_F(DrawbotHostTest, BytesInTheWrongOrderForTheLayoutAreAFault)
{
    Drawing drawing(4, 4, 1);
    DrawEvent e(*drawbot_, *suites_, drawing);
    // Opaque red in BGRA order, claimed to be ARGB: alpha would be the blue 0.
    const std::uint8_t red_bgra[4] = {0, 0, 255, 255};
    DRAWBOT_ImageRef image = nullptr;
    // Read as ARGB, the bytes give alpha 0, red 0, green 255 and blue 255, which premultiplied
    // colour can't have. The call still succeeds and makes an image, so the mistake shows in the
    // fault list alone and the image has to be released.
    ASSERT_EQ(suites_->supplier->NewImageFromBuffer(e.supplier, 1, 1, 4, kDRAWBOT_PixelLayout_32ARGB_Premul, red_bgra,
                                                    &image),
              0);
    Release(image);
    const auto faults = drawbot_->TakeFaults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("colour above alpha"), std::string::npos);
    // Layouts the host does not offer are refused.
    drawbot_->SetSupportsBgra(false);
    EXPECT_NE(suites_->supplier->NewImageFromBuffer(e.supplier, 1, 1, 4, kDRAWBOT_PixelLayout_32BGRA_Premul, red_bgra,
                                                    &image),
              0);
    EXPECT_NE(suites_->supplier->NewImageFromBuffer(e.supplier, 1, 1, 4, 3, red_bgra, &image), 0);
    // Each of the two refusals records one fault, and as neither made an image there is nothing to
    // release.
    EXPECT_EQ(drawbot_->TakeFaults().size(), 2u);
    EXPECT_EQ(drawbot_->LiveObjects(), 0);
}

TEST_F(DrawbotHostTest, DrawImageAlphaScalesTheImage)
{
    Drawing drawing(4, 4, 1);
    DrawEvent e(*drawbot_, *suites_, drawing);
    const std::uint8_t white[4] = {255, 255, 255, 255};
    DRAWBOT_ImageRef image = nullptr;
    ASSERT_EQ(suites_->supplier->NewImageFromBuffer(e.supplier, 1, 1, 4, kDRAWBOT_PixelLayout_32BGRA_Premul, white,
                                                    &image),
              0);
    const DRAWBOT_PointF32 origin{1, 1};
    ASSERT_EQ(suites_->surface->DrawImage(e.surface, image, &origin, 0.4f), 0);
    Release(image);
    // Opaque white at 0.4 is 0.4 * 255 = 102 in bytes. The tolerance is one byte step.
    EXPECT_NEAR(drawing.PixelAt(1, 1).alpha, 0.4f, 1.0f / 255);
    EXPECT_EQ(drawing.OpsOf(DrawOp::kDrawImage)[0]->alpha, 0.4f);
}

TEST_F(DrawbotHostTest, PathsRecordTheirElementsAndStrokeWithThePen)
{
    Drawing drawing(100, 80, 1);
    DrawEvent e(*drawbot_, *suites_, drawing);
    const auto color = Rgba(0.2f, 0.4f, 0.6f, 0.85f);
    DRAWBOT_PenRef pen = nullptr;
    ASSERT_EQ(suites_->supplier->NewPen(e.supplier, &color, 2.0f, &pen), 0);
    DRAWBOT_PathRef path = Path(e);
    const DRAWBOT_PointF32 centre{60, 40};
    ASSERT_EQ(suites_->path->MoveTo(path, 10, 10), 0);
    ASSERT_EQ(suites_->path->LineTo(path, 30, 10), 0);
    ASSERT_EQ(suites_->path->AddArc(path, &centre, 15, 0, 360), 0);
    // A coordinate that is not a number is refused with one fault and must not be added to the
    // path, which is why three elements are expected below and not four.
    EXPECT_NE(suites_->path->LineTo(path, NAN, 3), 0);
    // Takes the expected fault off the list, so that TearDown finds none.
    EXPECT_EQ(drawbot_->TakeFaults().size(), 1u);
    ASSERT_EQ(suites_->surface->StrokePath(e.surface, pen, path), 0);
    Release(pen);
    // The operation is read after pen and path are gone, so it must hold its own copies of width,
    // colour and elements.
    Release(path);

    const auto ops = drawing.OpsOf(DrawOp::kStrokePath);
    ASSERT_EQ(ops.size(), 1u);
    const DrawOp &op = *ops[0];
    EXPECT_EQ(op.pen_width, 2.0f);
    EXPECT_EQ(op.color.blue, 0.6f);
    EXPECT_EQ(op.color.alpha, 0.85f);
    EXPECT_FALSE(op.theme);
    ASSERT_EQ(op.path.size(), 3u);
    EXPECT_EQ(op.path[0].kind, PathElement::kMoveTo);
    EXPECT_EQ(op.path[1].kind, PathElement::kLineTo);
    EXPECT_EQ(op.path[1].x, 30.0f);
    EXPECT_EQ(op.path[2].kind, PathElement::kArc);
    EXPECT_EQ(op.path[2].radius, 15.0f);
    EXPECT_EQ(op.path[2].sweep_degrees, 360.0f);

    // Ink on the line and all around the circle; none at its centre, and no
    // line joining the segment's end to the arc.
    EXPECT_GT(drawing.PixelAt(20, 10).alpha, 0.5f);
    for (int deg = 0; deg < 360; deg += 45) {
        const double a = deg * 3.14159265358979 / 180;
        // Pixel x has its centre at x + 0.5, so half is taken off before rounding. At 0 degrees,
        // 60 + 15 - 0.5 = 74.5 rounds to 75, and 39.5 rounds to row 40. Pixel (75, 40) lies within
        // the ring, whose stroke reaches from 74 to 76 there.
        const int x = static_cast<int>(std::lround(60 + 15 * std::cos(a) - 0.5));
        const int y = static_cast<int>(std::lround(40 + 15 * std::sin(a) - 0.5));
        EXPECT_GT(drawing.PixelAt(x, y).alpha, 0.3f) << deg;
    }
    EXPECT_EQ(drawing.PixelAt(60, 40).alpha, 0.0f);
    EXPECT_EQ(drawing.PixelAt(45, 25).alpha, 0.0f);
}

TEST_F(DrawbotHostTest, ClipTransformAndTheStateStack)
{
    Drawing drawing(100, 100, 1);
    DrawEvent e(*drawbot_, *suites_, drawing);
    const auto red = Rgba(1, 0, 0, 1);
    const auto blue = Rgba(0, 0, 1, 1);
    // Left, top, width and height, so it spans -1000 to 2000. Even halved and moved by the matrix
    // below it covers the whole drawing, which leaves the clip as the one thing that can limit it.
    const DRAWBOT_RectF32 everything{-1000, -1000, 3000, 3000};

    ASSERT_EQ(suites_->surface->PushStateStack(e.surface), 0);
    // The last two numbers are width and height: the clip covers columns 10 to 39 and rows 20 to
    // 59. So pixel (35, 55) is inside, while (9, 25) and (15, 60) are just outside.
    const DRAWBOT_Rect32 clip{10, 20, 30, 40};
    // The clip is set before the transform, so its numbers are in untransformed units. Swapping
    // the two calls would change what they are measured in.
    ASSERT_EQ(suites_->surface->Clip(e.surface, e.supplier, &clip), 0);
    // Halve and move by (10, 20): user (0, 0)..(20, 20) lands at (10, 20)..(20, 30).
    DRAWBOT_MatrixF32 m{{{0.5f, 0, 0}, {0, 0.5f, 0}, {10, 20, 1}}};
    ASSERT_EQ(suites_->surface->Transform(e.surface, &m), 0);
    const DRAWBOT_RectF32 small{0, 0, 20, 20};
    ASSERT_EQ(suites_->surface->PaintRect(e.surface, &red, &small), 0);
    ASSERT_EQ(suites_->surface->PaintRect(e.surface, &blue, &everything), 0);
    ASSERT_EQ(suites_->surface->PopStateStack(e.surface), 0);

    EXPECT_EQ(drawing.PixelAt(15, 25).red, 0.0f);  // blue painted over red inside the clip
    EXPECT_EQ(drawing.PixelAt(35, 55).blue, 1.0f);
    EXPECT_EQ(drawing.PixelAt(9, 25).alpha, 0.0f);   // left of the clip
    EXPECT_EQ(drawing.PixelAt(15, 60).alpha, 0.0f);  // below it
    const auto rects = drawing.OpsOf(DrawOp::kPaintRect);
    ASSERT_EQ(rects.size(), 2u);
    // Traces the recorded matrix by hand: x = 20 * 0.5 + 10 = 20 and y = 20 * 0.5 + 20 = 30.
    double x = 20, y = 20;
    rects[0]->matrix.Apply(x, y);
    EXPECT_DOUBLE_EQ(x, 20.0);
    EXPECT_DOUBLE_EQ(y, 30.0);

    // After the pop neither the clip nor the transform holds.
    ASSERT_EQ(suites_->surface->PaintRect(e.surface, &red, &everything), 0);
    // Pixel (90, 90) was outside the clip, so red here shows that the pop lifted it.
    EXPECT_EQ(drawing.PixelAt(90, 90).red, 1.0f);
    x = 20, y = 20;
    drawing.OpsOf(DrawOp::kPaintRect)[2]->matrix.Apply(x, y);
    EXPECT_DOUBLE_EQ(x, 20.0);

    // A singular matrix is refused and changes nothing.
    DRAWBOT_MatrixF32 singular{{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}};
    EXPECT_NE(suites_->surface->Transform(e.surface, &singular), 0);
    EXPECT_EQ(drawbot_->TakeFaults().size(), 1u);
    // The scale is still 1, so the refused matrix was not multiplied in.
    EXPECT_DOUBLE_EQ(drawing.UserToPanel().xx, 1.0);
}

TEST_F(DrawbotHostTest, StatesLeftPushedAtTheEndOfTheEventAreAFault)
{
    Drawing drawing(10, 10, 1);
    {
        DrawEvent e(*drawbot_, *suites_, drawing);
        // Two pushes and one pop leave one state. The inner block ends the event, and that is the
        // moment the host counts what is left, so the faults are read after it.
        ASSERT_EQ(suites_->surface->PushStateStack(e.surface), 0);
        ASSERT_EQ(suites_->surface->PushStateStack(e.surface), 0);
        ASSERT_EQ(suites_->surface->PopStateStack(e.surface), 0);
    }
    const auto faults = drawbot_->TakeFaults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0], "draw event ended with 1 pushed state(s)");
    // Ending the event also unwinds the leftover state, so the drawing is back at depth 0.
    EXPECT_EQ(drawing.StateDepth(), 0);
}

TEST_F(DrawbotHostTest, ScreenScaleFollowsThePanelAndTheTransform)
{
    for (int scale : {1, 2}) {
        Drawing drawing(20, 10, scale);
        // The size is given in panel units and the pixels follow the scale: 20 units are 40 pixels
        // at scale 2.
        EXPECT_EQ(drawing.pixel_width(), 20 * scale);
        DrawEvent e(*drawbot_, *suites_, drawing);
        float s = 0;
        ASSERT_EQ(suites_->surface->GetTransformToScreenScale(e.surface, &s), 0);
        EXPECT_EQ(s, static_cast<float>(scale));
        ASSERT_EQ(suites_->surface->PushStateStack(e.surface), 0);
        DRAWBOT_MatrixF32 half{{{0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 1}}};
        ASSERT_EQ(suites_->surface->Transform(e.surface, &half), 0);
        ASSERT_EQ(suites_->surface->GetTransformToScreenScale(e.surface, &s), 0);
        // The result is the product of both scales: 0.5 on the plain panel and 1 on the double
        // one.
        EXPECT_EQ(s, 0.5f * static_cast<float>(scale));
        // At scale 2 with the halving transform one user unit is one pixel.
        const DRAWBOT_RectF32 r{3, 3, 1, 1};
        const auto white = Rgba(1, 1, 1, 1);
        ASSERT_EQ(suites_->surface->PaintRect(e.surface, &white, &r), 0);
        ASSERT_EQ(suites_->surface->PopStateStack(e.surface), 0);
        // At scale 1 a user unit is half a pixel, so the square does not fill a whole pixel and
        // has no exact value to compare. At scale 2 it fills pixel 3 exactly and must not touch
        // pixel 4.
        if (scale == 2) {
            EXPECT_EQ(drawing.PixelAt(3, 3).alpha, 1.0f);
            EXPECT_EQ(drawing.PixelAt(4, 3).alpha, 0.0f);
        }
    }
    // Without version 2 only version 1 is there.
    drawbot_->OfferSurfaceVersion2(false);
    // The table pointer has the version 2 type, but here it holds a version 1 table, so just the
    // calls of version 1 may be made through it.
    DrawbotSuites v1(host_->broker().basic(), kDRAWBOT_SurfaceSuite_Version1);
    EXPECT_NE(v1.surface, nullptr);
    DrawbotSuites v2(host_->broker().basic(), kDRAWBOT_SurfaceSuite_Version2);
    // Acquiring fails, and Get then leaves the pointer null and holds nothing to release.
    EXPECT_EQ(v2.surface, nullptr);
}

TEST(DrawbotText, Utf16DecodesPairsAndReplacesLoneSurrogates)
{
    // 0xD83D and 0xDE00 form a pair: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, four bytes in
    // UTF-8. The 0xDC00 after it has no high half before it and becomes the replacement character
    // U+FFFD, and decoding goes on with the x.
    const DRAWBOT_UTF16Char text[] = {'M', 0xE9, 0xD83D, 0xDE00, 0xDC00, 'x', 0};
    EXPECT_EQ(mv::headless::Utf16ToUtf8(text, 100), "M\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx");
    // The limit does not count output bytes: 2 lets through M and 0xE9, which take three bytes in
    // UTF-8.
    EXPECT_EQ(mv::headless::Utf16ToUtf8(text, 2), "M\xC3\xA9");
    // The high half is followed by the terminator, which must end the text and not be taken as the
    // missing low half.
    const DRAWBOT_UTF16Char lone_high[] = {0xD83D, 0};
    EXPECT_EQ(mv::headless::Utf16ToUtf8(lone_high, 100), "\xEF\xBF\xBD");
}

TEST_F(DrawbotHostTest, StringsAreCutToTheTruncationWidth)
{
    const std::string text = "Mesh: 1920 x 1080, 64 tiles, largest shift 12.5 px";
    // U+2026 in UTF-8. It is one character but three bytes, and the length sums below are in
    // bytes.
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        DRAWBOT_TextTruncation truncation;
        float width;
    };
    const Case cases[] = {
        {kDRAWBOT_TextTruncation_None, 60},   {kDRAWBOT_TextTruncation_End, 60},
        {kDRAWBOT_TextTruncation_EndEllipsis, 60}, {kDRAWBOT_TextTruncation_EndEllipsis, 1000},
        {kDRAWBOT_TextTruncation_EndEllipsis, 0},  {kDRAWBOT_TextTruncation_End, 150},
    };
    drawbot_->SetDefaultFontSize(11);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.truncation) + " at " + std::to_string(c.width));
        Drawing drawing(400, 20, 1);
        DrawEvent e(*drawbot_, *suites_, drawing);
        float size = 0;
        ASSERT_EQ(suites_->supplier->GetDefaultFontSize(e.supplier, &size), 0);
        EXPECT_EQ(size, 11.0f);
        DRAWBOT_FontRef font = nullptr;
        DRAWBOT_BrushRef brush = nullptr;
        const auto white = Rgba(1, 1, 1, 1);
        ASSERT_EQ(suites_->supplier->NewDefaultFont(e.supplier, size, &font), 0);
        ASSERT_EQ(suites_->supplier->NewBrush(e.supplier, &white, &brush), 0);
        const auto utf16 = Utf16(text);
        const DRAWBOT_PointF32 origin{4, 14};
        ASSERT_EQ(suites_->surface->DrawString(e.surface, brush, font, utf16.data(), &origin,
                                               kDRAWBOT_TextAlignment_Left, c.truncation, c.width),
                  0);
        Release(font);
        Release(brush);

        const DrawOp &op = *drawing.OpsOf(DrawOp::kDrawString).at(0);
        // The record keeps the full string next to the part shown, so a test can tell what was
        // asked for from what fitted.
        EXPECT_EQ(op.text, text);
        const std::string &shown = op.shown_text;
        const std::string tail = c.truncation == kDRAWBOT_TextTruncation_EndEllipsis ? ellipsis : "";
        // Without truncation the width of 60 is ignored, and 1000 is more than the text needs, so
        // no ellipsis may appear in either case.
        if (c.truncation == kDRAWBOT_TextTruncation_None || c.width >= 1000) {
            EXPECT_EQ(shown, text);
        } else if (c.width <= 0) {
            // With no width at all, not even the ellipsis is shown.
            EXPECT_EQ(shown, "");
        } else {
            // Guards the subtraction below, which would wrap around to a huge size if the shown
            // text were shorter than the ellipsis.
            ASSERT_GE(shown.size(), tail.size());
            const std::string prefix = shown.substr(0, shown.size() - tail.size());
            EXPECT_EQ(shown.substr(prefix.size()), tail);
            // What comes before the ellipsis must be the unchanged start of the text, neither
            // empty nor complete.
            EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
            EXPECT_LT(prefix.size(), text.size());
            EXPECT_GT(prefix.size(), 0u);
            // The ink stays inside the width and fills most of it.
            const auto ink = InkColumns(drawing);
            // The text starts at x = 4. For a width of 60, the last inked column must lie from 45
            // to 64: past 64 the cut came too late, and before 45 it dropped more than it had to.
            EXPECT_LE(ink.second, 4 + static_cast<int>(c.width));
            EXPECT_GT(ink.second, 4 + static_cast<int>(c.width) - 20);
        }
    }
}

TEST_F(DrawbotHostTest, AlignmentPutsTheOriginAtTheLeftCentreOrRight)
{
    const auto utf16 = Utf16("About");
    std::vector<std::pair<int, int>> inks;
    for (DRAWBOT_TextAlignment a :
         {kDRAWBOT_TextAlignment_Left, kDRAWBOT_TextAlignment_Center, kDRAWBOT_TextAlignment_Right}) {
        Drawing drawing(200, 30, 1);
        DrawEvent e(*drawbot_, *suites_, drawing);
        DRAWBOT_FontRef font = nullptr;
        DRAWBOT_BrushRef brush = nullptr;
        const auto white = Rgba(1, 1, 1, 1);
        ASSERT_EQ(suites_->supplier->NewDefaultFont(e.supplier, 14, &font), 0);
        ASSERT_EQ(suites_->supplier->NewBrush(e.supplier, &white, &brush), 0);
        const DRAWBOT_PointF32 origin{100, 20};
        ASSERT_EQ(suites_->surface->DrawString(e.surface, brush, font, utf16.data(), &origin, a,
                                               kDRAWBOT_TextTruncation_None, 0),
                  0);
        Release(font);
        Release(brush);
        inks.push_back(InkColumns(drawing));
        // InkColumns gives -1 when nothing was drawn, which would make the positions below
        // meaningless.
        ASSERT_GE(inks.back().first, 0);
    }
    // All three are drawn at x = 100, which must be the left edge, the middle and the right edge
    // of the ink in turn. The tolerance of 2 pixels leaves room for the gap between a glyph's ink
    // and its edge.
    EXPECT_NEAR(inks[0].first, 100, 2);
    EXPECT_NEAR((inks[1].first + inks[1].second) / 2.0, 100, 2);
    EXPECT_NEAR(inks[2].second, 100, 2);
}

TEST_F(DrawbotHostTest, OverlayThemeStrokesWithItsColours)
{
    Drawing drawing(50, 50, 1);
    DrawEvent e(*drawbot_, *suites_, drawing);
    DRAWBOT_ColorRGBA fg{}, shadow{};
    ASSERT_EQ(suites_->theme->PF_GetPreferredForegroundColor(&fg), PF_Err_NONE);
    ASSERT_EQ(suites_->theme->PF_GetPreferredShadowColor(&shadow), PF_Err_NONE);
    DRAWBOT_PathRef path = Path(e);
    ASSERT_EQ(suites_->path->MoveTo(path, 5, 5), 0);
    ASSERT_EQ(suites_->path->LineTo(path, 45, 5), 0);
    // The last argument picks the shadow, which is recorded 3 wide, and false gives the foreground
    // stroke 1 wide. Drawing the shadow first leaves the narrower line on top.
    ASSERT_EQ(suites_->theme->PF_StrokePath(e.draw_ref, path, true), PF_Err_NONE);
    ASSERT_EQ(suites_->theme->PF_StrokePath(e.draw_ref, path, false), PF_Err_NONE);
    drawbot_->FailThemeStroke(true);
    // The call reports an error but is still recorded: the third operation below is 1 wide
    // although the shadow was asked for. An error from this call therefore does not mean that
    // nothing was drawn.
    EXPECT_NE(suites_->theme->PF_StrokePath(e.draw_ref, path, true), PF_Err_NONE);
    drawbot_->FailThemeColors(true);
    // fg is passed in again here and compared further down, so that check relies on the failed
    // call leaving its red value alone.
    EXPECT_NE(suites_->theme->PF_GetPreferredForegroundColor(&fg), PF_Err_NONE);
    Release(path);

    const auto ops = drawing.OpsOf(DrawOp::kStrokePath);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_TRUE(ops[0]->theme && ops[1]->theme && ops[2]->theme);
    EXPECT_EQ(ops[0]->pen_width, 3.0f);
    EXPECT_EQ(ops[0]->color.alpha, shadow.alpha);
    EXPECT_EQ(ops[1]->pen_width, 1.0f);
    EXPECT_EQ(ops[1]->color.red, fg.red);
    EXPECT_EQ(ops[2]->pen_width, 1.0f);
}

TEST_F(DrawbotHostTest, AppColoursFollowTheTheme)
{
    using mv::headless::kAppColorHotText;
    using mv::headless::kAppColorPanelBackground;
    using mv::headless::kAppColorText;
    // Turns a colour with 16-bit channels into a brightness from 0 to 1. The weights add up to 1,
    // so white, with 65535 in each channel, gives exactly that end of the range.
    auto luminance = [&](PF_App_ColorType type) {
        PF_App_Color c{};
        EXPECT_EQ(suites_->app->PF_AppGetColor(type, &c), PF_Err_NONE);
        return (0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue) / 65535.0;
    };
    for (ThemeKind kind : {ThemeKind::kDark, ThemeKind::kLight}) {
        // The same host switches theme between passes, so the colours have to be asked for anew
        // each time and not kept from the pass before.
        drawbot_->SetTheme(kind);
        const double bg = luminance(kAppColorPanelBackground);
        EXPECT_EQ(bg > 0.5, kind == ThemeKind::kLight);
        // Text and links read on the background.
        EXPECT_GT(std::fabs(luminance(kAppColorText) - bg), 0.3);
        // The absolute difference serves both themes, whether the text is lighter or darker than
        // its background. Links may stand out a little less than plain text, 0.2 against 0.3.
        EXPECT_GT(std::fabs(luminance(kAppColorHotText) - bg), 0.2);
    }
}

}  // namespace
}  // namespace mvtest
