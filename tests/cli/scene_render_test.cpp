// Scene renders as a render farm uses them: frames written on other threads
// while the next one renders, compression choices, resuming with
// --skip-existing and ranges split across runs, all byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

namespace fs = std::filesystem;
using mv::test::CliTest;
using mv::test::Outcome;

// Tests that render Path("scene.json") must call WriteScene() first, because nothing here does it
// for them. The range test is the exception and renders the sample scene instead.
class SceneRenderTest : public CliTest {
protected:
    // Nine frames at 8 fps between two keyframes: every frame differs.
    void WriteScene()
    {
        // Keyframes at 0 s and 1 s at 8 fps give frames 0 to 8 with both ends included, which is
        // where the count of nine in the tests comes from. The two meshes differ in extent and in
        // shift, so the picture keeps moving between them.
        WriteTestImage("layer.png", 96, 64);
        WriteBytes("a.mvdm", Mesh(4.0f, 0, 0, 25, 17, 3.0f, -1.0f));
        WriteBytes("b.mvdm", Mesh(4.0f, 2, 2, 20, 14, -4.0f, 2.5f));
        std::ofstream(Path("scene.json")) << R"({"layer": "layer.png", "fps": 8,
            "mesh_keyframes": [{"time": 0, "mesh": "a.mvdm"}, {"time": 1, "mesh": "b.mvdm"}]})";
    }

    // The scene path is used as given, so callers pass a full path, while out is a name that
    // Path() resolves. extra goes in without quotes so that it can hold several options.
    Outcome RenderScene(const std::string &scene, const std::string &out, const std::string &extra) const
    {
        return Merivane("render '" + scene + "' -o '" + Path(out) + "' " + extra);
    }

    // Every file in a folder of the test's, by name.
    std::map<std::string, std::string> Files(const std::string &folder) const
    {
        std::map<std::string, std::string> files;
        // With an error code, a folder that does not exist gives an empty map instead of an
        // exception. Two missing folders would therefore compare equal, so the callers also check
        // the number of files.
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(Path(folder), ec))
            files[e.path().filename().string()] = Slurp(e.path().string());
        return files;
    }

    // Reads the codec from the file's own header. A file that cannot be opened gives an empty
    // string, which matches none of the expected codec names, so the comparison fails instead of
    // crashing. The attribute is copied into a std::string while the ImageInput that holds it is
    // still alive.
    static std::string ExrCompression(const std::string &path)
    {
        auto in = OIIO::ImageInput::open(path);
        return in ? std::string(in->spec().get_string_attribute("compression")) : std::string();
    }
};

TEST_F(SceneRenderTest, FramesWrittenOnOtherThreadsAreTheBytesOfFramesWrittenOneAfterTheOther)
{
    WriteScene();
    for (const std::string format : {"--ext png", "--ext exr --depth 32", "--ext tif --depth 16"}) {
        // Both folder names are reused for the next format. Without this, nine png files would
        // still be there beside nine exr files and the count would be 18.
        fs::remove_all(Path("alone"));
        fs::remove_all(Path("threads"));
        // With --encoders 0 the run is the reference that the threaded run must match.
        const Outcome alone = RenderScene(Path("scene.json"), "alone", format + " --encoders 0");
        ASSERT_EQ(alone.code, 0) << format << ": " << alone.err;
        const Outcome threads = RenderScene(Path("scene.json"), "threads", format + " --encoders 3");
        ASSERT_EQ(threads.code, 0) << format << ": " << threads.err;
        const auto expected = Files("alone");
        // The count guards the comparison below, which would also hold for two empty folders.
        EXPECT_EQ(expected.size(), 9u) << format;
        // Compared inside EXPECT_TRUE, so a mismatch prints the format and not the contents of
        // nine images.
        EXPECT_TRUE(Files("threads") == expected) << format;
        EXPECT_NE(threads.out.find("wrote 9 frames"), std::string::npos) << format << ": " << threads.out;
        // Progress is for terminals; a log gets only the summary on stdout.
        EXPECT_EQ(threads.err, "") << format;
    }
}

