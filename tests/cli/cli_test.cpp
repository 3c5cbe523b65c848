// The merivane command line as a user runs it: files in, files out, messages
// and exit codes.
#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "mesh_format.h"
#include "mv_version.h"

namespace {

namespace fs = std::filesystem;
using mv::test::CliTest;
using mv::test::Outcome;

// All of stdout is compared, so an extra line or a missing newline fails too, not just a wrong
// number.
TEST_F(CliTest, VersionIsTheBuildsVersion)
{
    const Outcome r = Merivane("--version");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, std::string("merivane ") + MV_VERSION_STRING + "\n");
}

// Runs one image through a mesh without displacement under three sets of options and compares what
// Pixels8 reads from the input and the output. Resampling, edge handling and cropping must
// therefore leave each pixel alone when nothing moves it.
TEST_F(CliTest, EightBitImageThroughAnEmptyMeshComesBackByteForByte)
{
    WriteTestImage("in.png", 97, 61);
    WriteBytes("empty.mvdm", mv::EmptyMesh());
    for (const char *extra : {"", " --edges repeat --antialiasing high", " --sampling bilinear --crop layer"}) {
        const Outcome r = Merivane("render --image " + Path("in.png") + " --mesh " + Path("empty.mvdm") + " -o " +
                               Path("out.png") + extra);
        // A failed run has to end the test here: out.png may still be there from the previous set
        // of options and would compare equal.
        ASSERT_EQ(r.code, 0) << r.err;
        int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
        const auto in = Pixels8(Path("in.png"), w0, h0);
        const auto out = Pixels8(Path("out.png"), w1, h1);
        // The sizes are checked apart from the pixels because 97 x 61 and 61 x 97 hold the same
        // number of pixels.
        EXPECT_EQ(w1, w0) << extra;
        EXPECT_EQ(h1, h0) << extra;
        EXPECT_TRUE(in == out) << extra;
    }
}

// Renders one mesh twice, first with the default extent, which may grow past the layer, then
// cropped to the layer, and reads position and size back from the written files.
TEST_F(CliTest, ResultPastTheLayerKeepsItsOffsetUnlessCroppedToTheLayer)
{
    WriteTestImage("in.png", 64, 48);
    // Tiles at nodes 16..31 (x 64..124 at spacing 4) read 30 px back inside.
    WriteBytes("past.mvdm", Mesh(4.0f, 16, 0, 31, 15, -30.0f, 0.0f));
    // The layer is 64 px wide. With a shift of -30, output x 64 reads layer x 34 and output x 93
    // reads x 63, so image content lands to the right of the layer and the result has to grow to
    // hold it.
    Outcome r = Merivane("render --image " + Path("in.png") + " --mesh " + Path("past.mvdm") + " -o " +
                     Path("out.exr") + " --depth 32");
    ASSERT_EQ(r.code, 0) << r.err;
    auto in = OIIO::ImageInput::open(Path("out.exr"));
    // OpenImageIO returns a null pointer when it cannot open a file, and the next line
    // dereferences it.
    ASSERT_TRUE(in);
    const OIIO::ImageSpec spec = in->spec();
    // The footprint reaches two nodes (8 px) above the tiles, and right past the layer.
    EXPECT_EQ(spec.y, -8);
    EXPECT_GT(spec.x + spec.width, 64);
    // The offset told to the user must be the one stored in the file. Its x comes from the file
    // because the test fixes no value for it, while y was found to be -8 above.
    EXPECT_NE(r.out.find("offset " + std::to_string(spec.x) + ",-8"), std::string::npos) << r.out;
    in.reset();

    // With --crop layer the rows above 0 and the content past x 64 are dropped, so the file's
    // rectangle must be exactly the layer's: origin 0,0 and 64 x 48.
    r = Merivane("render --image " + Path("in.png") + " --mesh " + Path("past.mvdm") + " -o " + Path("crop.tif") +
                 " --crop layer --edges transparent");
    ASSERT_EQ(r.code, 0) << r.err;
    in = OIIO::ImageInput::open(Path("crop.tif"));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->spec().x, 0);
    EXPECT_EQ(in->spec().y, 0);
    EXPECT_EQ(in->spec().width, 64);
    EXPECT_EQ(in->spec().height, 48);
}

