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

DabRunFn DabRunScalar() { return DabRunOfNodes; }

namespace {

// The wide form the CPU kernel choice runs, when this processor has it;
// else the one-lane form.
template <class Fn>
Fn ChooseForm(Fn avx2, Fn avx512, Fn scalar)
{
    const int lanes = CpuKernelLanes();
    const Fn wide = lanes == 16 ? avx512 : lanes == 8 ? avx2 : nullptr;
    return wide ? wide : scalar;
}

}  // namespace

DabRunFn DabRunLanes() { return ChooseForm(DabRunAvx2(), DabRunAvx512(), DabRunOfNodes); }

CoverageRowFn CoverageRowLanes()
{
    return ChooseForm(CoverageRowAvx2(), CoverageRowAvx512(), CoverageRowOfPoints);
}

void DabSinCos(float th, float &s, float &cm1) { mv_dab_sincos(th, &s, &cm1); }

float DabPow01(float b, float e) { return mv_dab_pow01(b, e); }

float DabExpNeg(float x) { return mv_dab_exp_neg(x); }

}  // namespace mv
