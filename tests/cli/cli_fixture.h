// A temporary folder per test and the merivane command line run in it, with
// small makers of inputs.
#pragma once

#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>

#include "field_store.h"
#include "mesh_format.h"

namespace mv {
namespace test {

namespace fs = std::filesystem;

struct Outcome {
    // Stays negative when the command did not exit normally, so it cannot be mistaken for a real
    // exit code.
    int code = -1;
    std::string out, err;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite, test name and process id together keep tests that run at the same time in
        // separate processes out of each other's folders. A leftover folder with the same name is
        // cleared before use.
        dir_ = fs::temp_directory_path() / ("mv_cli_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                                                 std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    static std::string Slurp(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // `env` is put before the command, as the shell reads variable settings.
    Outcome Merivane(const std::string &args, const std::string &env = std::string()) const
    {
        const std::string out = Path("stdout.txt"), err = Path("stderr.txt");
        // The program and the capture files are quoted, but `args` goes in as it is: the shell
        // splits it into words, so paths in it must hold no blanks or shell characters.
        const std::string cmd =
            env + (env.empty() ? "" : " ") + "'" + MV_CLI_PATH + "' " + args + " >'" + out + "' 2>'" + err + "'";
        Outcome r;
        const int status = std::system(cmd.c_str());
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = Slurp(out);
        r.err = Slurp(err);
        // The captures lie in the test's own folder and have to go before NothingBut looks at it.
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    void WriteBytes(const std::string &name, const std::vector<std::uint8_t> &bytes) const
    {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // An 8-bit RGBA picture with every alpha from 1 to 255 and colours that
    // premultiplication would change.
    void WriteTestImage(const std::string &name, int w, int h) const
    {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t *p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
                p[0] = static_cast<std::uint8_t>((x * 7 + y * 3) & 255);
                p[1] = static_cast<std::uint8_t>((x * 13) ^ (y * 5));
                p[2] = static_cast<std::uint8_t>(255 - ((x + y * 11) & 255));
                // Alpha is never 0, because colour under it would not survive premultiplication.
                // Pixel 254 gets 255 and pixel 255 starts again at 1; an 8 x 8 picture only gets
                // as far as 64.
                p[3] = static_cast<std::uint8_t>(1 + (x + y * w) % 255);
            }
        OIIO::ImageSpec spec(w, h, 4, OIIO::TypeDesc::UINT8);
        // Tells the library that the colours are not multiplied by alpha. Pixels8 asks for the
        // same when reading, so bytes can be compared without a conversion in between.
        spec.attribute("oiio:UnassociatedAlpha", 1);
        auto out = OIIO::ImageOutput::create(Path(name));
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(out && out->open(Path(name), spec) && out->write_image(OIIO::TypeDesc::UINT8, rgba.data()) &&
                    out->close());
    }

    static std::vector<std::uint8_t> Pixels8(const std::string &path, int &w, int &h)
    {
        OIIO::ImageSpec config;
        config.attribute("oiio:UnassociatedAlpha", 1);
        auto in = OIIO::ImageInput::open(path, &config);
        // On failure w and h keep the caller's values and the result is empty.
        if (!in)
            return {};
        w = in->spec().width;
        h = in->spec().height;
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * in->spec().nchannels);
        in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::UINT8, px.data());
        return px;
    }

    // Nodes (i0..i1, j0..j1) all moved by (dx, dy).
    static std::vector<std::uint8_t> Mesh(float spacing, int i0, int j0, int i1, int j1, float dx, float dy)
    {
        mv::FieldStore store;
        store.spacing = spacing;
        // Both ends are included: 0 to 15 is 16 nodes.
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i)
                store.SetNode(i, j, dx, dy);
        return mv::WriteMesh(store);
    }

    bool NothingBut(const std::vector<std::string> &names) const
    {
        std::vector<std::string> found;
        // Folders are listed too, under paths relative to the test's folder, so an output folder
        // left empty still counts. The iteration order is unspecified, hence the sorting. A
        // missing name fails just like an extra one.
        for (const auto &e : fs::recursive_directory_iterator(dir_))
            found.push_back(fs::relative(e.path(), dir_).string());
        std::sort(found.begin(), found.end());
        std::vector<std::string> want = names;
        std::sort(want.begin(), want.end());
        return found == want;
    }

    fs::path dir_;
};

}  // namespace test
}  // namespace mv
