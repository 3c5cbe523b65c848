// The CUDA path through the driver double: launch geometry, dummy buffers,
// device memory on every path, context pushes, and the picture itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cuda_double_env.h"
#include "gpu/cuda_render.h"
#include "gpu_test_support.h"

namespace {

using mvgputest::CudaDoubleTest;
using mvgputest::HostWorld;
using mvgputest::TrackingAllocator;

// Blocks are 16 by 16 pixels and the grid is rounded up: 20 columns need 2 blocks and 3 rows need
// 1, so the grid is 2 x 1 x 1.
TEST_F(CudaDoubleTest, SmallOutputIsOneBandOfTwoBlocks)
{
    // The arguments are the output's x, y, width and height, followed by the same four for the
    // input.
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 20, 3, 0, 0, 20, 3);
    mv::FieldTable table = mvgputest::PaintedTable(frame, 4.0f, 10.0f, 1.0f, 8.0f, 0.3f);
    std::vector<float> src = mvgputest::NoiseImage(20, 3, 20, 3), dst(20 * 3 * 4, -1.0f);
    std::string error;
    // The empty allocator selects the driver's own memory, and the null callback means that the
    // render is never asked to abort.
    ASSERT_EQ(mv::RenderGpu(device_, frame, table, HostWorld(src, 20, 3, 20), HostWorld(dst, 20, 3, 20), {}, nullptr,
                            &error),
              mv::kGpuFinished)
        << error;
    ASSERT_EQ(double_.launch_count(), 1);
    const MvCudaLaunch l = double_.Launch(0);
    EXPECT_EQ(l.grid[0], 2u);
    EXPECT_EQ(l.grid[1], 1u);
    EXPECT_EQ(l.grid[2], 1u);
    EXPECT_EQ(l.block[0], 16u);
    EXPECT_EQ(l.block[1], 16u);
    EXPECT_EQ(l.block[2], 1u);
    EXPECT_EQ(l.shared_bytes, 0u);
    EXPECT_EQ(l.stream, device_.queue);
    // Pins the kernel's parameter list by size: four values of 8 bytes and then one of 124. A
    // change to the signature on either side shows up here.
    ASSERT_EQ(l.arg_count, 5);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(l.arg_sizes[i], 8u);
    EXPECT_EQ(l.arg_sizes[4], 124u);
    // A single band starts at row 0 and covers all 3 output rows.
    EXPECT_EQ(l.frame.band_y0, 0);
    EXPECT_EQ(l.frame.out_h, 3);
    EXPECT_EQ(l.frame.tab_w, table.tab_w);
}

// With neither input nor field there is nothing to upload, yet the render still makes two
// allocations of 4 bytes each and launches the kernel.
TEST_F(CudaDoubleTest, EmptyFieldUploadsFourByteDummies)
{
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 20, 3, 0, 0, 0, 0);
    mv::FieldTable empty;
    // The output starts at -1, a value the render does not produce here, so a pixel that was never
    // written cannot pass for a transparent one.
    std::vector<float> dst(20 * 3 * 4, -1.0f);
    std::string error;
    ASSERT_EQ(mv::RenderGpu(device_, frame, empty, {}, HostWorld(dst, 20, 3, 20), {}, nullptr, &error),
              mv::kGpuFinished)
        << error;
    const MvCudaStats s = double_.Stats();
    ASSERT_EQ(s.allocations, 2);
    EXPECT_EQ(s.last_alloc_bytes[0], 4u);
    EXPECT_EQ(s.last_alloc_bytes[1], 4u);
    // Both dummies have to be released by the time RenderGpu returns.
    EXPECT_EQ(s.live_blocks, 0);
    EXPECT_EQ(double_.launch_count(), 1);
    // No input and no field: everything transparent.
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](float v) { return v == 0.0f; }));
}

// The frame claims a 20 x 3 input with repeating edges, but the input world passed is empty. The
// renderer must correct its own copy of the frame before the launch: source width 0 and
// transparent edges, since there is no pixel to repeat.
TEST_F(CudaDoubleTest, FrameNamingAMissingInputRendersFromNothing)
{
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 20, 3, 0, 0, 20, 3);
    frame.edge_mode = MV_EDGE_REPEAT;
    mv::FieldTable empty;
    std::vector<float> dst(20 * 3 * 4, -1.0f);
    std::string error;
    ASSERT_EQ(mv::RenderGpu(device_, frame, empty, {}, HostWorld(dst, 20, 3, 20), {}, nullptr, &error),
              mv::kGpuFinished)
        << error;
    ASSERT_EQ(double_.launch_count(), 1);
    EXPECT_EQ(double_.Launch(0).frame.src_w, 0);
    EXPECT_EQ(double_.Launch(0).frame.edge_mode, MV_EDGE_TRANSPARENT);
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](float v) { return v == 0.0f; }));
}

