// The slice of the CUDA driver API the effect calls, declared here so that
// the effect builds without CUDA headers and binds the driver at run time.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define MV_CUDA_CALL __stdcall
#else
#define MV_CUDA_CALL
#endif

// The driver's own opaque handle types, so that every entry point is called
// through a pointer of exactly its type.
struct CUctx_st;
struct CUmod_st;
struct CUfunc_st;
struct CUstream_st;

namespace mv {
namespace cuda {

using Result = int;
using DevicePtr = std::uint64_t;
using Context = ::CUctx_st *;
using Module = ::CUmod_st *;
using Function = ::CUfunc_st *;
using Stream = ::CUstream_st *;

constexpr Result kSuccess = 0;
constexpr Result kErrorOutOfMemory = 2;

using CtxPushCurrentFn = Result(MV_CUDA_CALL *)(Context);
using CtxPopCurrentFn = Result(MV_CUDA_CALL *)(Context *);
using ModuleLoadDataFn = Result(MV_CUDA_CALL *)(Module *, const void *);
using ModuleGetFunctionFn = Result(MV_CUDA_CALL *)(Function *, Module, const char *);
using LaunchKernelFn = Result(MV_CUDA_CALL *)(Function, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned,
                                              unsigned, Stream, void **, void **);
using MemcpyHtoDAsyncFn = Result(MV_CUDA_CALL *)(DevicePtr, const void *, std::size_t, Stream);
using MemcpyHtoDFn = Result(MV_CUDA_CALL *)(DevicePtr, const void *, std::size_t);
using MemcpyDtoHFn = Result(MV_CUDA_CALL *)(void *, DevicePtr, std::size_t);
using StreamSynchronizeFn = Result(MV_CUDA_CALL *)(Stream);
using GetErrorStringFn = Result(MV_CUDA_CALL *)(Result, const char **);
using ModuleUnloadFn = Result(MV_CUDA_CALL *)(Module);
using MemAllocFn = Result(MV_CUDA_CALL *)(DevicePtr *, std::size_t);
using MemFreeFn = Result(MV_CUDA_CALL *)(DevicePtr);

// Bound in this order; all required.
struct Api {
    CtxPushCurrentFn cuCtxPushCurrent_v2 = nullptr;
    CtxPopCurrentFn cuCtxPopCurrent_v2 = nullptr;
    ModuleLoadDataFn cuModuleLoadData = nullptr;
    ModuleGetFunctionFn cuModuleGetFunction = nullptr;
    LaunchKernelFn cuLaunchKernel = nullptr;
    MemcpyHtoDAsyncFn cuMemcpyHtoDAsync_v2 = nullptr;
    MemcpyHtoDFn cuMemcpyHtoD_v2 = nullptr;
    MemcpyDtoHFn cuMemcpyDtoH_v2 = nullptr;
    StreamSynchronizeFn cuStreamSynchronize = nullptr;
    GetErrorStringFn cuGetErrorString = nullptr;
    ModuleUnloadFn cuModuleUnload = nullptr;
    MemAllocFn cuMemAlloc_v2 = nullptr;
    MemFreeFn cuMemFree_v2 = nullptr;
};

}  // namespace cuda
}  // namespace mv
