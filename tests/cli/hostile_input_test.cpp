// The render command given what a careless or hostile user might give it:
// scene files with odd patterns and numbers, offsets and output paths that
// cannot work, and a render stopped half way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cli_fixture.h"
#include "mesh_format.h"

// Each test writes its inputs into the fixture's directory, runs the command through Merivane, and
// checks the exit code, the text of the error output and which files are left behind. Most are
// tables of cases run in one loop, so what a case leaves on disk is either removed or allowed for
// before the next one runs. The exit codes tell failures apart: 1 for files and scenes that cannot
// be used, 2 for option values out of range, 130 for a render that was stopped. The last test has
// to act while the command is still running, so it uses Child, which starts the program directly
// and passes on this process's environ.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using mv::test::CliTest;
using mv::test::Outcome;

struct BadScene {
    const char *name;
    std::string json;
    // Each piece is looked for on its own, so their order and the text between them do not matter.
    std::vector<std::string> said;  // pieces of the message besides the file's name
};

TEST_F(CliTest, BadScenesAreRefusedNamingTheFieldBeforeAnythingIsWritten)
{
    // Both files the scenes name exist and are good: with "first" at 1, frame 0 reads
    // seq_0001.png. A refusal can then come only from the field under test, not from a file that
    // cannot be found.
    WriteTestImage("seq_0001.png", 8, 8);
    WriteBytes("m.mvdm", mv::EmptyMesh());
    const std::string key = R"("mesh_keyframes": [{"time": 0, "mesh": "m.mvdm"}])";
    // `first` is pasted in as raw JSON text, not as a number. That lets a case give 1e300 or 1.5,
    // or slip in another key: "1, \"frist\": 2" closes the value and adds a second member to the
    // same layer object.
    auto sequence = [&](const std::string &pattern, const std::string &first = "1") {
        return R"({"layer": {"sequence": ")" + pattern + R"(", "first": )" + first + "}, " + key + "}";
    };
    // `more` has to bring its own "mesh_keyframes", either written out or by ending in `key`;
    // without it a case would lack its keyframes as well as having the fault it is named for.
    auto still = [&](const std::string &more) { return R"({"layer": "seq_0001.png", )" + more + "}"; };
    // Several values sit right at a limit. 2147483647 still fits a 32-bit int, but adding frame 1
    // to it would not. An offset of -32768 is refused although it is a whole power of two, while
    // the option test below takes -32767.5. A keyframe at 0.01 s and 24 frames a second falls at
    // 0.24 of a frame, so it lands on frame 0 with the first one. For %04lld the message quotes
    // '%04l', the placeholder only as far as the first letter that cannot be accepted.
    const std::vector<BadScene> cases = {
        {"string conversions", sequence("seq_%s%s%s.png"), {"\"sequence\"", "'%s'"}},
        {"memory write", sequence("seq_%n%04d.png"), {"\"sequence\"", "'%n'"}},
        {"space padding", sequence("seq_%4d.png"), {"\"sequence\"", "'%4d'"}},
        {"wide conversion", sequence("seq_%04lld.png"), {"\"sequence\"", "'%04l'"}},
        {"lone percent", sequence("seq_%04d_100%.png"), {"\"sequence\"", "not a number placeholder"}},
        {"two placeholders", sequence("seq_%04d_%04d.png"), {"\"sequence\"", "more than one"}},
        {"hashes and a conversion", sequence("seq_##_%d.png"), {"\"sequence\"", "more than one"}},
        {"no placeholder", sequence("seq.png"), {"\"sequence\"", "needs a number placeholder"}},
        {"first past int", sequence("seq_%04d.png", "2147483647"), {"\"first\""}},
        {"first huge", sequence("seq_%04d.png", "1e300"), {"\"first\""}},
        {"first negative", sequence("seq_%04d.png", "-1"), {"\"first\""}},
        {"first fraction", sequence("seq_%04d.png", "1.5"), {"\"first\"", "whole number"}},
        {"time past the last frame", still(R"("mesh_keyframes": [{"time": 1e8, "mesh": "m.mvdm"}])"),
         {"\"mesh_keyframes\" [0] \"time\""}},
        {"time huge", still(R"("mesh_keyframes": [{"time": 0, "mesh": "m.mvdm"}, {"time": 1e300, "mesh": "m.mvdm"}])"),
         {"\"mesh_keyframes\" [1] \"time\""}},
        {"time negative", still(R"("mesh_keyframes": [{"time": -1, "mesh": "m.mvdm"}])"), {"\"time\""}},
        // At 24 frames a second both times are frame 0: one keyframe would be lost.
        {"two keyframes on one frame",
         still(R"("fps": 24, "mesh_keyframes": [{"time": 0, "mesh": "m.mvdm"}, {"time": 0.01, "mesh": "m.mvdm"}])"),
         {"\"mesh_keyframes\" [1] \"time\" falls on frame 0, as [0] does"}},
        {"fps huge", still(R"("fps": 1e300, )" + key), {"\"fps\""}},
        // A misspelt key would leave its value to the default without a word.
        {"misspelt key", still(R"("fsp": 24, )" + key), {"unknown key \"fsp\""}},
        {"misspelt keyframe key", still(R"("mesh_keyframes": [{"time": 0, "mesh": "m.mvdm", "tme": 1}])"),
         {"\"mesh_keyframes\" [0]: unknown key \"tme\""}},
        {"misspelt sequence key", sequence("seq_####.png", "1, \"frist\": 2"), {"\"layer\": unknown key \"frist\""}},
        {"percentage huge", still(R"("effect": {"percentage": 1e300}, )" + key), {"\"percentage\"", "0 to 200"}},
        {"offset past fixed point", still(R"("effect": {"offset": [65536, 0]}, )" + key), {"\"offset\" x"}},
        {"offset at the limit", still(R"("effect": {"offset": [0, -32768]}, )" + key), {"\"offset\" y"}},
        {"fps fraction", still(R"("fps": 29.97, )" + key), {"\"fps\"", "whole number"}},
        {"fps as text", still(R"("fps": "30", )" + key), {"\"fps\""}},
        // The first value would be silently lost to the second.
        {"key twice", still(R"("fps": 24, "fps": 30, )" + key), {"not a scene", "\"fps\" appears twice"}},
        {"trailing garbage", still(key) + "}", {"not a scene", "end of input"}},
        {"NaN time", still(R"("mesh_keyframes": [{"time": NaN, "mesh": "m.mvdm"}])"), {"not a scene"}},
        {"time past the doubles", still(R"("mesh_keyframes": [{"time": 1e999, "mesh": "m.mvdm"}])"),
         {"not a scene", "number overflow"}},
        {"nested past the limit", still(R"("effect": )" + std::string(80, '[') + std::string(80, ']') + ", " + key),
         {"not a scene", "nesting deeper"}},
    };
    for (const BadScene &c : cases) {
        // The stream is a temporary, so it is flushed and closed at the semicolon, before the
        // command reads the file. Opening it also truncates the scene of the case before.
        std::ofstream(Path("scene.json")) << c.json;
        const Outcome r = Merivane("render " + Path("scene.json") + " -o " + Path("frames") + " --frames 0");
        EXPECT_EQ(r.code, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("scene.json: "), std::string::npos) << c.name << ": " << r.err;
        for (const std::string &piece : c.said)
            EXPECT_NE(r.err.find(piece), std::string::npos) << c.name << ": " << r.err;
        // The frames folder is not in the list: a refused scene must not get as far as creating
        // its output.
        EXPECT_TRUE(NothingBut({"seq_0001.png", "m.mvdm", "scene.json"})) << c.name;
    }
}

