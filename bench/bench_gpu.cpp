// The OpenCL path on the machine's OpenCL device against the CPU renderer on
// the same frames, and the first build of the OpenCL program.
#include <benchmark/benchmark.h>

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu_renderer.h"
#if defined(MV_HAVE_HEADLESS)
#include "gpu_device.h"
#include "host.h"
#include "module.h"
#include "params.h"
#include "render.h"
#endif
#include "field_store.h"
#include "field_table.h"
#include "gpu/gpu_drivers.h"
#include "gpu/gpu_render.h"
#include "gpu/opencl_render.h"
#include "mesh_format.h"
#include "mv_frame.h"
#include "platform.h"

namespace {

// The effect binds only what it calls; the bench needs a context of its own,
// found in the same library without linking it.
struct ClSetup {
    decltype(&clGetPlatformIDs) get_platforms = nullptr;
    decltype(&clGetDeviceIDs) get_devices = nullptr;
    decltype(&clCreateContext) create_context = nullptr;
    decltype(&clCreateCommandQueue) create_queue = nullptr;
    decltype(&clCreateBuffer) create_buffer = nullptr;
    decltype(&clReleaseMemObject) release_mem = nullptr;
    decltype(&clReleaseContext) release_context = nullptr;
    decltype(&clReleaseCommandQueue) release_queue = nullptr;
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    std::string missing;
};

// A first build must really build, not read the runtime's disk cache. The
// runtime reads the setting once, when the process first loads it, and the
// module's GPU cases may load it before this file's own: so it is set before
// main.
[[maybe_unused]] const bool kNoRuntimeCache = [] { return setenv("POCL_KERNEL_CACHE", "0", 0) == 0; }();

ClSetup &Cl()
{
    static ClSetup s = [] {
        ClSetup c;
        std::string reason;
        void *lib = mv::platform::LoadSharedLibrary("libOpenCL.so.1", &reason);
        if (!lib) {
            c.missing = "no OpenCL library: " + reason;
            return c;
        }
        c.get_platforms = reinterpret_cast<decltype(c.get_platforms)>(mv::platform::FindSymbol(lib, "clGetPlatformIDs"));
        c.get_devices = reinterpret_cast<decltype(c.get_devices)>(mv::platform::FindSymbol(lib, "clGetDeviceIDs"));
        c.create_context = reinterpret_cast<decltype(c.create_context)>(mv::platform::FindSymbol(lib, "clCreateContext"));
        c.create_queue =
            reinterpret_cast<decltype(c.create_queue)>(mv::platform::FindSymbol(lib, "clCreateCommandQueue"));
        c.create_buffer = reinterpret_cast<decltype(c.create_buffer)>(mv::platform::FindSymbol(lib, "clCreateBuffer"));
        c.release_mem = reinterpret_cast<decltype(c.release_mem)>(mv::platform::FindSymbol(lib, "clReleaseMemObject"));
        c.release_context =
            reinterpret_cast<decltype(c.release_context)>(mv::platform::FindSymbol(lib, "clReleaseContext"));
        c.release_queue =
            reinterpret_cast<decltype(c.release_queue)>(mv::platform::FindSymbol(lib, "clReleaseCommandQueue"));
        cl_uint n = 0;
        cl_int err = CL_SUCCESS;
        if (!c.get_platforms || c.get_platforms(1, &c.platform, &n) != CL_SUCCESS || n == 0 ||
            c.get_devices(c.platform, CL_DEVICE_TYPE_ALL, 1, &c.device, &n) != CL_SUCCESS || n == 0) {
            c.missing = "no OpenCL device";
            return c;
        }
        c.context = c.create_context(nullptr, 1, &c.device, nullptr, nullptr, &err);
        if (c.context)
            c.queue = c.create_queue(c.context, c.device, 0, &err);
        if (!c.queue)
            c.missing = "no OpenCL queue";
        return c;
    }();
    return s;
}

mv::GpuDevice Device(cl_context context)
{
    mv::GpuDevice d;
    d.framework = mv::kGpuFrameworkOpenCL;
    d.platform = Cl().platform;
    d.device = Cl().device;
    d.context = context;
    d.queue = Cl().queue;
    return d;
}

// A twirl and bulge painted over most of a w x h layer: bicubic samples
// where the map is gentle, antialiased ones where it squeezes.
std::vector<std::uint8_t> SceneMesh(int w, int h)
{
    mv::FieldStore store;
    store.spacing = mv::DefaultSpacing(w, h);
    const float cx = w * 0.5f, cy = h * 0.5f, r = h * 0.45f;
    for (int j = static_cast<int>((cy - r) / store.spacing); j <= static_cast<int>((cy + r) / store.spacing) + 1; ++j)
        for (int i = static_cast<int>((cx - r) / store.spacing); i <= static_cast<int>((cx + r) / store.spacing) + 1;
             ++i) {
            const float dx = i * store.spacing - cx, dy = j * store.spacing - cy;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d >= r)
                continue;
            const float k = 0.5f * (1.0f - d / r) * (1.0f - d / r);
            store.SetNode(i, j, -dy * k + dx * k * 0.5f, dx * k + dy * k * 0.5f);
        }
    return mv::WriteMesh(store);
}