TEST_F(SceneRenderTest, CompressionIsLosslessAndRefusedWhereItDoesNotApply)
{
    WriteScene();
    // code is the expected exit status: 0 for a render, 2 for a refused option. An empty exr_codec
    // on a successful row means that the frame is a png.
    struct Case {
        std::string options;
        int code;
        std::string exr_codec;  // what the frame's header says, for OpenEXR
    };
    // The accepted values depend on the format. Png takes levels, tested at both ends (0 and 9)
    // and just outside them (-1 and 10), while OpenEXR takes codec names and refuses a number. The
    // plain --ext exr row pins the default codec to piz.
    const std::vector<Case> cases = {
        {"--compression 0", 0, ""},
        {"--compression 9", 0, ""},
        {"--ext exr", 0, "piz"},
        {"--ext exr --compression zip", 0, "zip"},
        {"--ext exr --compression none", 0, "none"},
        {"--compression 10", 2, ""},
        {"--compression -1", 2, ""},
        {"--compression fast", 2, ""},
        {"--ext exr --compression 6", 2, ""},
        {"--ext exr --compression b44", 2, ""},  // lossy
        {"--ext tif --compression 1", 2, ""},
    };
    int w = 0, h = 0;
    // The reference is frame 3 with the default png compression, rendered into its own folder so
    // that the loop's clean-up leaves it alone.
    ASSERT_EQ(RenderScene(Path("scene.json"), "default", "--frames 3").code, 0);
    const auto expected = Pixels8(Path("default/frame_0003.png"), w, h);
    // Stops here if nothing was read, as an empty reference would prove nothing about the frames
    // compared with it.
    ASSERT_FALSE(expected.empty());
    std::map<std::string, std::uintmax_t> png_size;
    for (const Case &c : cases) {
        // Needed for the refused rows, which check that the folder does not exist. A folder left
        // by an earlier successful row would make them fail.
        fs::remove_all(Path("frames"));
        const Outcome r = RenderScene(Path("scene.json"), "frames", "--frames 3 " + c.options);
        ASSERT_EQ(r.code, c.code) << c.options << ": " << r.err;
        if (c.code != 0) {
            EXPECT_NE(r.err.find("--compression"), std::string::npos) << c.options << ": " << r.err;
            // A refused option must be noticed before the output folder is created.
            EXPECT_FALSE(fs::exists(Path("frames"))) << c.options;
            continue;
        }
        const std::string frame = Path(c.exr_codec.empty() ? "frames/frame_0003.png" : "frames/frame_0003.exr");
        // Decoded pixels are compared, since the file bytes differ with the compression level and
        // the format.
        EXPECT_EQ(Pixels8(frame, w, h), expected) << c.options;
        if (c.exr_codec.empty())
            png_size[c.options] = fs::file_size(frame);
        else
            EXPECT_EQ(ExrCompression(frame), c.exr_codec) << c.options;
    }
    // Equal pixels alone would also pass if the level were ignored, so the sizes must show that it
    // reached the encoder.
    EXPECT_GT(png_size["--compression 0"], png_size["--compression 9"]);

    // A single image takes the same choices.
    WriteBytes("m.mvdm", Mesh(4.0f, 0, 0, 25, 17, 2.0f, 1.0f));
    const std::string image = "render --image " + Path("layer.png") + " --mesh " + Path("m.mvdm");
    EXPECT_EQ(Merivane(image + " -o " + Path("one.exr") + " --compression zips").code, 0);
    EXPECT_EQ(ExrCompression(Path("one.exr")), "zips");
    // The same value is accepted for one.exr and refused for one.png, so without --ext the choice
    // is checked against the output name's extension.
    const Outcome refused = Merivane(image + " -o " + Path("one.png") + " --compression zips");
    EXPECT_EQ(refused.code, 2);
    EXPECT_FALSE(fs::exists(Path("one.png")));
}

