// The headless host with a GPU device, driving the real module. Each test
// sets its device down again, so the module's kernel caches start empty for
// the next one, and ends with the host's suites balanced.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cuda_double.h"
#include "gpu_device.h"
#include "host_fixture.h"

namespace mvtest {

using mv::headless::GpuDevices;

// The double's control functions, reached in the library the host loaded.
struct CudaDoubleControl {
    MvCudaResetFn reset = nullptr;
    MvCudaFailFn fail = nullptr;
    MvCudaLaunchCountFn launch_count = nullptr;
    MvCudaGetStatsFn get_stats = nullptr;

    bool Bind()
    {
        void *lib = ::dlopen(MV_CUDA_DOUBLE_DIR "/libcuda.so.1", RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            return false;
        reset = reinterpret_cast<MvCudaResetFn>(::dlsym(lib, "mvcuda_double_reset"));
        fail = reinterpret_cast<MvCudaFailFn>(::dlsym(lib, "mvcuda_double_fail"));
        launch_count = reinterpret_cast<MvCudaLaunchCountFn>(::dlsym(lib, "mvcuda_double_launch_count"));
        get_stats = reinterpret_cast<MvCudaGetStatsFn>(::dlsym(lib, "mvcuda_double_get_stats"));
        ::dlclose(lib);
        return reset && fail && launch_count && get_stats;
    }
    MvCudaStats Stats() const
    {
        MvCudaStats s{};
        get_stats(&s);
        return s;
    }
};

class GpuHostTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        Apply();
        gpu_ = std::make_unique<GpuDevices>(*host_);
    }

    void TearDown() override
    {
        if (gpu_->is_open()) {
            EXPECT_EQ(gpu_->Setdown(), PF_Err_NONE);
        }
        EXPECT_EQ(gpu_->effect_blocks_live(), 0) << "device memory of the effect left allocated";
        EXPECT_EQ(gpu_->bad_frees(), 0);
        gpu_.reset();
        if (cuda_.reset)
            cuda_.reset();
        HostTest::TearDown();
    }

    // False (and why) when the machine has no OpenCL device.
    bool OpenOpenCL(std::string *why) { return gpu_->OpenOpenCL(why); }

    void OpenCuda()
    {
        std::string error;
        ASSERT_TRUE(gpu_->OpenCuda(MV_CUDA_DOUBLE_DIR, &error)) << error;
        ASSERT_TRUE(cuda_.Bind());
        cuda_.reset();
    }

    std::unique_ptr<GpuDevices> gpu_;
    CudaDoubleControl cuda_;
};

#define MV_OPEN_OPENCL_OR_SKIP()                                   \
    do {                                                           \
        std::string why_;                                          \
        if (!OpenOpenCL(&why_))                                    \
            GTEST_SKIP() << "no OpenCL device to test on: " << why_; \
    } while (0)

}  // namespace mvtest
