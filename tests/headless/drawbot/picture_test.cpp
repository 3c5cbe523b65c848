// Pictures drawn by the effect through the DRAWBOT host, compared with the
// pictures checked in next to this file, so an unintended change to any
// drawing shows. Each run writes what it drew to the build folder
// (MV_PICTURE_OUT); after an intended change, look at the new picture and
// copy it over the checked-in one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <filesystem>

#include "drawbot_fixture.h"
#include "effect_controls_panel.h"
#include "overlay_picture.h"
#include "params.h"
#include "render.h"

namespace mvtest {
namespace {

using mv::headless::Image;

// How far a redrawn picture may stray from its reference: font rasterisers
// and Cairo versions move edges by a shade.
constexpr int kChannelTolerance = 24;
constexpr double kStrayFraction = 0.0002;
constexpr double kMeanTolerance = 1.0;

void ExpectLikeReference(const Drawing &drawing, const std::string &name)
{
    namespace fs = std::filesystem;
    fs::create_directories(MV_PICTURE_OUT);
    const std::string drawn = (fs::path(MV_PICTURE_OUT) / name).string();
    std::string error;
    ASSERT_TRUE(drawing.WritePng(drawn, &error)) << error;

    const std::string reference = (fs::path(MV_PICTURE_DIR) / name).string();
    int w = 0, h = 0;
    std::vector<std::uint8_t> want;
    ASSERT_TRUE(mv::headless::ReadPngRgba(reference, &w, &h, &want, &error))
        << error << "\nthe picture drawn now is " << drawn;
    ASSERT_EQ(w, drawing.pixel_width()) << drawn;
    ASSERT_EQ(h, drawing.pixel_height()) << drawn;
    const std::vector<std::uint8_t> got = drawing.Rgba();
    std::size_t stray = 0;
    double total = 0;
    for (std::size_t i = 0; i < got.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 4; ++c) {
            const int d = std::abs(static_cast<int>(got[i + c]) - static_cast<int>(want[i + c]));
            worst = std::max(worst, d);
            total += d;
        }
        stray += worst > kChannelTolerance ? 1 : 0;
    }
    const double pixels = static_cast<double>(got.size() / 4);
    EXPECT_LE(stray, kStrayFraction * pixels) << name << " differs from " << reference << "; drawn: " << drawn;
    EXPECT_LE(total / (pixels * 4), kMeanTolerance) << name << " differs from " << reference << "; drawn: " << drawn;
}

class PictureTest : public DrawbotTest {
protected:
    void SetUp() override
    {
        DrawbotTest::SetUp();
        Apply();
    }
    void Set(A_long index, const std::function<void(PF_ParamDefUnion &)> &change)
    {
        PF_ParamDef v = host_->params().at(index).def;
        change(v.u);
        host_->SetValue(index, v);
    }
};

// A small layer that shows a distortion: diagonal colour bands on a
// gradient, with a transparent corner so the checkerboard shows.
std::shared_ptr<const Image> BandedLayer(A_long w, A_long h)
{
    auto image = std::make_shared<Image>();
    image->Allocate(w, h, mv::headless::Depth8);
    for (A_long y = 0; y < h; ++y)
        for (A_long x = 0; x < w; ++x) {
            std::uint8_t *p = image->Row(y) + x * 4;
            const bool band = ((x + y) / 8) % 2 == 0;
            p[0] = x + y < 24 ? 0 : 255;
            p[1] = static_cast<std::uint8_t>(band ? 230 : 40 + 2 * x);
            p[2] = static_cast<std::uint8_t>(60 + 2 * y);
            p[3] = static_cast<std::uint8_t>(band ? 90 : 200);
        }
    return image;
}

// Waves of up to 5 pixels, nodes 8 pixels apart over the whole layer.
std::vector<std::uint8_t> WavyMesh()
{
    mv::FieldStore store;
    store.spacing = 8.0f;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            store.SetNode(i, j, 5.0f * std::sin(static_cast<float>(j) / 2.0f),
                          4.0f * std::cos(static_cast<float>(i) / 2.5f));
    return mv::WriteMesh(store);
}

TEST_F(PictureTest, OverlayOverAPaintedFrame)
{
    host_->SetArbBytes(mv::kParamDistortionMesh, WavyMesh());
    Set(mv::kParamViewMesh, [](PF_ParamDefUnion &u) { u.bd.value = 1; });
    Set(mv::kParamMeshSize, [](PF_ParamDefUnion &u) { u.pd.value = 1; });
    Set(mv::kParamMeshColor, [](PF_ParamDefUnion &u) { u.pd.value = 6; });
    Set(mv::kParamTool, [](PF_ParamDefUnion &u) { u.pd.value = 9; });
    Set(mv::kParamMirrorPainting, [](PF_ParamDefUnion &u) { u.pd.value = 2; });
    Set(mv::kParamBrushSize, [](PF_ParamDefUnion &u) { u.fs_d.value = 24.0; });

    mv::headless::Renderer renderer(*host_, module());
    mv::headless::OverlayView view;
    view.zoom = 2.0;
    view.margin = 12;
    view.pointer = true;
    view.pointer_x = 30;
    view.pointer_y = 40;
    view.clone_source = true;
    view.clone_x = 70;
    view.clone_y = 20;
    const auto drawing = mv::headless::RenderOverlayPicture(renderer, *drawbot_, BandedLayer(96, 64), view);
    // Mesh, clone marker, the brush circle and its mirror copy.
    EXPECT_EQ(drawing->OpsOf(DrawOp::kStrokePath).size(), 1u + 2u + 2u + 2u);
    ExpectLikeReference(*drawing, "overlay.png");
}

struct ControlsCase {
    const char *picture;
    ThemeKind theme;
    int scale;
    A_long tool;
};

void PrintTo(const ControlsCase &c, std::ostream *os) { *os << c.picture; }

class ControlsPictureTest : public PictureTest, public ::testing::WithParamInterface<ControlsCase> {};

TEST_P(ControlsPictureTest, ControlsInTheTheme)
{
    const ControlsCase &c = GetParam();
    drawbot_->SetTheme(c.theme);
    host_->SetArbBytes(mv::kParamDistortionMesh, PaintedMesh(20.0f, 2, 6.5f));
    Set(mv::kParamTool, [&](PF_ParamDefUnion &u) { u.pd.value = c.tool; });
    const auto layout = mv::headless::LayoutEffectControls(*host_, true);
    Drawing drawing(layout.width, layout.height, c.scale);
    auto &panel = host_->OpenPanel(PF_Window_EFFECT);
    for (const auto &row : mv::headless::DrawEffectControls(panel, *drawbot_, drawing, layout))
        EXPECT_TRUE(row.handled) << row.index;
    ExpectLikeReference(drawing, c.picture);
}

INSTANTIATE_TEST_SUITE_P(Themes, ControlsPictureTest,
                         ::testing::Values(ControlsCase{"controls_dark.png", ThemeKind::kDark, 1, 3},
                                           ControlsCase{"controls_light_2x.png", ThemeKind::kLight, 2, 11}),
                         [](const ::testing::TestParamInfo<ControlsCase> &info) {
                             return std::string(info.param.theme == ThemeKind::kDark ? "Dark" : "Light") +
                                    std::to_string(info.param.scale) + "x";
                         });

}  // namespace
}  // namespace mvtest