TEST_F(SceneRenderTest, SkipExistingRendersOnlyTheMissingFrames)
{
    WriteScene();
    ASSERT_EQ(RenderScene(Path("scene.json"), "frames", "").code, 0);
    const auto whole = Files("frames");
    ASSERT_EQ(whole.size(), 9u);
    // Frames 2 and 6 lost; the others marked with an old time, which a
    // rewrite would replace.
    fs::remove(Path("frames/frame_0002.png"));
    fs::remove(Path("frames/frame_0006.png"));
    // One day back is far enough that a file written during the test cannot end up with the same
    // time by chance.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto &f : whole)
        if (fs::exists(Path("frames/" + f.first)))
            fs::last_write_time(Path("frames/" + f.first), old);

    const Outcome r = RenderScene(Path("scene.json"), "frames", "--skip-existing");
    ASSERT_EQ(r.code, 0) << r.err;
    // Nine frames less the two removed leaves seven kept, and the summary has to report both
    // numbers.
    EXPECT_NE(r.out.find("wrote 2 frames"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("kept 7 already there"), std::string::npos) << r.out;
    EXPECT_TRUE(Files("frames") == whole);
    for (const auto &f : whole) {
        const bool rendered = f.first == "frame_0002.png" || f.first == "frame_0006.png";
        // Checks both directions at once: a kept frame must still carry the old time, and a frame
        // that was rendered again must not.
        EXPECT_EQ(fs::last_write_time(Path("frames/" + f.first)) == old, !rendered) << f.first;
    }
}

TEST_F(SceneRenderTest, RangesRenderedInSeparateRunsAreTheFramesOfOneRun)
{
    const std::string scene = std::string(MV_SAMPLE_DIR) + "/scene.json";
    ASSERT_EQ(RenderScene(scene, "whole", "--frames 0-48 --downsample 2").code, 0);
    // Ranges include both ends, so 0-20 is 21 frames and 21-48 is 28, together the 49 of the whole
    // run. The second run writes into the folder of the first and must leave its frames there.
    // Frame 21 starts a fresh process here but follows frame 20 in the whole run, so any state
    // carried from one frame to the next would show as a difference.
    ASSERT_EQ(RenderScene(scene, "split", "--frames 0-20 --downsample 2").code, 0);
    ASSERT_EQ(RenderScene(scene, "split", "--frames 21-48 --downsample 2").code, 0);
    const auto whole = Files("whole");
    EXPECT_EQ(whole.size(), 49u);
    EXPECT_TRUE(Files("split") == whole);
}

TEST_F(SceneRenderTest, FrameThatCannotBeWrittenIsNamedAndTheFramesBeforeItStay)
{
    WriteScene();
    // Frame 4's temporary name is taken by a folder, so its file cannot be opened.
    fs::create_directories(Path("frames/frame_0004.png.partial"));
    std::ofstream(Path("frames/frame_0004.png.partial/keep")) << "not empty, so not removed";
    for (const std::string encoders : {"0", "2"}) {
        const Outcome r = RenderScene(Path("scene.json"), "frames", "--encoders " + encoders);
        // A failed write ends with 1, unlike the 2 that the compression test expects for a refused
        // option.
        EXPECT_EQ(r.code, 1) << encoders;
        EXPECT_NE(r.err.find("frame_0004.png: cannot write"), std::string::npos) << encoders << ": " << r.err;
        EXPECT_FALSE(fs::exists(Path("frames/frame_0004.png"))) << encoders;
        for (const char *before : {"frame_0000.png", "frame_0001.png", "frame_0002.png", "frame_0003.png"})
            EXPECT_TRUE(fs::exists(Path("frames/") + before)) << encoders << ": " << before;
        // No half-written file may stay behind, including those of frames that were in progress on
        // other threads. The blocking folder has the .partial extension too and is the one entry
        // let through.
        for (const auto &e : fs::directory_iterator(Path("frames")))
            EXPECT_TRUE(e.path().extension() != ".partial" || e.path().filename() == "frame_0004.png.partial")
                << e.path();
    }
}

TEST_F(SceneRenderTest, TerminalShowsEachFrameAndTheTimeLeftOnOneLine)
{
    WriteScene();
    // Progress appears only when stderr is a terminal, so the test makes a pseudo-terminal and
    // reads what the program draws from the master side. O_NOCTTY keeps it from becoming the
    // controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The other side can be opened only after both grantpt and unlockpt have succeeded.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const std::string out = Path("out.txt"), scene = Path("scene.json"), frames = Path("frames");
    std::vector<char *> argv;
    std::vector<std::string> args = {MV_CLI_PATH, "render", scene, "-o", frames};
    // argv points into the strings of args, so it is filled once args is complete. Adding to args
    // afterwards could move the strings and leave the pointers dangling.
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stdout goes to a file and stderr to the terminal, so the two can be checked apart. The child
    // opens the terminal itself and the test holds no descriptor for that side, which lets the
    // read loop end when the child exits.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so 0 means success and errno plays no part.
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Read until the render closes the terminal, so it never waits on a full one.
    std::string shown;
    char buf[4096];
    for (;;) {
        // When the last descriptor on the other side closes, Linux reports an error on the master
        // and some other systems report end of file. Both end the loop, and only an interrupted
        // read is tried again.
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0)
            shown.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(master);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    // Position 0 means that nothing was printed before the first progress text. Each update starts
    // with a carriage return, so it overwrites the one before.
    EXPECT_EQ(shown.find("\rrendering frame 0 (1 of 9)"), 0u) << shown;
    EXPECT_NE(shown.find("\rrendering frame 8 (9 of 9), about "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" s left"), std::string::npos) << shown;
    // One line: no line ends before the last frame's.
    EXPECT_EQ(shown.find('\n'), shown.size() - 1) << shown;
    EXPECT_NE(Slurp(out).find("wrote 9 frames"), std::string::npos);
}

}  // namespace