// Both buffers really hold 20 x 3 pixels with a pitch of 20, while each case describes a frame
// that does not fit them. Every case must be refused with its own message.
TEST_F(CudaDoubleTest, WorldsSmallerThanTheFrameAreRefused)
{
    mv::FieldTable empty;
    std::vector<float> src(20 * 3 * 4, 0.5f), dst(20 * 3 * 4, -1.0f);
    const struct {
        // For either buffer a width of 21 exceeds the 20 pixels present, and a pitch of 19 is
        // shorter than its own row of 20. An output pitch of 21 is also refused although the width
        // fits, because the rows would step past the buffer's pitch of 20.
        int out_w, out_pitch, src_w, src_pitch;
        const char *error;
    } cases[] = {
        {21, 21, 20, 20, "output buffer smaller than the frame"},
        {20, 19, 20, 20, "output buffer smaller than the frame"},
        {20, 21, 20, 20, "output buffer smaller than the frame"},
        {20, 20, 21, 21, "input buffer smaller than the frame"},
        {20, 20, 20, 19, "input buffer smaller than the frame"},
    };
    for (const auto &c : cases) {
        MV_Frame frame = mvgputest::GpuFrame(0, 0, c.out_w, 3, 0, 0, c.src_w, 3);
        frame.out_pitch = c.out_pitch;
        frame.src_pitch = c.src_pitch;
        std::string error;
        EXPECT_EQ(mv::RenderGpu(device_, frame, empty, HostWorld(src, 20, 3, 20), HostWorld(dst, 20, 3, 20), {},
                                nullptr, &error),
                  mv::kGpuFailed);
        EXPECT_EQ(error, c.error);
    }
    // The sizes are checked before any work starts: no case reaches a launch and the output keeps
    // its fill value.
    EXPECT_EQ(double_.launch_count(), 0);
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](float v) { return v == -1.0f; }));
}

// A host allocator that returns null ends the render as out of memory. The renderer must not turn
// to the driver's memory instead, which the driver's allocation count of 0 shows.
TEST_F(CudaDoubleTest, NullAllocationIsAMemoryFailureWithoutDriverMemory)
{
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 20, 3, 0, 0, 0, 0);
    mv::FieldTable empty;
    std::vector<float> dst(20 * 3 * 4, -1.0f);
    mv::GpuAllocator refusing;
    refusing.allocate = [](std::size_t) -> void * { return nullptr; };
    int host_frees = 0;
    // Nothing was ever allocated, so this must not be called, not even with the null pointer.
    refusing.free = [&host_frees](void *) { ++host_frees; };
    std::string error;
    EXPECT_EQ(mv::RenderGpu(device_, frame, empty, {}, HostWorld(dst, 20, 3, 20), refusing, nullptr, &error),
              mv::kGpuOutOfMemory);
    EXPECT_EQ(error, "device memory allocation failed");
    EXPECT_EQ(double_.Stats().allocations, 0);
    EXPECT_EQ(host_frees, 0);
    EXPECT_EQ(double_.launch_count(), 0);
}

// One row of the failure table: call number nth of function, counted from 1, returns code, and
// RenderGpu must then give exactly this result and error text.
struct InjectedFailure {
    const char *function;
    int nth;
    int code;
    int result;
    const char *error;
};

