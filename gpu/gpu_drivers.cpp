/*
 * Finds the OpenCL library and the CUDA driver at run time and fills one process-wide table of
 * entry points for each. LoadOpenCL and LoadCudaDriver both run through Load, which holds one
 * mutex, makes a single attempt, remembers its outcome and publishes the table only if the
 * required symbols were bound. The table accessors and CudaErrorText take no lock, so a thread
 * should have seen its own load call succeed before it uses a table.
 */
#include "gpu/gpu_drivers.h"

#include <mutex>

#include "platform.h"

namespace mv {

namespace {

#if defined(_WIN32)
constexpr const char *kOpenCLName = "OpenCL.dll";
constexpr const char *kCudaName = "nvcuda.dll";
#else
constexpr const char *kOpenCLName = "libOpenCL.so.1";
constexpr const char *kCudaName = "libcuda.so.1";
#endif

// The GPU driver lock: render threads racing to the first GPU frame load
// each library once.
std::mutex &DriverLock()
{
    static std::mutex lock;
    return lock;
}

// `attempted` without `loaded` is a remembered failure; Load then answers false without touching
// the file system again.
struct LoadState {
    bool attempted = false;
    bool loaded = false;
};

LoadState g_opencl_state;
LoadState g_cuda_state;
cl::Api g_opencl;
cuda::Api g_cuda;
// Read by OpenLibrary while Load holds DriverLock, so writers must hold that lock too.
std::string g_search_dir;

// With "/opt/gpu" set, the first try is "/opt/gpu/libcuda.so.1"; a miss there falls through to the
// bare name and the system's own search.
void *OpenLibrary(const char *name)
{
    std::string reason;
    if (!g_search_dir.empty()) {
        std::string path = g_search_dir;
        if (path.back() != '/' && path.back() != '\\')
            path += '/';
        path += name;
        if (void *lib = platform::LoadSharedLibrary(path.c_str(), &reason))
            return lib;
    }
    return platform::LoadSharedLibrary(name, &reason);
}

// `Fn` is deduced from the table's slot, so the cast takes the slot's exact type, calling
// convention included. A missing symbol leaves null in the slot.
template <class Fn>
bool Bind(void *lib, const char *name, Fn &slot)
{
    slot = reinterpret_cast<Fn>(platform::FindSymbol(lib, name));
    return slot != nullptr;
}

bool BindOpenCL(void *lib, cl::Api &api)
{
    bool ok = Bind(lib, "clCreateProgramWithSource", api.clCreateProgramWithSource) &&
              Bind(lib, "clBuildProgram", api.clBuildProgram) &&
              Bind(lib, "clGetProgramBuildInfo", api.clGetProgramBuildInfo) &&
              Bind(lib, "clCreateKernel", api.clCreateKernel) && Bind(lib, "clSetKernelArg", api.clSetKernelArg) &&
              Bind(lib, "clEnqueueNDRangeKernel", api.clEnqueueNDRangeKernel) &&
              Bind(lib, "clCreateBuffer", api.clCreateBuffer) &&
              Bind(lib, "clReleaseMemObject", api.clReleaseMemObject) && Bind(lib, "clFinish", api.clFinish) &&
              Bind(lib, "clReleaseKernel", api.clReleaseKernel) &&
              Bind(lib, "clReleaseProgram", api.clReleaseProgram) &&
              Bind(lib, "clEnqueueReadBuffer", api.clEnqueueReadBuffer) &&
              Bind(lib, "clEnqueueWriteBuffer", api.clEnqueueWriteBuffer);
    if (ok) {
        // These three are optional: their results are ignored and the load still succeeds, so code
        // that calls them must test the slot for null first.
        Bind(lib, "clGetKernelWorkGroupInfo", api.clGetKernelWorkGroupInfo);
        Bind(lib, "clGetCommandQueueInfo", api.clGetCommandQueueInfo);
        Bind(lib, "clGetDeviceInfo", api.clGetDeviceInfo);
    }
    return ok;
}

// The suffixed names are the driver's real exports. CUDA's own header maps the plain names to them
// by macro, which does not happen here, so the suffix must be spelled out.
bool BindCuda(void *lib, cuda::Api &api)
{
    return Bind(lib, "cuCtxPushCurrent_v2", api.cuCtxPushCurrent_v2) &&
           Bind(lib, "cuCtxPopCurrent_v2", api.cuCtxPopCurrent_v2) &&
           Bind(lib, "cuModuleLoadData", api.cuModuleLoadData) &&
           Bind(lib, "cuModuleGetFunction", api.cuModuleGetFunction) &&
           Bind(lib, "cuLaunchKernel", api.cuLaunchKernel) &&
           Bind(lib, "cuMemcpyHtoDAsync_v2", api.cuMemcpyHtoDAsync_v2) &&
           Bind(lib, "cuMemcpyHtoD_v2", api.cuMemcpyHtoD_v2) && Bind(lib, "cuMemcpyDtoH_v2", api.cuMemcpyDtoH_v2) &&
           Bind(lib, "cuStreamSynchronize", api.cuStreamSynchronize) &&
           Bind(lib, "cuGetErrorString", api.cuGetErrorString) &&
           Bind(lib, "cuModuleUnload", api.cuModuleUnload) && Bind(lib, "cuMemAlloc_v2", api.cuMemAlloc_v2) &&
           Bind(lib, "cuMemFree_v2", api.cuMemFree_v2);
}

template <class Api, class BindFn>
bool Load(LoadState &state, Api &api, const char *name, BindFn bind, const char *what, std::string *error)
{
    std::lock_guard<std::mutex> hold(DriverLock());
    if (state.attempted) {
        if (!state.loaded && error)
            *error = std::string(what) + " not available";
        return state.loaded;
    }
    // Set before the library is opened, so that both failure exits below are remembered as well.
    state.attempted = true;
    void *lib = OpenLibrary(name);
    if (!lib) {
        if (error)
            *error = std::string(what) + " not found";
        return false;
    }
    // Binding fills a local table, so a library that lacks a function leaves the shared one
    // unchanged.
    Api bound;
    if (!bind(lib, bound)) {
        if (error)
            *error = std::string(what) + " lacks a required function";
        return false;
    }
    api = bound;
    state.loaded = true;
    return true;
}

}  // namespace

bool LoadOpenCL(std::string *error)
{
    return Load(g_opencl_state, g_opencl, kOpenCLName, BindOpenCL, "OpenCL library", error);
}

bool LoadCudaDriver(std::string *error)
{
    return Load(g_cuda_state, g_cuda, kCudaName, BindCuda, "CUDA driver", error);
}

cl::Api &OpenCLApi() { return g_opencl; }
cuda::Api &CudaApi() { return g_cuda; }

std::string CudaErrorText(cuda::Result code)
{
    std::string text = std::to_string(code);
    const char *message = nullptr;
    // Before a successful load the slot is null and the result is the number alone, such as "2"
    // for kErrorOutOfMemory.
    if (g_cuda.cuGetErrorString && g_cuda.cuGetErrorString(code, &message) == cuda::kSuccess && message) {
        text += ' ';
        text += message;
    }
    return text;
}

// Affects later attempts only; a library already tried keeps its outcome.
void SetGpuLibrarySearchPath(const std::string &dir)
{
    std::lock_guard<std::mutex> hold(DriverLock());
    g_search_dir = dir;
}

void ResetGpuDriversForTesting()
{
    std::lock_guard<std::mutex> hold(DriverLock());
    g_opencl_state = LoadState();
    g_cuda_state = LoadState();
}

}  // namespace mv
