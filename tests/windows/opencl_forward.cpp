// The OpenCL entry points the shared GPU tests call directly, forwarded to
// the system's OpenCL.dll (Wine's passes them on to the Linux OpenCL loader).
// MinGW ships no OpenCL import library, and the tests must reach the very
// library the module loads.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Loaded on the first call and kept until the process ends, and a failed load is remembered too.
// The search flag limits the lookup to the system directory, so a copy beside the test program is
// not picked up.
HMODULE OpenCLLibrary()
{
    static const HMODULE library = ::LoadLibraryExA("OpenCL.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return library;
}

// Looks the function up by name on each call. A missing library and a missing function end the
// same way, in a message and an abort, because the forwarders' return types have no common error
// value.
template <class Fn>
Fn Entry(const char *name)
{
    FARPROC proc = OpenCLLibrary() ? ::GetProcAddress(OpenCLLibrary(), name) : nullptr;
    if (!proc) {
        std::fprintf(stderr, "OpenCL.dll lacks %s\n", name);
        std::abort();
    }
    // The step through void (*)() keeps GCC from warning about a cast between unlike function
    // types.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// The type, calling convention included, comes from the declaration in cl.h, and the same name as
// text finds the export. The forwarder's own name serves only for its type here, so the call goes
// to the DLL and does not recurse.
#define MV_FORWARD(name, ...) Entry<decltype(&::name)>(#name)(__VA_ARGS__)

}  // namespace

extern "C" {

// The one forwarder that tolerates a missing library. In that case neither output is written, so
// callers must look at the result before they read num_platforms.
cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id *platforms, cl_uint *num_platforms)
{
    // No library: no platform, and the tests that need one skip.
    if (!OpenCLLibrary())
        return CL_INVALID_VALUE;
    return MV_FORWARD(clGetPlatformIDs, num_entries, platforms, num_platforms);
}

// From here on a missing library aborts. Callers need a platform first, which they can only have
// if the library was loaded.
cl_int CL_API_CALL clGetDeviceIDs(cl_platform_id platform, cl_device_type type, cl_uint num_entries,
                                  cl_device_id *devices, cl_uint *num_devices)
{
    return MV_FORWARD(clGetDeviceIDs, platform, type, num_entries, devices, num_devices);
}

cl_context CL_API_CALL clCreateContext(const cl_context_properties *properties, cl_uint num_devices,
                                       const cl_device_id *devices,
                                       void(CL_CALLBACK *notify)(const char *, const void *, size_t, void *),
                                       void *user_data, cl_int *errcode_ret)
{
    return MV_FORWARD(clCreateContext, properties, num_devices, devices, notify, user_data, errcode_ret);
}

cl_int CL_API_CALL clReleaseContext(cl_context context) { return MV_FORWARD(clReleaseContext, context); }

// OpenCL 2.0 deprecated this function. The 1.2 target defined before cl.h keeps it declared as
// current.
cl_command_queue CL_API_CALL clCreateCommandQueue(cl_context context, cl_device_id device,
                                                  cl_command_queue_properties properties, cl_int *errcode_ret)
{
    return MV_FORWARD(clCreateCommandQueue, context, device, properties, errcode_ret);
}

cl_mem CL_API_CALL clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void *host_ptr,
                                  cl_int *errcode_ret)
{
    return MV_FORWARD(clCreateBuffer, context, flags, size, host_ptr, errcode_ret);
}

cl_int CL_API_CALL clReleaseMemObject(cl_mem memobj) { return MV_FORWARD(clReleaseMemObject, memobj); }

// When blocking is false, ptr must stay valid until the read has finished, as the call returns
// before that.
cl_int CL_API_CALL clEnqueueReadBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking, size_t offset,
                                       size_t size, void *ptr, cl_uint num_events, const cl_event *events,
                                       cl_event *event)
{
    return MV_FORWARD(clEnqueueReadBuffer, queue, buffer, blocking, offset, size, ptr, num_events, events, event);
}

}  // extern "C"
