/*
 * The wide CPU builds of the kernel: MV_WIDE neighbouring pixels per call,
 * one per lane of a GCC/Clang vector, 8 lanes for AVX2 and 16 for AVX-512.
 * Included by mv_compat.h when the translation unit defines MV_WIDE; such a
 * unit is compiled for its instruction set (never with FMA, never
 * contracting) and chosen at run time.
 *
 * Exactness: every lane runs the kernel's expressions in the kernel's order;
 * floor, ceil, sqrt, division and the conversions are the exactly rounded
 * instructions, and fmin / fmax follow the C library's rule. A select keeps
 * whole bit patterns.
 *
 * Everything here has internal linkage and no library template is used, so
 * no code built for the wide instruction set can stand in for a shared
 * inline function of another translation unit.
 */
#ifndef MV_COMPAT_WIDE_H
#define MV_COMPAT_WIDE_H

/* GCC 12 takes the deliberately undefined pass-through operand of some
 * AVX-512 intrinsics for an uninitialised variable. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#if MV_WIDE != 8 && MV_WIDE != 16
#error "MV_WIDE must be 8 (AVX2) or 16 (AVX-512)"
#endif

typedef float mvfl __attribute__((vector_size(4 * MV_WIDE)));
typedef int mvil __attribute__((vector_size(4 * MV_WIDE)));
typedef mvil mvml; /* all bits set where true */

#define MV_INL static inline __attribute__((always_inline))
#define MV_G
#define MV_FP const MV_Frame *

namespace {

#if MV_WIDE == 8
typedef __m256 mv_vf;
typedef __m256i mv_vi;
#define MV_WIDE_PS(op) _mm256_##op
MV_INL mvfl mv_lf(float v) { return (mvfl)_mm256_set1_ps(v); }
MV_INL mvil mv_li(int v) { return (mvil)_mm256_set1_epi32(v); }
MV_INL int mv_bits(mvml m) { return _mm256_movemask_ps((__m256)m); }
#define MV_ALL_BITS 0xff
MV_INL mvfl mv_floorf(mvfl v) { return (mvfl)_mm256_floor_ps((__m256)v); }
MV_INL mvfl mv_ceilf(mvfl v) { return (mvfl)_mm256_ceil_ps((__m256)v); }
MV_INL mvfl mv_sqrtf(mvfl v) { return (mvfl)_mm256_sqrt_ps((__m256)v); }
MV_INL int mv_lane_max(mvil v)
{
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128((__m256i)v), _mm256_extracti128_si256((__m256i)v, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4e));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xb1));
    return _mm_cvtsi128_si32(m);
}
MV_INL int mv_lane_min(mvil v)
{
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128((__m256i)v), _mm256_extracti128_si256((__m256i)v, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4e));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0xb1));
    return _mm_cvtsi128_si32(m);
}
MV_INL mvfl mv_load(const float *p) { return (mvfl)_mm256_loadu_ps(p); }
/* Element idx of the 16 elements lo, hi (bits 0 .. 3 of idx). */
MV_INL mvfl mv_pick(mvfl lo, mvfl hi, mvil idx)
{
    const __m256 a = _mm256_permutevar8x32_ps((__m256)lo, (__m256i)idx);
    const __m256 b = _mm256_permutevar8x32_ps((__m256)hi, (__m256i)idx);
    return (mvfl)_mm256_blendv_ps(a, b, (__m256)(idx << 28));
}
/* Lanes outside m give the fill value (gather_i) or 0. Indices are 32-bit
 * element offsets. */
MV_INL mvil mv_gather_i(const int *base, mvil idx, mvml m, int fill)
{
    return (mvil)_mm256_mask_i32gather_epi32(_mm256_set1_epi32(fill), base, (__m256i)idx, (__m256i)m, 4);
}
/* Byte offsets. */
MV_INL mvil mv_gather_bytes(const void *base, mvil off, mvml m)
{
    return (mvil)_mm256_mask_i32gather_epi32(_mm256_setzero_si256(), (const int *)base, (__m256i)off, (__m256i)m, 1);
}
/* The 32-bit words at base + idx * kScale bytes and the word after it (lanes
 * outside m give 0): one 64-bit gather per four lanes, split into firsts
 * and seconds. */
