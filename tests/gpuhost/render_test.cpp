// GPU smart renders through the headless host and the real module, checked
// against the CPU renders of the same frames. A GPU frame that fell back to
// the CPU would match trivially, so every comparison also demands that the
// log holds no fallback.
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "field_store.h"
#include "gpu_fixture.h"
#include "mesh_format.h"
#include "params.h"
#include "render.h"
#include "param_values.h"

namespace mvtest {
namespace {

using mv::headless::Image;
using mv::headless::Renderer;
using mv::headless::RenderOutcome;
using mv::headless::RenderSpec;

constexpr A_long kLayerW = 150;
constexpr A_long kLayerH = 100;
constexpr float kTolerance = 1e-4f;

// Straight colour with every alpha from clear to opaque and colour edges, so
// resampling differences show.
std::shared_ptr<const Image> Layer()
{
    auto image = std::make_shared<Image>();
    image->Allocate(kLayerW, kLayerH, mv::headless::Depth32f);
    for (A_long y = 0; y < kLayerH; ++y) {
        auto *row = reinterpret_cast<float *>(image->Row(y));
        for (A_long x = 0; x < kLayerW; ++x) {
            float *p = row + 4 * x;
            p[0] = ((x / 7 + y / 5) % 4) / 3.0f;
            p[1] = 0.5f + 0.5f * std::sin(0.21f * static_cast<float>(x));
            p[2] = static_cast<float>(y) / kLayerH;
            p[3] = ((x ^ y) & 8) ? 1.0f : 0.25f;
        }
    }
    return image;
}

// A swirl of `strength` (radians of turn at the centre) around (cx, cy), in
// field coordinates, radius r.
std::vector<std::uint8_t> SwirlMesh(float spacing, float cx, float cy, float r, float strength)
{
    mv::FieldStore store;
    store.spacing = spacing;
    const int i0 = static_cast<int>(std::floor((cx - r) / spacing)), i1 = static_cast<int>(std::ceil((cx + r) / spacing));
    const int j0 = static_cast<int>(std::floor((cy - r) / spacing)), j1 = static_cast<int>(std::ceil((cy + r) / spacing));
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const float x = i * spacing - cx, y = j * spacing - cy;
            const float d = std::sqrt(x * x + y * y);
            if (d >= r)
                continue;
            const float w = (1 - d / r) * (1 - d / r) * strength;
            store.SetNode(i, j, -y * w + 3 * w, x * w);
        }
    return mv::WriteMesh(store);
}

enum class Field { kSwirl, kEmpty, kPastLayer };

struct Case {
    const char *name;
    A_long edges = 1;      // 1 transparent (grow past layer), 2 repeat edge pixels
    A_long sampling = 1;   // 1 bicubic, 2 bilinear
    A_long antialias = 2;  // 1 off, 2 normal, 3 high
    A_long ds = 1;         // downsample 1/ds on both axes
    double offset_x = 0, offset_y = 0;
    double percentage = 100;
    Field field = Field::kSwirl;
    bool no_input = false;
};

const Case kCases[] = {
    {"transparent edges"},
    {"repeat edges", 2},
    {"bilinear", 1, 2},
    {"antialiasing off", 1, 1, 1},
    {"antialiasing high", 1, 1, 3},
    {"half resolution", 1, 1, 2, 2},
    {"offset", 1, 1, 2, 1, 13.5, -7.25},
    {"percentage 0", 1, 1, 2, 1, 0, 0, 0},
    {"percentage 150", 1, 1, 2, 1, 0, 0, 150},
    {"empty field", 1, 1, 2, 1, 0, 0, 100, Field::kEmpty},
    {"painted past the layer", 1, 1, 2, 1, 0, 0, 100, Field::kPastLayer},
    {"painted past the layer, repeat edges", 2, 1, 2, 1, 0, 0, 100, Field::kPastLayer},
    {"no input", 1, 1, 2, 1, 0, 0, 100, Field::kSwirl, true},
    {"everything at once", 2, 2, 3, 2, -9.0, 4.5, 150, Field::kPastLayer},
};

// Differences above the tolerance, described; NaN counts as a difference.
std::string Compare(const Image &gpu, const Image &cpu)
{
    std::ostringstream out;
    if (gpu.width != cpu.width || gpu.height != cpu.height || gpu.origin_x != cpu.origin_x ||
        gpu.origin_y != cpu.origin_y || gpu.depth != cpu.depth) {
        out << "GPU output " << gpu.width << "x" << gpu.height << " at " << gpu.origin_x << "," << gpu.origin_y
            << ", CPU output " << cpu.width << "x" << cpu.height << " at " << cpu.origin_x << "," << cpu.origin_y;
        return out.str();
    }
    long bad = 0;
    for (A_long y = 0; y < gpu.height; ++y) {
        const auto *a = reinterpret_cast<const float *>(gpu.Row(y));
        const auto *b = reinterpret_cast<const float *>(cpu.Row(y));
        for (A_long i = 0; i < gpu.width * 4; ++i)
            if (!(std::fabs(a[i] - b[i]) <= kTolerance) && bad++ == 0)
                out << "first difference at pixel (" << i / 4 << ", " << y << ") channel " << i % 4 << ": GPU "
                    << a[i] << ", CPU " << b[i];
    }
    if (bad)
        out << "; " << bad << " values differ";
    return out.str();
}

bool AnyNonZero(const Image &image)
{
    for (A_long y = 0; y < image.height; ++y) {
        const auto *p = reinterpret_cast<const float *>(image.Row(y));
        for (A_long i = 0; i < image.width * 4; ++i)
            if (p[i] != 0.0f)
                return true;
    }
    return false;
}

class GpuRenderTest : public GpuHostTest {
protected:
    void SetUp() override
    {
        GpuHostTest::SetUp();
        renderer_ = std::make_unique<Renderer>(*host_, module());
        renderer_->SetLayerImage(Layer());
        renderer_->SetGpuDevices(gpu_.get());
    }
    void TearDown() override
    {
        renderer_.reset();
        GpuHostTest::TearDown();
    }

