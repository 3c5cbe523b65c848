// One GPU frame from start to output: the failure count and the pause, the
// CPU fallback and its copies, with the driver double as the GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cuda_double_env.h"
#include "gpu/gpu_fallback.h"
#include "gpu/gpu_pause.h"
#include "gpu_test_support.h"

namespace {

using mvgputest::HostWorld;

// Counts milliseconds: the 60 s pause ends after g_now has moved by 59999 + 1. Time stands still
// unless a test advances it, so the tests never have to wait.
std::int64_t g_now = 0;
std::int64_t TestClock() { return g_now; }

const char *const kPaused = "GPU rendering paused for 60 s after repeated failures";

class GpuFrameTest : public mvgputest::CudaDoubleTest {
protected:
    void SetUp() override
    {
        CudaDoubleTest::SetUp();
        g_now = 1000000;
        // The clock and the failure count live outside the fixture, so both are set here and
        // undone in TearDown. Otherwise a failure counted in one test would bring the next test
        // closer to a pause.
        mv::SetGpuClockForTesting(TestClock);
        mv::ResetGpuPauseForTesting();
        // The output covers x from -2 to 31 and y from -1 to 20, so it reaches past the 30 x 20
        // input on the left, top and right.
        frame_ = mvgputest::GpuFrame(-2, -1, 33, 21, 0, 0, 30, 20);
        frame_.bicubic = 1;
        frame_.aa_max = 4;
        // PaintedTable also writes the table geometry into frame_, so the rectangles must be set
        // before this call.
        table_ = mvgputest::PaintedTable(frame_, 4.0f, 15.0f, 10.0f, 12.0f, 0.4f);
        src_ = mvgputest::NoiseImage(30, 20, 30, 77);
        // No correct render leaves -1 here, so pixels that nobody wrote show up in the
        // comparisons.
        dst_.assign(33 * 21 * 4, -1.0f);
    }
    void TearDown() override
    {
        mv::SetGpuClockForTesting(nullptr);
        mv::ResetGpuPauseForTesting();
        CudaDoubleTest::TearDown();
    }

    // kGpuFrameDone is returned for a GPU render and for a successful CPU fallback alike. Tests
    // therefore tell the two apart by the log and the double's launch count.
    int Run(bool input_lacks_pointer = false, const mv::AbortCheck &abort = nullptr)
    {
        mv::GpuWorld src = input_lacks_pointer ? mv::GpuWorld{} : HostWorld(src_, 30, 20, 30);
        return mv::RunGpuFrame(device_, frame_, table_, src, input_lacks_pointer, HostWorld(dst_, 33, 21, 33), {},
                               abort, [this](const std::string &line) { log_.push_back(line); });
    }
    // Spoils one launch; the Run after it succeeds unless this is called again. Code 1 counts
    // towards the pause, while code 2 is reported as out of memory and does not.
    void FailNextLaunch(int code) { double_.fail("cuLaunchKernel", 1, code); }
    int Count(const std::string &line) const { return static_cast<int>(std::count(log_.begin(), log_.end(), line)); }

