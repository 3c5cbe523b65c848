// merivane controls, about and paint --overlay: what the painter sees, drawn
// by the effect module through the headless host.
#include "cli_fixture.h"

namespace mv {
namespace test {
namespace {

// Runs the command line and compares decoded pictures with each other, not with stored images, so
// a deliberate change to the drawing does not break these tests.
class UiCommandsTest : public CliTest {
protected:
    // Writes the controls picture and returns its pixels.
    std::vector<std::uint8_t> Controls(const std::string &options, int &w, int &h)
    {
        // Each call overwrites c.png, so a caller that needs an earlier picture must keep the
        // returned pixels. Anything on stderr counts as a failure even when the exit code is 0.
        const Outcome r = Merivane("controls -o " + Path("c.png") + " " + options);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        return Pixels8(Path("c.png"), w, h);
    }
};

TEST_F(UiCommandsTest, AboutPrintsTheAboutBoxText)
{
    const Outcome r = Merivane("about");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Merivane 1.2.0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("https://"), std::string::npos) << r.out;
}

TEST_F(UiCommandsTest, ControlsFollowScaleToolThemeAndMesh)
{
    int w1 = 0, h1 = 0;
    // The picture without options is the baseline for the rest of this test.
    const auto dark = Controls("", w1, h1);
    ASSERT_GT(w1, 262);
    ASSERT_GT(h1, 46 + 57 + 20);
    int w = 0, h = 0;
    Controls("--scale 2", w, h);
    // Scale 2 must double both sides exactly, with no rounding or fixed margin.
    EXPECT_EQ(w, 2 * w1);
    EXPECT_EQ(h, 2 * h1);
    // Every option changes the picture, and only the picture.
    WriteBytes("m.mvdm", Mesh(20.0f, 0, 0, 15, 15, 5.0f, 0.0f));
    const std::vector<std::string> changes = {"--tool clone", "--theme light", "--mesh " + Path("m.mvdm")};
    for (const std::string &options : changes) {
        const auto other = Controls(options, w, h);
        EXPECT_EQ(w, w1) << options;
        EXPECT_NE(other, dark) << options;
    }
    // Spelling out the defaults must give the baseline again. This pins them to warp, dark and 1,
    // and shows that the runs in between left nothing behind that changes the picture.
    EXPECT_EQ(Controls("--tool warp --theme dark --scale 1", w, h), dark);
}

TEST_F(UiCommandsTest, ControlsRefuseWhatTheyDoNotKnow)
{
    // Each row pairs a command line with a part of the message it must print, so a refusal for
    // some other reason does not pass.
    const struct {
        const char *args;
        const char *says;
    } cases[] = {
        {"controls", "needs -o"},
        {"controls -o x.png --tool brush", "--tool must be"},
        {"controls -o x.png --theme blue", "--theme must be"},
        {"controls -o x.png --scale 3", "--scale must be"},
        {"about extra", "no arguments"},
    };
    for (const auto &c : cases) {
        const Outcome r = Merivane(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(Path("x.png")));
}

TEST_F(UiCommandsTest, PaintOverlayShowsTheLayerPanelAtTheZoom)
{
    WriteTestImage("in.png", 97, 61);
    // The layer size in the stroke file equals the size of in.png, and the single warp stroke
    // moves 10 pixels to the right, which gives the mesh something to show.
    std::ofstream(Path("s.json")) << R"({"format": "merivane-strokes", "version": 1, "layer": [97, 61],
        "offset": [0, 0], "strokes": [{"Tool": "Warp", "Brush Size": 30,
        "samples": [[40, 30, 0], [50, 30, 0.1]]}]})";
    // Shared start of the runs below, which add their own overlay options.
    const std::string paint = "paint " + Path("s.json") + " -o " + Path("out.mvdm") + " --image " + Path("in.png") +
                              " --render " + Path("r.png");
    Outcome r = Merivane(paint + " --overlay " + Path("o.png") + " --zoom 2 --view-mesh --mesh-color red");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    int w = 0, h = 0;
    const auto with_mesh = Pixels8(Path("o.png"), w, h);
    // At zoom 2 the 97 by 61 layer becomes 194 by 122, and 32 more in each direction gives 226 by
    // 154.
    EXPECT_EQ(w, 97 * 2 + 32);
    EXPECT_EQ(h, 61 * 2 + 32);
    // This overwrites o.png, but the picture with the mesh is already held in with_mesh.
    r = Merivane(paint + " --overlay " + Path("o.png") + " --zoom 2");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(Pixels8(Path("o.png"), w, h), with_mesh);

    // This run leaves out --image, so the overlay has no picture to lie on and the command must be
    // refused by name.
    r = Merivane("paint " + Path("s.json") + " -o " + Path("x.mvdm") + " --overlay " + Path("x.png"));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--overlay needs --image"), std::string::npos) << r.err;
    r = Merivane(paint + " --overlay " + Path("x.png") + " --zoom 0");
    EXPECT_EQ(r.code, 2);
    // Covers both refused runs, as they were given the same overlay path.
    EXPECT_FALSE(fs::exists(Path("x.png")));
}

}  // namespace
}  // namespace test
}  // namespace mv
