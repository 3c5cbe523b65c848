// Which build of the kernel the CPU renderer runs.
#pragma once

namespace mv {

enum class CpuKernel {
    Auto,    // the widest build this processor runs; the per-pixel kernel otherwise
    Scalar,  // always the per-pixel kernel, the reference every wide build must match
    Avx2,    // eight pixels per call where the processor has AVX2, else the per-pixel kernel
    Avx512,  // sixteen pixels per call where the processor has AVX-512, else the per-pixel kernel
};

// Process-wide; meant for comparisons and diagnostics, not for normal renders.
void SetCpuKernel(CpuKernel kernel);

// True when this build has that form of the kernel and the processor runs it
// (Auto and Scalar always run).
bool CpuKernelAvailable(CpuKernel kernel);

// Lanes of the build the choice runs on this processor: 16 (AVX-512), 8
// (AVX2) or 1 (the per-pixel kernel). Every wide form of the kernel's
// arithmetic (the renderer's rows, the brush engine's field points) is
// picked by this one rule.
int CpuKernelLanes();

}  // namespace mv
