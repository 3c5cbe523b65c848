// U of a field table at many field points: the kernel's own field
// evaluation (mv_field_eval of mv_kernel.h) run in the lanes of the kernel
// build the CPU renderer would choose (cpu_kernel_select.h), so every build
// gives every point the bits the per-pixel kernel gives it. The brush engine
// evaluates its dabs' nodes through it.
//
// Only plain declarations live here (see wide_kernel.h).
#pragma once

#include <cstdint>

#include "mv_frame.h"

namespace mv {

// U at the field points (x[k], y[k]), k < count, of the table tab / pool
// whose geometry F holds (SetFrameTable; no other field of F is read), in
// full-res pixels; (0, 0) where none of a point's 16 support nodes is
// stored. A point whose support reaches past the table reads the nodes
// beyond it as absent.
using FieldUFn = void (*)(const MV_Frame &F, const std::int32_t *tab, const float *pool, int count, const float *x,
                          const float *y, float *ux, float *uy);

// The form the CPU kernel choice runs on this processor; never null.
FieldUFn FieldULanes();

// The wide forms, for a processor that has the instruction set.
FieldUFn FieldUAvx2();
FieldUFn FieldUAvx512();

}  // namespace mv
