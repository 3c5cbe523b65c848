// merivane render PROJECT.json: projects as the studio saves them render over
// their composition's frames with the layer found beside the project; a
// project that cannot render names what is wrong and writes nothing.
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace mv {
namespace test {
namespace {

// A project with no parameter values (every value at its default) and the
// given composition.
std::string Project(const std::string &composition)
{
    return R"({"format": "merivane-headless-project", "version": 1, "time_scale": 12, "parameters": [])" +
           (composition.empty() ? std::string() : ", \"composition\": " + composition) + "}";
}

TEST_F(CliTest, AProjectRendersItsFrameRangeWithTheLayerBesideIt)
{
    fs::create_directories(Path("shots/img"));
    WriteTestImage("shots/img/layer.png", 24, 20);
    std::ofstream(Path("shots/p.json")) << Project(R"({"layer": "img/layer.png", "fps": 12, "frames": [2, 4]})");
    const Outcome r = Merivane("render " + Path("shots/p.json") + " -o " + Path("frames"));
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> got;
    for (const auto &e : fs::directory_iterator(Path("frames")))
        got.push_back(e.path().filename().string());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"frame_0002.png", "frame_0003.png", "frame_0004.png"}));
    // No distortion: the layer comes back byte for byte.
    int w = 0, h = 0, lw = 0, lh = 0;
    EXPECT_EQ(Pixels8(Path("frames/frame_0003.png"), w, h), Pixels8(Path("shots/img/layer.png"), lw, lh));
    EXPECT_EQ(w, lw);
    EXPECT_EQ(h, lh);
}

TEST_F(CliTest, AProjectThatCannotRenderNamesWhyAndWritesNothing)
{
    WriteTestImage("layer.png", 16, 16);
    struct Case {
        std::string name, text;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"no composition", Project(""), {"p.json", "no composition"}},
        {"missing image", Project(R"({"layer": "gone.png", "fps": 12, "frames": [0, 1]})"),
         {(dir_ / "gone.png").string(), "no such file"}},
        {"frames reversed", Project(R"({"layer": "layer.png", "fps": 12, "frames": [3, 1]})"), {"p.json", "\"frames\""}},
        {"no frame rate", Project(R"({"layer": "layer.png", "fps": 0, "frames": [0, 1]})"), {"p.json", "\"fps\""}},
        {"unknown parameter",
         R"({"format": "merivane-headless-project", "version": 1, "time_scale": 12,
             "parameters": [{"id": 99999, "type": "float", "value": 1}],
             "composition": {"layer": "layer.png", "fps": 12, "frames": [0, 0]}})",
         {"p.json", "unknown parameter id 99999"}},
    };
    for (const Case &c : cases) {
        std::ofstream(Path("p.json"), std::ios::trunc) << c.text;
        const Outcome r = Merivane("render " + Path("p.json") + " -o " + Path("frames"));
        EXPECT_EQ(r.code, 1) << c.name << ": " << r.err;
        for (const std::string &piece : c.said)
            EXPECT_NE(r.err.find(piece), std::string::npos) << c.name << ": " << r.err;
        EXPECT_TRUE(NothingBut({"layer.png", "p.json"})) << c.name;
    }
}

}  // namespace
}  // namespace test
}  // namespace mv
