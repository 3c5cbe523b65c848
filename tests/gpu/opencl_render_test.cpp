// The OpenCL path on the machine's OpenCL device, compared with the CPU
// renderer, plus banding, work-group sizes, build errors and the program
// cache observed through the bound function table.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gpu/gpu_drivers.h"
#include "gpu/gpu_render.h"
#include "gpu/opencl_render.h"
#include "gpu_test_support.h"
#include "opencl_test_env.h"

namespace {

using mvgputest::ClImage;
using mvgputest::SharedClEnv;

// What the wrapped table saw; renders on several threads record at once.
std::mutex g_record_lock;
// The table as it was before wrapping; the wrappers forward to it, and TearDown puts it back.
mv::cl::Api g_real;
std::vector<size_t> g_buffer_sizes;
std::vector<MV_Frame> g_band_frames;
struct Enqueue {
    size_t global[2];
    bool has_local;
    size_t local[2];
};
std::vector<Enqueue> g_enqueues;
// Makes launches report success without running, so a test can claim a huge output backed by a
// tiny buffer.
bool g_skip_kernel_runs = false;
// If nonzero, the code returned for each launch that names a local size; launches without one
// still go through.
mv::cl::Int g_refuse_local = 0;
size_t g_group_size = 0;  // 0: ask the runtime
// Runs once, inside the next buffer creation, and lets a test interfere in the middle of a render.
std::function<void()> g_on_first_buffer;

mv::cl::Mem MV_CL_CALL RecordCreateBuffer(mv::cl::Context c, mv::cl::Bitfield flags, size_t size, void *host,
                                          mv::cl::Int *err)
{
    if (g_on_first_buffer) {
        auto hook = std::move(g_on_first_buffer);
        // Cleared before the call, since a moved-from function has no defined content and the hook
        // itself might create buffers. It also runs before the record lock is taken, because that
        // lock is not recursive.
        g_on_first_buffer = nullptr;
        hook();
    }
    std::lock_guard<std::mutex> hold(g_record_lock);
    g_buffer_sizes.push_back(size);
    // Recognises the per-band parameters by their size and the presence of initial data. A copy is
    // taken because the caller's memory need not outlive the call.
    if (size == sizeof(MV_Frame) && host) {
        MV_Frame f;
        std::memcpy(&f, host, sizeof f);
        g_band_frames.push_back(f);
    }
    return g_real.clCreateBuffer(c, flags, size, host, err);
}

mv::cl::Int MV_CL_CALL RecordEnqueue(mv::cl::Queue q, mv::cl::Kernel k, mv::cl::Uint dims, const size_t *offset,
                                     const size_t *global, const size_t *local, mv::cl::Uint n,
                                     const mv::cl::Event *wait, mv::cl::Event *event)
{
    // Without a local size zeros are stored, and has_local tells the cases apart.
    Enqueue e{{global[0], global[1]}, local != nullptr, {local ? local[0] : 0, local ? local[1] : 0}};
    {
        std::lock_guard<std::mutex> hold(g_record_lock);
        // Recorded before the refusal and the skip below, so refused and skipped launches count as
        // well. The lock is released before the real enqueue.
        g_enqueues.push_back(e);
    }
    if (local && g_refuse_local)
        return g_refuse_local;
    if (g_skip_kernel_runs)
        return 0;
    return g_real.clEnqueueNDRangeKernel(q, k, dims, offset, global, local, n, wait, event);
}

bool g_slow_arguments = false;

// Widens the gap between setting the last argument and the enqueue, where
// another render's arguments would slip in without the program's lock.
mv::cl::Int MV_CL_CALL SlowSetKernelArg(mv::cl::Kernel k, mv::cl::Uint index, size_t size, const void *value)
{
    const mv::cl::Int code = g_real.clSetKernelArg(k, index, size, value);
    if (g_slow_arguments && index == 4)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return code;
}

mv::cl::Int MV_CL_CALL FakeWorkGroupInfo(mv::cl::Kernel k, mv::cl::Device d, mv::cl::Uint param, size_t size,
                                         void *value, size_t *ret)
{
    // Only the largest-group-size question is answered with the test's number; other queries, or a
    // g_group_size of 0, reach the runtime.
    if (param == mv::cl::kKernelWorkGroupSize && g_group_size && size == sizeof(size_t)) {
        std::memcpy(value, &g_group_size, sizeof(size_t));
        return 0;
    }
    return g_real.clGetKernelWorkGroupInfo(k, d, param, size, value, ret);
}

// Swaps four entries of the bound OpenCL table for wrappers around each test, so the renderer's
// calls can be recorded, slowed or refused while its code runs unchanged. SetUp saves the real
// table before it wraps, and TearDown restores it and clears the shared records, so no setting
// carries over.
class OpenCLRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SharedClEnv().missing.empty())
            GTEST_SKIP() << "OpenCL not usable here: " << SharedClEnv().missing;
        std::string error;
        ASSERT_TRUE(mv::LoadOpenCL(&error)) << error;
        g_real = mv::OpenCLApi();
        mv::cl::Api &api = mv::OpenCLApi();
        api.clCreateBuffer = RecordCreateBuffer;
        api.clEnqueueNDRangeKernel = RecordEnqueue;
        api.clGetKernelWorkGroupInfo = FakeWorkGroupInfo;
        api.clSetKernelArg = SlowSetKernelArg;
        device_ = SharedClEnv().Device();
        // Set last: TearDown also runs after a skipped or failed SetUp, when g_real holds nothing
        // to restore.
        wrapped_ = true;
    }
    void TearDown() override
    {
        if (!wrapped_)
            return;
        // Drops the cached program, so the next test builds its own. That matters after a test
        // with a bad kernel text or one that gave up on explicit local sizes.
        mv::SetdownGpuDevice(device_);
        mv::OpenCLApi() = g_real;
        mv::SetOpenCLKernelTextForTesting(nullptr);
        g_buffer_sizes.clear();
        g_band_frames.clear();
        g_enqueues.clear();
        g_skip_kernel_runs = false;
        g_refuse_local = 0;
        g_group_size = 0;
        g_on_first_buffer = nullptr;
        g_slow_arguments = false;
    }

    // Renders `frame` from `src` on the device and returns the output pixels.
    int Render(const MV_Frame &frame, const mv::FieldTable &table, const std::vector<float> *src, int src_w, int src_h,
               std::vector<float> &out, std::string &error, const mv::AbortCheck &abort = nullptr)
    {
        // The -7 fill exposes pixels that the kernel did not write.
        std::vector<float> blank(static_cast<size_t>(frame.out_pitch) * static_cast<size_t>(frame.out_h) * 4, -7.0f);
        ClImage dst(SharedClEnv(), blank);
        // One pixel, because the image object is created even when the frame has no input.
        std::vector<float> none(4, 0.0f);
        ClImage in(SharedClEnv(), src ? *src : none);
        mv::GpuWorld src_world = src ? in.World(src_w, src_h, frame.src_pitch) : mv::GpuWorld{};
        int result = mv::RenderGpu(device_, frame, table, src_world, dst.World(frame.out_w, frame.out_h, frame.out_pitch),
                                   mv::GpuAllocator{}, abort, &error);
        out = dst.Read();
        return result;
    }

    mv::GpuDevice device_;
    bool wrapped_ = false;
};

