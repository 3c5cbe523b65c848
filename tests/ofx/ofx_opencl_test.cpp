// The OpenCL render extension on the machine's OpenCL device (PoCL here):
// the test host sends the render with OpenCL enabled, its command queue and
// the images as OpenCL buffers, and the plug-in renders on that queue
// through the GPU path; the frames match the CPU render within 1e-4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base64.h"
#include "ofx_test_host.h"
#include "ofx_test_meshes.h"
#include "opencl_test_env.h"

namespace {

using mvofx::Pixels;
using mvofx::TestInstance;

constexpr int kW = 160, kH = 112;

struct ClCase {
    const char *name;
    OfxRectI window;  // at the render scale
    double scale;
    int edges;        // "Edges" choice, from 0
    bool source;      // the Source clip connected
};

void PrintTo(const ClCase &c, std::ostream *os) { *os << c.name; }

class OfxOpenCL : public testing::TestWithParam<ClCase> {
protected:
    void SetUp() override
    {
        if (!mvgputest::SharedClEnv().missing.empty())
            GTEST_SKIP() << mvgputest::SharedClEnv().missing;
    }
};

// A buffer holding `pixels`' bytes.
class Buffer {
public:
    Buffer(const mvgputest::ClEnv &env, const Pixels &pixels) : env_(env), size_(pixels.bytes.size())
    {
        cl_int err = CL_SUCCESS;
        mem_ = clCreateBuffer(env.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, size_,
                              const_cast<std::uint8_t *>(pixels.bytes.data()), &err);
        if (err != CL_SUCCESS)
            mem_ = nullptr;
    }
    ~Buffer()
    {
        if (mem_)
            clReleaseMemObject(mem_);
    }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    cl_mem get() const { return mem_; }
    bool ReadInto(Pixels &pixels) const
    {
        return clEnqueueReadBuffer(env_.queue, mem_, CL_TRUE, 0, size_, pixels.bytes.data(), 0, nullptr, nullptr) ==
               CL_SUCCESS;
    }

private:
    const mvgputest::ClEnv &env_;
    std::size_t size_;
    cl_mem mem_ = nullptr;
};

std::unique_ptr<TestInstance> Instance(const ClCase &c, const std::string &depth = kOfxBitDepthFloat)
{
    auto instance = mvofx::TestHostSession::Get().NewInstance();
    instance->depth = depth;
    instance->getClipPreferences();
    instance->source_rod = OfxRectD{0, 0, kW, kH};
    const int w = static_cast<int>(std::ceil(kW * c.scale)), h = static_cast<int>(std::ceil(kH * c.scale));
    if (c.source) {
        instance->source = std::make_shared<Pixels>(depth, OfxRectI{0, 0, w, h});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double a = 0.25 + 0.75 * ((x / 9 + y / 7) % 2);
                instance->source->Set(x, y, 0, a * ((x * 7 + y * 3) & 255) / 255.0);
                instance->source->Set(x, y, 1, a * (((x * 13) ^ (y * 5)) & 255) / 255.0);
                instance->source->Set(x, y, 2, a * (255 - ((x + y * 11) & 255)) / 255.0);
                instance->source->Set(x, y, 3, a);
            }
    }
    instance->SetCustom("Distortion Mesh", "mvdm1:" + mv::Base64Encode(mvofx::SwirlMesh(20, 14, 7.0f, 20.0f)));
    instance->SetChoice("Edges", c.edges);
    return instance;
}