// A layer-sized frame under the scene's field.
struct Scene {
    MV_Frame frame{};
    mv::FieldTable table;
    std::vector<float> src;  // B, G, R, A for the GPU; A, R, G, B for the CPU
    std::vector<float> src_argb;

    Scene(int w, int h)
    {
        MV_Frame &f = frame;
        f.out_w = w; f.out_h = h; f.out_pitch = w;
        f.src_w = w; f.src_h = h; f.src_pitch = w;
        f.ds_x = f.ds_y = f.inv_ds_x = f.inv_ds_y = 1.0f;
        f.amount = 1.0f;
        f.aa_max = 4;
        f.bicubic = 1;
        f.edge_mode = MV_EDGE_TRANSPARENT;
        f.alpha_index = MV_ALPHA_LAST;
        const std::vector<std::uint8_t> mesh = SceneMesh(w, h);
        mv::BuildFieldTable(mesh.data(), mesh.size(), 0, 0, w, h, table, nullptr);
        mv::SetFrameTable(f, table);
        src.resize(static_cast<size_t>(w) * h * 4);
        src_argb.resize(src.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float *p = &src[(static_cast<size_t>(y) * w + x) * 4];
                p[0] = ((x / 32 + y / 32) & 1) ? 0.9f : 0.1f;
                p[1] = static_cast<float>(x) / w;
                p[2] = static_cast<float>(y) / h;
                p[3] = 1.0f;
                float *q = &src_argb[(static_cast<size_t>(y) * w + x) * 4];
                q[0] = p[3]; q[1] = p[2]; q[2] = p[1]; q[3] = p[0];
            }
    }
};

