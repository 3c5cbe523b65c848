/*
 * Checks how the CUDA and OpenCL libraries are looked up at run time on Windows, for systems with
 * and without them. The presence of a DLL in the system directory decides which outcome is
 * expected. A load attempt is remembered for the life of the process, so the exact messages depend
 * on these tests making the first attempt.
 */
#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu_drivers.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_types.h"
#include "render_case.h"
#include "win_test_util.h"

namespace mvtest {
namespace {

// The returned length leaves out the terminator, so exactly n characters are taken before the
// separator and name are added. This asks only whether the file exists, not whether it can be
// loaded.
bool InSystemDirectory(const char *name)
{
    char dir[MAX_PATH];
    const UINT n = ::GetSystemDirectoryA(dir, MAX_PATH);
    return ::GetFileAttributesA((std::string(dir, n) + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// One process-wide attempt per library: these tests own this binary's loads.
TEST(WindowsGpuLoader, WithoutNvcudaTheDriverIsNotFoundOnceThenNotAvailable)
{
    if (InSystemDirectory("nvcuda.dll"))
        GTEST_SKIP() << "this system has a CUDA driver";
    std::string error;
    EXPECT_FALSE(mv::LoadCudaDriver(&error));
    EXPECT_EQ(error, "CUDA driver not found");
    for (int i = 0; i < 2; ++i) {
        // Cleared on each pass so that text left by the previous call cannot satisfy the
        // comparison.
        error.clear();
        EXPECT_FALSE(mv::LoadCudaDriver(&error));
        EXPECT_EQ(error, "CUDA driver not available");
    }

    // A CUDA frame fails with the same message, and the CPU renderer is
    // untouched by it.
    mv::GpuDevice device;
    device.framework = mv::kGpuFrameworkCuda;
    MV_Frame frame{};
    frame.out_w = frame.out_h = 8;
    frame.out_pitch = 8;
    frame.ds_x = frame.ds_y = frame.inv_ds_x = frame.inv_ds_y = 1.0f;
    frame.spacing = frame.inv_spacing = 1.0f;
    frame.aa_max = 1;
    frame.alpha_index = MV_ALPHA_LAST;
    // A single int stands where an 8 by 8 image would be, so the render has to fail before it
    // writes any pixels.
    int dummy = 0;
    mv::GpuWorld dst{&dummy, 8 * 16, 8, 8};
    error.clear();
    EXPECT_EQ(mv::RenderGpu(device, frame, mv::FieldTable(), mv::GpuWorld{}, dst, mv::GpuAllocator{}, nullptr, &error),
              mv::kGpuFailed);
    EXPECT_EQ(error, "CUDA driver not available");
    EXPECT_FALSE(RenderReferenceCase(mv::Depth8).empty());
}

TEST(WindowsGpuLoader, OpenCLComesFromTheSystemDirectory)
{
    std::string error;
    const bool loaded = mv::LoadOpenCL(&error);
    if (!InSystemDirectory("OpenCL.dll")) {
        EXPECT_FALSE(loaded);
        EXPECT_EQ(error, "OpenCL library not found");
        return;
    }
    ASSERT_TRUE(loaded) << error;
    // GetModuleHandleA finds only modules already mapped into the process, so this shows that
    // LoadOpenCL left the library loaded.
    EXPECT_NE(::GetModuleHandleA("OpenCL.dll"), nullptr);
    EXPECT_NE(mv::OpenCLApi().clBuildProgram, nullptr);
    EXPECT_NE(mv::OpenCLApi().clEnqueueNDRangeKernel, nullptr);
}

}  // namespace
}  // namespace mvtest