    MV_Frame frame_;
    mv::FieldTable table_;
    std::vector<float> src_, dst_;
    std::vector<std::string> log_;
};

TEST_F(GpuFrameTest, TwoCountedFailuresInARowPauseTheGpuForAMinute)
{
    FailNextLaunch(1);
    EXPECT_EQ(Run(), mv::kGpuFrameDone);
    EXPECT_TRUE(mv::GpuAllowedNow());
    FailNextLaunch(1);
    EXPECT_EQ(Run(), mv::kGpuFrameDone);
    EXPECT_EQ(Count(kPaused), 1);
    EXPECT_EQ(Count("GPU render failed (CUDA launch failed: 1 injected failure); rendering this frame on the CPU"), 2);
    EXPECT_FALSE(mv::GpuAllowedNow());
    // The limit is exact: still paused after 59999 ms, allowed again at 60000.
    g_now += 59999;
    EXPECT_FALSE(mv::GpuAllowedNow());
    g_now += 1;
    EXPECT_TRUE(mv::GpuAllowedNow());

    // The pause restarted the count: one more failure alone does not pause.
    FailNextLaunch(1);
    EXPECT_EQ(Run(), mv::kGpuFrameDone);
    EXPECT_TRUE(mv::GpuAllowedNow());
}

TEST_F(GpuFrameTest, ASuccessBetweenFailuresPreventsThePause)
{
    FailNextLaunch(1);
    EXPECT_EQ(Run(), mv::kGpuFrameDone);
    EXPECT_EQ(Run(), mv::kGpuFrameDone);
    FailNextLaunch(1);
    EXPECT_EQ(Run(), mv::kGpuFrameDone);
    EXPECT_TRUE(mv::GpuAllowedNow());
    EXPECT_EQ(Count(kPaused), 0);
}

TEST_F(GpuFrameTest, MemoryFailuresFallBackWithoutCounting)
{
    // Three in a row is one more than the two counted failures that would pause.
    for (int i = 0; i < 3; ++i) {
        FailNextLaunch(2);
        EXPECT_EQ(Run(), mv::kGpuFrameDone);
    }
    EXPECT_TRUE(mv::GpuAllowedNow());
    EXPECT_EQ(Count("GPU render failed (CUDA launch failed: 2 out of memory); rendering this frame on the CPU"), 3);
    EXPECT_EQ(Count(kPaused), 0);
}

TEST_F(GpuFrameTest, AbortNeitherCountsNorFallsBack)
{
    FailNextLaunch(1);
    EXPECT_EQ(Run(), mv::kGpuFrameDone);
    std::fill(dst_.begin(), dst_.end(), -1.0f);
    // Forgets the first run's calls, so the counts below belong to the aborted run alone.
    double_.reset();
    EXPECT_EQ(Run(false, [] { return true; }), mv::kGpuFrameAborted);
    // The callback returns true from the start, yet one launch happens: the abort takes effect
    // only after it.
    EXPECT_EQ(double_.launch_count(), 1);
    EXPECT_EQ(double_.Stats().uncontexted_uses, 0);  // no fallback copies
    // The single line comes from the first run; the abort logged nothing.
    EXPECT_EQ(log_.size(), 1u);
    // The earlier failure still counts: one more pauses.
    FailNextLaunch(1);
    EXPECT_EQ(Run(), mv::kGpuFrameDone);
    EXPECT_FALSE(mv::GpuAllowedNow());
}

TEST_F(GpuFrameTest, FallbackOutputEqualsTheCpuRender)
{
    // A frame the GPU cannot draw at all: its module does not load.
    mv::SetdownGpuDevice(device_);
    double_.fail("cuModuleLoadData", 1, 200);
    EXPECT_EQ(Run(), mv::kGpuFrameDone);
    ASSERT_EQ(double_.launch_count(), 0);
    EXPECT_EQ(Count("GPU render failed (cuModuleLoadData failed: 200 injected failure); rendering this frame on the CPU"),
              1);
    // Exact equality is right here, because both pictures come from the CPU renderer.
    EXPECT_EQ(dst_, mvgputest::CpuReference(frame_, table_, src_, 30, 20, 30));
}

TEST_F(GpuFrameTest, InputWithoutDevicePointerRendersFromNothing)
{
    MV_Frame no_input = frame_;
    no_input.src_w = no_input.src_h = no_input.src_pitch = 0;
    frame_ = no_input;
    EXPECT_EQ(Run(true), mv::kGpuFrameDone);
    // The missing pointer is noticed before anything is launched.
    EXPECT_EQ(double_.launch_count(), 0);
    EXPECT_EQ(Count("GPU render failed (no device pointer for the input); rendering this frame on the CPU"), 1);
    // With transparent edges and no input each pixel is zero, which also shows that the -1 fill
    // was overwritten.
    EXPECT_TRUE(std::all_of(dst_.begin(), dst_.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(Run(true), mv::kGpuFrameDone);
    EXPECT_FALSE(mv::GpuAllowedNow());  // both were counted
}

TEST_F(GpuFrameTest, FailedFallbackCopiesAreReported)
{
    FailNextLaunch(1);
    // The fallback first copies the input to the host. When that fails there is nothing to render
    // from, so the frame ends with the read error.
    double_.fail("cuMemcpyDtoH_v2", 1, 1);
    EXPECT_EQ(Run(), mv::kGpuFrameReadFailed);
    EXPECT_EQ(Count("GPU fallback: reading the input failed (cuMemcpyDtoH failed: 1 injected failure)"), 1);

    // Clears the failure counted by the first run; a second one on top of it would start the
    // pause.
    mv::ResetGpuPauseForTesting();
    FailNextLaunch(1);
    double_.fail("cuMemcpyHtoD_v2", 1, 1);
    EXPECT_EQ(Run(), mv::kGpuFrameWriteFailed);
    EXPECT_EQ(Count("GPU fallback: writing the output failed (cuMemcpyHtoD failed: 1 injected failure)"), 1);
}

}  // namespace