// Code 2 becomes kGpuOutOfMemory wherever it arises, in an allocation, an upload or a launch; the
// other codes here become kGpuFailed. A failed cuStreamSynchronize is reported as a launch
// failure, and the allocation message carries no code.
const InjectedFailure kFailures[] = {
    {"cuModuleLoadData", 1, 200, mv::kGpuFailed, "cuModuleLoadData failed: 200 injected failure"},
    {"cuModuleGetFunction", 1, 500, mv::kGpuFailed, "cuModuleGetFunction failed: 500 injected failure"},
    {"cuMemAlloc_v2", 1, 2, mv::kGpuOutOfMemory, "device memory allocation failed"},
    {"cuMemAlloc_v2", 2, 2, mv::kGpuOutOfMemory, "device memory allocation failed"},
    {"cuMemcpyHtoDAsync_v2", 1, 1, mv::kGpuFailed, "upload failed: 1 injected failure"},
    {"cuMemcpyHtoDAsync_v2", 2, 2, mv::kGpuOutOfMemory, "upload failed: 2 out of memory"},
    {"cuLaunchKernel", 1, 1, mv::kGpuFailed, "CUDA launch failed: 1 injected failure"},
    {"cuLaunchKernel", 1, 2, mv::kGpuOutOfMemory, "CUDA launch failed: 2 out of memory"},
    {"cuStreamSynchronize", 1, 700, mv::kGpuFailed, "CUDA launch failed: 700 injected failure"},
};

// Breaks the render at each step of the table, once with the driver's memory and once with the
// host's, and checks that everything taken before the failure is given back.
TEST_F(CudaDoubleTest, EveryFailureGivesBackItsMemoryAndBalancesTheContext)
{
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 40, 30, 0, 0, 40, 30);
    mv::FieldTable table = mvgputest::PaintedTable(frame, 4.0f, 20.0f, 15.0f, 12.0f, 0.3f);
    std::vector<float> src = mvgputest::NoiseImage(40, 30, 40, 9), dst(40 * 30 * 4, 0.0f);
    for (const InjectedFailure &f : kFailures) {
        for (bool host_memory : {false, true}) {
            SCOPED_TRACE(std::string(f.function) + " call " + std::to_string(f.nth) +
                         (host_memory ? ", host allocator" : ", driver memory"));
            mv::SetdownGpuDevice(device_);  // module failures need a fresh load
            // Follows the setdown, so that the module unloaded there is not counted in this round.
            double_.reset();
            TrackingAllocator tracking;
            // An empty GpuAllocator makes the renderer use cuMemAlloc_v2; the tracker's counts
            // then stay at 0 and the checks on it below hold trivially.
            mv::GpuAllocator allocator = host_memory ? tracking.Allocator() : mv::GpuAllocator{};
            // Skips before the failure is armed, since the function would not be called and the
            // render would succeed.
            if (host_memory && std::string(f.function) == "cuMemAlloc_v2")
                continue;  // the host's allocator replaces the driver's
            double_.fail(f.function, f.nth, f.code);
            std::string error;
            EXPECT_EQ(mv::RenderGpu(device_, frame, table, HostWorld(src, 40, 30, 40), HostWorld(dst, 40, 30, 40),
                                    allocator, nullptr, &error),
                      f.result);
            EXPECT_EQ(error, f.error);
            const MvCudaStats s = double_.Stats();
            // The case where the second cuMemAlloc_v2 fails is the telling one: the first block
            // already exists and must still be released.
            EXPECT_EQ(s.live_blocks, 0);
            EXPECT_EQ(s.bad_frees, 0);
            EXPECT_EQ(s.allocations, s.frees);
            // Each error path has to leave the context stack as it found it.
            EXPECT_EQ(s.pushes, s.pops);
            EXPECT_EQ(s.uncontexted_uses, 0);
            // Only a module without the function is unloaded again.
            EXPECT_EQ(s.module_unloads, f.function == std::string("cuModuleGetFunction") ? 1 : 0);
            EXPECT_TRUE(tracking.live.empty());
            EXPECT_EQ(tracking.allocations, tracking.frees);
            EXPECT_EQ(tracking.unknown_frees, 0);
        }
    }
}

