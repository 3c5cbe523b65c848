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

// The powers, sines and exponentials are taken in double precision and
// rounded to float once, so that they come out as the correctly rounded
// float in all but the rarest cases, which is what the C library's float
// functions give too: the brush keeps painting what it painted with them.

// 1.5 * 2^52: adding and subtracting it rounds a double below 2^51 in
// magnitude to a whole number, and the sum's low bits hold that number.
constexpr double kDabRound = 6755399441055744.0;

// 2^y for y in [-125, 0]: 2^n times a polynomial for 2^r, |r| <= 1/2.
MV_INL mvdl mv_dab_exp2(mvdl y)
{
    const mvdl big = y + kDabRound;
    const mvdl n = big - kDabRound;
    const mvdl r = y - n;
    // ln2^k / k!, k = 0 .. 9, in Estrin's order: short chains of
    // dependent operations.
    const mvdl r2 = r * r, r4 = r2 * r2;
    const mvdl p01 = 1.0 + 6.9314718055994531e-1 * r, p23 = 2.4022650695910071e-1 + 5.5504108664821580e-2 * r;
    const mvdl p45 = 9.6181291076284772e-3 + 1.3333558146428443e-3 * r;
    const mvdl p67 = 1.5403530393381609e-4 + 1.5252733804059840e-5 * r;
    const mvdl p89 = 1.3215486790144307e-6 + 1.0178086009239699e-7 * r;
    const mvdl p = (p01 + p23 * r2) + ((p45 + p67 * r2) + p89 * r4) * r4;
    const mvll ni = mv_dbits(big) - mv_dbits(mv_dl(kDabRound));
    return p * mv_bitsd((ni + 1023) << 52);
}

// y held in [-125, 0].
MV_INL mvdl mv_dab_clamp_exponent(mvdl y)
{
    y = mv_dsel(y > 0.0, 0.0, y);
    return mv_dsel(y < -125.0, -125.0, y);
}

// b^e for b in [0, 1) and e > 0 (b below 1e-30 gives 0): 2^(e log2 b), with
// b = 2^k m, m in [sqrt(1/2), sqrt(2)], ln m = 2 atanh((m - 1) / (m + 1)).
MV_INL mvfl mv_dab_pow01(mvfl b, float e)
{
    const mvml tiny = b < 1e-30f;
    const mvil bits = mv_float_bits(mv_sel(tiny, 1.0f, b));
    mvil k = (bits >> 23) - 127;
    mvfl m = mv_bits_float((bits & 0x7fffff) | 0x3f800000);
    const mvml big = m > 1.41421356f;
    m = mv_sel(big, m * 0.5f, m);
    k = mv_sel(big, k + 1, k);
    const mvfl kf = mv_itof(k);
    // 1 / (m + 1) as a float, then refined in double: m + 1 and the float
    // quotient have 24 bits each, so 1 - (m + 1) q is exact, and z is
    // (m - 1) q (1 + that), within 2^-46 of the quotient.
    const mvfl qf = 1.0f / (m + 1.0f);
    mvdl parts[MV_DHALVES];
    for (int h = 0; h < MV_DHALVES; ++h) {
        const mvdl md = mv_dhalf(m, h), q = mv_dhalf(qf, h);
        const mvdl z0 = (md - 1.0) * q;
        const mvdl z = z0 + z0 * (1.0 - (md + 1.0) * q);
        const mvdl z2 = z * z;
        // 1 + z2 / 3 + z2^2 / 5 + ... + z2^6 / 13, in Estrin's order.
        const mvdl w2 = z2 * z2, w4 = w2 * w2;
        const mvdl s = ((1.0 + z2 * (1.0 / 3.0)) + (1.0 / 5.0 + z2 * (1.0 / 7.0)) * w2) +
                       ((1.0 / 9.0 + z2 * (1.0 / 11.0)) + w2 * (1.0 / 13.0)) * w4;
        const mvdl log2b = mv_dhalf(kf, h) + (z + z) * s * 1.4426950408889634;
        parts[h] = mv_dab_exp2(mv_dab_clamp_exponent(log2b * static_cast<double>(e)));
    }
    return mv_sel(tiny, 0.0f, mv_djoin(parts));
}

// exp(x) for x <= 0.
MV_INL mvfl mv_dab_exp_neg(mvfl x)
{
    mvdl parts[MV_DHALVES];
    for (int h = 0; h < MV_DHALVES; ++h)
        parts[h] = mv_dab_exp2(mv_dab_clamp_exponent(mv_dhalf(x, h) * 1.4426950408889634));
    return mv_djoin(parts);
}

