// The dab node arithmetic for eight nodes at a time, compiled for AVX2
// (without FMA).
#define MV_WIDE 8
#include "dab_lanes_text.h"

#include "cpu_kernel_select.h"

mv::DabRunFn mv::DabRunAvx2() { return CpuKernelAvailable(CpuKernel::Avx2) ? DabRunOfNodes : nullptr; }

mv::CoverageRowFn mv::CoverageRowAvx2()
{
    return CpuKernelAvailable(CpuKernel::Avx2) ? CoverageRowOfPoints : nullptr;
}
