/*
 * Everything that differs between the builds of the kernel: the host (C++),
 * OpenCL C, CUDA without its headers, and the wide CPU builds (several pixels
 * per call, mv_compat_wide.h). The kernel text includes only this header,
 * which brings the frame header with it. The embedded OpenCL text is the
 * frame header, this text, the Catmull-Rom header, the straight-colour store
 * (mv_straight.h) and the kernel joined in
 * that order, with the include lines removed.
 *
 * The kernel is written over lane types: mvfl (float), mvil (int) and mvml
 * (a mask: the result of a comparison). Every build but the wide ones has one
 * lane, so they are plain float and int, a select is the conditional
 * operator, any and all of a mask are the mask itself, and the largest lane
 * is the value itself. mv_fminf_num and mv_fmaxf_num are fmin and fmax for a
 * first operand that is never NaN, which a wide build does in one step.
 */
#ifndef MV_COMPAT_H
#define MV_COMPAT_H

#include "mv_frame.h"

#if defined(__OPENCL_VERSION__) || defined(__OPENCL_C_VERSION__)
#define MV_CL 1
#elif defined(__CUDA__) || defined(__CUDACC__)
#define MV_CUDA 1
#else
#define MV_CPP 1
#endif

#if defined(MV_WIDE)
#include "mv_compat_wide.h"
#else
typedef float mvfl;
typedef int mvil;
typedef int mvml;
#define mv_lf(v) (v)
#define mv_li(v) (v)
#define mv_sel(m, a, b) ((m) ? (a) : (b))
#define mv_any(m) (m)
#define mv_all(m) (m)
#define mv_not(m) (!(m))
#define mv_lane_max(v) (v)
#define mv_itof(v) ((float)(v))
#define mv_ftoi(v) ((int)(v))
/* Memory: the dx and dy of the node at float `col` of float `row` of the
 * pool's tile slot k (read only where m holds; 0 elsewhere), and a tile
 * table entry (-1 where ok fails). */
#define MV_NODE(pool, k, row, col, m, vx, vy) \
    do { \
        vx = (pool)[(k) * MV_TILE_FLOATS + (row) + (col)]; \
        vy = (pool)[(k) * MV_TILE_FLOATS + (row) + (col) + 1]; \
    } while (0)
#define MV_TAB(tab, idx, ok) ((ok) ? (tab)[idx] : -1)
/* One lane reads its nodes one by one: no row of nodes at once, nor all
 * four rows. */
#define MV_NODE_ROW(pool, has, i0, ta, kl, kr, row, vx, vy) 0
#define MV_NODE_ROWS(pool, has, i0, ta, j0, sa, k00, k10, vx, vy) 0
/* Whether the frame lets pixels take several samples. */
#define MV_FOOTPRINTS(F) ((F)->aa_max > 1)
/* The four texels (ix, iy), (ix + 1, iy), (ix, iy + 1), (ix + 1, iy + 1);
 * and the 4 x 4 texels from (ix, iy) a row at a time: MV_TEXEL_BLOCK names
 * the block blk, MV_TEXEL_ROW4 reads texels ix .. ix + 3 of its row b. */
#define MV_TEXEL_2X2(ix, iy, c00, c10, c01, c11) \
    do { \
        c00 = MV_TEXEL(ix, iy); \
        c10 = MV_TEXEL((ix) + 1, iy); \
        c01 = MV_TEXEL(ix, (iy) + 1); \
        c11 = MV_TEXEL((ix) + 1, (iy) + 1); \
    } while (0)
#define MV_TEXEL_BLOCK(blk, ix, iy) \
    mvil blk##_x = (ix); \
    mvil blk##_y = (iy)
#define MV_TEXEL_ROW4(blk, b, t) \
    do { \
        for (int k_ = 0; k_ < 4; ++k_) \
            t[k_] = MV_TEXEL(blk##_x + k_, blk##_y + (b)); \
    } while (0)
#endif

#if defined(MV_WIDE)
/* Defined by mv_compat_wide.h. */
#elif defined(MV_CL)
/* Plain functions: OpenCL C follows the C99 inline rules, so a bare inline
 * emits no definition and static needs OpenCL C 1.2. */
#define MV_INL
#define MV_G __global
#define MV_FP __constant const MV_Frame *
typedef float4 mvf4;
#define mv_f4(a, b, c, d) ((float4)((a), (b), (c), (d)))
#define mv_floorf(v) floor(v)
#define mv_ceilf(v) ceil(v)
#define mv_sqrtf(v) sqrt(v)
#define mv_fabsf(v) fabs(v)
#define mv_fminf(a, b) fmin((a), (b))
#define mv_fmaxf(a, b) fmax((a), (b))
#define mv_fminf_num(a, b) fmin((a), (b))
#define mv_fmaxf_num(a, b) fmax((a), (b))
#define MV_SRC_ARG __global const mvf4 *src
#define MV_TEXEL(ix, iy) mv_texel_buf(F, src, (ix), (iy))
#define MV_SRC_TEMPLATE
#define MV_UNUSED_F
typedef long mv_long;

#elif defined(MV_CUDA)
/* Built with -nocudainc: device attributes and math built-ins spelled out. */
#define MV_INL __attribute__((device)) __attribute__((always_inline)) inline
#define MV_G
#define MV_FP const MV_Frame *
typedef struct __attribute__((aligned(16))) mvf4 { float x, y, z, w; } mvf4;
static __attribute__((device)) __attribute__((always_inline)) inline mvf4 mv_f4(float a, float b, float c, float d)
{
    mvf4 r;
    r.x = a; r.y = b; r.z = c; r.w = d;
    return r;
}
#define mv_floorf(v) __builtin_floorf(v)
#define mv_ceilf(v) __builtin_ceilf(v)
#define mv_sqrtf(v) __builtin_sqrtf(v)
#define mv_fabsf(v) __builtin_fabsf(v)
#define mv_fminf(a, b) __builtin_fminf((a), (b))
#define mv_fmaxf(a, b) __builtin_fmaxf((a), (b))
#define mv_fminf_num(a, b) __builtin_fminf((a), (b))
#define mv_fmaxf_num(a, b) __builtin_fmaxf((a), (b))
#define MV_SRC_ARG const mvf4 *src
#define MV_TEXEL(ix, iy) mv_texel_buf(F, src, (ix), (iy))
#define MV_SRC_TEMPLATE
#define MV_UNUSED_F
typedef long mv_long;

#else
#include <cmath>
#define MV_INL static inline
#define MV_G
#define MV_FP const MV_Frame *
struct mvf4 { float x, y, z, w; };
static inline mvf4 mv_f4(float a, float b, float c, float d) { return mvf4{a, b, c, d}; }
#define mv_floorf(v) std::floor(v)
#define mv_ceilf(v) std::ceil(v)
#define mv_sqrtf(v) std::sqrt(v)
#define mv_fabsf(v) std::fabs(v)
#define mv_fminf(a, b) std::fmin((a), (b))
#define mv_fmaxf(a, b) std::fmax((a), (b))
#define mv_fminf_num(a, b) std::fmin((a), (b))
#define mv_fmaxf_num(a, b) std::fmax((a), (b))
#define MV_SRC_ARG const SrcView &src
#define MV_TEXEL(ix, iy) src.texel((ix), (iy))
#define MV_SRC_TEMPLATE template <class SrcView>
#define MV_UNUSED_F (void)F;
typedef long long mv_long;
#endif

#endif /* MV_COMPAT_H */
