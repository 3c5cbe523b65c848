// The text of DabRunFn (dab_lanes.h) for one build: nodes taken MV_LANES at
// a time over the lane types of mv_compat.h. Included once by each file that
// defines a build; everything here has internal linkage. Every operation is
// an exactly rounded one (or a select, a floor, a conversion of a value made
// small first), evaluated in the order written and never contracted, so each
// lane gets the bits the one-lane build gets.
#pragma once

#include <cstdint>

#include "dab_lanes.h"
#include "mv_compat.h"
#include "mv_compat_lanes.h"

namespace {

// 2^y for y <= 0 (larger y count as 0, smaller than -125 as -125): 2^n times
// a degree-7 polynomial for 2^r, |r| <= 1/2.
MV_INL mvfl mv_dab_exp2(mvfl y)
{
    y = mv_fmaxf(mv_fminf(y, mv_lf(0.0f)), mv_lf(-125.0f));
    const mvfl n = mv_floorf(y + 0.5f);
    const mvfl r = y - n;
    mvfl p = mv_lf(1.5252734e-5f);
    p = p * r + 1.5403530e-4f;
    p = p * r + 1.3333558e-3f;
    p = p * r + 9.6181291e-3f;
    p = p * r + 5.5504109e-2f;
    p = p * r + 2.4022651e-1f;
    p = p * r + 6.9314718e-1f;
    p = p * r + 1.0f;
    const mvfl scale = mv_bits_float((mv_ftoi(n) + 127) << 23);
    return p * scale;
}

// log2(b) for b > 0 normal: the exponent plus ln(m) / ln 2 with m in
// [sqrt(1/2), sqrt(2)], ln(m) = 2 atanh(z), z = (m - 1) / (m + 1).
MV_INL mvfl mv_dab_log2(mvfl b)
{
    const mvil bits = mv_float_bits(b);
    mvil e = (bits >> 23) - 127;
    mvfl m = mv_bits_float((bits & 0x7fffff) | 0x3f800000);
    const mvml big = m > 1.41421356f;
    m = mv_sel(big, m * 0.5f, m);
    e = mv_sel(big, e + 1, e);
    const mvfl z = (m - 1.0f) / (m + 1.0f);
    const mvfl z2 = z * z;
    mvfl s = mv_lf(1.0f / 11.0f);
    s = s * z2 + 1.0f / 9.0f;
    s = s * z2 + 1.0f / 7.0f;
    s = s * z2 + 1.0f / 5.0f;
    s = s * z2 + 1.0f / 3.0f;
    s = s * z2 + 1.0f;
    const mvfl ln = (z + z) * s;
    return mv_itof(e) + ln * 1.44269504f;
}

// b^e for b in [0, 1) and e > 0; b below 1e-30 gives 0.
MV_INL mvfl mv_dab_pow01(mvfl b, float e)
{
    const mvml tiny = b < 1e-30f;
    const mvfl safe = mv_sel(tiny, 1.0f, b);
    return mv_sel(tiny, 0.0f, mv_dab_exp2(mv_dab_log2(safe) * e));
}

// sin th and cos th - 1 (the latter without the cancellation of cos th - 1
// near 0): th reduced by a multiple of pi/2 in three parts, then the
// polynomials of sinf and cosf on [-pi/4, pi/4]. |th| is capped at 1e5.
MV_INL void mv_dab_sincos(mvfl th, mvfl *s, mvfl *cm1)
{
    th = mv_fmaxf(mv_fminf(th, mv_lf(1e5f)), mv_lf(-1e5f));
    const mvfl k = mv_floorf(th * 0.63661977f + 0.5f);
    mvfl r = th - k * 1.5703125f;
    r = r - k * 4.8375129699707031e-4f;
    r = r - k * 7.5497899548918822e-8f;
    const mvfl z = r * r;
    const mvfl sr = ((-1.9515296e-4f * z + 8.3321609e-3f) * z - 1.6666655e-1f) * z * r + r;
    const mvfl cr = ((2.4433157e-5f * z - 1.3887316e-3f) * z + 4.1666646e-2f) * z * z - 0.5f * z;
    const mvil quad = mv_ftoi(k) & 3;
    const mvfl c = 1.0f + cr;
    // Quadrants 1, 2, 3: (sin, cos) = (cos r, -sin r), (-sin r, -cos r), (-cos r, sin r).
    *s = mv_sel(quad == 0, sr, mv_sel(quad == 1, c, mv_sel(quad == 2, -sr, -c)));
    *cm1 = mv_sel(quad == 0, cr, mv_sel(quad == 1, -sr - 1.0f, mv_sel(quad == 2, -c - 1.0f, sr - 1.0f)));
}

MV_INL mvfl mv_dab_fade(mvfl f)
{
    return f * f * f * ((6.0f * f - 15.0f) * f + 10.0f);
}

// One Turbulence sample at lattice x from its row's column table; x is held
// within +-2^22 cells (where a float still has a fraction).
MV_INL mvfl mv_dab_noise(const mv::NoiseRowTable &tab, int s, mvfl x)
{
    x = mv_fmaxf(mv_fminf(x, mv_lf(4194304.0f)), mv_lf(-4194304.0f));
    const mvfl fl = mv_floorf(x);
    mvil idx = mv_ftoi(fl) - tab.first[s];
    idx = mv_sel(idx < 0, 0, idx);
    idx = mv_sel(idx > tab.count[s] - 2, tab.count[s] - 2, idx);
    mvfl a, b;
    mv_table_pair(tab.col[s], idx, &a, &b);
    return a + (b - a) * mv_dab_fade(x - fl);
}

void DabRunOfNodes(const mv::DabRun &run, const mv::DabRunOut &out)
{
    const float hy = run.hy, hy2 = hy * hy;
    for (int k = 0; k < run.count; k += MV_LANES) {
        const mvfl nx = mv_itof(mv_li(run.i0 + k) + mv_lane_numbers()) * run.spacing;
        const mvfl hx = nx - run.cx;
        const mvfl q = (hx * hx + hy2) * run.inv_r2;
        mvfl b = q;
        if (run.hardness_exp > 0.0f)
            b = mv_dab_pow01(b, run.hardness_exp);
        const mvfl f = (1.0f - b) * (1.0f - b);
        mvfl t = f * run.pressure;
        if (run.keep)
            t = t * mv_load_lanes(run.keep + k);
        mvml keep = q < 1.0f;
        mvfl ox = mv_lf(0.0f), oy = mv_lf(0.0f);
        switch (run.rule) {
        case mv::LaneRule::kMotion:
            ox = -t * run.vx;
            oy = -t * run.vy;
            break;
        case mv::LaneRule::kNoise: {
            const mvfl px = run.flip_x ? 2.0f * run.axis_x - nx : nx;
            const mvfl u = px * run.noise_scale;
            const mvfl n0 = mv_dab_noise(*run.noise, 0, u);
            const mvfl n1 = mv_dab_noise(*run.noise, 1, 2.03f * u + 17.1f);
            const mvfl n2 = mv_dab_noise(*run.noise, 2, u + 41.7f);
            const mvfl n3 = mv_dab_noise(*run.noise, 3, 2.03f * u - 31.3f);
            mvfl wx = 1.6f * (0.8f * n0 + 0.4f * n1);
            mvfl wy = 1.6f * (0.8f * n2 + 0.4f * n3);
            if (run.flip_x)
                wx = -wx;
            if (run.flip_y)
                wy = -wy;
            const mvfl a = t * run.rate;
            ox = a * wx;
            oy = a * wy;
            break;
        }
        case mv::LaneRule::kTwirl: {
            mvfl s, cm1;
            mv_dab_sincos(t * run.rate, &s, &cm1);
            // The node's h turned by -th, as an offset from the node.
            ox = cm1 * hx + s * hy;
            oy = cm1 * hy - s * hx;
            break;
        }
        case mv::LaneRule::kRadial: {
            const mvfl g = t * run.rate;
            ox = g * hx;
            oy = g * hy;
            break;
        }
        case mv::LaneRule::kReflection: {
            const mvfl dist = hx * run.vx + hy * run.vy;
            keep = keep & (dist < 0.0f);
            ox = -2.0f * dist * run.vx;
            oy = -2.0f * dist * run.vy;
            break;
        }
        case mv::LaneRule::kOffset:
            ox = mv_lf(run.vx);
            oy = mv_lf(run.vy);
            break;
        case mv::LaneRule::kRelax:
            break;
        }
        mv_store_lanes(out.t + k, mv_sel(keep, t, 0.0f));
        mv_store_lanes(out.ox + k, ox);
        mv_store_lanes(out.oy + k, oy);
        if (run.rule == mv::LaneRule::kReflection || run.rule == mv::LaneRule::kOffset ||
            run.rule == mv::LaneRule::kRelax)
            mv_store_lanes(out.gain + k, 1.0f - mv_dab_exp2(-(t * run.relax) * 1.44269504f));
    }
}

}  // namespace
