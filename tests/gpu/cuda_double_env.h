// Loads the CUDA driver double the way the effect loads the driver, and
// reaches its control functions.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "cuda_double.h"
#include "gpu/gpu_drivers.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_types.h"

namespace mvgputest {

// Function pointers into the loaded driver double. They stay null until CudaDoubleTest::SetUp
// resolves them, and Stats and Launch call through them unchecked, so neither may be used before
// that.
struct CudaDouble {
    MvCudaResetFn reset = nullptr;
    MvCudaFailFn fail = nullptr;
    MvCudaLaunchCountFn launch_count = nullptr;
    MvCudaGetLaunchFn get_launch = nullptr;
    MvCudaGetStatsFn get_stats = nullptr;

    // Returns a copy taken at the time of the call; call it again after further driver work.
    MvCudaStats Stats() const
    {
        MvCudaStats s{};
        get_stats(&s);
        return s;
    }
    // i counts from 0.
    MvCudaLaunch Launch(int i) const
    {
        MvCudaLaunch l{};
        get_launch(i, &l);
        return l;
    }
};

// Host memory standing in for the host's device-memory functions.
struct TrackingAllocator {
    // Pointers handed out and not yet given back.
    std::set<void *> live;
    int allocations = 0;
    int frees = 0;
    int unknown_frees = 0;
    // Both lambdas capture this, so the tracker must outlive the returned allocator and must not
    // move.
    mv::GpuAllocator Allocator()
    {
        mv::GpuAllocator a;
        a.allocate = [this](std::size_t n) {
            void *p = std::malloc(n);
            live.insert(p);
            ++allocations;
            return p;
        };
        a.free = [this](void *p) {
            if (live.erase(p))
                std::free(p);
            else
                ++unknown_frees;
            // Unknown pointers count here too, so equal totals prove a balance only together with
            // an empty live set and unknown_frees at 0.
            ++frees;
        };
        return a;
    }
};

class CudaDoubleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mv::SetGpuLibrarySearchPath(MV_CUDA_DOUBLE_DIR);
        std::string error;
        ASSERT_TRUE(mv::LoadCudaDriver(&error)) << error;
        // RTLD_NOLOAD yields a handle only for a library already in the process, so this proves
        // that LoadCudaDriver took the double.
        void *lib = dlopen(MV_CUDA_DOUBLE_DIR "/libcuda.so.1", RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(lib, nullptr) << "the effect did not load the double";
        double_.reset = reinterpret_cast<MvCudaResetFn>(dlsym(lib, "mvcuda_double_reset"));
        double_.fail = reinterpret_cast<MvCudaFailFn>(dlsym(lib, "mvcuda_double_fail"));
        double_.launch_count = reinterpret_cast<MvCudaLaunchCountFn>(dlsym(lib, "mvcuda_double_launch_count"));
        double_.get_launch = reinterpret_cast<MvCudaGetLaunchFn>(dlsym(lib, "mvcuda_double_get_launch"));
        double_.get_stats = reinterpret_cast<MvCudaGetStatsFn>(dlsym(lib, "mvcuda_double_get_stats"));
        // Gives back only the reference taken by the dlopen above.
        dlclose(lib);
        ASSERT_TRUE(double_.reset && double_.fail && double_.launch_count && double_.get_launch && double_.get_stats);
        double_.reset();
        device_.framework = mv::kGpuFrameworkCuda;
        device_.device = reinterpret_cast<void *>(std::uintptr_t{0x10});
        device_.context = reinterpret_cast<void *>(std::uintptr_t{0x1000});
        device_.queue = reinterpret_cast<void *>(std::uintptr_t{0x2000});
    }
    void TearDown() override
    {
        // gtest runs TearDown even after a failed assertion in SetUp, when the pointers may still
        // be null.
        if (double_.reset) {
            mv::SetdownGpuDevice(device_);
            double_.reset();
        }
    }

    CudaDouble double_;
    mv::GpuDevice device_;
};

// A pixel is four floats, 16 bytes, so a pitch of 20 pixels gives rows of 320 bytes. The world
// points into the vector, which must not be resized while the world is in use.
inline mv::GpuWorld HostWorld(std::vector<float> &pixels, int w, int h, int pitch_pixels)
{
    return mv::GpuWorld{pixels.data(), static_cast<std::int64_t>(pitch_pixels) * 16, w, h};
}

}  // namespace mvgputest