TEST_F(CliTest, SequencePlaceholdersNumberTheFilesAndTheFolderIsTakenAsItIs)
{
    // The scene's folder holds '%' and '#': only the pattern's own
    // placeholder is a number.
    const std::string folder = "take #2 at 100%d";
    // The folder ends in %d on purpose. If the whole path were expanded instead of the pattern
    // alone, the number would go into the folder's name and no image would be found.
    fs::create_directories(Path(folder));
    WriteBytes(folder + "/m.mvdm", mv::EmptyMesh());
    struct Case {
        std::string pattern;
        int first;
        std::vector<std::string> files;  // frames 0 and 1
    };
    // The first numbers are chosen so that the second frame gains a digit. #### and %03d pad to a
    // width (0009 then 0010, 099 then 100), %d does not pad (9 then 10), and a single # is a width
    // of one.
    const std::vector<Case> cases = {
        {"seq_####.png", 9, {"seq_0009.png", "seq_0010.png"}},
        {"seq_%d.png", 9, {"seq_9.png", "seq_10.png"}},
        {"%03d_seq.png", 99, {"099_seq.png", "100_seq.png"}},
        {"sub/#.png", 0, {"sub/0.png", "sub/1.png"}},
    };
    // Images of earlier cases stay in the folder, which does no harm because no two cases share a
    // file name. A new case must keep to that, or a leftover could stand in for the file removed
    // below.
    for (const Case &c : cases) {
        for (const std::string &f : c.files) {
            // A pattern may lead into a subfolder, as sub/#.png does, so the parent is taken from
            // each file and not from the scene's folder.
            fs::create_directories(fs::path(Path(folder + "/" + f)).parent_path());
            WriteTestImage(folder + "/" + f, 8, 8);
        }
        std::ofstream(Path(folder + "/scene.json"))
            << R"({"layer": {"sequence": ")" << c.pattern << R"(", "first": )" << c.first
            << R"(}, "mesh_keyframes": [{"time": 0, "mesh": "m.mvdm"}]})";
        // Without this, frame_0001.png from the previous case would satisfy the check that this
        // render wrote its second frame.
        fs::remove_all(Path("frames"));
        // The single quotes keep the spaces and the # of the folder's name within one argument.
        const Outcome r =
            Merivane("render '" + Path(folder + "/scene.json") + "' -o " + Path("frames") + " --frames 0-1");
        EXPECT_EQ(r.code, 0) << c.pattern << ": " << r.err;
        EXPECT_TRUE(fs::exists(Path("frames/frame_0001.png"))) << c.pattern;
        // One file short: the message names exactly the file the pattern asks for.
        fs::remove(Path(folder + "/" + c.files[1]));
        fs::remove_all(Path("frames"));
        // Only the image of frame 1 is gone and that of frame 0 is still there, so the message has
        // to name the later file, with its number filled in.
        const Outcome missing =
            Merivane("render '" + Path(folder + "/scene.json") + "' -o " + Path("frames") + " --frames 0-1");
        EXPECT_EQ(missing.code, 1) << c.pattern;
        EXPECT_NE(missing.err.find(Path(folder + "/" + c.files[1])), std::string::npos) << c.pattern << ": "
                                                                                         << missing.err;
    }
}