// Renders one picture on both paths and compares them float by float without a tolerance.
TEST_F(CudaDoubleTest, OutputEqualsTheCpuRender)
{
    // Also for input past the range of stored colour: the GPU stores what
    // the CPU stores (alpha limited to [0, 1]).
    for (bool out_of_range : {false, true}) {
        SCOPED_TRACE(out_of_range ? "alpha outside [0, 1], colour above 1" : "colour in [0, 1]");
        const int w = 150, h = 100;
        // The output covers x from -5 to 144 and the input only 0 to 139, so 5 columns on each
        // side lie outside it and exercise the repeating edges.
        MV_Frame frame = mvgputest::GpuFrame(-5, 0, w, h, 0, 0, 140, 100);
        frame.bicubic = 1;
        frame.aa_max = 4;
        frame.edge_mode = MV_EDGE_REPEAT;
        frame.out_pitch = w + 3;  // padded output rows
        mv::FieldTable table = mvgputest::PaintedTable(frame, 5.0f, 70.0f, 50.0f, 45.0f, 0.5f);
        std::vector<float> src = mvgputest::NoiseImage(140, 100, 140, 21);
        if (out_of_range)
            mvgputest::StretchChannels(src);
        // Holds 153 pixels per row, of which the last 3 are padding.
        std::vector<float> dst(static_cast<size_t>(w + 3) * h * 4, -1.0f);
        TrackingAllocator tracking;
        std::string error;
        ASSERT_EQ(mv::RenderGpu(device_, frame, table, HostWorld(src, 140, 100, 140), HostWorld(dst, w, h, w + 3),
                                tracking.Allocator(), nullptr, &error),
                  mv::kGpuFinished)
            << error;
        // The host's allocator serves both blocks, and the driver's count stays at 0.
        EXPECT_EQ(tracking.allocations, 2);
        EXPECT_TRUE(tracking.live.empty());
        EXPECT_EQ(double_.Stats().allocations, 0);
        MV_Frame cpu_frame = frame;
        // The reference is packed without padding, so the two buffers are indexed differently
        // below: pixel (0, 1) starts at float 612 in the GPU output and at float 600 in the
        // reference.
        cpu_frame.out_pitch = w;
        const std::vector<float> cpu = mvgputest::CpuReference(cpu_frame, table, src, 140, 100, 140);
        int bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w + 3; ++x)
                for (int c = 0; c < 4; ++c) {
                    const float g = dst[(static_cast<size_t>(y) * (w + 3) + x) * 4 + c];
                    // Padding belongs to the host and must keep its fill value.
                    if (x >= w) {
                        EXPECT_EQ(g, -1.0f) << "padding written at " << x << "," << y;
                        continue;
                    }
                    const float want = cpu[(static_cast<size_t>(y) * w + x) * 4 + c];
                    // The counter moves only on a mismatch. The first five are printed, and the
                    // rest are only counted for the check after the loops.
                    if (g != want && bad++ < 5) {
                        ADD_FAILURE() << x << "," << y << " channel " << c << ": CUDA " << g << ", CPU " << want;
                    }
                }
        EXPECT_EQ(bad, 0);
    }
}

// A pop without a matching push would take away a context that belongs to the caller, so pops must
// follow successful pushes only.
TEST_F(CudaDoubleTest, NullContextIsNotPushedAndRefusedPushIsNotPopped)
{
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 20, 3, 0, 0, 0, 0);
    mv::FieldTable empty;
    std::vector<float> dst(20 * 3 * 4, -1.0f);
    std::string error;
    // A copy, so that device_ keeps its context for the second half and for TearDown.
    mv::GpuDevice no_context = device_;
    no_context.context = nullptr;
    EXPECT_EQ(mv::RenderGpu(no_context, frame, empty, {}, HostWorld(dst, 20, 3, 20), {}, nullptr, &error),
              mv::kGpuFinished)
        << error;
    EXPECT_EQ(double_.Stats().pushes, 0);
    EXPECT_EQ(double_.Stats().pops, 0);
    EXPECT_EQ(double_.launch_count(), 1);
    // TearDown sets down only device_, so what was set up for the null context has to be released
    // here.
    mv::SetdownGpuDevice(no_context);

    // Loads the module before the failure is armed. The reset then drops the counts from loading,
    // so those checked below belong to the render alone.
    ASSERT_TRUE(mv::SetupGpuDevice(device_, &error)) << error;
    double_.reset();
    double_.fail("cuCtxPushCurrent_v2", 1, 201);
    // A refused push does not stop the render: it still launches, finishes and frees its memory.
    EXPECT_EQ(mv::RenderGpu(device_, frame, empty, {}, HostWorld(dst, 20, 3, 20), {}, nullptr, &error),
              mv::kGpuFinished)
        << error;
    EXPECT_EQ(double_.Stats().pops, 0);
    EXPECT_EQ(double_.launch_count(), 1);
    EXPECT_EQ(double_.Stats().live_blocks, 0);
}