void OpenCLFrame(benchmark::State &state)
{
    if (!Cl().missing.empty()) {
        state.SkipWithError(Cl().missing.c_str());
        return;
    }
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Scene scene(w, h);
    cl_int err = CL_SUCCESS;
    cl_mem in = Cl().create_buffer(Cl().context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                                   scene.src.size() * sizeof(float), scene.src.data(), &err);
    cl_mem out = Cl().create_buffer(Cl().context, CL_MEM_READ_WRITE, scene.src.size() * sizeof(float), nullptr, &err);
    const mv::GpuDevice device = Device(Cl().context);
    std::string error;
    if (!in || !out || !mv::SetupGpuDevice(device, &error)) {
        state.SkipWithError(("OpenCL setup failed: " + error).c_str());
        return;
    }
    const mv::GpuWorld src{in, static_cast<std::int64_t>(w) * 16, w, h};
    const mv::GpuWorld dst{out, static_cast<std::int64_t>(w) * 16, w, h};
    // The runtime may finish compiling at the first launch; that belongs to
    // the first build, not to the frame.
    mv::RenderGpu(device, scene.frame, scene.table, src, dst, {}, nullptr, &error);
    for (auto _ : state) {
        if (mv::RenderGpu(device, scene.frame, scene.table, src, dst, {}, nullptr, &error) != mv::kGpuFinished) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.counters["Mpixels/s"] = benchmark::Counter(static_cast<double>(w) * h * state.iterations() / 1e6,
                                                     benchmark::Counter::kIsRate);
    Cl().release_mem(in);
    Cl().release_mem(out);
}

void CpuFrame(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Scene scene(w, h);
    MV_Frame frame = scene.frame;
    frame.alpha_index = MV_ALPHA_FIRST;
    std::vector<float> out(scene.src.size());
    const mv::CpuWorld src{scene.src_argb.data(), static_cast<std::int64_t>(w) * 16, w, h, mv::Depth32f};
    const mv::CpuWorld dst{out.data(), static_cast<std::int64_t>(w) * 16, w, h, mv::Depth32f};
    for (auto _ : state)
        mv::RenderCpu(frame, scene.table, src, dst, nullptr, 0);
    state.counters["Mpixels/s"] = benchmark::Counter(static_cast<double>(w) * h * state.iterations() / 1e6,
                                                     benchmark::Counter::kIsRate);
}

// Each iteration builds the program for a new context, as a device setup on a
// machine that has never built it; with a launch, the first 16 x 16 render
// after the setup is included.
void OpenCLFirstBuild(benchmark::State &state)
{
    const bool launch = state.range(0) != 0;
    Scene tiny(16, 16);
    tiny.frame.src_w = tiny.frame.src_h = tiny.frame.src_pitch = 0;
    cl_mem out = nullptr;
    if (!Cl().missing.empty()) {
        state.SkipWithError(Cl().missing.c_str());
        return;
    }
    std::string error;
    for (auto _ : state) {
        cl_int err = CL_SUCCESS;
        cl_context context = Cl().create_context(nullptr, 1, &Cl().device, nullptr, nullptr, &err);
        mv::GpuDevice device = Device(context);
        cl_command_queue queue = launch ? Cl().create_queue(context, Cl().device, 0, &err) : nullptr;
        if (queue)
            device.queue = queue;
        bool built = mv::SetupGpuDevice(device, &error);
        if (built && launch) {
            out = Cl().create_buffer(context, CL_MEM_READ_WRITE, 16 * 16 * 16, nullptr, &err);
            built = mv::RenderGpu(device, tiny.frame, tiny.table, {}, mv::GpuWorld{out, 16 * 16, 16, 16}, {}, nullptr,
                                  &error) == mv::kGpuFinished;
        }
        state.PauseTiming();
        if (out)
            Cl().release_mem(out);
        out = nullptr;
        if (queue)
            Cl().release_queue(queue);
        mv::SetdownGpuDevice(device);
        Cl().release_context(context);
        state.ResumeTiming();
        if (!built) {
            state.SkipWithError(("build failed: " + error).c_str());
            break;
        }
    }
}

#if defined(MV_HAVE_HEADLESS)
// The same frames as a host renders them through the module: the effect's
// smart render command on the host's OpenCL device (range 2 = 1) against the
// same command on the CPU (range 2 = 0), each timed alone. The host's copies
// of the layer to the device and back are the host's work, not the effect's.
struct ModuleRig {
    std::unique_ptr<mv::headless::Module> module;
    std::unique_ptr<mv::headless::Host> host;
    std::unique_ptr<mv::headless::GpuDevices> gpu;
    std::unique_ptr<mv::headless::Renderer> renderer;

    ~ModuleRig()
    {
        renderer.reset();
        if (gpu && gpu->is_open())
            gpu->Setdown();
        gpu.reset();
        if (host)
            host->Close();
    }

    // Empty when ready, else why not.
    std::string Open(int w, int h, bool on_gpu)
    {
        std::string error;
        module = mv::headless::Module::Load(mv::headless::ModulePath(MV_MODULE_PATH), false, &error);
        if (!module)
            return "cannot load the module: " + error;
        try {
            host = std::make_unique<mv::headless::Host>(*module);
        } catch (const std::logic_error &) {
            return "another headless host is active in this process; run this benchmark on its own";
        }
        if (host->GlobalSetup() != PF_Err_NONE || host->ParamsSetup() != PF_Err_NONE)
            return "the module refused to start";
        renderer = std::make_unique<mv::headless::Renderer>(*host, *module);
        if (on_gpu) {
            gpu = std::make_unique<mv::headless::GpuDevices>(*host);
            if (!gpu->OpenOpenCL(&error))
                return error;
            PF_OutFlags2 flags2 = 0;
            if (gpu->Setup(&flags2) != PF_Err_NONE || !(flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32))
                return "the effect declined the OpenCL device";
            renderer->SetGpuDevices(gpu.get());
        }
        host->SetArbBytes(mv::kParamDistortionMesh, SceneMesh(w, h));
        Scene scene(w, h);
        auto layer = std::make_shared<mv::headless::Image>();
        layer->Allocate(w, h, mv::headless::Depth32f, 0);
        std::memcpy(layer->bytes.data(), scene.src_argb.data(), layer->bytes.size());
        renderer->SetLayerImage(layer);
        return std::string();
    }
};

void ModuleFrame(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const bool on_gpu = state.range(2) != 0;
    ModuleRig rig;
    const std::string missing = rig.Open(w, h, on_gpu);
    if (!missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    mv::headless::RenderSpec spec;
    spec.what_gpu = on_gpu ? PF_GPU_Framework_OPENCL : PF_GPU_Framework_NONE;
    // The first GPU frame may finish the runtime's compilation.
    const mv::headless::RenderOutcome first = rig.renderer->Render(spec);
    if (first.err() != PF_Err_NONE || first.sent_gpu != on_gpu) {
        state.SkipWithError("the first frame did not render on the requested path");
        return;
    }
    for (auto _ : state) {
        const mv::headless::RenderOutcome out = rig.renderer->Render(spec);
        if (out.err() != PF_Err_NONE) {
            state.SkipWithError("render failed");
            break;
        }
        state.SetIterationTime(out.render_seconds);
    }
    state.counters["Mpixels/s"] = benchmark::Counter(static_cast<double>(w) * h * state.iterations() / 1e6,
                                                     benchmark::Counter::kIsRate);
    // Transparent edges let the output grow past the layer.
    state.counters["out_Mpixels"] = static_cast<double>(first.output.width) * first.output.height / 1e6;
}

// A 4K frame on the host's OpenCL device, timed whole, with the host's own
// share of it: the GPU worlds (making them, copying the layer in and the
// result out, converting between the host's and the device's pixel order)
// against the whole frame. host_share is the figure to keep low; the
// effect's share is the kernel and its planning.
void HostShareFrame(benchmark::State &state)
{
    const int w = 3840, h = 2160;
    ModuleRig rig;
    const std::string missing = rig.Open(w, h, true);
    if (!missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    mv::headless::RenderSpec spec;
    spec.what_gpu = PF_GPU_Framework_OPENCL;
    // The first frame builds the program and sizes the host's buffers.
    const mv::headless::RenderOutcome first = rig.renderer->Render(spec);
    if (first.err() != PF_Err_NONE || !first.sent_gpu) {
        state.SkipWithError("the first frame did not render on the GPU");
        return;
    }
    double frames = 0, effect = 0;
    const double host_before = rig.gpu->host_seconds();
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const mv::headless::RenderOutcome out = rig.renderer->Render(spec);
        const double frame = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (out.err() != PF_Err_NONE || !out.sent_gpu) {
            state.SkipWithError("render failed");
            break;
        }
        state.SetIterationTime(frame);
        frames += frame;
        effect += out.render_seconds;
    }
    const double host = rig.gpu->host_seconds() - host_before;
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["host_ms"] = host * 1e3 / n;
    state.counters["effect_ms"] = effect * 1e3 / n;
    state.counters["host_share"] = frames > 0 ? host / frames : 0.0;
}
#endif

}  // namespace

#if defined(MV_HAVE_HEADLESS)
BENCHMARK(ModuleFrame)
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK(HostShareFrame)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
#endif
BENCHMARK(OpenCLFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CpuFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(OpenCLFirstBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
