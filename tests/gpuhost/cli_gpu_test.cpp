// `merivane render --gpu`: the same frame rendered on a GPU device and on the
// CPU, written as float OpenEXR, must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "field_store.h"
#include "image_io.h"
#include "mesh_format.h"

namespace {

namespace fs = std::filesystem;

// Runs the merivane program as a child process and compares the image files it writes. The fixture
// gives each test its own directory holding a generated layer and mesh; Merivane() runs one
// command there and returns its exit code and stderr as an Outcome, Read() loads a result and
// Log() the program's log. SetUp must write both inputs before a test body runs a command. The
// first test renders a CPU reference for each group of settings, then holds each GPU result
// against it.
struct Outcome {
    int code = -1;
    std::string err;
};

class CliGpuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Test name and process id keep tests running in parallel apart; the remove_all below
        // clears what an earlier process with the same id may have left.
        dir_ = fs::temp_directory_path() / ("mv_cli_gpu_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        WriteLayer();
        WriteMesh();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    // Runs merivane with its log going to the test's own directory.
    Outcome Merivane(const std::string &args) const
    {
        const std::string err = Path("stderr.txt");
        // TMPDIR applies to this one command and brings Merivane.log into dir_, where Log() looks
        // for it. The single quotes keep paths with spaces whole.
        const std::string cmd = "TMPDIR='" + dir_.string() + "' '" + MV_CLI_PATH + "' " + args + " >/dev/null 2>'" +
                                err + "'";
        Outcome r;
        const int status = std::system(cmd.c_str());
        // std::system returns a wait status, not the exit code, so it is unpacked here. Without a
        // normal exit the code is -1, which matches no code the tests expect.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(err);
        std::stringstream text;
        text << in.rdbuf();
        r.err = text.str();
        return r;
    }

    // Returns an empty string when the log file does not exist.
    std::string Log() const
    {
        std::ifstream in(Path("Merivane.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    mv::headless::Image Read(const std::string &name) const
    {
        mv::headless::Image image;
        std::string error;
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns an image. The caller therefore goes on after a failed read.
        EXPECT_TRUE(mv::headless::ReadImage(Path(name), mv::headless::Depth32f, image, error)) << error;
        return image;
    }

private:
    void WriteLayer() const
    {
        mv::headless::Image layer;
        layer.Allocate(96, 64, mv::headless::Depth32f, 0);
        for (int y = 0; y < layer.height; ++y) {
            auto *row = reinterpret_cast<float *>(layer.bytes.data() + y * layer.rowbytes);
            for (int x = 0; x < layer.width; ++x) {
                float *p = row + 4 * x;
                // Red steps through 0, 0.25, 0.5, 0.75 and 1 along diagonals: x = 3, y = 2 gives 7
                // % 5 = 2, so 0.5. Blue below is a checkerboard of 6-pixel cells. Such sharp
                // changes make small sampling differences visible.
                p[0] = ((x + 2 * y) % 5) / 4.0f;
                p[1] = static_cast<float>(x) / layer.width;
                p[2] = ((x / 6 + y / 6) & 1) ? 0.9f : 0.1f;
                p[3] = static_cast<float>(y) / layer.height;
            }
        }
        std::string error;
        ASSERT_TRUE(mv::headless::WriteImage(Path("layer.exr"), layer, mv::headless::WriteOptions(), error)) << error;
    }

    void WriteMesh() const
    {
        mv::FieldStore store;
        store.spacing = 8;
        // With a spacing of 8 the nodes span -16 to 72 down and -16 to 104 across, so the mesh
        // reaches past the 96x64 layer on each side.
        for (int j = -2; j < 10; ++j)
            for (int i = -2; i < 14; ++i)
                store.SetNode(i, j, 6.0f * std::sin(0.5f * j), 4.0f * std::cos(0.4f * i));
        const std::vector<std::uint8_t> bytes = mv::WriteMesh(store);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // merivane reads it.
        std::ofstream(Path("mesh.mvdm"), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path dir_;
};

TEST_F(CliGpuTest, GpuRendersMatchTheCpu)
{
    const std::string common = "render --image '" + Path("layer.exr") + "' --mesh '" + Path("mesh.mvdm") + "' ";
    for (const char *settings : {"", "--edges repeat --sampling bilinear --antialiasing high --downsample 2"}) {
        SCOPED_TRACE(settings);
        const Outcome cpu = Merivane(common + settings + " -o '" + Path("cpu.exr") + "'");
        ASSERT_EQ(cpu.code, 0) << cpu.err;
        const mv::headless::Image reference = Read("cpu.exr");
        for (const char *gpu : {"opencl", "cuda"}) {
            SCOPED_TRACE(gpu);
            const Outcome out = Merivane(common + settings + " --gpu " + gpu + " -o '" + Path("gpu.exr") + "'");
            // Only exit code 1 together with this message counts as a machine without OpenCL. Any
            // other failure, and any failure of the cuda run, reaches the assertion below.
            if (out.code == 1 && out.err.find("--gpu opencl: no OpenCL") != std::string::npos) {
                std::printf("skipping OpenCL: %s", out.err.c_str());
                continue;
            }
            ASSERT_EQ(out.code, 0) << out.err;
            EXPECT_EQ(out.err, "");
            const mv::headless::Image image = Read("gpu.exr");
            // The loop below indexes both images by this one's size, so a mismatch has to end the
            // test first.
            ASSERT_EQ(image.width, reference.width);
            ASSERT_EQ(image.height, reference.height);
            long bad = 0;
            for (int y = 0; y < image.height; ++y) {
                const auto *a = reinterpret_cast<const float *>(image.bytes.data() + y * image.rowbytes);
                const auto *b = reinterpret_cast<const float *>(reference.bytes.data() + y * reference.rowbytes);
                // Written as a negated <= so that NaN counts as bad: a comparison with NaN is
                // false, and a plain > would let it pass.
                for (int i = 0; i < image.width * 4; ++i)
                    bad += !(std::fabs(a[i] - b[i]) <= 1e-4f);
            }
            EXPECT_EQ(bad, 0);
        }
    }
    // A frame that fell back to the CPU would match the reference trivially; a log line naming the
    // GPU would give it away.
    EXPECT_EQ(Log().find("GPU"), std::string::npos) << Log();
}

TEST_F(CliGpuTest, GpuFramesAreFloatFrames)
{
    const Outcome out = Merivane("render --image '" + Path("layer.exr") + "' --mesh '" + Path("mesh.mvdm") +
                                 "' --gpu cuda --depth 8 -o '" + Path("out.png") + "'");
    // Exit code 2 marks a refused combination of options, unlike the 1 accepted above for a
    // missing device, and no output file may be left behind.
    EXPECT_EQ(out.code, 2);
    EXPECT_NE(out.err.find("--gpu renders at 32 bits per channel"), std::string::npos) << out.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
}

}  // namespace
