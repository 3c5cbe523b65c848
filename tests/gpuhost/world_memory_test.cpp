// GPU worlds of the headless host on both device kinds: device memory and
// staging are kept from frame to frame, so a world made from reused memory
// must look exactly like one made from fresh memory.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu_fixture.h"

namespace mvtest {
namespace {

// The parameter of the suite: every test below runs once for each value, as the instantiation at
// the end lists them.
enum class Device { kOpenCL, kCuda };

// The tests here drive the host's GpuDevices directly and never set the effect up or render, so a
// failure points at the host's own handling of worlds. GpuHostTest's TearDown still closes the
// device and checks its counters after each one.
class WorldMemoryTest : public GpuHostTest, public ::testing::WithParamInterface<Device> {
protected:
    // False when the device kind is missing here.
    bool Open()
    {
        if (GetParam() == Device::kCuda) {
            // OpenCuda returns nothing, and its ASSERT macros leave only OpenCuda itself, so the
            // failure state must be asked for before the test may go on.
            OpenCuda();
            return !HasFatalFailure();
        }
        std::string why;
        return OpenOpenCL(&why);
    }

    // The marker's bit pattern is a NaN, which compares unequal even to itself, so the float's
    // bits are compared instead of its value.
    static bool IsMarker(float v)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits == 0xFFFFFFFFu;
    }
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test body.
#define OPEN_OR_SKIP()                                   \
    do {                                                 \
        if (!Open())                                     \
            GTEST_SKIP() << "no such device to test on"; \
    } while (0)

TEST_P(WorldMemoryTest, AWorldMadeFromReusedMemoryStartsAsMarkerAgain)
{
    OPEN_OR_SKIP();
    std::string error;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The size stays the same in each round, so memory kept from the world disposed in the
        // round before can serve this one.
        PF_EffectWorld *world = gpu_->NewWorld(37, 5, &error);
        ASSERT_NE(world, nullptr) << error;
        std::vector<float> pixels(37 * 5 * 4);
        // Starts false, so the check below passes only if ReadWorld itself reports the padding
        // intact.
        bool padding = false;
        ASSERT_TRUE(gpu_->ReadWorld(world, pixels.data(), &error, &padding)) << error;
        EXPECT_TRUE(padding);
        for (float v : pixels)
            ASSERT_TRUE(IsMarker(v));
        // Leave finite pixels behind for the next round's world.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<float>(i);
        // Without this write the next round could find old markers in the reused memory and pass
        // even if NewWorld had stopped filling it.
        ASSERT_TRUE(gpu_->WriteWorld(world, pixels.data(), &error)) << error;
        gpu_->DisposeWorld(world);
    }
}

TEST_P(WorldMemoryTest, WritingPixelsLeavesTheRowPaddingAlone)
{
    OPEN_OR_SKIP();
    std::string error;
    PF_EffectWorld *world = gpu_->NewWorld(19, 4, &error);
    ASSERT_NE(world, nullptr) << error;
    // Multiples of 0.25 are exact floats and differ from value to value, so the two vectors can be
    // compared for equality and a shifted pixel or row shows. The output starts as zeros, so a
    // read that copies nothing fails.
    std::vector<float> in(19 * 4 * 4), out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.25f * static_cast<float>(i);
    ASSERT_TRUE(gpu_->WriteWorld(world, in.data(), &error)) << error;
    bool padding = false;
    ASSERT_TRUE(gpu_->ReadWorld(world, out.data(), &error, &padding)) << error;
    EXPECT_TRUE(padding);
    EXPECT_EQ(in, out);
    gpu_->DisposeWorld(world);
}

// Each depth converts to B, G, R, A floats as the host does, through worlds
// large enough to take several staging copies, one after another in the same
// reused memory, and back to alpha-first floats.
TEST_P(WorldMemoryTest, UploadAndDownloadConvertEveryDepthThroughReusedMemory)
{
    OPEN_OR_SKIP();
    // As floats the image takes 700 * 300 * 16 = 3,360,000 bytes.
    const A_long width = 700, height = 300;  // several staging blocks
    struct Case {
        int bits;
        float full_scale;  // channel value that means 1.0
    };
    // Full scale at 16 bits is 32768 as in After Effects, not 65535. The float case divides by 1,
    // so its values must come through unchanged.
    for (const Case c : {Case{8, 255.0f}, Case{16, 32768.0f}, Case{32, 1.0f}}) {
        SCOPED_TRACE(c.bits);
        // For 8 bits this is 700 * 4 * 1 + 12 = 2812 bytes, for 16 bits 5612 and for 32 bits
        // 11212. An upload that took rows as tightly packed would drift by 12 bytes with each row.
        const A_long rowbytes = width * 4 * (c.bits / 8) + 12;  // padded source rows
        std::vector<unsigned char> image(static_cast<std::size_t>(rowbytes) * height);
        std::vector<float> expected_argb(static_cast<std::size_t>(width) * height * 4);
        for (A_long y = 0; y < height; ++y)
            for (A_long x = 0; x < width; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    const std::size_t at = static_cast<std::size_t>(y) * rowbytes +
                                           (static_cast<std::size_t>(x) * 4 + ch) * (c.bits / 8);
                    // The value runs from 0 to 250 and so fits a byte. Times 130 it reaches 32500,
                    // still below 32768, and divided by 64 it reaches about 3.9, so the float case
                    // also covers values above 1.0. The step of 61 between channels makes swapped
                    // channels show.
                    const unsigned value = static_cast<unsigned>((x * 7 + y * 13 + ch * 61) % 251);
                    float stored;
                    if (c.bits == 8) {
                        image[at] = static_cast<unsigned char>(value);
                        stored = static_cast<float>(value);
                    } else if (c.bits == 16) {
                        const std::uint16_t v = static_cast<std::uint16_t>(value * 130);
                        std::memcpy(&image[at], &v, 2);
                        stored = static_cast<float>(v);
                    } else {
                        const float v = static_cast<float>(value) / 64.0f;
                        std::memcpy(&image[at], &v, 4);
                        stored = v;
                    }
                    // The checks below use exact equality, so the host's conversion must give this
                    // very float and not merely one close to it.
                    expected_argb[(static_cast<std::size_t>(y) * width + x) * 4 + ch] = stored / c.full_scale;
                }
        std::string error;
        PF_EffectWorld *world = gpu_->UploadArgb(image.data(), rowbytes, width, height, c.bits, &error);
        ASSERT_NE(world, nullptr) << error;

        std::vector<float> bgra(expected_argb.size());
        bool padding = false;
        ASSERT_TRUE(gpu_->ReadWorld(world, bgra.data(), &error, &padding)) << error;
        EXPECT_TRUE(padding) << "the upload wrote past a row's pixels";
        // Alpha-first order reversed is B, G, R, A: channel 0 of the world is compared with entry
        // 3 of the source pixel, which is blue, and channel 3 with entry 0, which is alpha.
        for (std::size_t p = 0; p < bgra.size(); p += 4)
            for (int ch = 0; ch < 4; ++ch)
                ASSERT_EQ(bgra[p + ch], expected_argb[p + 3 - ch]) << "pixel " << p / 4;

        // 11232 bytes, unlike any of the source pitches, so the download has to follow the pitch
        // it is given.
        const A_long out_rowbytes = width * 16 + 32;
        std::vector<unsigned char> out(static_cast<std::size_t>(out_rowbytes) * height);
        ASSERT_TRUE(gpu_->DownloadArgb(world, out.data(), out_rowbytes, &error)) << error;
        EXPECT_TRUE(gpu_->last_output_padding_intact());
        for (A_long y = 0; y < height; ++y) {
            const auto *row = reinterpret_cast<const float *>(&out[static_cast<std::size_t>(y) * out_rowbytes]);
            for (A_long i = 0; i < width * 4; ++i)
                ASSERT_EQ(row[i], expected_argb[static_cast<std::size_t>(y) * width * 4 + i]);
        }
        gpu_->DisposeWorld(world);
    }
}

TEST_P(WorldMemoryTest, ALargerWorldAfterSmallOnesGetsAllItsPixels)
{
    OPEN_OR_SKIP();
    std::string error;
    // Leaves a small block behind: the pixels of 8 x 8 need 1024 bytes, while the next world's
    // need 960,000, so reusing that block without checking its size would fall short.
    gpu_->DisposeWorld(gpu_->NewWorld(8, 8, &error));
    PF_EffectWorld *world = gpu_->NewWorld(300, 200, &error);
    ASSERT_NE(world, nullptr) << error;
    // Square roots of the indices up to 239,999 are all distinct as floats, so any misplaced value
    // breaks the comparison.
    std::vector<float> in(300 * 200 * 4), out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sqrt(static_cast<float>(i));
    ASSERT_TRUE(gpu_->WriteWorld(world, in.data(), &error)) << error;
    bool padding = false;
    ASSERT_TRUE(gpu_->ReadWorld(world, out.data(), &error, &padding)) << error;
    EXPECT_TRUE(padding);
    EXPECT_EQ(in, out);
    gpu_->DisposeWorld(world);
}

TEST_P(WorldMemoryTest, HostWorkOnWorldsIsCounted)
{
    OPEN_OR_SKIP();
    // Read after the device is open, so only the work on the world below can account for the
    // growth.
    const double before = gpu_->host_seconds();
    std::string error;
    PF_EffectWorld *world = gpu_->NewWorld(64, 64, &error);
    ASSERT_NE(world, nullptr) << error;
    std::vector<float> pixels(64 * 64 * 4);
    ASSERT_TRUE(gpu_->ReadWorld(world, pixels.data(), &error)) << error;
    gpu_->DisposeWorld(world);
    EXPECT_GT(gpu_->host_seconds(), before);
}

// The lambda names the instances, so a test ends in OpenCL or Cuda in reports and filters instead
// of in a number.
INSTANTIATE_TEST_SUITE_P(Devices, WorldMemoryTest, ::testing::Values(Device::kOpenCL, Device::kCuda),
                         [](const auto &info) { return info.param == Device::kOpenCL ? "OpenCL" : "Cuda"; });

}  // namespace
}  // namespace mvtest
