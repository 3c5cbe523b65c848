/*
 * The conversion of the kernel's premultiplied alpha-first colour into the
 * straight colour the CPU renderer stores, in the kernel's dialect, so the
 * per-pixel and the wide builds store with the same expressions.
 */
#ifndef MV_STRAIGHT_H
#define MV_STRAIGHT_H

#include "mv_compat.h"

/* Straight colour from the kernel's result: ch[0] is alpha limited to [0, 1],
 * ch[1..3] the colour divided by alpha. The lanes whose alpha is at most
 * 1e-7 store transparent black; the negated test sends a NaN alpha there too. */
MV_INL mvml mv_straight(mvf4 c, mvfl *ch)
{
    mvfl a = c.x;
    mvml keep = a > 1.0e-7f;
    mvfl r = 1.0f / a;
    mvfl lo = mv_sel(a < 0.0f, 0.0f, a);
    ch[0] = mv_sel(1.0f < lo, 1.0f, lo);
    ch[1] = c.y * r;
    ch[2] = c.z * r;
    ch[3] = c.w * r;
    return keep;
}

/* Integer depths, full scale `scale`: alpha rounded; a colour channel at or
 * below zero (or NaN) stores 0, above full scale stores full scale. The
 * values converted must be the ones mv_straight keeps (or 0). */
MV_INL mvil mv_quantize_alpha(mvfl alpha, float scale)
{
    return mv_ftoi(alpha * scale + 0.5f);
}

MV_INL mvil mv_quantize(mvfl channel, float scale)
{
    mvfl v = channel * scale + 0.5f;
    return mv_ftoi(mv_sel(v > 0.0f, mv_sel(scale < v, scale, v), 0.0f));
}

#endif /* MV_STRAIGHT_H */
