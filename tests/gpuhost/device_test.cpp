// GPU device setup and setdown through the headless host's device suite.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include "gpu_fixture.h"

namespace mvtest {
namespace {

using DeviceTest = GpuHostTest;

cl_uint ContextReferences(void *context)
{
    cl_uint count = 0;
    clGetContextInfo(static_cast<cl_context>(context), CL_CONTEXT_REFERENCE_COUNT, sizeof(count), &count, nullptr);
    return count;
}

TEST_F(DeviceTest, OpenCLSetupAnnouncesFloatRendering)
{
    MV_OPEN_OPENCL_OR_SKIP();
    PF_OutFlags2 flags2 = 0;
    ASSERT_EQ(gpu_->Setup(&flags2), PF_Err_NONE);
    EXPECT_TRUE(flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(DeviceTest, CudaSetupOnTheDriverDoubleLoadsTheModule)
{
    OpenCuda();
    PF_OutFlags2 flags2 = 0;
    ASSERT_EQ(gpu_->Setup(&flags2), PF_Err_NONE);
    EXPECT_TRUE(flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32);
    EXPECT_EQ(cuda_.Stats().module_loads, 1);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(DeviceTest, CudaSetupThatCannotLoadTheModuleIsDeclinedAndLogged)
{
    OpenCuda();
    cuda_.fail("cuModuleLoadData", 1, 218);
    PF_OutFlags2 flags2 = 0;
    ASSERT_EQ(gpu_->Setup(&flags2), PF_Err_NONE);
    EXPECT_FALSE(flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Message(lines[0]).rfind("GPU device 0 not used: cuModuleLoadData failed: 218", 0), 0u) << lines[0];
}

// Hosts on other platforms offer Metal or DirectX; the effect must decline
// them quietly, without touching the device information.
TEST_F(DeviceTest, OtherFrameworksGetNoFlagAndNoLogLine)
{
    for (PF_GPU_Framework framework : {PF_GPU_Framework_METAL, PF_GPU_Framework_DIRECTX, PF_GPU_Framework_NONE}) {
        gpu_->OpenOther(framework);
        PF_OutFlags2 flags2 = ~0;
        EXPECT_EQ(gpu_->Setup(&flags2), PF_Err_NONE) << framework;
        EXPECT_FALSE(flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32) << framework;
        EXPECT_EQ(gpu_->Setdown(), PF_Err_NONE) << framework;
    }
    EXPECT_TRUE(LogLines().empty());
}

// The program and kernel hold the host's context; once setdown has released
// them only the host's own references remain.
TEST_F(DeviceTest, OpenCLSetdownReleasesTheProgram)
{
    MV_OPEN_OPENCL_OR_SKIP();
    const cl_uint before = ContextReferences(gpu_->opencl_context());
    PF_OutFlags2 flags2 = 0;
    ASSERT_EQ(gpu_->Setup(&flags2), PF_Err_NONE);
    ASSERT_TRUE(flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32);
    EXPECT_GT(ContextReferences(gpu_->opencl_context()), before);
    ASSERT_EQ(gpu_->Setdown(), PF_Err_NONE);
    EXPECT_EQ(ContextReferences(gpu_->opencl_context()), before);
    // A later setup builds it again.
    ASSERT_EQ(gpu_->Setup(&flags2), PF_Err_NONE);
    EXPECT_TRUE(flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32);
    EXPECT_GT(ContextReferences(gpu_->opencl_context()), before);
}

TEST_F(DeviceTest, CudaSetdownUnloadsTheModuleAndSetupLoadsItAgain)
{
    OpenCuda();
    ASSERT_EQ(gpu_->Setup(), PF_Err_NONE);
    ASSERT_EQ(gpu_->Setdown(), PF_Err_NONE);
    EXPECT_EQ(cuda_.Stats().module_unloads, 1);
    ASSERT_EQ(gpu_->Setup(), PF_Err_NONE);
    EXPECT_EQ(cuda_.Stats().module_loads, 2);
}

// Without the suite the effect cannot reach the device and says nothing.
TEST_F(DeviceTest, SetupWithoutTheDeviceSuiteIsDeclinedQuietly)
{
    OpenCuda();
    host_->broker().SetEnabled(kPFGPUDeviceSuite, false);
    PF_OutFlags2 flags2 = 0;
    EXPECT_EQ(gpu_->Setup(&flags2), PF_Err_NONE);
    EXPECT_FALSE(flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32);
    EXPECT_EQ(cuda_.Stats().module_loads, 0);
    host_->broker().SetEnabled(kPFGPUDeviceSuite, true);
    EXPECT_TRUE(LogLines().empty());
}

}  // namespace
}  // namespace mvtest
