// Run-time binding of the OpenCL library and the CUDA driver. Each is looked
// for once per process; a failed load is not retried.
#pragma once

#include <string>

#include "gpu/cl_api.h"
#include "gpu/cuda_api.h"

namespace mv {

// True when the table is usable; otherwise `error` says why.
bool LoadOpenCL(std::string *error);
bool LoadCudaDriver(std::string *error);

// The bound tables, valid after a successful load.
cl::Api &OpenCLApi();
cuda::Api &CudaApi();

// Decimal code, then a space and the driver's text when it has one.
std::string CudaErrorText(cuda::Result code);

// A directory searched before the system's library path, for test doubles
// and the headless host. Empty restores the system search alone.
void SetGpuLibrarySearchPath(const std::string &dir);

// Forgets both load attempts (the libraries stay loaded). Tests only.
void ResetGpuDriversForTesting();

}  // namespace mv
