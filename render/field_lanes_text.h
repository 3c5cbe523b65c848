// The text of FieldUFn (field_lanes.h) for one kernel build: points taken
// MV_WIDE at a time (one at a time without MV_WIDE), each group evaluated by
// mv_field_eval. Included once by each file that defines a build;
// everything here has internal linkage (see mv_compat_wide.h).
#pragma once

#include <cstdint>

#include "field_lanes.h"
#include "mv_kernel.h"

namespace {

#if defined(MV_WIDE)
// A short last group repeats its last point in the spare lanes.
void FieldUOfPoints(const MV_Frame &F, const std::int32_t *tab, const float *pool, int count, const float *x,
                    const float *y, float *ux, float *uy)
{
    for (int k = 0; k < count; k += MV_WIDE) {
        const int n = count - k < MV_WIDE ? count - k : MV_WIDE;
        mvfl fx, fy;
        if (n == MV_WIDE) {
            fx = mv_load(x + k);
            fy = mv_load(y + k);
        } else {
            for (int l = 0; l < MV_WIDE; ++l) {
                fx[l] = x[k + (l < n ? l : n - 1)];
                fy[l] = y[k + (l < n ? l : n - 1)];
            }
        }
        mvfl u[2];
        const mvml has = mv_field_eval(&F, tab, pool, fx, fy, u, nullptr);
        const mvfl rx = mv_sel(has, u[0], 0.0f), ry = mv_sel(has, u[1], 0.0f);
        if (n == MV_WIDE) {
            __builtin_memcpy(ux + k, &rx, sizeof rx);
            __builtin_memcpy(uy + k, &ry, sizeof ry);
        } else {
            for (int l = 0; l < n; ++l) {
                ux[k + l] = rx[l];
                uy[k + l] = ry[l];
            }
        }
    }
}
#else
void FieldUOfPoints(const MV_Frame &F, const std::int32_t *tab, const float *pool, int count, const float *x,
                    const float *y, float *ux, float *uy)
{
    for (int k = 0; k < count; ++k) {
        float u[2];
        const bool has = mv_field_eval(&F, tab, pool, x[k], y[k], u, nullptr) != 0;
        ux[k] = has ? u[0] : 0.0f;
        uy[k] = has ? u[1] : 0.0f;
    }
}
#endif

}  // namespace
