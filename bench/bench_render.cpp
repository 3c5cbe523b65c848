// CPU render of a frame under a painted field, against OpenCV's bicubic remap
// of the same image through a precomputed map of the same distortion (timed
// within the same iterations, reported as the ratio x_opencv), against the
// whole job a user runs instead (the field evaluated into that map by our own
// code on all threads, then the remap: x_opencv_job), and the CPU kernel's
// builds (per-pixel, AVX2, AVX-512) against each other and the same remap.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "cpu_kernel_select.h"
#include "cpu_renderer.h"
#include "field_store.h"
#include "field_table.h"
#include "mesh_format.h"
#include "platform.h"

#if defined(MV_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

struct Scene {
    int w = 0, h = 0;
    mv::FieldStore store;
    mv::FieldWindow window;  // the store's tiles under the frame
    std::vector<std::uint8_t> mesh;
    mv::FieldTable table;
    MV_Frame frame{};
    std::vector<std::uint8_t> src8, dst8;
    std::vector<float> src32, dst32;
#if defined(MV_HAVE_OPENCV)
    cv::Mat map;  // CV_32FC2 source index positions
#endif
};

// A twirl around the centre and a bulge below it, covering the frame.
void PaintField(mv::FieldStore &s, int w, int h)
{
    const float cx = 0.5f * w, cy = 0.45f * h, R = 0.6f * static_cast<float>(std::max(w, h));
    const float bx = 0.6f * w, by = 0.7f * h, B = 0.35f * h;
    int ni = static_cast<int>(std::ceil(w / s.spacing)) + 2, nj = static_cast<int>(std::ceil(h / s.spacing)) + 2;
    for (int j = -2; j <= nj; ++j)
        for (int i = -2; i <= ni; ++i) {
            float x = i * s.spacing, y = j * s.spacing;
            float hx = x - cx, hy = y - cy, r = std::sqrt(hx * hx + hy * hy);
            float th = r < R ? 0.9f * (1 - r / R) * (1 - r / R) : 0.0f;
            float sx = cx + std::cos(th) * hx - std::sin(th) * hy, sy = cy + std::sin(th) * hx + std::cos(th) * hy;
            float gx = sx - bx, gy = sy - by, q = (gx * gx + gy * gy) / (B * B);
            if (q < 1) {
                float k = 1 - 0.5f * (1 - q) * (1 - q);
                sx = bx + gx * k;
                sy = by + gy * k;
            }
            s.SetNode(i, j, sx - x + 0.01f, sy - y);
        }
}

Scene &GetScene(int w, int h, float spacing)
{
    static std::map<std::tuple<int, int, float>, std::unique_ptr<Scene>> cache;
    auto &slot = cache[{w, h, spacing}];
    if (slot)
        return *slot;
    slot = std::make_unique<Scene>();
    Scene &sc = *slot;
    sc.w = w;
    sc.h = h;
    mv::FieldStore &store = sc.store;
    store.spacing = spacing;
    PaintField(store, w, h);
    const auto tile = [&](double p) { return static_cast<std::int32_t>(std::floor(std::floor(p / spacing) / MV_TILE)); };
    sc.window.Gather(store, tile(-2.0 * spacing), tile(-2.0 * spacing), tile(w + 3.0 * spacing), tile(h + 3.0 * spacing));
    sc.mesh = mv::WriteMesh(store);
    mv::BuildFieldTable(sc.mesh.data(), sc.mesh.size(), 0, 0, w, h, sc.table, nullptr);
    MV_Frame &F = sc.frame;
    F.out_w = F.src_w = w;
    F.out_h = F.src_h = h;
    F.ds_x = F.ds_y = F.inv_ds_x = F.inv_ds_y = 1.0f;
    F.amount = 1.0f;
    F.edge_mode = MV_EDGE_TRANSPARENT;
    F.aa_max = 4;
    F.bicubic = 1;
    mv::SetFrameTable(F, sc.table);
    size_t n = static_cast<size_t>(w) * h * 4;
    sc.src8.resize(n);
    sc.dst8.resize(n);
    sc.src32.resize(n);
    sc.dst32.resize(n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            size_t k = (static_cast<size_t>(y) * w + x) * 4;
            std::uint8_t v[4] = {255, static_cast<std::uint8_t>(x * 7 ^ y * 3), static_cast<std::uint8_t>(x + y),
                                 static_cast<std::uint8_t>((x / 8 + y / 8) % 2 * 200)};
            for (int c = 0; c < 4; ++c) {
                sc.src8[k + c] = v[c];
                sc.src32[k + c] = v[c] / 255.0f;
            }
        }
#if defined(MV_HAVE_OPENCV)
    sc.map.create(h, w, CV_32FC2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto e = store.Evaluate(x + 0.5f, y + 0.5f);
            sc.map.at<cv::Vec2f>(y, x) = cv::Vec2f(x + e.u[0], y + e.u[1]);
        }
#endif
    return sc;
}

