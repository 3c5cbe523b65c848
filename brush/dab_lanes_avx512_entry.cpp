// The dab node arithmetic for sixteen nodes at a time, compiled for AVX-512
// F, BW, DQ and VL (without FMA).
#define MV_WIDE 16
#include "dab_lanes_text.h"

#include "cpu_kernel_select.h"

mv::DabRunFn mv::DabRunAvx512() { return CpuKernelAvailable(CpuKernel::Avx512) ? DabRunOfNodes : nullptr; }

mv::CoverageRowFn mv::CoverageRowAvx512()
{
    return CpuKernelAvailable(CpuKernel::Avx512) ? CoverageRowOfPoints : nullptr;
}
