// The per-pixel form of the field evaluation, and the choice among the forms.
#include "field_lanes_text.h"

#include "cpu_kernel_select.h"

namespace mv {

FieldUFn FieldULanes()
{
#if defined(MV_WIDE_X86)
    switch (CpuKernelLanes()) {
    case 16:
        return FieldUAvx512();
    case 8:
        return FieldUAvx2();
    default:
        break;
    }
#endif
    return FieldUOfPoints;
}

}  // namespace mv
