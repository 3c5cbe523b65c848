/*
 * What the brush engine's node arithmetic needs beyond mv_compat.h, for the
 * host's builds only (one lane, or MV_WIDE lanes): how many lanes a group
 * has, the lane numbers, whole groups loaded from and stored to arrays, the
 * bits of a float and back, and two neighbouring entries of a float table.
 * Include after mv_compat.h.
 */
#ifndef MV_COMPAT_LANES_H
#define MV_COMPAT_LANES_H

#if !defined(MV_CPP) && !defined(MV_WIDE)
#error "mv_compat_lanes.h serves the host's builds"
#endif

#if defined(MV_WIDE)
#define MV_LANES MV_WIDE
namespace {
/* 0, 1, ..., MV_WIDE - 1. */
MV_INL mvil mv_lane_numbers()
{
    mvil v = mv_li(0);
    for (int l = 0; l < MV_WIDE; ++l)
        v[l] = l;
    return v;
}
MV_INL mvfl mv_load_lanes(const float *p) { return mv_load(p); }
MV_INL void mv_store_lanes(float *p, mvfl v) { __builtin_memcpy(p, &v, sizeof v); }
MV_INL mvil mv_float_bits(mvfl v) { return (mvil)v; }
MV_INL mvfl mv_bits_float(mvil v) { return (mvfl)v; }
/* table[idx] and table[idx + 1] in every lane. */
MV_INL void mv_table_pair(const float *table, mvil idx, mvfl *first, mvfl *second)
{
    mv_gather_pairs<4>(table, idx, mv_li(-1), first, second);
}
}  // namespace
#else
#include <cstring>
#define MV_LANES 1
#define mv_lane_numbers() 0
#define mv_load_lanes(p) (*(p))
#define mv_store_lanes(p, v) (*(p) = (v))
static inline int mv_float_bits(float v)
{
    int b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
static inline float mv_bits_float(int b)
{
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}
static inline void mv_table_pair(const float *table, int idx, float *first, float *second)
{
    *first = table[idx];
    *second = table[idx + 1];
}
#endif

#endif /* MV_COMPAT_LANES_H */
