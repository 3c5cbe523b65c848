// The kernel texts embedded in the module: OpenCL C built at run time and the
// PTX image loaded into a CUDA context.
#pragma once

#include <string>

namespace mv {

// Each joins its pieces on first use. The caller holds the lock of the cache
// that uses the text (program cache, module cache), which makes the join
// happen once.
const std::string &OpenCLKernelText();
const std::string &CudaPtxText();

}  // namespace mv