TEST_F(CliTest, OffsetsAndPercentagesTheEffectCannotHoldAreRefused)
{
    WriteTestImage("in.png", 8, 8);
    WriteBytes("m.mvdm", mv::EmptyMesh());
    struct Case {
        std::string option;
        int code;
    };
    // The ends of the ranges are tested from both sides: 32768 and -32768 are refused while
    // 32767.5 and -32767.5 pass, and 200 percent is still allowed. A bad option value gives 2,
    // where the same kind of value in a scene file gives 1.
    const std::vector<Case> cases = {
        {"--offset 65536,65536", 2}, {"--offset 0,32768", 2}, {"--offset -32768,0", 2}, {"--offset 1e300,0", 2},
        {"--percentage 1e300", 2},   {"--percentage -1", 2},  {"--offset -32767.5,32767.5", 0},
        {"--percentage 200", 0},
    };
    for (const Case &c : cases) {
        const Outcome r =
            Merivane("render --image " + Path("in.png") + " --mesh " + Path("m.mvdm") + " -o " + Path("out.png") + " " +
                     c.option);
        EXPECT_EQ(r.code, c.code) << c.option << ": " << r.err;
        EXPECT_EQ(fs::exists(Path("out.png")), c.code == 0) << c.option;
        if (c.code != 0) {
            // The option's name is the part before the first space, so "--offset 0,32768" must be
            // answered with a message that mentions --offset.
            EXPECT_NE(r.err.find(c.option.substr(0, c.option.find(' '))), std::string::npos) << r.err;
        }
        // The next case checks whether out.png exists, so it must not find this one's. Removing a
        // file that is not there is not an error for fs::remove.
        fs::remove(Path("out.png"));
    }
}