    void Apply(const Case &c)
    {
        using namespace mv;
        headless::SetPopupValue(*host_, kParamEdges, c.edges);
        headless::SetPopupValue(*host_, kParamSampling, c.sampling);
        headless::SetPopupValue(*host_, kParamAntialiasing, c.antialias);
        headless::SetFloatValue(*host_, kParamDistortionPercentage, c.percentage);
        headless::SetPointValue(*host_, kParamMeshOffset, c.offset_x, c.offset_y);
        switch (c.field) {
        case Field::kSwirl:
            host_->SetArbBytes(kParamDistortionMesh, SwirlMesh(8, 75, 50, 40, 0.6f));
            break;
        case Field::kEmpty:
            host_->SetArbBytes(kParamDistortionMesh, SwirlMesh(8, 75, 50, 0, 0));
            break;
        case Field::kPastLayer:
            host_->SetArbBytes(kParamDistortionMesh, SwirlMesh(10, 160, -5, 45, 0.8f));
            break;
        }
    }

    RenderOutcome Render(const Case &c, PF_GPU_Framework what_gpu)
    {
        RenderSpec spec;
        spec.downsample_x = spec.downsample_y = PF_RationalScale{1, static_cast<A_u_long>(c.ds)};
        spec.input_missing = c.no_input;
        spec.what_gpu = what_gpu;
        return renderer_->Render(spec);
    }

    // Every log line that tells of a GPU frame rendered on the CPU.
    std::vector<std::string> Fallbacks() const
    {
        std::vector<std::string> out;
        for (const std::string &line : LogLines())
            if (line.find("GPU") != std::string::npos)
                out.push_back(Message(line));
        return out;
    }

    void ExpectGpuMatchesCpu(const Case &c, PF_GPU_Framework what_gpu)
    {
        SCOPED_TRACE(c.name);
        Apply(c);
        const RenderOutcome cpu = Render(c, PF_GPU_Framework_NONE);
        const RenderOutcome gpu = Render(c, what_gpu);
        ASSERT_EQ(cpu.err(), PF_Err_NONE);
        ASSERT_EQ(gpu.err(), PF_Err_NONE);
        EXPECT_FALSE(cpu.sent_gpu);
        ASSERT_TRUE(gpu.sent_gpu) << "the effect did not offer the GPU";
        EXPECT_TRUE(gpu.input_checked_in);
        EXPECT_TRUE(gpu_->last_output_padding_intact()) << "the effect wrote past a row of the output";
        EXPECT_EQ(Compare(gpu.output, cpu.output), "");
        // Two empty frames would agree too.
        EXPECT_EQ(AnyNonZero(cpu.output), !c.no_input);
        EXPECT_EQ(Fallbacks(), std::vector<std::string>{});
    }