struct AgreementCase {
    const char *name;
    int edge_mode;
    int bicubic;
    int aa_max;
    float downsample;  // render pixels per full-res pixel
    float off_x, off_y;
    float amount;
    int field;  // 0 empty, 1 inside the layer, 2 painted past the layer's edge
    bool input;
    bool out_of_range = false;  // alpha outside [0, 1] and colour above 1
};

// Each row differs from plain rendering in a few settings, so a failing name points to the feature
// involved. The values cover both filters and edge modes, scaling, offsets, amounts of 0 and 1.5,
// an empty field and a missing input.
const AgreementCase kAgreement[] = {
    {"bilinear_transparent", MV_EDGE_TRANSPARENT, 0, 1, 1.0f, 0, 0, 1.0f, 1, true},
    {"bicubic_repeat", MV_EDGE_REPEAT, 1, 1, 1.0f, 0, 0, 1.0f, 1, true},
    {"aa_normal", MV_EDGE_TRANSPARENT, 1, 4, 1.0f, 0, 0, 1.0f, 1, true},
    {"aa_high_repeat", MV_EDGE_REPEAT, 0, 8, 1.0f, 0, 0, 1.5f, 1, true},
    {"downsample_half", MV_EDGE_TRANSPARENT, 1, 4, 0.5f, 0, 0, 1.0f, 1, true},
    {"offset", MV_EDGE_REPEAT, 1, 4, 1.0f, 13.5f, -7.25f, 1.0f, 1, true},
    {"amount_zero", MV_EDGE_TRANSPARENT, 1, 4, 1.0f, 0, 0, 0.0f, 1, true},
    {"amount_150", MV_EDGE_TRANSPARENT, 1, 8, 1.0f, 0, 0, 1.5f, 1, true},
    {"empty_field", MV_EDGE_REPEAT, 1, 4, 1.0f, 0, 0, 1.0f, 0, true},
    {"past_the_layer", MV_EDGE_TRANSPARENT, 0, 4, 1.0f, 0, 0, 1.0f, 2, true},
    {"past_the_layer_repeat", MV_EDGE_REPEAT, 1, 8, 1.0f, 0, 0, 1.5f, 2, true},
    {"no_input", MV_EDGE_TRANSPARENT, 1, 4, 1.0f, 0, 0, 1.0f, 1, false},
    {"out_of_range_bicubic", MV_EDGE_TRANSPARENT, 1, 4, 1.0f, 0, 0, 1.0f, 2, true, true},
    {"out_of_range_bilinear_repeat", MV_EDGE_REPEAT, 0, 8, 1.0f, 0, 0, 1.5f, 1, true, true},
};