TEST_P(OfxOpenCL, FrameOnTheHostsQueueMatchesTheCpuRender)
{
    const ClCase &c = GetParam();
    const mvgputest::ClEnv &env = mvgputest::SharedClEnv();
    auto instance = Instance(c);
    // The output image a little larger than the window, so that the window
    // lands inside it at an offset and the pixels around it stay.
    const OfxRectI out_bounds{c.window.x1 - 3, c.window.y1 - 2, c.window.x2 + 5, c.window.y2 + 4};
    const OfxPointD scale{c.scale, c.scale};

    instance->output = std::make_shared<Pixels>(kOfxBitDepthFloat, out_bounds);
    ASSERT_EQ(instance->Render(0.0, c.window, scale), kOfxStatOK);
    const Pixels cpu = *instance->output;

    Pixels blank(kOfxBitDepthFloat, out_bounds);
    for (float *f = reinterpret_cast<float *>(blank.bytes.data()),
               *end = f + blank.bytes.size() / sizeof(float);
         f < end; ++f)
        *f = -1.0f;  // what the render leaves alone stays so
    instance->output = std::make_shared<Pixels>(blank);
    std::unique_ptr<Buffer> source;
    if (c.source) {
        source = std::make_unique<Buffer>(env, *instance->source);
        ASSERT_NE(source->get(), nullptr);
    }
    Buffer output(env, *instance->output);
    ASSERT_NE(output.get(), nullptr);
    ASSERT_EQ(instance->RenderOpenCL(0.0, c.window, env.queue, source ? source->get() : nullptr, output.get(), scale),
              kOfxStatOK);
    Pixels gpu = blank;
    ASSERT_TRUE(output.ReadInto(gpu));
    // Rendered on the device: the GPU path's fallback to the processor
    // would have said so.
    EXPECT_TRUE(instance->messages.empty()) << instance->messages.front();
    // The CPU render's own output image was left as it was by the OpenCL one.
    EXPECT_EQ(instance->output->bytes, blank.bytes);

    double worst = 0.0;
    int moved = 0;
    for (int y = out_bounds.y1; y < out_bounds.y2; ++y)
        for (int x = out_bounds.x1; x < out_bounds.x2; ++x) {
            const bool inside = x >= c.window.x1 && x < c.window.x2 && y >= c.window.y1 && y < c.window.y2;
            for (int ch = 0; ch < 4; ++ch) {
                if (!inside) {
                    ASSERT_EQ(gpu.At(x, y, ch), -1.0) << x << ", " << y;
                    continue;
                }
                worst = std::max(worst, std::fabs(gpu.At(x, y, ch) - cpu.At(x, y, ch)));
                if (c.source && instance->source && x < instance->source->Width() && y < instance->source->Height() &&
                    x >= 0 && y >= 0)
                    moved += std::fabs(cpu.At(x, y, ch) - instance->source->At(x, y, ch)) > 1e-3;
            }
        }
    EXPECT_LT(worst, 1e-4);
    char worst_text[32];
    std::snprintf(worst_text, sizeof worst_text, "%.3g", worst);
    RecordProperty("worst", worst_text);
    if (c.source) {
        EXPECT_GT(moved, 0) << "the swirl moved nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, OfxOpenCL,
    testing::Values(ClCase{"wholeFrame", {0, 0, kW, kH}, 1.0, 0, true},
                    ClCase{"tile", {37, 21, 101, 70}, 1.0, 0, true},
                    ClCase{"grownPastTheLayer", {-12, -9, kW + 10, kH + 7}, 1.0, 0, true},
                    ClCase{"repeatEdges", {0, 0, kW, kH}, 1.0, 1, true},
                    ClCase{"halfScale", {0, 0, kW / 2, kH / 2}, 0.5, 0, true},
                    ClCase{"noSource", {0, 0, kW, kH}, 1.0, 0, false}),
    [](const testing::TestParamInfo<ClCase> &info) { return std::string(info.param.name); });

// OpenCL images are float: an 8-bit OpenCL render fails with a message and
// writes nothing.
TEST(OfxOpenCLDepth, IntegerImagesFailCleanly)
{
    if (!mvgputest::SharedClEnv().missing.empty())
        GTEST_SKIP() << mvgputest::SharedClEnv().missing;
    const mvgputest::ClEnv &env = mvgputest::SharedClEnv();
    const ClCase c{"bytes", {0, 0, kW, kH}, 1.0, 0, true};
    auto instance = Instance(c, kOfxBitDepthByte);
    instance->output = std::make_shared<Pixels>(kOfxBitDepthByte, OfxRectI{0, 0, kW, kH});
    Buffer source(env, *instance->source), output(env, *instance->output);
    EXPECT_EQ(instance->RenderOpenCL(0.0, c.window, env.queue, source.get(), output.get()), kOfxStatFailed);
    ASSERT_FALSE(instance->messages.empty());
    EXPECT_NE(instance->messages.back().find("OpenCL"), std::string::npos) << instance->messages.back();
    Pixels after = *instance->output;
    ASSERT_TRUE(output.ReadInto(after));
    EXPECT_EQ(after.bytes, instance->output->bytes);
}

}  // namespace
