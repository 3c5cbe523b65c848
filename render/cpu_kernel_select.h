// Which form of the kernel the CPU renderer runs.
#pragma once

namespace mv {

enum class CpuKernel {
    Auto,    // the widest form this processor runs; the per-pixel kernel otherwise
    Scalar,  // always the per-pixel kernel, the reference the wide form must match
};

// Process-wide; meant for comparisons and diagnostics, not for normal renders.
void SetCpuKernel(CpuKernel kernel);

// True when this build has a wide form of the kernel and the processor runs it.
bool WideKernelAvailable();

}  // namespace mv