TEST_F(OpenCLRender, AgreesWithTheCpuRenderer)
{
    for (const AgreementCase &c : kAgreement) {
        SCOPED_TRACE(c.name);
        const int layer_w = 120, layer_h = 90;
        const int src_w = c.input ? static_cast<int>(layer_w * c.downsample) : 0;
        const int src_h = c.input ? static_cast<int>(layer_h * c.downsample) : 0;
        // The output grows past the layer on the right and the bottom.
        MV_Frame frame = mvgputest::GpuFrame(-3, -2, static_cast<int>(139 * c.downsample),
                                             static_cast<int>(101 * c.downsample), 0, 0, src_w, src_h);
        // Must precede PaintedTable, which uses the scale and offset to find the layer area the
        // output reaches.
        frame.ds_x = frame.ds_y = c.downsample;
        frame.inv_ds_x = frame.inv_ds_y = 1.0f / c.downsample;
        frame.off_x = c.off_x;
        frame.off_y = c.off_y;
        frame.amount = c.amount;
        frame.edge_mode = c.edge_mode;
        frame.bicubic = c.bicubic;
        frame.aa_max = c.aa_max;
        // With radius 40, a centre at (60, 45) stays inside the 120 x 90 layer. A centre at (112,
        // 20) reaches x = 152 and y = -20, past the right and top edges.
        const float cx = c.field == 2 ? 112.0f : 60.0f, cy = c.field == 2 ? 20.0f : 45.0f;
        // The offset is taken off the centre because the table works in output / scale - offset
        // coordinates; the disc thus lands in the same place of the output in offset cases.
        mv::FieldTable table =
            mvgputest::PaintedTable(frame, 6.0f, cx - c.off_x, cy - c.off_y, 40.0f, c.field == 0 ? 0.0f : 0.45f);
        if (c.field != 0) {
            // An empty table would let both renderers agree without testing the displacement.
            ASSERT_GT(table.tab_w, 0);
        }
        std::vector<float> src = mvgputest::NoiseImage(src_w, src_h, src_w, 11);
        if (c.out_of_range)
            mvgputest::StretchChannels(src);
        std::vector<float> gpu;
        std::string error;
        ASSERT_EQ(Render(frame, table, c.input ? &src : nullptr, src_w, src_h, gpu, error), mv::kGpuFinished) << error;
        const std::vector<float> cpu = mvgputest::CpuReference(frame, table, src, src_w, src_h, src_w);
        ASSERT_EQ(gpu.size(), cpu.size());
        int bad = 0;
        for (size_t i = 0; i < cpu.size(); ++i) {
            // Absolute up to magnitude 1 and relative above it: an expected 2.5 may differ by
            // 2.5e-4.
            const float tolerance = 1e-4f * std::max(1.0f, std::fabs(cpu[i]));
            // Written as a negated comparison so that a NaN fails too. All mismatches are counted,
            // but only the first five are printed.
            if (!(std::fabs(gpu[i] - cpu[i]) <= tolerance) && bad++ < 5) {
                ADD_FAILURE() << "pixel " << i / 4 << " channel " << i % 4 << ": OpenCL " << gpu[i] << ", CPU "
                              << cpu[i];
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(OpenCLRender, RendersOnSeveralThreadsShareOneProgram)
{
    // Each thread sets the shared kernel's arguments for its own buffers.
    g_slow_arguments = true;
    const int kThreads = 4;
    std::vector<MV_Frame> frames;
    std::vector<mv::FieldTable> tables;
    std::vector<std::vector<float>> sources;
    for (int t = 0; t < kThreads; ++t) {
        // Sizes, fields and sources differ by thread, from 61 x 45 for the first to 82 x 54 for
        // the last, so mixed-up arguments change the picture.
        MV_Frame frame = mvgputest::GpuFrame(0, 0, 61 + t * 7, 45 + t * 3, 0, 0, 60, 44);
        frame.bicubic = t & 1;
        frame.aa_max = 4;
        tables.push_back(mvgputest::PaintedTable(frame, 4.0f, 20.0f + t * 5.0f, 22.0f, 18.0f, 0.2f + 0.1f * t));
        frames.push_back(frame);
        sources.push_back(mvgputest::NoiseImage(60, 44, 60, 100 + t));
    }
    std::vector<std::vector<float>> outputs(kThreads);
    std::vector<int> results(kThreads, -1);
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Repeating the render raises the chance of overlap; the last round's result is the
            // one kept.
            for (int round = 0; round < 3; ++round)
                results[t] = Render(frames[t], tables[t], &sources[t], 60, 44, outputs[t], errors[t]);
        });
    // The comparison waits for all threads, since each writes into its own slot of the shared
    // vectors.
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(results[t], mv::kGpuFinished) << errors[t];
        const std::vector<float> cpu = mvgputest::CpuReference(frames[t], tables[t], sources[t], 60, 44, 60);
        ASSERT_EQ(outputs[t].size(), cpu.size());
        for (size_t i = 0; i < cpu.size(); ++i)
            ASSERT_NEAR(outputs[t][i], cpu[i],
                        1e-4f * std::max(1.0f, std::fabs(cpu[i])))
                << "thread " << t << " value " << i;
    }
}

TEST_F(OpenCLRender, DrawsLargeOutputsInBandsOfAboutAMillionPixels)
{
    g_skip_kernel_runs = true;
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 3000, 2000, 0, 0, 0, 0);
    mv::FieldTable empty;
    // One pixel is enough behind a claimed 3000 x 2000 output, because no kernel runs.
    std::vector<float> tiny(4, 0.0f);
    ClImage dst(SharedClEnv(), tiny);
    std::string error;
    ASSERT_EQ(mv::RenderGpu(device_, frame, empty, mv::GpuWorld{}, dst.World(3000, 2000, 3000), mv::GpuAllocator{},
                            nullptr, &error),
              mv::kGpuFinished)
        << error;
    ASSERT_EQ(g_band_frames.size(), 6u);
    ASSERT_EQ(g_enqueues.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        // 349 rows of 3000 pixels make 1,047,000; five such bands cover 1745 rows and leave 255
        // for the sixth.
        const int rows = i < 5 ? 349 : 255;
        EXPECT_EQ(g_band_frames[i].band_y0, static_cast<int>(i) * 349);
        // In a band's frame out_h is the row where the band ends, not its height: the second band
        // runs from 349 to 698.
        EXPECT_EQ(g_band_frames[i].out_h, static_cast<int>(i) * 349 + rows);
        EXPECT_EQ(g_enqueues[i].global[0], 3008u);  // 3000 rounded up to the 16-wide groups
        // Rounded up to groups of 16 rows: 349 becomes 352 and 255 becomes 256.
        EXPECT_EQ(g_enqueues[i].global[1], static_cast<size_t>((rows + 15) / 16 * 16));
    }
}

