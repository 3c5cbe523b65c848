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
#include "gpu/gpu_render.h"
#include "gpu/gpu_pause.h"
#include "gpu_test_support.h"

namespace {

namespace fs = std::filesystem;

// Asks the system's loader directly, without going through the code under test. The handle is
// closed again, so the probe keeps no reference to the library.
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
    // The outcome of a load attempt is remembered. Without this reset an earlier attempt in the
    // same process would make the first call below give the second message.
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
    // The source size is zero, so the fallback has no input to read and the output copy is the
    // first step that needs the driver.
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 8, 6, 0, 0, 0, 0);
    mv::FieldTable empty_table;
    // Host memory stands in for the device buffer; the copy into it fails before it is touched.
    std::vector<float> dst(8 * 6 * 4, -1.0f);
    std::vector<std::string> log;
    EXPECT_EQ(mv::RunGpuFrame(device, frame, empty_table, mv::GpuWorld{}, false, mv::GpuWorld{dst.data(), 8 * 16, 8, 6},
                              {}, nullptr, [&log](const std::string &line) { log.push_back(line); }),
              mv::kGpuFrameWriteFailed);
    // Comparing the whole log also proves that no read error and no pause message were added: this
    // is a single failure.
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
    // Only checks that an OpenCL library exists at all; the link below needs its actual path.
    void *cl = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!cl)
        GTEST_SKIP() << "no stand-in library to rename";
    dlclose(cl);
    const fs::path link = dir / "libcuda.so.1";
    // A link left by an earlier run would make create_symlink fail. This removes the link itself,
    // not the library it points to.
    fs::remove(link);
    std::error_code ec;
    for (const char *candidate : {"/usr/lib/x86_64-linux-gnu/libOpenCL.so.1", "/usr/lib/libOpenCL.so.1"})
        if (fs::exists(candidate)) {
            // With the error code a failed link does not throw. The exists check below follows the
            // link, so a missing or dangling one skips the test.
            fs::create_symlink(candidate, link, ec);
            break;
        }
    if (!fs::exists(link))
        GTEST_SKIP() << "no stand-in library to rename";
    mv::SetGpuLibrarySearchPath(dir.string());
    mv::ResetGpuDriversForTesting();
    std::string error;
    EXPECT_FALSE(mv::LoadCudaDriver(&error));
    // The file opens under the driver's name but does not export the CUDA functions. That reason
    // is given once, and later calls get the general message, as with a missing driver.
    EXPECT_EQ(error, "CUDA driver lacks a required function");
    EXPECT_FALSE(mv::LoadCudaDriver(&error));
    EXPECT_EQ(error, "CUDA driver not available");
}

// Without the query the largest work-group size cannot be asked for, so the launch must settle on
// 16 x 16 by itself.
TEST(OpenCLWithoutWorkGroupQuery, LoadsAndLaunchesWith16By16Groups)
{
    mv::SetGpuLibrarySearchPath(MV_OPENCL_STUB_DIR);
    mv::ResetGpuDriversForTesting();
    std::string error;
    ASSERT_TRUE(mv::LoadOpenCL(&error)) << error;
    EXPECT_EQ(mv::OpenCLApi().clGetKernelWorkGroupInfo, nullptr);
    // RTLD_NOLOAD yields a handle only if the library is already in the process, which proves that
    // LoadOpenCL picked the stub and not the system's library.
    void *stub = dlopen(MV_OPENCL_STUB_DIR "/libOpenCL.so.1", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(stub, nullptr) << "the stub was not the library loaded";
    using LastLaunch = int (*)(std::size_t *, std::size_t *);
    auto last = reinterpret_cast<LastLaunch>(dlsym(stub, "mvcl_stub_last_launch"));
    // Gives back only the reference taken just above. The one held since LoadOpenCL keeps the code
    // mapped, so the function pointer stays valid.
    dlclose(stub);
    ASSERT_NE(last, nullptr);

    mv::GpuDevice device;
    device.framework = mv::kGpuFrameworkOpenCL;
    // Made-up handles that only have to be non-null and distinct; a real OpenCL runtime would
    // crash on them.
    device.context = reinterpret_cast<void *>(std::uintptr_t{0x100});
    device.device = reinterpret_cast<void *>(std::uintptr_t{0x200});
    device.queue = reinterpret_cast<void *>(std::uintptr_t{0x300});
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 20, 3, 0, 0, 0, 0);
    mv::FieldTable empty;
    // Only the address is used, as a buffer handle, so one int can pose as a 20 x 3 image.
    int pixels = 0;
    EXPECT_EQ(mv::RenderGpu(device, frame, empty, {}, mv::GpuWorld{&pixels, 20 * 16, 20, 3}, {}, nullptr, &error),
              mv::kGpuFinished)
        << error;
    std::size_t global[2] = {0, 0}, local[2] = {0, 0};
    EXPECT_EQ(last(global, local), 1);
    EXPECT_EQ(local[0], 16u);
    EXPECT_EQ(local[1], 16u);
    // Global sizes must be multiples of the group size: 20 columns round up to 32 and 3 rows to
    // 16.
    EXPECT_EQ(global[0], 32u);
    EXPECT_EQ(global[1], 16u);
    mv::SetdownGpuDevice(device);
}

}  // namespace