// sin th and cos th - 1, the latter as cos th rounded to float minus 1 (as
// the brush always took it): th less a multiple of pi/2, then the Taylor
// series of both on [-pi/4, pi/4]. |th| is capped at 1e5.
MV_INL void mv_dab_sincos(mvfl th, mvfl *s, mvfl *cm1)
{
    th = mv_fmaxf(mv_fminf(th, mv_lf(1e5f)), mv_lf(-1e5f));
    // Where every angle of the group lies within +-0.78 the multiple is 0
    // and the reduction leaves the angle as it is: skipping it changes no
    // bit.
    const bool reduce = !mv_all(mv_fabsf(th) < 0.78f);
    mvdl sp[MV_DHALVES], cp[MV_DHALVES];
    for (int h = 0; h < MV_DHALVES; ++h) {
        const mvdl x = mv_dhalf(th, h);
        mvdl r = x;
        mvll quad = mv_dbits(mv_dl(0.0));
        if (reduce) {
            const mvdl big = x * 0.63661977236758134 + kDabRound;
            const mvdl k = big - kDabRound;
            quad = (mv_dbits(big) - mv_dbits(mv_dl(kDabRound))) & 3;
            r = (x - k * 1.5707963267948966) - k * 6.123233995736766e-17;
        }
        const mvdl z = r * r;
        // (-1)^n / (2n + 1)! and (-1)^n / (2n)!, n = 1 .. 6, in Estrin's
        // order.
        const mvdl z2 = z * z, z4 = z2 * z2;
        const mvdl ps = ((-1.6666666666666667e-1 + 8.3333333333333333e-3 * z) +
                         (-1.9841269841269841e-4 + 2.7557319223985891e-6 * z) * z2) +
                        (-2.5052108385441719e-8 + 1.6059043836821615e-10 * z) * z4;
        const mvdl pc = ((-0.5 + 4.1666666666666667e-2 * z) + (-1.3888888888888889e-3 + 2.4801587301587302e-5 * z) * z2) +
                        (-2.7557319223985891e-7 + 2.0876756987868099e-9 * z) * z4;
        const mvdl sr = r + r * z * ps;
        const mvdl cr = 1.0 + z * pc;
        // Quadrants 1, 2, 3: (sin, cos) = (cos r, -sin r), (-sin r, -cos r), (-cos r, sin r).
        if (!reduce) {
            sp[h] = sr;
            cp[h] = cr;
            continue;
        }
        sp[h] = mv_dsel(quad == 0, sr, mv_dsel(quad == 1, cr, mv_dsel(quad == 2, -sr, -cr)));
        cp[h] = mv_dsel(quad == 0, cr, mv_dsel(quad == 1, -sr, mv_dsel(quad == 2, -cr, sr)));
    }
    *s = mv_djoin(sp);
    *cm1 = mv_djoin(cp) - 1.0f;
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
            mv_store_lanes(out.gain + k, 1.0f - mv_dab_exp_neg(-(t * run.relax)));
    }
}

void CoverageRowOfPoints(const mv::CoverageRow &row, float *coverage)
{
    const float y = row.y;
    const bool row_out = y < row.bbox[1] || y > row.bbox[3];
    for (int k = 0; k < row.count; k += MV_LANES) {
        const mvfl x = mv_load_lanes(row.x + k);
        mvfl c = mv_lf(0.0f);
        const mvml inside_box = mv_not((x < row.bbox[0]) | (x > row.bbox[2]));
        if (!row_out && mv_any(inside_box)) {
            mvfl best = mv_lf(3e38f);
            mvil winding = mv_li(0);
            for (int e = 0; e < row.segment_count; ++e) {
                const float *sg = row.segments + 4 * e;
                const float ux = sg[2] - sg[0], uy = sg[3] - sg[1];
                const mvfl ax = x - sg[0];
                const float ay = y - sg[1];
                const float uu = ux * ux + uy * uy;
                mvfl t = uu > 0.0f ? (ax * ux + ay * uy) / uu : mv_lf(0.0f);
                t = mv_sel(t < 0.0f, 0.0f, t);
                t = mv_sel(1.0f < t, 1.0f, t);
                const mvfl dx = ax - t * ux, dy = ay - t * uy;
                const mvfl d2 = dx * dx + dy * dy;
                best = mv_sel(d2 < best, d2, best);
                const mvfl cross = ux * ay - ax * uy;
                if (sg[1] <= y && sg[3] > y)
                    winding = winding + mv_sel(cross > 0.0f, 1, 0);
                else if (sg[1] > y && sg[3] <= y)
                    winding = winding - mv_sel(cross < 0.0f, 1, 0);
            }
            mvfl d = mv_sqrtf(best);
            d = mv_sel(winding != 0, -d, d);
            d = d - row.expansion;
            mvfl cc;
            if (row.feather < 1.0f) {
                cc = 0.5f - d;
            } else {
                cc = 0.5f - d / row.feather;
            }
            cc = mv_sel(cc < 0.0f, 0.0f, cc);
            cc = mv_sel(1.0f < cc, 1.0f, cc);
            if (!(row.feather < 1.0f))
                cc = cc * cc * (3.0f - 2.0f * cc);
            c = mv_sel(inside_box, cc, 0.0f);
        }
        if (row.inverted)
            c = 1.0f - c;
        mv_store_lanes(coverage + k, c * row.opacity);
    }
}

}  // namespace