TEST_F(OpenCLRender, EmptyFieldLaunchesWithFourByteDummyBuffers)
{
    g_skip_kernel_runs = true;
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 20, 3, 0, 0, 0, 0);
    mv::FieldTable empty;
    std::vector<float> pixels(20 * 3 * 4, 0.0f);
    ClImage dst(SharedClEnv(), pixels);
    std::string error;
    ASSERT_EQ(mv::RenderGpu(device_, frame, empty, mv::GpuWorld{}, dst.World(20, 3, 20), mv::GpuAllocator{}, nullptr,
                            &error),
              mv::kGpuFinished)
        << error;
    // Two placeholders come first and the frame parameters last. The placeholders are needed
    // because OpenCL refuses to create a buffer of size zero.
    ASSERT_EQ(g_buffer_sizes.size(), 3u);
    EXPECT_EQ(g_buffer_sizes[0], 4u);
    EXPECT_EQ(g_buffer_sizes[1], 4u);
    EXPECT_EQ(g_buffer_sizes[2], sizeof(MV_Frame));
}

TEST_F(OpenCLRender, AbortBetweenBandsStopsAfterTheFirst)
{
    g_skip_kernel_runs = true;
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 3000, 2000, 0, 0, 0, 0);
    mv::FieldTable empty;
    std::vector<float> tiny(4, 0.0f);
    ClImage dst(SharedClEnv(), tiny);
    std::string error;
    EXPECT_EQ(mv::RenderGpu(device_, frame, empty, mv::GpuWorld{}, dst.World(3000, 2000, 3000), mv::GpuAllocator{},
                            [] { return true; }, &error),
              mv::kGpuAborted);
    EXPECT_EQ(g_enqueues.size(), 1u);
}