int ThreadsArg(const benchmark::State &state)
{
    int t = static_cast<int>(state.range(3));
    return t > 0 ? t : static_cast<int>(std::max(1u, mv::platform::ProcessorCount()));
}

#if defined(MV_HAVE_OPENCV)
// The first half of the whole job: the scene's field evaluated at every pixel
// centre into OpenCV's map (source index positions) by our own field code on
// `threads` threads, each a share of the rows.
void EvaluateMap(const Scene &sc, cv::Mat &map, int threads)
{
    auto rows = [&sc, &map](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            cv::Vec2f *m = map.ptr<cv::Vec2f>(y);
            for (int x = 0; x < sc.w; ++x) {
                float ux = 0.0f, uy = 0.0f;
                sc.window.EvaluateU(x + 0.5f, y + 0.5f, ux, uy);
                m[x] = cv::Vec2f(x + ux, y + uy);
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(rows, sc.h * t / threads, sc.h * (t + 1) / threads);
    rows(0, sc.h / threads);
    for (std::thread &t : pool)
        t.join();
}

// OpenCV's bicubic remap of the same image through the precomputed map, on
// `threads` threads.
struct OpenCvPeer {
    cv::Mat src, dst;
    const cv::Mat *map;
    OpenCvPeer(Scene &sc, bool f32, int threads)
        : src(f32 ? cv::Mat(sc.h, sc.w, CV_32FC4, sc.src32.data()) : cv::Mat(sc.h, sc.w, CV_8UC4, sc.src8.data())),
          dst(f32 ? cv::Mat(sc.h, sc.w, CV_32FC4) : cv::Mat(sc.h, sc.w, CV_8UC4)), map(&sc.map)
    {
        cv::setNumThreads(threads);
    }
    void Run() { cv::remap(src, dst, *map, cv::noArray(), cv::INTER_CUBIC, cv::BORDER_CONSTANT); }
};
#endif

// The time of one call: processor time on one thread (less disturbed by
// other work on the machine), wall time on several.
template <class Fn>
double Seconds(int threads, Fn &&fn)
{
    if (threads == 1) {
        std::clock_t c0 = std::clock();
        fn();
        return static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    }
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One render of the scene per iteration, timed alone; aa_max 4 is the
// Normal anti-aliasing, 1 turns it off (one sample per pixel, like OpenCV's
// remap). Where OpenCV is built in, each iteration also runs its remap of
// the same frame on as many threads, and "x_opencv" is OpenCV's time over
// the render's (above 1: the render is faster), so load on the machine
// falls on both sides alike. The same iterations evaluate the field into a
// map on all threads (wall time); "x_opencv_job" is that time and the
// remap's over the render's, and "map_ms" the map's time alone.
void RenderScene(benchmark::State &state, int w, bool f32, float spacing, int threads, int aa_max)
{
    int h = w == 3840 ? 2160 : 1080;
    Scene &sc = GetScene(w, h, spacing);
    MV_Frame frame = sc.frame;
    frame.aa_max = aa_max;
    mv::CpuWorld src{}, dst{};
    src.width = dst.width = w;
    src.height = dst.height = h;
    src.depth = dst.depth = f32 ? mv::Depth32f : mv::Depth8;
    src.rowbytes = dst.rowbytes = static_cast<std::int64_t>(w) * (f32 ? 16 : 4);
    src.data = f32 ? static_cast<void *>(sc.src32.data()) : static_cast<void *>(sc.src8.data());
    dst.data = f32 ? static_cast<void *>(sc.dst32.data()) : static_cast<void *>(sc.dst8.data());
#if defined(MV_HAVE_OPENCV)
    OpenCvPeer peer(sc, f32, threads);
    double peer_s = 0.0, map_s = 0.0;
    cv::Mat job_map(h, w, CV_32FC2);
    const int all_threads = static_cast<int>(std::max(1u, mv::platform::ProcessorCount()));
#endif
    double ours_s = 0.0;
    for (auto _ : state) {
        double s = Seconds(threads, [&] { mv::RenderCpu(frame, sc.table, src, dst, {}, threads); });
        state.SetIterationTime(s);
        ours_s += s;
#if defined(MV_HAVE_OPENCV)
        peer_s += Seconds(threads, [&] { peer.Run(); });
        const auto m0 = std::chrono::steady_clock::now();
        EvaluateMap(sc, job_map, all_threads);
        map_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count();
#endif
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(w) * h * 1e-6 * state.iterations() / ours_s);
#if defined(MV_HAVE_OPENCV)
    state.counters["x_opencv"] = benchmark::Counter(ours_s > 0.0 ? peer_s / ours_s : 0.0);
    state.counters["x_opencv_job"] = benchmark::Counter(ours_s > 0.0 ? (map_s + peer_s) / ours_s : 0.0);
    state.counters["map_ms"] = benchmark::Counter(1e3 * map_s / static_cast<double>(state.iterations()));
#endif
}

void BM_MerivaneRender(benchmark::State &state)
{
    RenderScene(state, static_cast<int>(state.range(0)), state.range(1) != 0, static_cast<float>(state.range(2)),
                ThreadsArg(state), static_cast<int>(state.range(4)));
}

// The same render on one thread with each build of the kernel.
void BM_MerivaneKernelBuild(benchmark::State &state)
{
    const mv::CpuKernel kernels[] = {mv::CpuKernel::Scalar, mv::CpuKernel::Avx2, mv::CpuKernel::Avx512};
    mv::CpuKernel kernel = kernels[state.range(2)];
    if (!mv::CpuKernelAvailable(kernel)) {
        state.SkipWithError("this processor does not run that build");
        return;
    }
    mv::SetCpuKernel(kernel);
    RenderScene(state, 1920, state.range(0) != 0, 4.0f, 1, static_cast<int>(state.range(1)));
    mv::SetCpuKernel(mv::CpuKernel::Auto);
}

// Arguments: width (1920 or 3840), float (0/1), node spacing, threads (0 = all)
// and aa_max (4 Normal, 1 Off).
void RenderArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"w", "f32", "spacing", "threads", "aa"});
    for (int w : {1920, 3840})
        for (int f32 : {0, 1})
            for (int spacing : {2, 4})
                for (int threads : {1, 0})
                    for (int aa : {4, 1})
                        b->Args({w, f32, spacing, threads, aa});
    b->Unit(benchmark::kMillisecond)->UseManualTime();
}

}  // namespace

BENCHMARK(BM_MerivaneRender)->Apply(RenderArgs);
// Arguments: float (0/1), aa_max, build (0 per-pixel, 1 AVX2, 2 AVX-512).
BENCHMARK(BM_MerivaneKernelBuild)
    ->ArgNames({"f32", "aa", "build"})
    ->ArgsProduct({{0, 1}, {4, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
