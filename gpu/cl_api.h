// The slice of the OpenCL API the effect calls, declared here so that the
// effect builds without OpenCL headers and binds the library at run time.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// OpenCL libraries on Windows export __stdcall functions. In a 32-bit build a pointer type without
// it would leave the stack unbalanced after a call, so the callback type carries it too.
#define MV_CL_CALL __stdcall
#else
#define MV_CL_CALL
#endif

// The library's own opaque handle types, so that every entry point is called
// through a pointer of exactly its type.
struct _cl_context;
// These stay at global scope: declared inside mv::cl they would be different types from the
// library's. They are never defined, as only pointers to them are used, and the distinct tags let
// the compiler reject a Kernel passed as a Program.
struct _cl_device_id;
struct _cl_command_queue;
struct _cl_program;
struct _cl_kernel;
struct _cl_mem;
struct _cl_event;

namespace mv {
namespace cl {

using Int = std::int32_t;
using Uint = std::uint32_t;
using Bitfield = std::uint64_t;
using Bool = std::uint32_t;
using Context = ::_cl_context *;
using Device = ::_cl_device_id *;
using Queue = ::_cl_command_queue *;
using Program = ::_cl_program *;
using Kernel = ::_cl_kernel *;
using Mem = ::_cl_mem *;
using Event = ::_cl_event *;

// The numbers here are part of the OpenCL binary interface and must not be renumbered. The create
// calls give their status through the trailing Int pointer, the others as the return value.
constexpr Int kSuccess = 0;
constexpr Int kMemObjectAllocationFailure = -4;
constexpr Int kOutOfResources = -5;
constexpr Int kOutOfHostMemory = -6;
constexpr Int kInvalidWorkGroupSize = -54;
constexpr Int kInvalidWorkItemSize = -55;
constexpr Int kInvalidGlobalWorkSize = -63;
constexpr Int kInvalidKernel = -48;
constexpr Int kInvalidProgram = -44;
// Memory flags are single bits joined with |, so a read-only buffer filled at creation takes 4 |
// 32 = 36.
constexpr Bitfield kMemReadOnly = 1 << 2;
constexpr Bitfield kMemCopyHostPtr = 1 << 5;
constexpr Uint kProgramBuildLog = 0x1183;
// The answer is a size_t, so the query needs room for 8 bytes in a 64-bit build, not for a Uint.
constexpr Uint kKernelWorkGroupSize = 0x11B0;
// As the Bool of a buffer read or write, this makes the call wait until the host memory has been
// used.
constexpr Bool kTrue = 1;
constexpr Bitfield kMemReadWrite = 1 << 0;
constexpr Uint kQueueContext = 0x1090;
constexpr Uint kQueueDevice = 0x1091;
constexpr Uint kDevicePlatform = 0x1031;

using BuildNotify = void(MV_CL_CALL *)(Program, void *);

using CreateProgramWithSourceFn = Program(MV_CL_CALL *)(Context, Uint, const char **, const std::size_t *, Int *);
using BuildProgramFn = Int(MV_CL_CALL *)(Program, Uint, const Device *, const char *, BuildNotify, void *);
using GetProgramBuildInfoFn = Int(MV_CL_CALL *)(Program, Device, Uint, std::size_t, void *, std::size_t *);
using CreateKernelFn = Kernel(MV_CL_CALL *)(Program, const char *, Int *);
using SetKernelArgFn = Int(MV_CL_CALL *)(Kernel, Uint, std::size_t, const void *);
using EnqueueNDRangeKernelFn = Int(MV_CL_CALL *)(Queue, Kernel, Uint, const std::size_t *, const std::size_t *,
                                                 const std::size_t *, Uint, const Event *, Event *);
using CreateBufferFn = Mem(MV_CL_CALL *)(Context, Bitfield, std::size_t, void *, Int *);
using ReleaseMemObjectFn = Int(MV_CL_CALL *)(Mem);
using FinishFn = Int(MV_CL_CALL *)(Queue);
using ReleaseKernelFn = Int(MV_CL_CALL *)(Kernel);
using ReleaseProgramFn = Int(MV_CL_CALL *)(Program);
using EnqueueReadBufferFn = Int(MV_CL_CALL *)(Queue, Mem, Bool, std::size_t, std::size_t, void *, Uint,
                                              const Event *, Event *);
using EnqueueWriteBufferFn = Int(MV_CL_CALL *)(Queue, Mem, Bool, std::size_t, std::size_t, const void *, Uint,
                                               const Event *, Event *);
using GetKernelWorkGroupInfoFn = Int(MV_CL_CALL *)(Kernel, Device, Uint, std::size_t, void *, std::size_t *);
using GetCommandQueueInfoFn = Int(MV_CL_CALL *)(Queue, Uint, std::size_t, void *, std::size_t *);
using GetDeviceInfoFn = Int(MV_CL_CALL *)(Device, Uint, std::size_t, void *, std::size_t *);

// Bound in this order; the entries from clGetKernelWorkGroupInfo on are
// optional (the OpenFX plug-in's render on the host's queue needs the last
// two).
struct Api {
    // Each pointer is null until bound, so a call before binding would jump to address zero.
    CreateProgramWithSourceFn clCreateProgramWithSource = nullptr;
    BuildProgramFn clBuildProgram = nullptr;
    GetProgramBuildInfoFn clGetProgramBuildInfo = nullptr;
    CreateKernelFn clCreateKernel = nullptr;
    // Arguments stay set on the kernel object, so threads sharing one kernel must not interleave
    // setting and enqueueing. A buffer is passed as the address of its Mem handle with
    // sizeof(Mem).
    SetKernelArgFn clSetKernelArg = nullptr;
    EnqueueNDRangeKernelFn clEnqueueNDRangeKernel = nullptr;
    CreateBufferFn clCreateBuffer = nullptr;
    ReleaseMemObjectFn clReleaseMemObject = nullptr;
    FinishFn clFinish = nullptr;
    ReleaseKernelFn clReleaseKernel = nullptr;
    ReleaseProgramFn clReleaseProgram = nullptr;
    EnqueueReadBufferFn clEnqueueReadBuffer = nullptr;
    EnqueueWriteBufferFn clEnqueueWriteBuffer = nullptr;
    // Test this and the entries after it for null before calling. A new required entry belongs
    // above this line.
    GetKernelWorkGroupInfoFn clGetKernelWorkGroupInfo = nullptr;
    GetCommandQueueInfoFn clGetCommandQueueInfo = nullptr;
    GetDeviceInfoFn clGetDeviceInfo = nullptr;
};

}  // namespace cl
}  // namespace mv
