// Reading a layer reduced as its rows arrive gives, byte for byte, what
// reading it whole and then bringing it to the render resolution gives, for
// scanline and tiled files at every depth, and stops when asked.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "image_io.h"

namespace {

namespace fs = std::filesystem;
using mv::headless::Image;

class ImageRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("mv_image_read_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A w x h RGBA file of `type` with alpha from 0 to 1 and colour that
    // varies on both axes; `tile` > 0 writes it in tiles of that side.
    std::string Write(const std::string &name, int w, int h, OIIO::TypeDesc type, int tile) const
    {
        const std::string path = (dir_ / name).string();
        OIIO::ImageSpec spec(w, h, 4, type);
        spec.alpha_channel = 3;
        spec.attribute("oiio:UnassociatedAlpha", 1);
        if (tile > 0)
            spec.tile_width = spec.tile_height = tile;
        std::vector<float> px(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float *p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
                p[0] = static_cast<float>(x) / w;
                p[1] = 0.5f + 0.5f * std::sin(0.37f * static_cast<float>(x + 2 * y));
                p[2] = static_cast<float>(y) / h;
                p[3] = static_cast<float>((x * 7 + y * 3) % 11) / 10.0f;
            }
        auto out = OIIO::ImageOutput::create(path);
        EXPECT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
        EXPECT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data())) << out->geterror();
        out->close();
        return path;
    }

    fs::path dir_;
};

TEST_F(ImageRead, ReducedReadEqualsWholeReadThenDownsample)
{
    struct Case {
        const char *name;
        OIIO::TypeDesc type;
        int tile;
        mv::headless::PixelDepth depth;
    };
    const std::vector<Case> cases = {
        {"rows8.png", OIIO::TypeDesc::UINT8, 0, mv::headless::Depth8},
        {"rows16.png", OIIO::TypeDesc::UINT16, 0, mv::headless::Depth16},
        {"rowsf.exr", OIIO::TypeDesc::FLOAT, 0, mv::headless::Depth32f},
        {"tiles8.tif", OIIO::TypeDesc::UINT8, 16, mv::headless::Depth8},
        {"tilesf.exr", OIIO::TypeDesc::HALF, 16, mv::headless::Depth32f},
    };
    for (const Case &c : cases) {
        const std::string path = Write(c.name, 53, 45, c.type, c.tile);
        {
            auto in = OIIO::ImageInput::open(path);
            ASSERT_TRUE(in) << OIIO::geterror();
            ASSERT_EQ(in->spec().tile_width, c.tile) << c.name << " is not laid out as the case says";
        }
        Image whole;
        std::string error;
        ASSERT_TRUE(mv::headless::ReadImage(path, c.depth, whole, error)) << c.name << ": " << error;
        for (int n : {2, 3, 8, 64}) {
            SCOPED_TRACE(std::string(c.name) + " at 1/" + std::to_string(n));
            const PF_RationalScale s{1, static_cast<A_u_long>(n)};
            const Image expected = mv::headless::Downsample(whole, s, s);
            Image reduced;
            ASSERT_TRUE(mv::headless::ReadImageReduced(path, c.depth, n, reduced, error)) << error;
            EXPECT_EQ(reduced.width, expected.width);
            EXPECT_EQ(reduced.height, expected.height);
            EXPECT_EQ(reduced.rowbytes, expected.rowbytes);
            EXPECT_TRUE(reduced.bytes == expected.bytes);
        }
    }
}

int g_asked = 0;
bool StopOnThirdBand() { return ++g_asked == 3; }

TEST_F(ImageRead, ReducedReadStopsWhenAskedAndFailsOnBadFiles)
{
    const std::string path = Write("stop.png", 40, 64, OIIO::TypeDesc::UINT8, 0);
    Image out;
    std::string error;
    g_asked = 0;
    EXPECT_FALSE(mv::headless::ReadImageReduced(path, mv::headless::Depth8, 4, out, error, StopOnThirdBand));
    EXPECT_EQ(error, "cancelled");
    EXPECT_EQ(g_asked, 3);

    // A file cut short after its first rows: the read fails with the
    // decoder's error rather than handing out a half-made layer.
    const std::string big = Write("cut.exr", 300, 300, OIIO::TypeDesc::HALF, 0);
    fs::resize_file(big, fs::file_size(big) / 3);
    error.clear();
    EXPECT_FALSE(mv::headless::ReadImageReduced(big, mv::headless::Depth32f, 4, out, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