template <int kScale>
MV_INL void mv_gather_pairs(const void *base, mvil idx, mvml m, mvfl *first, mvfl *second)
{
    const __m256i mi = (__m256i)m;
    const __m256d lo = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), (const double *)base,
                                                _mm256_castsi256_si128((__m256i)idx),
                                                _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(mi))), kScale);
    const __m256d hi = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), (const double *)base,
                                                _mm256_extracti128_si256((__m256i)idx, 1),
                                                _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(mi, 1))), kScale);
    const __m256 a = _mm256_castpd_ps(lo), b = _mm256_castpd_ps(hi);
    *first = (mvfl)_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0x88)), 0xd8));
    *second = (mvfl)_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0xdd)), 0xd8));
}
#else
typedef __m512 mv_vf;
typedef __m512i mv_vi;
#define MV_WIDE_PS(op) _mm512_##op
MV_INL mvfl mv_lf(float v) { return (mvfl)_mm512_set1_ps(v); }
MV_INL mvil mv_li(int v) { return (mvil)_mm512_set1_epi32(v); }
MV_INL __mmask16 mv_k(mvml m) { return _mm512_movepi32_mask((__m512i)m); }
MV_INL int mv_bits(mvml m) { return mv_k(m); }
#define MV_ALL_BITS 0xffff
MV_INL mvfl mv_floorf(mvfl v)
{
    return (mvfl)_mm512_roundscale_ps((__m512)v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}
MV_INL mvfl mv_ceilf(mvfl v)
{
    return (mvfl)_mm512_roundscale_ps((__m512)v, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
}
MV_INL mvfl mv_sqrtf(mvfl v) { return (mvfl)_mm512_sqrt_ps((__m512)v); }
MV_INL int mv_lane_max(mvil v) { return _mm512_reduce_max_epi32((__m512i)v); }
MV_INL int mv_lane_min(mvil v) { return _mm512_reduce_min_epi32((__m512i)v); }
MV_INL mvfl mv_load(const float *p) { return (mvfl)_mm512_loadu_ps(p); }
/* Element idx of the 32 elements lo, hi (idx in 0 .. 31). */
MV_INL mvfl mv_pick(mvfl lo, mvfl hi, mvil idx) { return (mvfl)_mm512_permutex2var_ps((__m512)lo, (__m512i)idx, (__m512)hi); }
MV_INL mvil mv_gather_i(const int *base, mvil idx, mvml m, int fill)
{
    return (mvil)_mm512_mask_i32gather_epi32(_mm512_set1_epi32(fill), mv_k(m), (__m512i)idx, base, 4);
}
MV_INL mvil mv_gather_bytes(const void *base, mvil off, mvml m)
{
    return (mvil)_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), mv_k(m), (__m512i)off, base, 1);
}
template <int kScale>
MV_INL void mv_gather_pairs(const void *base, mvil idx, mvml m, mvfl *first, mvfl *second)
{
    const __mmask16 k = mv_k(m);
    const __m512 lo = _mm512_castpd_ps(_mm512_mask_i32gather_pd(
        _mm512_setzero_pd(), (__mmask8)k, _mm512_castsi512_si256((__m512i)idx), base, kScale));
    const __m512 hi = _mm512_castpd_ps(_mm512_mask_i32gather_pd(
        _mm512_setzero_pd(), (__mmask8)(k >> 8), _mm512_extracti64x4_epi64((__m512i)idx, 1), base, kScale));
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    *first = (mvfl)_mm512_permutex2var_ps(lo, even, hi);
    *second = (mvfl)_mm512_permutex2var_ps(lo, odd, hi);
}
#endif

MV_INL bool mv_any(mvml m) { return mv_bits(m) != 0; }
/* 0, 1, ..., MV_WIDE - 1. */
MV_INL mvil mv_lane_numbers()
{
    mvil v = mv_li(0);
    for (int l = 0; l < MV_WIDE; ++l)
        v[l] = l;
    return v;
}
MV_INL bool mv_all(mvml m) { return mv_bits(m) == MV_ALL_BITS; }
MV_INL mvml mv_not(mvml m) { return ~m; }

#if MV_WIDE == 8
/* A mask lane is all ones or all zeros, so its sign picks the whole lane. */
MV_INL mvfl mv_sel(mvml m, mvfl a, mvfl b) { return (mvfl)_mm256_blendv_ps((__m256)b, (__m256)a, (__m256)m); }
MV_INL mvil mv_sel(mvml m, mvil a, mvil b) { return (mvil)mv_sel(m, (mvfl)a, (mvfl)b); }
#else
/* The vector conditional lets the compiler take a comparison's mask register
 * straight to the blend instead of making it a vector and back. */