// The chosen area never exceeds the limit: 255 is one short of 16 x 16, so it gives 16 x 8. Below
// 16 no pair is offered and both values are 0.
TEST(ChooseLocalSize, FollowsTheLargestWorkGroupSize)
{
    const struct {
        size_t largest, x, y;
    } cases[] = {{1024, 16, 16}, {256, 16, 16}, {255, 16, 8}, {128, 16, 8}, {127, 8, 8}, {64, 8, 8},
                 {63, 8, 4},     {32, 8, 4},    {31, 4, 4},   {16, 4, 4},   {15, 0, 0},  {1, 0, 0}};
    for (const auto &c : cases) {
        // Starting from 99 shows that both values are written, also when the answer is 0.
        size_t x = 99, y = 99;
        mv::ChooseLocalSize(c.largest, x, y);
        EXPECT_EQ(x, c.x) << c.largest;
        EXPECT_EQ(y, c.y) << c.largest;
    }
}

TEST_F(OpenCLRender, RefusedLocalSizeSwitchesToRuntimeSizesForGood)
{
    g_group_size = 64;
    // Refuses launches that name a local size for the whole test, so a renderer that tried one
    // again would show up as an additional enqueue.
    g_refuse_local = mv::cl::kInvalidWorkGroupSize;
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 37, 29, 0, 0, 37, 29);
    mv::FieldTable table = mvgputest::PaintedTable(frame, 4.0f, 18.0f, 14.0f, 12.0f, 0.3f);
    const std::vector<float> src = mvgputest::NoiseImage(37, 29, 37, 5);
    std::vector<float> out;
    std::string error;
    ASSERT_EQ(Render(frame, table, &src, 37, 29, out, error), mv::kGpuFinished) << error;
    // The refused 8 x 8 attempt and its repeat. The repeat uses the exact 37 x 29, since rounding
    // up to 40 x 32 is only needed for explicit groups.
    ASSERT_EQ(g_enqueues.size(), 2u);
    EXPECT_TRUE(g_enqueues[0].has_local);
    EXPECT_EQ(g_enqueues[0].local[0], 8u);  // largest size 64 gives 8 x 8
    EXPECT_EQ(g_enqueues[0].local[1], 8u);
    EXPECT_EQ(g_enqueues[0].global[0], 40u);
    EXPECT_EQ(g_enqueues[0].global[1], 32u);
    EXPECT_FALSE(g_enqueues[1].has_local);
    EXPECT_EQ(g_enqueues[1].global[0], 37u);
    EXPECT_EQ(g_enqueues[1].global[1], 29u);

    // The next render on the same program asks for runtime sizes at once, and
    // the picture is still right.
    g_enqueues.clear();
    ASSERT_EQ(Render(frame, table, &src, 37, 29, out, error), mv::kGpuFinished) << error;
    ASSERT_EQ(g_enqueues.size(), 1u);
    EXPECT_FALSE(g_enqueues[0].has_local);
    const std::vector<float> cpu = mvgputest::CpuReference(frame, table, src, 37, 29, 37);
    for (size_t i = 0; i < cpu.size(); ++i)
        ASSERT_NEAR(out[i], cpu[i], 1e-4f * std::max(1.0f, std::fabs(cpu[i])))
            << i;
}

