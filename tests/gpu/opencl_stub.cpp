// An OpenCL library without clGetKernelWorkGroupInfo: every required entry
// point exists and succeeds, and launches are recorded for the test that
// loads this library under the OpenCL library's name. It runs no kernel.
#include <cstddef>
#include <cstdint>

// Answers OpenCL calls without doing any work. Calls that create something hand back one shared
// non-null handle and a zero error, and the other OpenCL entry points return 0. Only
// clEnqueueNDRangeKernel keeps anything: it overwrites the globals below, which
// mvcl_stub_last_launch copies out for the test. The count has no reset and grows while the
// library stays loaded. The C linkage in this macro keeps the names unmangled, so a lookup by
// plain name finds them.
#define MV_EXPORT extern "C" __attribute__((visibility("default")))

struct _cl_context;
struct _cl_device_id;
struct _cl_command_queue;
struct _cl_program;
struct _cl_kernel;
struct _cl_mem;
struct _cl_event;

namespace {
// Only its address matters: it is non-null, so callers see success. Program, kernel and buffer
// handles all compare equal.
int g_object;  // every handle points here
int g_launches = 0;
std::size_t g_global[2] = {0, 0};
std::size_t g_local[2] = {0, 0};
bool g_had_local = false;

template <class T>
T *Handle(std::int32_t *err)
{
    // OpenCL lets callers pass null here when they don't want the error code; 0 is CL_SUCCESS.
    if (err)
        *err = 0;
    return reinterpret_cast<T *>(&g_object);
}
}  // namespace

MV_EXPORT _cl_program *clCreateProgramWithSource(_cl_context *, std::uint32_t, const char **, const std::size_t *,
                                                 std::int32_t *err)
{
    return Handle<_cl_program>(err);
}
MV_EXPORT std::int32_t clBuildProgram(_cl_program *, std::uint32_t, _cl_device_id *const *, const char *,
                                      void (*)(_cl_program *, void *), void *)
{
    return 0;
}
// Writes neither the value nor its size, so the caller's variables keep what they held before the
// call.
MV_EXPORT std::int32_t clGetProgramBuildInfo(_cl_program *, _cl_device_id *, std::uint32_t, std::size_t, void *,
                                             std::size_t *)
{
    return 0;
}
MV_EXPORT _cl_kernel *clCreateKernel(_cl_program *, const char *, std::int32_t *err) { return Handle<_cl_kernel>(err); }
MV_EXPORT std::int32_t clSetKernelArg(_cl_kernel *, std::uint32_t, std::size_t, const void *) { return 0; }
MV_EXPORT std::int32_t clEnqueueNDRangeKernel(_cl_command_queue *, _cl_kernel *, std::uint32_t, const std::size_t *,
                                              const std::size_t *global, const std::size_t *local, std::uint32_t,
                                              _cl_event *const *, _cl_event **)
{
    ++g_launches;
    // The work dimension is ignored and two sizes are read, so a caller must pass at least two
    // entries. A launch of 64 by 32 with a null local size is recorded as global {64, 32} and
    // local {0, 0}.
    g_global[0] = global[0];
    g_global[1] = global[1];
    g_had_local = local != nullptr;
    g_local[0] = local ? local[0] : 0;
    g_local[1] = local ? local[1] : 0;
    return 0;
}
MV_EXPORT _cl_mem *clCreateBuffer(_cl_context *, std::uint64_t, std::size_t, void *, std::int32_t *err)
{
    return Handle<_cl_mem>(err);
}
MV_EXPORT std::int32_t clReleaseMemObject(_cl_mem *) { return 0; }
MV_EXPORT std::int32_t clFinish(_cl_command_queue *) { return 0; }
MV_EXPORT std::int32_t clReleaseKernel(_cl_kernel *) { return 0; }
MV_EXPORT std::int32_t clReleaseProgram(_cl_program *) { return 0; }
MV_EXPORT std::int32_t clEnqueueReadBuffer(_cl_command_queue *, _cl_mem *, std::uint32_t, std::size_t, std::size_t,
                                           void *, std::uint32_t, _cl_event *const *, _cl_event **)
{
    return 0;
}
MV_EXPORT std::int32_t clEnqueueWriteBuffer(_cl_command_queue *, _cl_mem *, std::uint32_t, std::size_t, std::size_t,
                                            const void *, std::uint32_t, _cl_event *const *, _cl_event **)
{
    return 0;
}

// The last launch: returns the launch count; local sizes are 0 when none was given.
MV_EXPORT int mvcl_stub_last_launch(std::size_t *global, std::size_t *local)
{
    // Both arrays need room for two values; before the first launch they are filled with zeros.
    global[0] = g_global[0];
    global[1] = g_global[1];
    local[0] = g_local[0];
    local[1] = g_local[1];
    return g_launches;
}