MV_INL mvfl mv_sel(mvml m, mvfl a, mvfl b) { return m ? a : b; }
MV_INL mvil mv_sel(mvml m, mvil a, mvil b) { return m ? a : b; }
#endif
MV_INL mvfl mv_sel(mvml m, mvfl a, float b) { return mv_sel(m, a, mv_lf(b)); }
MV_INL mvfl mv_sel(mvml m, float a, mvfl b) { return mv_sel(m, mv_lf(a), b); }
MV_INL mvil mv_sel(mvml m, mvil a, int b) { return mv_sel(m, a, mv_li(b)); }
MV_INL mvil mv_sel(mvml m, int a, mvil b) { return mv_sel(m, mv_li(a), b); }
MV_INL mvil mv_sel(mvml m, int a, int b) { return mv_sel(m, mv_li(a), mv_li(b)); }

MV_INL mvfl mv_itof(mvil v) { return __builtin_convertvector(v, mvfl); }
MV_INL mvfl mv_itof(int v) { return mv_lf((float)v); }
/* Truncation; the kernel only converts values it has made small. */
MV_INL mvil mv_ftoi(mvfl v) { return __builtin_convertvector(v, mvil); }

MV_INL mvfl mv_fabsf(mvfl v) { return (mvfl)((mvil)v & 0x7fffffff); }
/* The C library's fmin / fmax: the other operand when one is NaN, the first
 * when both compare equal (so -0 and +0 keep their order). */
/* The instructions give (b < a ? b : a) and (b > a ? b : a), which is that
 * rule unless a is NaN. */
MV_INL mvfl mv_fminf(mvfl a, mvfl b) { return mv_sel(a != a, b, (mvfl)MV_WIDE_PS(min_ps)((mv_vf)b, (mv_vf)a)); }
MV_INL mvfl mv_fmaxf(mvfl a, mvfl b) { return mv_sel(a != a, b, (mvfl)MV_WIDE_PS(max_ps)((mv_vf)b, (mv_vf)a)); }
/* With a never NaN, that rule is the instruction alone. */
MV_INL mvfl mv_fminf_num(mvfl a, mvfl b) { return (mvfl)MV_WIDE_PS(min_ps)((mv_vf)b, (mv_vf)a); }
MV_INL mvfl mv_fmaxf_num(mvfl a, mvfl b) { return (mvfl)MV_WIDE_PS(max_ps)((mv_vf)b, (mv_vf)a); }

struct mvf4 {
    mvfl x, y, z, w;
};
MV_INL mvfl mv_lane(mvfl v) { return v; }
MV_INL mvfl mv_lane(float v) { return mv_lf(v); }
template <class A, class B, class C, class D>
MV_INL mvf4 mv_f4(A a, B b, C c, D d)
{
    return mvf4{mv_lane(a), mv_lane(b), mv_lane(c), mv_lane(d)};
}

}  // namespace

#include "mv_nodes_wide.h"

#define MV_NODE(pool, k, row, col, m, vx, vy) mv_node(pool, k, row, col, m, &(vx), &(vy))
#define MV_TAB(tab, idx, ok) mv_tab(tab, idx, ok)
#define MV_NODE_ROW(pool, has, i0, ta, kl, kr, row, vx, vy) mv_node_row(pool, has, i0, ta, kl, kr, row, vx, vy)
#define MV_NODE_ROWS(pool, has, i0, ta, j0, sa, k00, k10, vx, vy) \
    mv_node_rows(pool, has, i0, ta, j0, sa, k00, k10, vx, vy)
#define MV_SRC_ARG const SrcView &src
#define MV_TEXEL(ix, iy) src.texel((ix), (iy))
#define MV_TEXEL_2X2(ix, iy, c00, c10, c01, c11) src.texel_2x2((ix), (iy), c00, c10, c01, c11)
#define MV_FOOTPRINTS(F) src.footprints()
#define MV_TEXEL_BLOCK(blk, ix, iy) const auto blk = src.block4((ix), (iy))
#define MV_TEXEL_ROW4(blk, b, t) src.block_row4(blk, (b), t)
#define MV_SRC_TEMPLATE template <class SrcView>
#define MV_UNUSED_F (void)F;

#endif /* MV_COMPAT_WIDE_H */
