/*
 * What the brush engine's node arithmetic needs beyond mv_compat.h, for the
 * host's builds only (one lane, or MV_WIDE lanes): how many lanes a group
 * has, the lane numbers (the wide header's, 0 with one lane), whole groups loaded from and stored to arrays, the
 * bits of a float and back, and two neighbouring entries of a float table;
 * and double precision lanes: a group of floats is MV_DHALVES groups of
 * doubles (mvdl, with 64-bit integers mvll and their masks), mv_dhalf
 * widens half h of a float group, mv_djoin rounds them back, mv_dsel picks
 * whole doubles by a mask. Include after mv_compat.h.
 */
#ifndef MV_COMPAT_LANES_H
#define MV_COMPAT_LANES_H

#if !defined(MV_CPP) && !defined(MV_WIDE)
#error "mv_compat_lanes.h serves the host's builds"
#endif

#if defined(MV_WIDE)
#define MV_LANES MV_WIDE
namespace {
MV_INL mvfl mv_load_lanes(const float *p) { return mv_load(p); }
MV_INL void mv_store_lanes(float *p, mvfl v) { __builtin_memcpy(p, &v, sizeof v); }
MV_INL mvil mv_float_bits(mvfl v) { return (mvil)v; }
MV_INL mvfl mv_bits_float(mvil v) { return (mvfl)v; }
/* table[idx] and table[idx + 1] in every lane. */
MV_INL void mv_table_pair(const float *table, mvil idx, mvfl *first, mvfl *second)
{
    mv_gather_pairs<4>(table, idx, mv_li(-1), first, second);
}

#define MV_DHALVES 2
typedef double mvdl __attribute__((vector_size(4 * MV_WIDE)));
typedef long long mvll __attribute__((vector_size(4 * MV_WIDE)));
typedef float mv_half_fl __attribute__((vector_size(2 * MV_WIDE)));
MV_INL mvdl mv_dl(double v)
{
    mvdl r = {};
    return r + v;
}
MV_INL mvdl mv_dhalf(mvfl v, int h)
{
    mv_half_fl part;
    __builtin_memcpy(&part, reinterpret_cast<const char *>(&v) + h * sizeof part, sizeof part);
    return __builtin_convertvector(part, mvdl);
}
MV_INL mvfl mv_djoin(const mvdl *parts)
{
    const mv_half_fl lo = __builtin_convertvector(parts[0], mv_half_fl);
    const mv_half_fl hi = __builtin_convertvector(parts[1], mv_half_fl);
    mvfl v;
    __builtin_memcpy(&v, &lo, sizeof lo);
    __builtin_memcpy(reinterpret_cast<char *>(&v) + sizeof lo, &hi, sizeof hi);
    return v;
}
MV_INL mvll mv_dbits(mvdl v) { return (mvll)v; }
MV_INL mvdl mv_bitsd(mvll v) { return (mvdl)v; }
MV_INL mvdl mv_dsel(mvll m, mvdl a, mvdl b) { return (mvdl)(((mvll)a & m) | ((mvll)b & ~m)); }
MV_INL mvdl mv_dsel(mvll m, double a, mvdl b) { return mv_dsel(m, mv_dl(a), b); }
MV_INL mvdl mv_dsel(mvll m, mvdl a, double b) { return mv_dsel(m, a, mv_dl(b)); }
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
#define MV_DHALVES 1
typedef double mvdl;
typedef long long mvll;
#define mv_dl(v) ((double)(v))
#define mv_dhalf(v, h) ((double)(v))
#define mv_djoin(parts) ((float)(parts)[0])
#define mv_dsel(m, a, b) ((m) ? (a) : (b))
static inline long long mv_dbits(double v)
{
    long long b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
static inline double mv_bitsd(long long b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}
#endif

#endif /* MV_COMPAT_LANES_H */