TEST_F(OpenCLRender, OtherLaunchErrorsAreNotTakenForARefusedSize)
{
    // Only an invalid work-group size leads to a second attempt. This error ends the render after
    // one launch and is reported as out of memory.
    g_refuse_local = mv::cl::kOutOfResources;
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 20, 3, 0, 0, 0, 0);
    mv::FieldTable empty;
    std::vector<float> out;
    std::string error;
    EXPECT_EQ(Render(frame, empty, nullptr, 0, 0, out, error), mv::kGpuOutOfMemory);
    EXPECT_EQ(error, "OpenCL launch failed (-5)");
    EXPECT_EQ(g_enqueues.size(), 1u);
}

TEST_F(OpenCLRender, BuildErrorCarriesAtMost600CharactersOfTheLog)
{
    std::string bad = "#pragma OPENCL FP_CONTRACT OFF\n";
    // Two hundred kernels with one undeclared name each, to make the compiler's log far longer
    // than the limit.
    for (int i = 0; i < 200; ++i)
        bad += "__kernel void k" + std::to_string(i) + "(__global float *a) { a[0] = undeclared_value_" +
               std::to_string(i) + "; }\n";
    mv::SetOpenCLKernelTextForTesting(bad.c_str());
    std::string error;
    EXPECT_EQ(mv::GetCLProgram(device_, &error), nullptr);
    const std::string prefix = "OpenCL build failed (-11): ";
    // An assertion, because the length check below subtracts the prefix.
    ASSERT_EQ(error.compare(0, prefix.size(), prefix), 0) << error;
    EXPECT_EQ(error.size() - prefix.size(), 600u);
    // Finding the first kernel's error shows that the log is cut at its end, where the least
    // useful repeats are.
    EXPECT_NE(error.find("undeclared_value_0"), std::string::npos);

    // A failed build is not cached: the right text builds on the next use.
    mv::SetOpenCLKernelTextForTesting(nullptr);
    EXPECT_NE(mv::GetCLProgram(device_, &error), nullptr) << error;
}