// The callback asks for an abort every time, yet one launch is recorded, so the question is put
// after a band and not before the first.
TEST_F(CudaDoubleTest, AbortAfterTheFirstBand)
{
    // 1048576 columns in blocks of 16 give the grid width of 65536 checked below.
    const int w = 1048576, h = 2;  // one row per band
    MV_Frame frame = mvgputest::GpuFrame(0, 0, w, h, 0, 0, 0, 0);
    mv::FieldTable empty;
    std::vector<float> dst(static_cast<size_t>(w) * h * 4, -1.0f);
    std::string error;
    EXPECT_EQ(mv::RenderGpu(device_, frame, empty, {}, HostWorld(dst, w, h, w), {}, [] { return true; }, &error),
              mv::kGpuAborted);
    ASSERT_EQ(double_.launch_count(), 1);
    EXPECT_EQ(double_.Launch(0).grid[0], 65536u);
    EXPECT_EQ(double_.Launch(0).grid[1], 1u);
    EXPECT_EQ(double_.Launch(0).frame.out_h, 1);
    EXPECT_EQ(dst[0], 0.0f);
    // Row 1 starts at float 4194304, just after the only band that was drawn.
    EXPECT_EQ(dst[static_cast<size_t>(w) * 4], -1.0f);  // the second band was not drawn
    EXPECT_EQ(double_.Stats().live_blocks, 0);
}

// The second setup finds the module of the first and loads nothing. After a setdown the next setup
// must load again, which brings the count to 2; TearDown releases that last one.
TEST_F(CudaDoubleTest, ModuleLoadsOncePerContextUntilSetdown)
{
    std::string error;
    ASSERT_TRUE(mv::SetupGpuDevice(device_, &error)) << error;
    ASSERT_TRUE(mv::SetupGpuDevice(device_, &error)) << error;
    EXPECT_EQ(double_.Stats().module_loads, 1);
    mv::SetdownGpuDevice(device_);
    EXPECT_EQ(double_.Stats().module_unloads, 1);
    EXPECT_EQ(double_.Stats().pushes, double_.Stats().pops);
    ASSERT_TRUE(mv::SetupGpuDevice(device_, &error)) << error;
    EXPECT_EQ(double_.Stats().module_loads, 2);
}

// Copies 3 x 4 pixels between a padded device image and a packed host image, in both directions,
// and then makes each direction fail.
TEST_F(CudaDoubleTest, WorldCopiesHonourThePitchAndReportFailures)
{
    const int w = 3, h = 4, pitch = 5;
    std::vector<float> device_pixels(static_cast<size_t>(pitch) * h * 4, -1.0f);
    std::vector<float> host(static_cast<size_t>(w) * h * 4);
    // Each float gets its own value, so a row or channel that lands in the wrong place cannot go
    // unnoticed.
    for (size_t i = 0; i < host.size(); ++i)
        host[i] = static_cast<float>(i) + 0.5f;
    std::string error;
    ASSERT_TRUE(mv::WriteGpuWorld(device_, HostWorld(device_pixels, w, h, pitch), host.data(), w * 16, &error));
    // Row 1 starts at float 20 on the device and at float 12 in the host image, so both must hold
    // 12.5.
    EXPECT_EQ(device_pixels[(1 * pitch + 0) * 4], host[(1 * w + 0) * 4]);
    // Pixel 3 of row 1 is the first padding pixel, float 32, and must not be written.
    EXPECT_EQ(device_pixels[(1 * pitch + 3) * 4], -1.0f);
    std::vector<float> back(host.size(), 0.0f);
    ASSERT_TRUE(mv::ReadGpuWorld(device_, HostWorld(device_pixels, w, h, pitch), back.data(), w * 16, &error));
    EXPECT_EQ(back, host);
    // Arms the second download call, so the failure comes after part of the image has been read
    // and must still be reported.
    double_.fail("cuMemcpyDtoH_v2", 2, 1);
    EXPECT_FALSE(mv::ReadGpuWorld(device_, HostWorld(device_pixels, w, h, pitch), back.data(), w * 16, &error));
    EXPECT_EQ(error, "cuMemcpyDtoH failed: 1 injected failure");
    double_.fail("cuMemcpyHtoD_v2", 1, 1);
    EXPECT_FALSE(mv::WriteGpuWorld(device_, HostWorld(device_pixels, w, h, pitch), host.data(), w * 16, &error));
    EXPECT_EQ(error, "cuMemcpyHtoD failed: 1 injected failure");
    // Covers the two successful copies and the two failed ones together.
    EXPECT_EQ(double_.Stats().pushes, double_.Stats().pops);
    EXPECT_EQ(double_.Stats().uncontexted_uses, 0);
}

}  // namespace