    std::unique_ptr<Renderer> renderer_;
};

TEST_F(GpuRenderTest, OpenCLMatchesTheCpuOverTheSettings)
{
    MV_OPEN_OPENCL_OR_SKIP();
    ASSERT_EQ(gpu_->Setup(), PF_Err_NONE);
    for (const Case &c : kCases)
        ExpectGpuMatchesCpu(c, PF_GPU_Framework_OPENCL);
}

// The double runs the host build of the kernel for each launch, so this
// checks what the module hands the driver: PTX, arguments, bands, memory.
TEST_F(GpuRenderTest, CudaThroughTheDriverDoubleMatchesTheCpu)
{
    OpenCuda();
    ASSERT_EQ(gpu_->Setup(), PF_Err_NONE);
    for (const Case &c : {kCases[0], kCases[5], kCases[12], kCases[13]})
        ExpectGpuMatchesCpu(c, PF_GPU_Framework_CUDA);
    EXPECT_GT(cuda_.launch_count(), 0);
    // The tile and node tables live in the host's device memory.
    EXPECT_GT(gpu_->effect_allocations(), 0);
}

// A render on a device whose setup never happened loads the kernel itself.
TEST_F(GpuRenderTest, CudaRenderWithoutSetupLoadsTheModule)
{
    OpenCuda();
    ExpectGpuMatchesCpu(kCases[0], PF_GPU_Framework_CUDA);
    EXPECT_EQ(cuda_.Stats().module_loads, 1);
}

// Hosts offering Metal or DirectX, or no GPU, are never offered a GPU frame.
TEST_F(GpuRenderTest, PreRenderOffersTheGpuOnlyForOpenCLAndCuda)
{
    OpenCuda();
    ASSERT_EQ(gpu_->Setup(), PF_Err_NONE);
    Apply(kCases[0]);
    struct Offer {
        PF_GPU_Framework what_gpu;
        bool offered;
    };
    for (const Offer o : {Offer{PF_GPU_Framework_NONE, false}, Offer{PF_GPU_Framework_METAL, false},
                          Offer{PF_GPU_Framework_DIRECTX, false}, Offer{PF_GPU_Framework_CUDA, true}}) {
        const RenderOutcome out = Render(kCases[0], o.what_gpu);
        ASSERT_EQ(out.err(), PF_Err_NONE) << o.what_gpu;
        EXPECT_EQ((out.pre_render.flags & PF_RenderOutputFlag_GPU_RENDER_POSSIBLE) != 0, o.offered) << o.what_gpu;
        EXPECT_EQ(out.sent_gpu, o.offered) << o.what_gpu;
    }
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(GpuRenderTest, PreRenderOffersOpenCL)
{
    MV_OPEN_OPENCL_OR_SKIP();
    Apply(kCases[0]);
    const RenderOutcome out = Render(kCases[0], PF_GPU_Framework_OPENCL);
    ASSERT_EQ(out.err(), PF_Err_NONE);
    EXPECT_TRUE(out.pre_render.flags & PF_RenderOutputFlag_GPU_RENDER_POSSIBLE);
}

// The host's input world has no device memory it can name: the frame is
// rendered on the CPU from a transparent source, and says so.
TEST_F(GpuRenderTest, InputWithoutDevicePointerRendersFromNothing)
{
    OpenCuda();
    ASSERT_EQ(gpu_->Setup(), PF_Err_NONE);
    Case c = kCases[0];
    Apply(c);
    renderer_->SetGpuInputWithoutDevicePointer(true);
    const RenderOutcome gpu = Render(c, PF_GPU_Framework_CUDA);
    ASSERT_EQ(gpu.err(), PF_Err_NONE);
    ASSERT_TRUE(gpu.sent_gpu);
    c.no_input = true;
    const RenderOutcome cpu = Render(c, PF_GPU_Framework_NONE);
    ASSERT_EQ(cpu.err(), PF_Err_NONE);
    EXPECT_EQ(Compare(gpu.output, cpu.output), "");
    EXPECT_FALSE(AnyNonZero(gpu.output));
    EXPECT_EQ(cuda_.launch_count(), 0);
    EXPECT_EQ(Fallbacks(), std::vector<std::string>{
                               "GPU render failed (no device pointer for the input); rendering this frame on the CPU"});
}

// A fresh module, so the pause it starts stays out of the other tests.
class GpuPauseTest : public GpuRenderTest {
protected:
    Module &module() override
    {
        if (!private_module_) {
            std::string error;
            private_module_ = Module::Load(mv::headless::ModulePath(MV_MODULE_PATH), true, &error);
            if (!private_module_)
                throw std::runtime_error("cannot load a private module: " + error);
        }
        return *private_module_;
    }
    std::unique_ptr<Module> private_module_;
};

TEST_F(GpuPauseTest, TwoFailuresInARowStopTheGpuOffer)
{
    OpenCuda();
    ASSERT_EQ(gpu_->Setup(), PF_Err_NONE);
    Apply(kCases[0]);
    renderer_->SetGpuInputWithoutDevicePointer(true);
    for (int i = 0; i < 2; ++i) {
        const RenderOutcome out = Render(kCases[0], PF_GPU_Framework_CUDA);
        ASSERT_EQ(out.err(), PF_Err_NONE);
        ASSERT_TRUE(out.sent_gpu) << "render " << i;
    }
    renderer_->SetGpuInputWithoutDevicePointer(false);
    const RenderOutcome paused = Render(kCases[0], PF_GPU_Framework_CUDA);
    ASSERT_EQ(paused.err(), PF_Err_NONE);
    EXPECT_FALSE(paused.pre_render.flags & PF_RenderOutputFlag_GPU_RENDER_POSSIBLE);
    EXPECT_FALSE(paused.sent_gpu);
    const std::string failed = "GPU render failed (no device pointer for the input); rendering this frame on the CPU";
    EXPECT_EQ(Fallbacks(),
              (std::vector<std::string>{failed, "GPU rendering paused for 60 s after repeated failures", failed}));
}

}  // namespace
}  // namespace mvtest