TEST_F(CliTest, LayersTooWideToRenderWholeAreRefusedUnlessDownsampled)
{
    WriteTestImage("wide.png", 29993, 1);
    WriteBytes("m.mvdm", mv::EmptyMesh());
    std::ofstream(Path("scene.json")) << R"({"layer": "wide.png", "mesh_keyframes": [{"time": 0, "mesh": "m.mvdm"}]})";
    const std::string image = "render --image " + Path("wide.png") + " --mesh " + Path("m.mvdm") + " --crop layer -o ";
    struct Case {
        std::string args;
        int code;
        int width;  // of the written image
    };
    // The case that succeeds has to stay last: its out.png is not removed, and the refused cases
    // check that the directory holds only the inputs. Its width is half of 29993 rounded up,
    // 14997, while the height of 1 stays 1.
    const std::vector<Case> cases = {
        {image + Path("out.png"), 1, 0},
        {"render " + Path("scene.json") + " -o " + Path("frames") + " --frames 0", 1, 0},
        {image + Path("out.png") + " --downsample 2", 0, 14997},
    };
    for (const Case &c : cases) {
        const Outcome r = Merivane(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << ": " << r.err;
        if (c.code != 0) {
            EXPECT_NE(r.err.find("wide.png: 29993 x 1 px"), std::string::npos) << r.err;
            // The message has to offer the way out, and the last case shows that this very option
            // makes the same image render.
            EXPECT_NE(r.err.find("--downsample 2"), std::string::npos) << r.err;
            EXPECT_TRUE(NothingBut({"wide.png", "m.mvdm", "scene.json"})) << c.args;
        } else {
            int w = 0, h = 0;
            EXPECT_FALSE(Pixels8(Path("out.png"), w, h).empty());
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, 1);
        }
    }
}

