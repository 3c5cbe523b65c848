// A machine without the CUDA driver: the reason is reported once, later uses
// say the driver is not available, and a frame still comes out on the CPU.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu/gpu_drivers.h"
#include "gpu/gpu_fallback.h"
#include "gpu/gpu_pause.h"
#include "gpu_test_support.h"

namespace {

namespace fs = std::filesystem;

bool SystemHasCudaDriver()
{
    void *lib = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
    if (lib)
        dlclose(lib);
    return lib != nullptr;
}

TEST(NoCudaDriver, NotFoundOnceThenNotAvailable)
{
    if (SystemHasCudaDriver())
        GTEST_SKIP() << "this machine has a CUDA driver";
    const fs::path empty = fs::path(MV_TEST_WORK_DIR) / "no_driver_here";
    fs::create_directories(empty);
    mv::SetGpuLibrarySearchPath(empty.string());
    mv::ResetGpuDriversForTesting();
    std::string error;
    EXPECT_FALSE(mv::LoadCudaDriver(&error));
    EXPECT_EQ(error, "CUDA driver not found");
    EXPECT_FALSE(mv::LoadCudaDriver(&error));
    EXPECT_EQ(error, "CUDA driver not available");

    // A frame on a CUDA device fails and falls back; without a driver the
    // result cannot reach device memory, and the log says so.
    mv::ResetGpuPauseForTesting();
    mv::GpuDevice device;
    device.framework = mv::kGpuFrameworkCuda;
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 8, 6, 0, 0, 0, 0);
    mv::FieldTable empty_table;
    std::vector<float> dst(8 * 6 * 4, -1.0f);
    std::vector<std::string> log;
    EXPECT_EQ(mv::RunGpuFrame(device, frame, empty_table, mv::GpuWorld{}, false, mv::GpuWorld{dst.data(), 8 * 16, 8, 6},
                              {}, nullptr, [&log](const std::string &line) { log.push_back(line); }),
              mv::kGpuFrameWriteFailed);
    const std::vector<std::string> expected = {
        "GPU render failed (CUDA driver not available); rendering this frame on the CPU",
        "GPU fallback: writing the output failed (CUDA driver not available)"};
    EXPECT_EQ(log, expected);
}

TEST(NoCudaDriver, LibraryWithoutTheEntryPointsIsRefused)
{
    // Another library under the driver's name.
    const fs::path dir = fs::path(MV_TEST_WORK_DIR) / "wrong_driver";
    fs::create_directories(dir);
    void *cl = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!cl)
        GTEST_SKIP() << "no stand-in library to rename";
    dlclose(cl);
    const fs::path link = dir / "libcuda.so.1";
    fs::remove(link);
    std::error_code ec;
    for (const char *candidate : {"/usr/lib/x86_64-linux-gnu/libOpenCL.so.1", "/usr/lib/libOpenCL.so.1"})
        if (fs::exists(candidate)) {
            fs::create_symlink(candidate, link, ec);
            break;
        }
    if (!fs::exists(link))
        GTEST_SKIP() << "no stand-in library to rename";
    mv::SetGpuLibrarySearchPath(dir.string());
    mv::ResetGpuDriversForTesting();
    std::string error;
    EXPECT_FALSE(mv::LoadCudaDriver(&error));
    EXPECT_EQ(error, "CUDA driver lacks a required function");
    EXPECT_FALSE(mv::LoadCudaDriver(&error));
    EXPECT_EQ(error, "CUDA driver not available");
}

}  // namespace