TEST_F(OpenCLRender, ProgramIsCachedPerContextAndDevice)
{
    std::string error;
    auto first = mv::GetCLProgram(device_, &error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(mv::GetCLProgram(device_, &error), first);

    cl_int err = CL_SUCCESS;
    cl_device_id id = SharedClEnv().device;
    // A second context on the same device, so the context is the only part of the cache key that
    // differs.
    cl_context other = clCreateContext(nullptr, 1, &id, nullptr, nullptr, &err);
    ASSERT_EQ(err, CL_SUCCESS);
    mv::GpuDevice second_device = device_;
    second_device.context = other;
    auto second = mv::GetCLProgram(second_device, &error);
    ASSERT_NE(second, nullptr) << error;
    EXPECT_NE(second, first);

    // Setting one device down empties the entry the test still holds, and leaves the other
    // context's program alone.
    mv::SetdownGpuDevice(second_device);
    EXPECT_EQ(second->kernel, nullptr);
    EXPECT_EQ(second->program, nullptr);
    EXPECT_NE(first->kernel, nullptr);
    clReleaseContext(other);
}

TEST_F(OpenCLRender, SetdownDuringARenderMakesThatRenderFail)
{
    std::string error;
    // Builds the program beforehand, so the render starts with one that the hook can take away.
    ASSERT_TRUE(mv::SetupGpuDevice(device_, &error)) << error;
    // The render holds the program when the device goes down under it.
    g_on_first_buffer = [this] { mv::SetdownGpuDevice(device_); };
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 20, 3, 0, 0, 0, 0);
    mv::FieldTable empty;
    std::vector<float> out;
    EXPECT_EQ(Render(frame, empty, nullptr, 0, 0, out, error), mv::kGpuFailed);
    // -48 is OpenCL's invalid-kernel code. No enqueue was recorded, so the render gives up before
    // it reaches the launch.
    EXPECT_EQ(error, "OpenCL launch failed (-48)");
    EXPECT_TRUE(g_enqueues.empty());

    // The next render builds the program again.
    EXPECT_EQ(Render(frame, empty, nullptr, 0, 0, out, error), mv::kGpuFinished) << error;
}

TEST_F(OpenCLRender, NothingToDrawAndMissingOutput)
{
    mv::FieldTable empty;
    std::string error = "untouched";
    // Zero width means success before the missing output is looked at, and the error text is left
    // alone.
    MV_Frame frame = mvgputest::GpuFrame(0, 0, 0, 5, 0, 0, 0, 0);
    EXPECT_EQ(mv::RenderGpu(device_, frame, empty, {}, {}, {}, nullptr, &error), mv::kGpuFinished);
    EXPECT_EQ(error, "untouched");
    // Now there are pixels to draw, so the missing output becomes an error.
    frame.out_w = 4;
    frame.out_pitch = 4;
    EXPECT_EQ(mv::RenderGpu(device_, frame, empty, {}, {}, {}, nullptr, &error), mv::kGpuFailed);
    EXPECT_EQ(error, "no output buffer");
    mv::GpuDevice metal = device_;
    // The context, device and queue stay valid, and a real output is supplied below, so the
    // framework value is the only thing left to refuse.
    metal.framework = 2;
    std::vector<float> pixels(4 * 5 * 4, 0.0f);
    ClImage dst(SharedClEnv(), pixels);
    EXPECT_EQ(mv::RenderGpu(metal, frame, empty, {}, dst.World(4, 5, 4), {}, nullptr, &error), mv::kGpuFailed);
    EXPECT_EQ(error, "unsupported GPU framework");
    EXPECT_FALSE(mv::SetupGpuDevice(metal, &error));
}

TEST_F(OpenCLRender, WorldCopiesHonourThePitch)
{
    // Rows hold 5 pixels but start 8 apart on the device, 128 bytes against 80 in host memory.
    const int w = 5, h = 3, pitch = 8;
    std::vector<float> device_pixels(static_cast<size_t>(pitch) * h * 4, -1.0f);
    ClImage world(SharedClEnv(), device_pixels);
    std::vector<float> host(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < host.size(); ++i)
        host[i] = static_cast<float>(i);
    std::string error;
    ASSERT_TRUE(mv::WriteGpuWorld(device_, world.World(w, h, pitch), host.data(), w * 16, &error)) << error;
    const std::vector<float> raw = world.Read();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < pitch; ++x)
            for (int c = 0; c < 4; ++c) {
                const float v = raw[(static_cast<size_t>(y) * pitch + x) * 4 + c];
                // The three padding pixels of each row must keep their -1, so the write may not
                // copy whole device rows.
                EXPECT_EQ(v, x < w ? host[(static_cast<size_t>(y) * w + x) * 4 + c] : -1.0f);
            }
    std::vector<float> back(host.size(), 0.0f);
    ASSERT_TRUE(mv::ReadGpuWorld(device_, world.World(w, h, pitch), back.data(), w * 16, &error)) << error;
    EXPECT_EQ(back, host);
    // An empty world has nothing to copy, which counts as success.
    EXPECT_TRUE(mv::ReadGpuWorld(device_, mv::GpuWorld{}, back.data(), w * 16, &error));
}

}  // namespace