// The first bytes of a PNG of w x h RGBA pixels: its header and the start
// of its data, as a large but well-compressed picture begins.
std::vector<std::uint8_t> PngHeader(std::uint32_t w, std::uint32_t h)
{
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // PNG stores its numbers with the highest byte first, whatever the order of the machine
    // running the test.
    auto be32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<std::uint8_t>(v >> s));
    };
    // Appends one chunk as length, type, data and checksum. The length counts the data alone,
    // while the checksum covers type and data, so `from` is taken after the length has been
    // written.
    auto chunk = [&](const char *type, const std::vector<std::uint8_t> &data) {
        be32(static_cast<std::uint32_t>(data.size()));
        const std::size_t from = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        // The usual CRC-32, one bit at a time: it starts from all ones and is inverted at the end.
        // 0u - (crc & 1u) is either 0 or all ones, so the polynomial is mixed in only when the bit
        // shifted out was set.
        std::uint32_t crc = 0xffffffffu;
        for (std::size_t i = from; i < out.size(); ++i) {
            crc ^= out[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        be32(crc ^ 0xffffffffu);
    };
    // Width and height, then 8 bits a channel and colour type 6, which is RGBA. The last three
    // bytes are the compression, filter and interlace methods. A reader would reject the header if
    // the data were not exactly these 13 bytes.
    chunk("IHDR", {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                   static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h >> 24),
                   static_cast<std::uint8_t>(h >> 16), static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
                   8, 6, 0, 0, 0});
    // Nine bytes of data and no closing IEND chunk: the size can be read from this file, but its
    // pixels cannot.
    chunk("IDAT", {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
    return out;
}

TEST_F(CliTest, ImagesPastThePixelBudgetAreRefusedFromTheirHeader)
{
    // 16384 x 16384 is 268,435,456 pixels, claimed by a file of less than a hundred bytes.
    WriteBytes("huge.png", PngHeader(16384, 16384));
    WriteTestImage("small.png", 40, 30);
    WriteBytes("m.mvdm", mv::EmptyMesh());
    struct Case {
        std::string image, extra;
        int code;
    };
    // The budget is held against the size after downsampling. 16384 / 8 is 2048, and 2048 x 2048
    // is 4,194,304 pixels, still over 4 megapixels. The small image has 1200 pixels: over a budget
    // of 1000, under one of 2000, and only 300 once halved to 20 x 15. A budget of 0 is a bad
    // option value, hence 2 instead of 1.
    const std::vector<Case> cases = {
        {"huge.png", "", 1},
        {"huge.png", " --downsample 8 --max-megapixels 4", 1},
        {"small.png", " --max-megapixels 0.001", 1},
        {"small.png", " --max-megapixels 0.001 --downsample 2", 0},
        {"small.png", " --max-megapixels 0.002", 0},
        {"small.png", " --max-megapixels 0", 2},
    };
    for (const Case &c : cases) {
        const Outcome r = Merivane("render --image " + Path(c.image) + " --mesh " + Path("m.mvdm") + " -o " +
                                   Path("out.png") + c.extra);
        EXPECT_EQ(r.code, c.code) << c.image << c.extra << ": " << r.err;
        EXPECT_EQ(fs::exists(Path("out.png")), c.code == 0) << c.image << c.extra;
        if (c.code == 1) {
            EXPECT_NE(r.err.find(c.image + ": "), std::string::npos) << r.err;
            // The broken huge.png would also fail with code 1 if its pixels were read. Naming the
            // option shows that the budget stopped it, not the decoder.
            EXPECT_NE(r.err.find("--max-megapixels"), std::string::npos) << r.err;
        }
        fs::remove(Path("out.png"));
    }
}

TEST_F(CliTest, TruncatedImageIsRefusedCleanly)
{
    WriteTestImage("whole.png", 64, 64);
    const std::string whole = Slurp(Path("whole.png"));
    // Half the file ends among the pixels. 40 bytes end just after the header: the signature takes
    // 8 and the IHDR chunk 25, which leaves 7 bytes of the next chunk, not even its whole type.
    for (std::size_t keep : {whole.size() / 2, std::size_t{40}}) {
        std::ofstream(Path("cut.png"), std::ios::binary).write(whole.data(), static_cast<std::streamsize>(keep));
        WriteBytes("m.mvdm", mv::EmptyMesh());
        // The image library leaks inside its PNG reader when the file ends
        // early; full allocation stacks let the sanitizer's suppression of
        // that library match it.
        const Outcome r = Merivane("render --image " + Path("cut.png") + " --mesh " + Path("m.mvdm") + " -o " +
                                       Path("out.png"),
                                   "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0\"");
        EXPECT_EQ(r.code, 1) << keep << ": " << r.err;
        EXPECT_NE(r.err.find("cut.png: "), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(Path("out.png")));
    }
}

TEST_F(CliTest, PathsThatCannotWorkAreRefusedBeforeTheWorkNamingTheFile)
{
    WriteTestImage("in.png", 8, 8);
    WriteBytes("m.mvdm", mv::EmptyMesh());
    fs::create_directories(Path("folder"));
    // An ordinary file used as if it were a folder: nothing can be created under plain/frames.
    WriteBytes("plain", {'x'});
    std::ofstream(Path("scene.json")) << R"({"layer": "in.png", "mesh_keyframes": [{"time": 0, "mesh": "m.mvdm"}]})";
    // A valid stroke file, so that the paint cases fail over their output paths and not over their
    // input.
    std::ofstream(Path("s.json")) << R"({"format": "merivane-strokes", "version": 1, "layer": [8, 8],)"
                                  << R"( "strokes": [{"Tool": "Warp", "samples": [[2, 2, 0], [5, 5, 0.016]]}]})";
    struct Case {
        const char *name;
        std::string args;  // $D stands for the test directory
        std::string named;
    };
    const std::string image = "render --image $D/in.png --mesh $D/m.mvdm ";
    const std::vector<Case> cases = {
        {"output is a folder", image + "-o $D/folder", "folder"},
        {"output folder missing", image + "-o $D/nowhere/out.png", "nowhere/out.png"},
        {"mesh is a folder", "render --image $D/in.png --mesh $D/folder -o $D/out.png", "folder"},
        {"image is a folder", "render --image $D/folder --mesh $D/m.mvdm -o $D/out.png", "folder"},
        {"mesh file is a folder", "info $D/folder", "folder"},
        {"frames folder is a file", "render $D/scene.json -o $D/plain/frames", "plain"},
        {"contact sheet folder missing", "render $D/scene.json -o $D/frames --contact-sheet $D/nowhere/sheet.png",
         "nowhere/sheet.png"},
        // Found before the mesh is painted and written, not after.
        {"overlay folder missing", "paint $D/s.json -o $D/p.mvdm --image $D/in.png --render $D/r.png --overlay $D/nowhere/o.png",
         "nowhere"},
        {"overlay is a folder", "paint $D/s.json -o $D/p.mvdm --image $D/in.png --render $D/r.png --overlay $D/folder",
         "folder"},
        {"sheet folder missing", "sheet -o $D/nowhere/s.png $D/in.png", "nowhere/s.png: cannot write: the folder"},
        {"sheet format unknown", "sheet -o $D/s.xyz $D/in.png", "s.xyz: cannot write: unsupported image format"},
        {"controls folder missing", "controls -o $D/nowhere/c.png", "nowhere/c.png: cannot write: the folder"},
        {"controls output is a folder", "controls -o $D/folder", "folder: is a folder"},
        {"painted render format unknown", "paint $D/s.json -o $D/p.mvdm --image $D/in.png --render $D/r.xyz", "r.xyz"},
    };
    for (const Case &c : cases) {
        std::string args = c.args;
        // Replaces one $D at a time and searches again from the start, so it ends only if the
        // directory's own path does not contain $D.
        for (std::size_t at; (at = args.find("$D")) != std::string::npos;)
            args.replace(at, 2, dir_.string());
        const Outcome r = Merivane(args);
        EXPECT_EQ(r.code, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.name << ": " << r.err;
        // basic_filebuf turns up in the standard library's own stream errors, for instance when a
        // folder is opened and read as a file. The user should get the command's message instead.
        EXPECT_EQ(r.err.find("basic_filebuf"), std::string::npos) << c.name << ": " << r.err;
        // p.mvdm and r.png are not in the list, so a paint whose overlay path is bad must not
        // leave its mesh or its render behind either.
        EXPECT_TRUE(NothingBut({"in.png", "m.mvdm", "folder", "plain", "scene.json", "s.json"})) << c.name;
    }
}

// merivane started in the background, its output in files.
class Child {
public:
    // Runs args[0] as a path, with no shell in between, so pid_ is merivane itself and a signal
    // reaches it directly. The pointers in argv borrow from `args`, which outlives the call.
    Child(const std::vector<std::string> &args, const std::string &out, const std::string &err)
    {
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // After a failed spawn the value of pid_ is unspecified, so it is set back to -1, which
        // started() and the destructor test for.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A failed ASSERT leaves the test early with the render still running; this ends it and reaps
    // it. Once the child has been reaped nothing is sent, since the system may have given its
    // number to another process.
    ~Child()
    {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    // Two copies would both try to kill and reap the same process.
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return pid_ > 0; }
    // waitpid returns 0 with WNOHANG while the child runs. The end is remembered in done_ because
    // a process can be reaped only once: a later waitpid would fail and look like a child still
    // running.
    bool Exited()
    {
        if (!done_ && waitpid(pid_, &status_, WNOHANG) == pid_)
            done_ = true;
        return done_;
    }
    // Works whether or not Exited() has already collected the status. A child killed by a signal
    // gives -1, so it cannot be mistaken for one that chose its own exit code.
    int Wait()
    {
        if (!done_ && waitpid(pid_, &status_, 0) == pid_)
            done_ = true;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    // Only for a child that has started and not been reaped: with pid_ at -1, kill would address
    // every process the user may signal.
    void Signal(int sig) const { kill(pid_, sig); }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool done_ = false;
};

// An output named as one of the command's own inputs would replace what the
// work is made from, such as a scene's frames over the image sequence they
// are rendered from: refused before anything is written, naming both.
TEST_F(CliTest, OutputsThatAreTheCommandsInputsAreRefusedAndTheInputsStay)
{
    for (const char *name : {"in.png", "f/frame_0000.png", "f/frame_0001.png", "f/frame_0002.png"})
    {
        fs::create_directories(fs::path(Path(name)).parent_path());
        WriteTestImage(name, 8, 8);
    }
    WriteBytes("m.mvdm", mv::EmptyMesh());
    WriteBytes("f/m.mvdm", mv::EmptyMesh());
    // With "first" at 1 the scene reads one number ahead of what it writes: frame 0 reads
    // frame_0001.png, and frame 1 would be written under that same name.
    std::ofstream(Path("f/scene.json")) << R"({"layer": {"sequence": "frame_####.png", "first": 1},)"
                                        << R"( "mesh_keyframes": [{"time": 0, "mesh": "m.mvdm"}]})";
    std::ofstream(Path("s.json")) << R"({"format": "merivane-strokes", "version": 1, "layer": [8, 8],)"
                                  << R"( "strokes": [{"Tool": "Warp", "samples": [[2, 2, 0], [5, 5, 0.016]]}]})";
    // The name --each gives the first stroke's mesh, so a paint that starts from this file would
    // write over its own start.
    WriteBytes("f/stroke1.mvdm", mv::EmptyMesh());
    const std::vector<std::string> names = {"in.png",           "m.mvdm",           "s.json",
                                            "f/scene.json",     "f/m.mvdm",         "f/stroke1.mvdm",
                                            "f/frame_0000.png", "f/frame_0001.png", "f/frame_0002.png"};
    // The contents are kept, not just the names, because a file written over would still exist.
    std::vector<std::string> before;
    for (const std::string &name : names)
        before.push_back(Slurp(Path(name)));
    struct Case {
        std::string args;  // $D stands for the test directory
        std::string output, input;  // as the message names them
    };
    // An empty output marks a case that must succeed. Paths such as $D/./in.png and $D/f/../f
    // reach an input under another spelling, so comparing the text of the paths is not enough. The
    // case with --frames 1 reads frame_0002.png itself, yet writing frame_0001.png is refused:
    // images of the sequence count as inputs even when the chosen frames do not use them.
    const std::vector<Case> cases = {
        {"render --image $D/in.png --mesh $D/m.mvdm -o $D/./in.png", "$D/./in.png", "$D/in.png"},
        {"render $D/f/scene.json -o $D/f --frames 0-1", "$D/f/frame_0001.png", ""},
        {"render $D/f/scene.json -o $D/f/../f --frames 1", "frame_0001.png", "$D/f/frame_0001.png"},
        {"render $D/f/scene.json -o $D/out --frames 0 --contact-sheet $D/f/frame_0001.png", "$D/f/frame_0001.png",
         ""},
        {"paint $D/s.json -o $D/s.json", "$D/s.json", ""},
        {"paint $D/s.json -o $D/p.mvdm --image $D/in.png --render $D/in.png", "$D/in.png", ""},
        {"paint $D/s.json -o $D/p.mvdm --image $D/in.png --render $D/r.png --overlay $D/in.png", "$D/in.png", ""},
        {"paint $D/s.json -o $D/p.mvdm --mesh $D/f/stroke1.mvdm --each $D/f/../f", "stroke1.mvdm",
         "$D/f/stroke1.mvdm"},
        {"export $D/m.mvdm --size 8,8 -o $D/m.exr", "", ""},
        {"import $D/in.png -o $D/in.png", "$D/in.png", ""},
        {"sheet -o $D/in.png $D/in.png", "$D/in.png", ""},
        {"controls -o $D/m.mvdm --mesh $D/m.mvdm", "$D/m.mvdm", ""},
    };
    auto expand = [&](std::string text) {
        for (std::size_t at; (at = text.find("$D")) != std::string::npos;)
            text.replace(at, 2, dir_.string());
        return text;
    };
    WriteBytes("m.exr", {'x'});  // not an input: replacing it is what was asked
    for (const Case &c : cases) {
        const Outcome r = Merivane(expand(c.args));
        if (c.output.empty()) {
            EXPECT_EQ(r.code, 0) << c.args << ": " << r.err;
            continue;
        }
        EXPECT_EQ(r.code, 1) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(expand(c.output)), std::string::npos) << c.args << ": " << r.err;
        // Where the input is given, the text must run on as "<dir>/in.png, an input"; where it is
        // empty, "an input" alone is enough.
        EXPECT_NE(r.err.find(expand(c.input) + (c.input.empty() ? "" : ", ") + "an input"), std::string::npos)
            << c.args << ": " << r.err;
        // All the inputs are compared after every case, not only the one the message names.
        for (std::size_t k = 0; k < names.size(); ++k)
            EXPECT_EQ(Slurp(Path(names[k])), before[k]) << c.args << ": " << names[k];
        EXPECT_FALSE(fs::exists(Path("out"))) << c.args;
        EXPECT_FALSE(fs::exists(Path("p.mvdm"))) << c.args;
        EXPECT_FALSE(fs::exists(Path("r.png"))) << c.args;
    }
}

// Painting onto a mesh in place: the mesh is read whole before the first
// stroke and replaced at the end, so -o may name the --mesh it paints onto.
TEST_F(CliTest, PaintOntoAMeshInPlaceEqualsPaintingIntoAnotherFile)
{
    WriteBytes("m.mvdm", Mesh(8.0f, 0, 0, 3, 3, 2.0f, -1.0f));
    std::ofstream(Path("s.json")) << R"({"format": "merivane-strokes", "version": 1, "layer": [64, 64],)"
                                  << R"( "strokes": [{"Tool": "Warp", "samples": [[12, 12, 0], [30, 20, 0.016]]}]})";
    const std::string start = Slurp(Path("m.mvdm"));
    // The run into another file comes first, since the second run replaces the mesh both start
    // from.
    Outcome r = Merivane("paint " + Path("s.json") + " --mesh " + Path("m.mvdm") + " -o " + Path("other.mvdm"));
    ASSERT_EQ(r.code, 0) << r.err;
    r = Merivane("paint " + Path("s.json") + " --mesh " + Path("m.mvdm") + " -o " + Path("m.mvdm"));
    ASSERT_EQ(r.code, 0) << r.err;
    // Shows that the stroke changes the mesh at all; if it did nothing, the comparison below would
    // hold without proving anything.
    EXPECT_NE(Slurp(Path("m.mvdm")), start);
    EXPECT_EQ(Slurp(Path("m.mvdm")), Slurp(Path("other.mvdm")));
}

TEST_F(CliTest, StoppedSceneRenderKeepsFinishedFramesAndRemovesTheUnfinishedOne)
{
    WriteTestImage("layer.png", 512, 512);
    WriteBytes("m.mvdm", Mesh(8.0f, 0, 0, 31, 31, 3.0f, -2.0f));
    std::ofstream(Path("scene.json")) << R"({"layer": "layer.png", "mesh_keyframes": [{"time": 0, "mesh": "m.mvdm"}]})";
    // Frames written one after the other, and on writer threads while the
    // next one renders.
    const std::vector<std::pair<int, std::string>> cases = {{SIGTERM, "0"}, {SIGINT, "2"}};
    for (const auto &[sig, encoders] : cases) {
        // Finished frames of the first run would otherwise end the wait below before this run had
        // written any.
        fs::remove_all(Path("frames"));
        // 100001 frames, so that the render is still busy when the signal arrives.
        Child child({MV_CLI_PATH, "render", Path("scene.json"), "-o", Path("frames"), "--frames", "0-100000",
                     "--encoders", encoders},
                    Path("out.txt"), Path("err.txt"));
        ASSERT_TRUE(child.started());
        // Wait for a frame being written after a finished one, then stop the render.
        bool writing = false;
        while (!writing && !child.Exited()) {
            // The folder may not exist yet when the loop first looks. With an error code the
            // iterator is then simply empty, where it would otherwise throw.
            std::error_code ec;
            bool partial = false, finished = false;
            for (const auto &e : fs::directory_iterator(Path("frames"), ec)) {
                // extension() gives only what follows the last dot, dot included, so a name ending
                // in .partial is never counted as a finished .png.
                partial = partial || e.path().extension() == ".partial";
                finished = finished || e.path().extension() == ".png";
            }
            // Both have to be seen in the same pass: only then is there a finished frame to keep
            // and an unfinished one to remove.
            writing = partial && finished;
            if (!writing)
                usleep(500);
        }
        ASSERT_TRUE(writing) << "the render ended on its own: " << Slurp(Path("err.txt"));
        child.Signal(sig);
        // Both signals give 130. Wait() would return -1 if the signal itself had ended the
        // process, so this also shows that the command caught it and exited by itself.
        EXPECT_EQ(child.Wait(), 130) << sig;
        const std::string err = Slurp(Path("err.txt"));
        EXPECT_NE(err.find("cancelled"), std::string::npos) << err;
        int frames = 0;
        for (const auto &e : fs::directory_iterator(Path("frames"))) {
            EXPECT_NE(e.path().extension(), ".partial") << e.path();
            int w = 0, h = 0;
            // Whatever is left must open as a picture, so a frame cut short under its final name
            // would fail here.
            EXPECT_FALSE(Pixels8(e.path().string(), w, h).empty()) << e.path();
            ++frames;
        }
        EXPECT_GE(frames, 1) << sig;
        // Reaching 100001 would mean that the render ran to its end and was never stopped.
        EXPECT_LT(frames, 100001) << sig;
    }
}

}  // namespace
