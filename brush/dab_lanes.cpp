// The one-lane form of the dab node arithmetic, and the choice among the
// forms.
#include "dab_lanes_text.h"

#include "cpu_kernel_select.h"

namespace mv {

#if !defined(MV_WIDE_X86)
DabRunFn DabRunAvx2() { return nullptr; }
DabRunFn DabRunAvx512() { return nullptr; }
CoverageRowFn CoverageRowAvx2() { return nullptr; }
CoverageRowFn CoverageRowAvx512() { return nullptr; }
#endif

CoverageRowFn CoverageRowScalar() { return CoverageRowOfPoints; }

CoverageRowFn CoverageRowLanes()
{
    CoverageRowFn wide = nullptr;
    switch (CpuKernelLanes()) {
    case 16:
        wide = CoverageRowAvx512();
        break;
    case 8:
        wide = CoverageRowAvx2();
        break;
    default:
        break;
    }
    return wide ? wide : CoverageRowOfPoints;
}

DabRunFn DabRunScalar() { return DabRunOfNodes; }

DabRunFn DabRunLanes()
{
    DabRunFn wide = nullptr;
    switch (CpuKernelLanes()) {
    case 16:
        wide = DabRunAvx512();
        break;
    case 8:
        wide = DabRunAvx2();
        break;
    default:
        break;
    }
    return wide ? wide : DabRunOfNodes;
}

void DabSinCos(float th, float &s, float &cm1) { mv_dab_sincos(th, &s, &cm1); }

float DabPow01(float b, float e) { return mv_dab_pow01(b, e); }

float DabExpNeg(float x) { return mv_dab_exp_neg(x); }

}  // namespace mv
