/*
 * Checks the host's image type: World lays out rows from the pixel format and padding, and the
 * world suite reports a format for images made that way while refusing others.
 */
#include "host_fixture.h"

namespace mvtest {
namespace {

using mv::headless::World;

TEST(World, RowsHoldTheFormatsPixelsPlusPadding)
{
    const struct {
        PF_PixelFormat format;
        std::size_t bytes;
    } kCases[] = {{PF_PixelFormat_ARGB32, 4}, {PF_PixelFormat_ARGB64, 8}, {PF_PixelFormat_ARGB128, 16},
                  {PF_PixelFormat_GPU_BGRA128, 16}};
    for (const auto &c : kCases) {
        // Width 7, height 3, origin (-2, 5) and 12 bytes of padding per row. For ARGB64 a row is 7
        // * 8 + 12 = 68 bytes, so row 2 starts 136 bytes after row 0.
        World w(7, 3, c.format, -2, 5, 12);
        EXPECT_EQ(w.get()->rowbytes, static_cast<A_long>(7 * c.bytes + 12));
        EXPECT_EQ(w.get()->width, 7);
        EXPECT_EQ(w.get()->height, 3);
        EXPECT_EQ(w.get()->origin_x, -2);
        EXPECT_EQ(w.get()->origin_y, 5);
        EXPECT_EQ(w.Row(2) - w.Row(0), 2 * w.get()->rowbytes);
    }
    EXPECT_THROW(World(1, 1, PF_PixelFormat_INVALID), std::invalid_argument);
}

TEST_F(HostTest, TheWorldSuiteTellsThePixelFormatOfTheHostsImagesOnly)
{
    const PF_WorldSuite2 *suite = nullptr;
    ASSERT_EQ(host_->broker().basic()->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2,
                                                    reinterpret_cast<const void **>(&suite)),
              kSPNoError);
    World deep(4, 4, PF_PixelFormat_ARGB64);
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    EXPECT_EQ(suite->PF_GetPixelFormat(deep.get(), &format), PF_Err_NONE);
    EXPECT_EQ(format, PF_PixelFormat_ARGB64);
    // A zeroed structure that did not come from World, so the suite has no format to give and must
    // return an error.
    PF_EffectWorld foreign{};
    EXPECT_NE(suite->PF_GetPixelFormat(&foreign, &format), PF_Err_NONE);
    host_->broker().basic()->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
}

}  // namespace
}  // namespace mvtest