TEST_F(CliTest, InfoPrintsTheEffectsTextAndTheHeader)
{
    // Nodes x 0 to 31 and y 16 to 31 fill tile columns 0 and 1 of tile row 1 (16 / 16 = 1). The
    // columns and the row have different bounds, so swapped axes would show. The shift (5, 0) has
    // length 5.0.
    WriteBytes("m.mvdm", Mesh(4.0f, 0, 16, 31, 31, 5.0f, 0.0f));
    const Outcome r = Merivane("info " + Path("m.mvdm"));
    ASSERT_EQ(r.code, 0) << r.err;
    // Two tiles by one at 16 nodes of 4 px.
    EXPECT_NE(r.out.find("Painted area 128 x 64 px, up to 5.0 px shift"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("spacing: 4 px"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tiles: 2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tile bounds: x 0 to 1, y 1 to 1"), std::string::npos) << r.out;
}

struct ErrorCase {
    const char *name;
    std::string args;  // $D stands for the test directory
    // 1 when a file cannot be read or written or its content is bad, 2 when the command line
    // itself is wrong, as with --edges wrap.
    int code;
    // Each piece is looked for in stderr on its own, so their order and the words between them are
    // free.
    std::vector<std::string> said;  // pieces of the message
};

// The input files are made once and shared by all cases. Since the directory is checked after each
// case and not emptied, a file left by one case fails the later ones as well; the first name
// reported is the one to look at.
TEST_F(CliTest, BadInputNamesTheFileExitsNonZeroAndWritesNothing)
{
    WriteTestImage("in.png", 16, 16);
    WriteBytes("empty.mvdm", mv::EmptyMesh());
    WriteBytes("junk.mvdm", {'M', 'V', 'D', 'X', 1, 2, 3});
    WriteBytes("junk.png", {'n', 'o', 't', ' ', 'p', 'n', 'g'});
    // This is well-formed JSON, {"layer":1}, so the case gets past the syntax and has to fail on
    // the value, with a message that quotes the key.
    WriteBytes("scene.json", {'{', '"', 'l', 'a', 'y', 'e', 'r', '"', ':', '1', '}'});
    const std::vector<ErrorCase> cases = {
        {"missing image", "render --image $D/nope.png --mesh $D/empty.mvdm -o $D/out.png", 1, {"nope.png", "no such file"}},
        {"unreadable mesh", "render --image $D/in.png --mesh $D/junk.mvdm -o $D/out.png", 1,
         {"junk.mvdm", "not a readable distortion mesh"}},
        {"missing mesh", "render --image $D/in.png --mesh $D/gone.mvdm -o $D/out.png", 1, {"gone.mvdm", "cannot open"}},
        {"not an image", "render --image $D/junk.png --mesh $D/empty.mvdm -o $D/out.png", 1, {"junk.png"}},
        {"bad option value", "render --image $D/in.png --mesh $D/empty.mvdm -o $D/out.png --edges wrap", 2,
         {"--edges", "wrap"}},
        {"unknown format", "render --image $D/in.png --mesh $D/empty.mvdm -o $D/out.qqq", 1, {"out.qqq"}},
        {"info of junk", "info $D/junk.mvdm", 1, {"junk.mvdm", "not a readable distortion mesh"}},
        {"bad scene", "render $D/scene.json -o $D/frames", 1, {"scene.json", "\"layer\""}},
    };
    for (const ErrorCase &c : cases) {
        std::string args = c.args;
        // Replaces one "$D" per turn and searches again from the front until none is left, so the
        // test directory's own path must not contain "$D".
        for (std::size_t at; (at = args.find("$D")) != std::string::npos;)
            args.replace(at, 2, dir_.string());
        const Outcome r = Merivane(args);
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
        for (const std::string &piece : c.said)
            EXPECT_NE(r.err.find(piece), std::string::npos) << c.name << ": " << r.err;
        EXPECT_TRUE(NothingBut({"in.png", "empty.mvdm", "junk.mvdm", "junk.png", "scene.json"})) << c.name;
    }
}

// Help that was asked for goes to stdout with exit code 0. A call without arguments prints the
// same text to stderr with exit code 2, so a script sees it as an error.
TEST_F(CliTest, EverySubcommandHasHelp)
{
    const Outcome main_help = Merivane("--help");
    EXPECT_EQ(main_help.code, 0);
    for (const char *command : {"render", "paint", "info", "controls", "about", "sheet", "export", "import"}) {
        // The line break, two spaces and the trailing space pin the command to its own line in the
        // list; a mention inside other text does not count.
        EXPECT_NE(main_help.out.find("\n  " + std::string(command) + " "), std::string::npos) << command;
        for (const char *flag : {" --help", " -h"}) {
            const Outcome r = Merivane(command + std::string(flag));
            EXPECT_EQ(r.code, 0) << command << flag;
            // rfind with position 0 can match at the start alone, so this checks that the output
            // begins with the usage line.
            EXPECT_EQ(r.out.rfind("usage: merivane " + std::string(command), 0), 0u) << command << ": " << r.out;
            EXPECT_TRUE(r.err.empty()) << command << ": " << r.err;
        }
    }
    const Outcome none = Merivane("");
    EXPECT_EQ(none.code, 2);
    EXPECT_EQ(none.err, main_help.out);
}

// The grammar every command shares: what is refused as a usage error (exit 2,
// naming the option and pointing at the command's help) and what is taken.
TEST_F(CliTest, CommandLinesAreReadAlikeByEveryCommand)
{
    WriteTestImage("in.png", 8, 8);
    WriteBytes("empty.mvdm", mv::EmptyMesh());
    // Rows that use these two files expect exit code 2, a refusal of the options, not the 1 that a
    // bad scene gives above.
    std::ofstream(Path("scene.json")) << R"({"layer": "in.png", "mesh_keyframes": [{"time": 0, "mesh": "empty.mvdm"}]})";
    std::ofstream(Path("s.json")) << R"({"format": "merivane-strokes", "version": 1, "layer": [8, 8],)"
                                  << R"( "strokes": [{"Tool": "Warp", "samples": [[2, 2, 0], [5, 5, 0.016]]}]})";
    // Ends in a space and has no -o, so each row adds its own output and one row can finish on a
    // bare -o.
    const std::string render = "render --image $D/in.png --mesh $D/empty.mvdm ";
    // Some rows mark fine distinctions. --edge is not taken as short for --edges. A leading dash
    // does not rule out a value: -3,-4 belongs to --offset, whereas --view-mesh after --zoom
    // leaves --zoom without one. After --, --help is an operand, so about refuses it instead of
    // printing help. When -o is given twice, the first names a directory that does not exist, so
    // success shows that it was not used.
    const struct {
        const char *what;
        std::string args;
        int code;
        std::vector<std::string> said;  // in stderr; nothing when the command succeeds
    } kCases[] = {
        {"unknown option", render + "-o $D/out.png --edge repeat", 2, {"--edge", "(see 'merivane render --help')"}},
        {"unknown option of another command", "controls -o $D/c.png --cell-width 9", 2,
         {"--cell-width", "(see 'merivane controls --help')"}},
        {"unknown option of export", "export $D/empty.mvdm --size 4,4 -o $D/m.exr --spacing 2", 2,
         {"--spacing", "(see 'merivane export --help')"}},
        {"missing value at the end", render + "-o", 2, {"-o", "OUT"}},
        {"missing value before another option", "paint $D/s.json -o $D/o.mvdm --zoom --view-mesh", 2, {"--zoom"}},
        {"value given to a flag", render + "-o $D/out.exr --half=yes", 2, {"half"}},
        {"unknown command", "paint-all", 2, {"unknown command 'paint-all'", "(see 'merivane --help')"}},
        {"value after =", render + "-o=$D/eq.png --edges=repeat", 0, {}},
        {"negative number as a value", render + "-o $D/neg.png --offset -3,-4", 0, {}},
        {"option given twice keeps the last", render + "-o $D/gone/x.png -o $D/last.png", 0, {}},
        {"bad value stays the command's own check", render + "-o $D/out.png --downsample 0", 2,
         {"--downsample must be 1 to 64"}},
        {"no operands after --", "about -- --help", 2, {"about takes no arguments"}},
        // Each kind of render takes only its own options, never quietly.
        {"frames of a single image", render + "-o $D/out.png --frames 0-3", 2, {"--frames belongs to a scene"}},
        {"format of a single image", render + "-o $D/out.png --ext exr", 2, {"--ext belongs to a scene"}},
        {"sheet of a single image", render + "-o $D/out.png --contact-sheet $D/c.png", 2,
         {"--contact-sheet belongs to a scene"}},
        {"encoders of a single image", render + "-o $D/out.png --encoders 2", 2, {"--encoders belongs to a scene"}},
        {"resuming a single image", render + "-o $D/out.png --skip-existing", 2,
         {"--skip-existing belongs to a scene"}},
        {"overlay option without --overlay", "paint $D/s.json -o $D/o.mvdm --zoom 2", 2,
         {"--zoom is an --overlay option"}},
        {"overlay flag without --overlay", "paint $D/s.json -o $D/o.mvdm --view-mesh", 2,
         {"--view-mesh is an --overlay option"}},
        {"half floats in a PNG", render + "-o $D/out.png --half", 2, {"--half is for OpenEXR output"}},
        {"half floats in a scene", "render $D/scene.json -o $D/frames --ext exr --half", 2,
         {"--half belongs to a single-image render"}},
        {"crop of a scene", "render $D/scene.json -o $D/frames --crop layer", 2,
         {"--crop belongs to a single-image render"}},
    };
    for (const auto &c : kCases) {
        std::string args = c.args;
        for (std::size_t at; (at = args.find("$D")) != std::string::npos;)
            args.replace(at, 2, dir_.string());
        const Outcome r = Merivane(args);
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
        // The prefix belongs to error messages, so rows that succeed are left out.
        if (c.code != 0) {
            EXPECT_EQ(r.err.rfind("merivane: ", 0), 0u) << c.what << ": " << r.err;
        }
        for (const std::string &piece : c.said)
            EXPECT_NE(r.err.find(piece), std::string::npos) << c.what << ": " << r.err;
    }
    // Exit code 0 alone would not show that the values were read properly; the files under the
    // expected names do.
    EXPECT_TRUE(fs::exists(Path("eq.png")));
    EXPECT_TRUE(fs::exists(Path("neg.png")));
    EXPECT_TRUE(fs::exists(Path("last.png")));
    // Checked once after all rows, so a stray file here, unlike in the bad input test, does not
    // tell which row wrote it.
    EXPECT_TRUE(NothingBut({"in.png", "empty.mvdm", "scene.json", "s.json", "eq.png", "neg.png", "last.png"}));
}

TEST_F(CliTest, SceneRendersOneNumberedImagePerFrame)
{
    WriteTestImage("layer.png", 40, 30);
    // One tile of 16 nodes at 4 px reaches x and y 60, past the 40 x 30 layer, so the shift acts
    // on the whole image.
    WriteBytes("a.mvdm", Mesh(4.0f, 0, 0, 15, 15, 3.0f, 0.0f));
    WriteBytes("b.mvdm", Mesh(4.0f, 0, 0, 15, 15, -3.0f, 2.0f));
    // At 8 frames a second the key at 0.5 s is frame 4. The default range runs from the first key
    // to the last with both included, which gives five images.
    std::ofstream(Path("scene.json")) << R"({"layer": "layer.png", "fps": 8,
        "effect": {"edges": "repeat", "percentage": 80},
        "mesh_keyframes": [{"time": 0, "mesh": "a.mvdm"}, {"time": 0.5, "mesh": "b.mvdm"}]})";
    struct Case {
        std::string extra;
        std::vector<std::string> frames;
    };
    // File numbers are the scene's frame numbers, not a count from zero: --frames 6-7 gives 0006
    // and 0007, even though both lie after the last key. Without --ext, --depth 32 changes the
    // files from PNG to EXR.
    const std::vector<Case> cases = {
        {"", {"frame_0000.png", "frame_0001.png", "frame_0002.png", "frame_0003.png", "frame_0004.png"}},
        {" --frames 6-7 --depth 32", {"frame_0006.exr", "frame_0007.exr"}},
        {" --frames 2 --downsample 2 --ext tif", {"frame_0002.tif"}},
    };
    for (const Case &c : cases) {
        // Frames of the previous case would otherwise turn up in the directory listing below.
        fs::remove_all(Path("frames"));
        const Outcome r = Merivane("render " + Path("scene.json") + " -o " + Path("frames") + c.extra);
        ASSERT_EQ(r.code, 0) << c.extra << ": " << r.err;
        std::vector<std::string> got;
        for (const auto &e : fs::directory_iterator(Path("frames")))
            got.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order. The zero-padded numbers make name order the
        // same as frame order.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.frames) << c.extra;
        // A single frame is reported by its file name, several by their number.
        const std::string said = c.frames.size() == 1 ? "wrote " + c.frames[0] + " to "
                                                       : "wrote " + std::to_string(c.frames.size()) + " frames to ";
        EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
    }
    // Repeat edges keep the layer's rectangle; a frame between the keys is
    // neither key.
    int w = 0, h = 0;
    // The last case left one half-size TIFF, so the full set of PNG frames is rendered again for
    // the pixel checks.
    fs::remove_all(Path("frames"));
    ASSERT_EQ(Merivane("render " + Path("scene.json") + " -o " + Path("frames")).code, 0);
    const auto f0 = Pixels8(Path("frames/frame_0000.png"), w, h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    const auto f2 = Pixels8(Path("frames/frame_0002.png"), w, h);
    const auto f4 = Pixels8(Path("frames/frame_0004.png"), w, h);
    // Frame 2 is at 2 / 8 = 0.25 s, halfway between the keys. If the first mesh were simply held
    // until the second, it would equal frame 0.
    EXPECT_NE(f2, f0);
    EXPECT_NE(f2, f4);
}

TEST_F(CliTest, SequenceSceneReadsOneImagePerFrameAndChecksThemAllFirst)
{
    WriteTestImage("seq_01.png", 24, 20);
    WriteTestImage("seq_02.png", 24, 20);
    WriteBytes("a.mvdm", Mesh(4.0f, 0, 0, 15, 15, 2.0f, 1.0f));
    // The number in the file name is "first" plus the frame: frame 0 reads seq_01.png and frame 1
    // reads seq_02.png, the two images that exist.
    std::ofstream(Path("scene.json")) << R"({"layer": {"sequence": "seq_%02d.png", "first": 1},
        "mesh_keyframes": [{"time": 0, "mesh": "a.mvdm"}]})";
    Outcome r = Merivane("render " + Path("scene.json") + " -o " + Path("frames") + " --frames 0-1");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(Path("frames/frame_0000.png")));
    EXPECT_TRUE(fs::exists(Path("frames/frame_0001.png")));
    // The output of the successful run has to go, or the last check would find its directory.
    fs::remove_all(Path("frames"));
    // Frame 2 would need seq_03.png: nothing is rendered.
    r = Merivane("render " + Path("scene.json") + " -o " + Path("frames") + " --frames 0-2");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("seq_03.png"), std::string::npos) << r.err;
    // Frames 0 and 1 do have their images, so looking for each image just before rendering it
    // would have left two files here. The whole range is checked before even the directory is
    // made.
    EXPECT_FALSE(fs::exists(Path("frames")));
}

}  // namespace
