// The host's GPU commands against a fake "PF GPU Device Suite" whose device is
// the CUDA driver double.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cuda_double_env.h"
#include "gpu_host.h"
#include "gpu/gpu_pause.h"
#include "gpu_test_support.h"

namespace {

namespace fs = std::filesystem;

// The fake host's state; its suite functions are plain C functions.
struct FakeHost {
    // When false, Acquire refuses the suite as a host without GPU support would.
    bool offer_suite = true;
    // Only successful acquires are counted, so the two must be equal once a command has returned.
    int acquires = 0, releases = 0;
    PF_GPUDeviceInfo info{};
    PF_Err info_error = PF_Err_NONE;
    PF_EffectWorld *input = nullptr;
    // Compared by address in GetGPUWorldData to tell the output from the input.
    PF_EffectWorld *output = nullptr;
    // When false, the query for the input succeeds but yields a null pointer.
    bool input_has_pointer = true;
    PF_Err output_error = PF_Err_NONE;
    int allocations = 0, frees = 0;
    bool abort = false;
    PF_GPUDeviceSuite1 suite{};
};
// Global because the suite's callbacks have no parameter through which a test could pass its own
// state. The fixture replaces it before each test.
FakeHost g_host;

// The name and the version must both match; otherwise a nonzero error is returned and nothing is
// counted.
SPErr Acquire(const char *name, A_long version, const void **suite)
{
    if (!g_host.offer_suite || std::string(name) != kPFGPUDeviceSuite || version != kPFGPUDeviceSuiteVersion1)
        return 1;
    ++g_host.acquires;
    *suite = &g_host.suite;
    return kSPNoError;
}

SPErr Release(const char *, A_long)
{
    ++g_host.releases;
    return kSPNoError;
}

PF_Err GetDeviceInfo(PF_ProgPtr, A_u_long, PF_GPUDeviceInfo *info)
{
    *info = g_host.info;
    // The info is filled in even when an error is returned, so the caller has to go by the code.
    return g_host.info_error;
}

// Ordinary heap memory serves as device memory, since the device is the driver double.
PF_Err AllocateDeviceMemory(PF_ProgPtr, A_u_long, size_t n, void **memory)
{
    ++g_host.allocations;
    *memory = std::malloc(n);
    return PF_Err_NONE;
}

PF_Err FreeDeviceMemory(PF_ProgPtr, A_u_long, void *memory)
{
    ++g_host.frees;
    std::free(memory);
    return PF_Err_NONE;
}

// A world that is not the registered output is treated as the input. The output reports its
// failure through the error code, the input through a null pointer with a success code.
PF_Err GetGPUWorldData(PF_ProgPtr, PF_EffectWorld *world, void **pixels)
{
    if (world == g_host.output) {
        *pixels = g_host.output_error == PF_Err_NONE ? world->data : nullptr;
        return g_host.output_error;
    }
    *pixels = g_host.input_has_pointer ? world->data : nullptr;
    return PF_Err_NONE;
}

PF_Err Abort(PF_ProgPtr) { return g_host.abort ? PF_Interrupt_CANCEL : PF_Err_NONE; }

// Adds the fake host to the driver double: SetUp wires the suite, SetupDevice and SmartRender
// issue the commands, and Expected gives the picture to compare with.
class GpuHostTest : public mvgputest::CudaDoubleTest {
protected:
    void SetUp() override
    {
        // Must come first, because it loads the double and fills device_, whose handles are copied
        // into the host's info below.
        CudaDoubleTest::SetUp();
        // Also clears the suite's function pointers, so it has to precede their assignment.
        g_host = FakeHost();
        g_host.suite.GetDeviceInfo = GetDeviceInfo;
        g_host.suite.AllocateDeviceMemory = AllocateDeviceMemory;
        g_host.suite.FreeDeviceMemory = FreeDeviceMemory;
        g_host.suite.GetGPUWorldData = GetGPUWorldData;
        g_host.info.device_framework = PF_GPU_Framework_CUDA;
        // The host reports the same handles as device_, so the base TearDown also releases what a
        // command set up for them.
        g_host.info.devicePV = device_.device;
        g_host.info.contextPV = device_.context;
        g_host.info.command_queuePV = device_.queue;
        basic_.AcquireSuite = Acquire;
        basic_.ReleaseSuite = Release;
        in_data_.pica_basicP = &basic_;
        in_data_.inter.abort = Abort;
        // A directory per test, emptied first, so that lines from another test or an earlier run
        // cannot satisfy a search in the log.
        log_dir_ = fs::path(MV_TEST_WORK_DIR) / ("log_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(log_dir_);
        fs::create_directories(log_dir_);
        setenv("TMPDIR", log_dir_.c_str(), 1);
        mv::ResetGpuPauseForTesting();
    }

    // If no log was written the stream does not open and the result is empty, which is how a test
    // can show that nothing was logged.
    std::string Log() const
    {
        std::ifstream in(log_dir_ / "Merivane.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    PF_Err SetupDevice(PF_GPU_Framework framework, A_u_long index = 2)
    {
        PF_GPUDeviceSetupInput input{framework, index};
        // Starts as a non-null pointer, so the check below proves that the command itself clears
        // it, whatever the framework.
        PF_GPUDeviceSetupOutput output{reinterpret_cast<void *>(std::uintptr_t{1})};
        PF_GPUDeviceSetupExtra extra{&input, &output};
        const PF_Err err = mv::GpuDeviceSetup(&in_data_, &out_data_, &extra);
        EXPECT_EQ(output.gpu_data, nullptr);
        return err;
    }

    // Renders the fixture's frame through the smart-render command.
    PF_Err SmartRender(bool with_input = true)
    {
        in_world_.data = src_.data();
        in_world_.width = 30;
        in_world_.height = 20;
        in_world_.rowbytes = 30 * 16;
        out_world_.data = dst_.data();
        out_world_.width = 33;
        out_world_.height = 21;
        // 35 pixels per row for a width of 33 leaves 2 pixels of padding.
        out_world_.rowbytes = 35 * 16;  // padded rows
        // With a width of 33 the output covers x from -2 to 30, while the input ends at 29, so
        // pixels on both sides need the edge mode.
        out_world_.origin_x = -2;
        out_world_.origin_y = -1;
        g_host.input = with_input ? &in_world_ : nullptr;
        g_host.output = &out_world_;
        PF_SmartRenderInput input{};
        input.what_gpu = PF_GPU_Framework_CUDA;
        input.device_index = 0;
        PF_SmartRenderExtra extra{&input, nullptr};
        // The command works out the geometry and hands it to this callback, which plans the frame
        // and the field table. The callback keeps copies of all three for the checks afterwards.
        return mv::SmartRenderGPU(&in_data_, &extra, with_input ? &in_world_ : nullptr, &out_world_,
                                  [this](const mv::GpuRenderGeometry &g, MV_Frame &frame, mv::FieldTable &table) {
                                      geometry_ = g;
                                      frame = mvgputest::GpuFrame(g.out_x0, g.out_y0, g.out_w, g.out_h, g.src_x0,
                                                                  g.src_y0, g.src_w, g.src_h);
                                      frame.alpha_index = MV_ALPHA_FIRST;  // as planning leaves it
                                      frame.edge_mode = MV_EDGE_REPEAT;
                                      frame.bicubic = 1;
                                      frame.aa_max = 4;
                                      table = mvgputest::PaintedTable(frame, 4.0f, 15.0f, 10.0f, 12.0f, 0.4f);
                                      // Saved before the command applies its GPU settings, which
                                      // is why Expected has to repeat them.
                                      frame_ = frame;
                                      table_ = table;
                                  });
    }

    // The expected picture, with the GPU settings applied as the command does.
    std::vector<float> Expected(bool with_input) const
    {
        MV_Frame f = frame_;
        f.alpha_index = MV_ALPHA_LAST;
        if (!with_input)
            f.edge_mode = MV_EDGE_TRANSPARENT;
        // The reference is rendered without padding and spread to the padded rows below.
        f.out_pitch = 33;
        // Without input the source size is 0, so the contents of src_ do not count.
        const std::vector<float> ref = mvgputest::CpuReference(f, table_, src_, with_input ? 30 : 0,
                                                               with_input ? 20 : 0, 30);
        // Filled like dst_, so comparing the whole buffers also proves that the padding was left
        // alone. Row 1 starts at float 140 here and at float 132 in the reference.
        std::vector<float> padded(dst_.size(), -1.0f);
        for (int y = 0; y < 21; ++y)
            for (int i = 0; i < 33 * 4; ++i)
                padded[static_cast<size_t>(y) * 35 * 4 + i] = ref[static_cast<size_t>(y) * 33 * 4 + i];
        return padded;
    }

    SPBasicSuite basic_{};
    PF_InData in_data_{};
    PF_OutData out_data_{};
    PF_EffectWorld in_world_{}, out_world_{};
    std::vector<float> src_ = mvgputest::NoiseImage(30, 20, 30, 4);
    // Written as a constructor call because braces would make a vector of two elements, the size
    // and the fill value.
    std::vector<float> dst_ = std::vector<float>(35 * 21 * 4, -1.0f);
    mv::GpuRenderGeometry geometry_;
    MV_Frame frame_{};
    mv::FieldTable table_;
    fs::path log_dir_;
};

// A successful setup loads the module and sets the output flag that tells the host it may render
// on the GPU.
TEST_F(GpuHostTest, SetupPreparesTheKernelAndAnnouncesFloatGpuRendering)
{
    EXPECT_EQ(SetupDevice(PF_GPU_Framework_CUDA), PF_Err_NONE);
    EXPECT_NE(out_data_.out_flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32, 0);
    EXPECT_EQ(double_.Stats().module_loads, 1);
    EXPECT_EQ(g_host.acquires, 1);
    EXPECT_EQ(g_host.releases, 1);

    // Names the same framework and index as the setup did, so that the module loaded there is the
    // one unloaded.
    PF_GPUDeviceSetdownInput input{nullptr, PF_GPU_Framework_CUDA, 2};
    PF_GPUDeviceSetdownExtra extra{&input};
    EXPECT_EQ(mv::GpuDeviceSetdown(&in_data_, &extra), PF_Err_NONE);
    EXPECT_EQ(double_.Stats().module_unloads, 1);
    EXPECT_EQ(g_host.acquires, g_host.releases);
}

// Other frameworks are turned down before the suite is even requested, and this counts as normal:
// success, no flag and an empty log.
TEST_F(GpuHostTest, OtherFrameworksGetNoFlagAndNoLogLine)
{
    for (PF_GPU_Framework framework : {PF_GPU_Framework_METAL, PF_GPU_Framework_DIRECTX, PF_GPU_Framework_NONE}) {
        EXPECT_EQ(SetupDevice(framework), PF_Err_NONE);
        EXPECT_EQ(out_data_.out_flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32, 0);
    }
    EXPECT_EQ(g_host.acquires, 0);
    EXPECT_EQ(Log(), "");
}

// A failed setup still returns success to the host. Only the missing flag keeps the GPU from being
// used, and the log line gives the reason.
TEST_F(GpuHostTest, FailedSetupIsLoggedAndLeavesTheGpuOff)
{
    double_.fail("cuModuleLoadData", 1, 200);
    EXPECT_EQ(SetupDevice(PF_GPU_Framework_CUDA, 2), PF_Err_NONE);
    EXPECT_EQ(out_data_.out_flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32, 0);
    EXPECT_NE(Log().find(" GPU device 2 not used: cuModuleLoadData failed: 200 injected failure\n"), std::string::npos)
        << Log();
}

// Setup can simply leave the flag out, but a GPU render that was already requested has no device
// to draw on and must return an error.
TEST_F(GpuHostTest, WithoutTheSuite)
{
    g_host.offer_suite = false;
    EXPECT_EQ(SetupDevice(PF_GPU_Framework_CUDA), PF_Err_NONE);
    EXPECT_EQ(out_data_.out_flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32, 0);
    EXPECT_EQ(SmartRender(), PF_Err_UNRECOGNIZED_PARAM_TYPE);
    EXPECT_EQ(double_.launch_count(), 0);
}

TEST_F(GpuHostTest, SmartRenderDrawsOnTheDeviceWithTheHostsMemory)
{
    ASSERT_EQ(SmartRender(), PF_Err_NONE);
    EXPECT_EQ(geometry_.out_x0, -2);
    EXPECT_EQ(geometry_.out_w, 33);
    EXPECT_EQ(geometry_.src_w, 30);
    EXPECT_TRUE(geometry_.input_usable);
    ASSERT_EQ(double_.launch_count(), 1);
    const MV_Frame sent = double_.Launch(0).frame;
    EXPECT_EQ(sent.alpha_index, MV_ALPHA_LAST);
    // The pitches come from the worlds' row bytes: 560 / 16 = 35 for the output and 480 / 16 = 30
    // for the input. They replace whatever the planning callback left in the frame.
    EXPECT_EQ(sent.out_pitch, 35);
    EXPECT_EQ(sent.src_pitch, 30);
    EXPECT_EQ(sent.edge_mode, MV_EDGE_REPEAT);
    // Both blocks come from the suite and none from the driver.
    EXPECT_EQ(g_host.allocations, 2);
    EXPECT_EQ(g_host.frees, 2);
    EXPECT_EQ(double_.Stats().allocations, 0);
    EXPECT_EQ(g_host.acquires, g_host.releases);
    EXPECT_EQ(dst_, Expected(true));
}

// The planning callback asks for repeating edges even here; the command must replace them, as
// there is no input to repeat.
TEST_F(GpuHostTest, SmartRenderWithoutInputUsesTransparentEdges)
{
    ASSERT_EQ(SmartRender(false), PF_Err_NONE);
    EXPECT_FALSE(geometry_.input_usable);
    EXPECT_EQ(geometry_.src_w, 0);
    ASSERT_EQ(double_.launch_count(), 1);
    EXPECT_EQ(double_.Launch(0).frame.edge_mode, MV_EDGE_TRANSPARENT);
    EXPECT_EQ(double_.Launch(0).frame.src_pitch, 0);
    EXPECT_EQ(dst_, Expected(false));
}

// Here the input world exists but the host gives no device pointer for it. The command still
// succeeds, without a launch, and draws the picture that belongs to a missing input.
TEST_F(GpuHostTest, InputWithoutDevicePointerFallsBackToTheCpu)
{
    g_host.input_has_pointer = false;
    ASSERT_EQ(SmartRender(), PF_Err_NONE);
    EXPECT_EQ(double_.launch_count(), 0);
    EXPECT_NE(Log().find("GPU render failed (no device pointer for the input); rendering this frame on the CPU"),
              std::string::npos);
    EXPECT_EQ(dst_, Expected(false));
}

// Each host failure is switched off again before the next, so every render has one cause to
// report.
TEST_F(GpuHostTest, FailuresReachTheHostAsItsCodes)
{
    g_host.abort = true;
    EXPECT_EQ(SmartRender(), PF_Interrupt_CANCEL);
    g_host.abort = false;

    g_host.output_error = PF_Err_OUT_OF_MEMORY;
    EXPECT_EQ(SmartRender(), PF_Err_OUT_OF_MEMORY);
    g_host.output_error = PF_Err_NONE;

    g_host.info_error = PF_Err_INTERNAL_STRUCT_DAMAGED;
    EXPECT_EQ(SmartRender(), PF_Err_INTERNAL_STRUCT_DAMAGED);
    g_host.info_error = PF_Err_NONE;

    // The two failures work together: the failed launch sends the frame to the CPU, and the
    // fallback then cannot read the input back. With no way left to draw, the command returns an
    // error.
    double_.fail("cuLaunchKernel", 1, 1);
    double_.fail("cuMemcpyDtoH_v2", 1, 1);
    EXPECT_EQ(SmartRender(), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_NE(Log().find("GPU fallback: reading the input failed (cuMemcpyDtoH failed: 1 injected failure)"),
              std::string::npos);
    // Summed over all four renders, so a single error path that keeps the suite or a block would
    // show.
    EXPECT_EQ(g_host.acquires, g_host.releases);
    EXPECT_EQ(g_host.allocations, g_host.frees);
}

}  // namespace
