/*
 * The per-pixel render kernel, written once for the host, OpenCL and CUDA.
 *
 * For output pixel p (centres at +0.5) the field U is evaluated at the field
 * point p / downsample - offset with a Catmull-Rom interpolation of the 4 x 4
 * surrounding nodes, and the source is sampled at q = p + amount * U * ds.
 * Where the analytic Jacobian says the footprint in the source is larger than
 * a pixel it is integrated with a grid of bilinear samples. Sampling works on
 * premultiplied colour. All arithmetic is single precision, evaluated in the
 * order written; no build contracts multiplies and adds.
 */
#ifndef MV_KERNEL_H
#define MV_KERNEL_H

#include "mv_compat.h"

MV_INL mvf4 mv_add(mvf4 a, mvf4 b)
{
    return mv_f4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}

MV_INL mvf4 mv_scale(mvf4 a, float s)
{
    return mv_f4(a.x * s, a.y * s, a.z * s, a.w * s);
}

MV_INL mvf4 mv_madd(mvf4 acc, mvf4 a, float s)
{
    return mv_f4(acc.x + a.x * s, acc.y + a.y * s, acc.z + a.z * s, acc.w + a.w * s);
}

MV_INL mvf4 mv_min4(mvf4 a, mvf4 b)
{
    return mv_f4(mv_fminf(a.x, b.x), mv_fminf(a.y, b.y), mv_fminf(a.z, b.z), mv_fminf(a.w, b.w));
}

MV_INL mvf4 mv_max4(mvf4 a, mvf4 b)
{
    return mv_f4(mv_fmaxf(a.x, b.x), mv_fmaxf(a.y, b.y), mv_fmaxf(a.z, b.z), mv_fmaxf(a.w, b.w));
}

MV_INL int mv_clampi(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

MV_INL float mv_finite(float v)
{
    return (v == v && v > -3.0e38f && v < 3.0e38f) ? v : 0.0f;
}

/* A broken input component must not poison its neighbours, so every
 * component is made finite before it is multiplied by alpha. */
MV_INL mvf4 mv_premul(mvf4 c, int alpha_index)
{
    float x = mv_finite(c.x), y = mv_finite(c.y), z = mv_finite(c.z), w = mv_finite(c.w);
    if (alpha_index == MV_ALPHA_FIRST)
        return mv_f4(x, y * x, z * x, w * x);
    return mv_f4(x * w, y * w, z * w, w);
}

/* The negated test also sends a NaN alpha to transparent black. */
MV_INL mvf4 mv_unpremul(mvf4 c, int alpha_index)
{
    if (alpha_index == MV_ALPHA_FIRST) {
        float a = c.x;
        if (!(a > 1.0e-7f))
            return mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
        float r = 1.0f / a;
        return mv_f4(a, c.y * r, c.z * r, c.w * r);
    }
    float a = c.w;
    if (!(a > 1.0e-7f))
        return mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
    float r = 1.0f / a;
    return mv_f4(c.x * r, c.y * r, c.z * r, a);
}

/* Weights for the nodes at offsets -1, 0, 1, 2 from the cell, and their
 * derivatives with respect to t. */
MV_INL void mv_cr_weights(float t, float *w, float *dw)
{
    float t2 = t * t;
    float t3 = t2 * t;
    w[0] = 0.5f * (-t3 + 2.0f * t2 - t);
    w[1] = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
    w[2] = 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
    w[3] = 0.5f * (t3 - t2);
    dw[0] = 0.5f * (-3.0f * t2 + 4.0f * t - 1.0f);
    dw[1] = 0.5f * (9.0f * t2 - 10.0f * t);
    dw[2] = 0.5f * (-9.0f * t2 + 8.0f * t + 1.0f);
    dw[3] = 0.5f * (3.0f * t2 - 2.0f * t);
}

MV_INL int mv_tile_index(MV_FP F, MV_G const int *tab, int ti, int tj)
{
    int x = ti - F->tab_x0;
    int y = tj - F->tab_y0;
    if (x < 0 || y < 0 || x >= F->tab_w || y >= F->tab_h)
        return -1;
    return tab[y * F->tab_w + x];
}

/* U in full-res pixels and dU/df in the order (xx, xy, yx, yy), where xy is
 * d(dx)/d(fy). Returns 1 when any of the 16 support nodes is stored. A tile
 * that is not stored counts as a tile of zeros; weights are not renormalised. */
MV_INL int mv_field_eval(MV_FP F, MV_G const int *tab, MV_G const float *pool,
                         float fx, float fy, float *u, float *jac)
{
    u[0] = 0.0f; u[1] = 0.0f;
    jac[0] = 0.0f; jac[1] = 0.0f; jac[2] = 0.0f; jac[3] = 0.0f;
    if (F->tab_w <= 0 || F->tab_h <= 0)
        return 0;
    float gx = fx * F->inv_spacing;
    float gy = fy * F->inv_spacing;
    if (!(gx > -1.0e8f && gx < 1.0e8f && gy > -1.0e8f && gy < 1.0e8f))
        return 0;
    float flx = mv_floorf(gx);
    float fly = mv_floorf(gy);
    int i0 = (int)flx - 1;
    int j0 = (int)fly - 1;
    float tx = gx - flx;
    float ty = gy - fly;

    int ta = i0 >> MV_TILE_SHIFT, tb = (i0 + 3) >> MV_TILE_SHIFT;
    int sa = j0 >> MV_TILE_SHIFT, sb = (j0 + 3) >> MV_TILE_SHIFT;
    int k00 = mv_tile_index(F, tab, ta, sa);
    int k10 = tb != ta ? mv_tile_index(F, tab, tb, sa) : -1;
    int k01 = sb != sa ? mv_tile_index(F, tab, ta, sb) : -1;
    int k11 = (tb != ta && sb != sa) ? mv_tile_index(F, tab, tb, sb) : -1;
    if (k00 < 0 && k10 < 0 && k01 < 0 && k11 < 0)
        return 0;

    float wx[4], dwx[4], wy[4], dwy[4];
    mv_cr_weights(tx, wx, dwx);
    mv_cr_weights(ty, wy, dwy);

    float ux = 0.0f, uy = 0.0f, dxx = 0.0f, dxy = 0.0f, dyx = 0.0f, dyy = 0.0f;
    for (int b = 0; b < 4; ++b) {
        int j = j0 + b;
        int top = (j >> MV_TILE_SHIFT) == sa;
        int ly = j & MV_TILE_MASK;
        for (int a = 0; a < 4; ++a) {
            int i = i0 + a;
            int left = (i >> MV_TILE_SHIFT) == ta;
            int k = left ? (top ? k00 : k01) : (top ? k10 : k11);
            if (k < 0)
                continue;
            int idx = k * MV_TILE_FLOATS + (ly * MV_TILE + (i & MV_TILE_MASK)) * 2;
            float vx = pool[idx];
            float vy = pool[idx + 1];
            float w = wx[a] * wy[b];
            float wdx = dwx[a] * wy[b];
            float wdy = wx[a] * dwy[b];
            ux += w * vx;
            uy += w * vy;
            dxx += wdx * vx;
            dxy += wdy * vx;
            dyx += wdx * vy;
            dyy += wdy * vy;
        }
    }
    u[0] = ux;
    u[1] = uy;
    jac[0] = dxx * F->inv_spacing;
    jac[1] = dxy * F->inv_spacing;
    jac[2] = dyx * F->inv_spacing;
    jac[3] = dyy * F->inv_spacing;
    return 1;
}

#if !defined(MV_CPP)
MV_INL mvf4 mv_texel_buf(MV_FP F, MV_G const mvf4 *src, int ix, int iy)
{
    if (F->src_w <= 0 || F->src_h <= 0)
        return mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
    if (F->edge_mode == MV_EDGE_REPEAT) {
        ix = mv_clampi(ix, 0, F->src_w - 1);
        iy = mv_clampi(iy, 0, F->src_h - 1);
    } else if (ix < 0 || iy < 0 || ix >= F->src_w || iy >= F->src_h) {
        return mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    return mv_premul(src[(long)iy * (long)F->src_pitch + (long)ix], F->alpha_index);
}
#endif

MV_INL int mv_coord_ok(float s)
{
    return s > -1.0e6f && s < 1.0e6f;
}

MV_SRC_TEMPLATE
MV_INL mvf4 mv_sample_bilinear(MV_FP F, MV_SRC_ARG, float sx, float sy)
{
    MV_UNUSED_F
    if (!mv_coord_ok(sx) || !mv_coord_ok(sy))
        return mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
    float fx = mv_floorf(sx);
    float fy = mv_floorf(sy);
    int ix = (int)fx;
    int iy = (int)fy;
    float ax = sx - fx;
    float ay = sy - fy;
    mvf4 c00 = MV_TEXEL(ix, iy);
    mvf4 c10 = MV_TEXEL(ix + 1, iy);
    mvf4 c01 = MV_TEXEL(ix, iy + 1);
    mvf4 c11 = MV_TEXEL(ix + 1, iy + 1);
    mvf4 top = mv_madd(mv_scale(c00, 1.0f - ax), c10, ax);
    mvf4 bottom = mv_madd(mv_scale(c01, 1.0f - ax), c11, ax);
    return mv_madd(mv_scale(top, 1.0f - ay), bottom, ay);
}

/* Catmull-Rom clamped to the range of the 4 nearest texels: no ringing and no
 * negative alpha. */
MV_SRC_TEMPLATE
MV_INL mvf4 mv_sample_bicubic(MV_FP F, MV_SRC_ARG, float sx, float sy)
{
    MV_UNUSED_F
    if (!mv_coord_ok(sx) || !mv_coord_ok(sy))
        return mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
    float fx = mv_floorf(sx);
    float fy = mv_floorf(sy);
    int ix = (int)fx;
    int iy = (int)fy;
    float ax = sx - fx;
    float ay = sy - fy;
    if (ax == 0.0f && ay == 0.0f)
        return MV_TEXEL(ix, iy);
    float wx[4], wy[4], dw[4];
    mv_cr_weights(ax, wx, dw);
    mv_cr_weights(ay, wy, dw);
    mvf4 acc = mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
    mvf4 lo = mv_f4(3.0e38f, 3.0e38f, 3.0e38f, 3.0e38f);
    mvf4 hi = mv_f4(-3.0e38f, -3.0e38f, -3.0e38f, -3.0e38f);
    for (int b = 0; b < 4; ++b) {
        mvf4 row = mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
        for (int a = 0; a < 4; ++a) {
            mvf4 t = MV_TEXEL(ix - 1 + a, iy - 1 + b);
            row = mv_madd(row, t, wx[a]);
            if ((a == 1 || a == 2) && (b == 1 || b == 2)) {
                lo = mv_min4(lo, t);
                hi = mv_max4(hi, t);
            }
        }
        acc = mv_madd(acc, row, wy[b]);
    }
    return mv_min4(mv_max4(acc, lo), hi);
}

/* Sub-samples per footprint axis. The extent is limited before it becomes an
 * integer, so no float-to-int conversion can overflow. */
MV_INL int mv_aa_count(float l, int aa_max)
{
    if (!(l > 1.05f))
        return 1;
    float c = mv_ceilf(l - 0.05f);
    if (c >= (float)aa_max)
        return aa_max < 1 ? 1 : aa_max;
    return mv_clampi((int)c, 1, aa_max);
}

/* One output pixel, premultiplied, in the source's channel order. */
MV_SRC_TEMPLATE
MV_INL mvf4 mv_shade(MV_FP F, MV_G const int *tab, MV_G const float *pool, MV_SRC_ARG, int x, int y)
{
    float X = (float)(F->out_x0 + x) + 0.5f;
    float Y = (float)(F->out_y0 + y) + 0.5f;
    float u[2], j[4];
    int has = 0;
    if (F->amount != 0.0f)
        has = mv_field_eval(F, tab, pool, X * F->inv_ds_x - F->off_x, Y * F->inv_ds_y - F->off_y, u, j);

    float qx = X, qy = Y;
    float J00 = 1.0f, J01 = 0.0f, J10 = 0.0f, J11 = 1.0f;
    if (has) {
        float a = F->amount;
        qx = X + a * u[0] * F->ds_x;
        qy = Y + a * u[1] * F->ds_y;
        J00 = 1.0f + a * j[0];
        J01 = a * j[1] * F->ds_x * F->inv_ds_y;
        J10 = a * j[2] * F->ds_y * F->inv_ds_x;
        J11 = 1.0f + a * j[3];
    }
    float sx = qx - (float)F->src_x0 - 0.5f;
    float sy = qy - (float)F->src_y0 - 0.5f;

    int n1 = 1, n2 = 1;
    if (has && F->aa_max > 1) {
        float l1 = mv_sqrtf(J00 * J00 + J10 * J10);
        float l2 = mv_sqrtf(J01 * J01 + J11 * J11);
        n1 = mv_aa_count(l1, F->aa_max);
        n2 = mv_aa_count(l2, F->aa_max);
        if (l1 > 32.0f) {
            float k = 32.0f / l1;
            J00 = J00 * k;
            J10 = J10 * k;
        }
        if (l2 > 32.0f) {
            float k = 32.0f / l2;
            J01 = J01 * k;
            J11 = J11 * k;
        }
    }

    if (n1 == 1 && n2 == 1) {
        if (F->bicubic != 0)
            return mv_sample_bicubic(F, src, sx, sy);
        return mv_sample_bilinear(F, src, sx, sy);
    }

    mvf4 acc = mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
    float r1 = 1.0f / (float)n1;
    float r2 = 1.0f / (float)n2;
    for (int b = 0; b < n2; ++b) {
        float dv = ((float)b + 0.5f) * r2 - 0.5f;
        for (int a = 0; a < n1; ++a) {
            float du = ((float)a + 0.5f) * r1 - 0.5f;
            acc = mv_add(acc, mv_sample_bilinear(F, src, sx + J00 * du + J01 * dv, sy + J10 * du + J11 * dv));
        }
    }
    return mv_scale(acc, r1 * r2);
}

#if defined(MV_CL)
__kernel void mv_render(__global const float4 *src, __global float4 *dst, __global const int *tab,
                        __global const float *pool, __constant const MV_Frame *F)
{
    int x = (int)get_global_id(0);
    int y = (int)get_global_id(1) + F->band_y0;
    if (x >= F->out_w || y >= F->out_h)
        return;
    dst[(long)y * (long)F->out_pitch + (long)x] = mv_unpremul(mv_shade(F, tab, pool, src, x, y), F->alpha_index);
}
#elif defined(MV_CUDA)
extern "C" __attribute__((global)) __attribute__((launch_bounds(256, 2))) void
mv_render(const mvf4 *src, mvf4 *dst, const int *tab, const float *pool, MV_Frame frame)
{
    const MV_Frame *F = &frame;
    int x = (int)(__nvvm_read_ptx_sreg_ctaid_x() * __nvvm_read_ptx_sreg_ntid_x() + __nvvm_read_ptx_sreg_tid_x());
    int y = (int)(__nvvm_read_ptx_sreg_ctaid_y() * __nvvm_read_ptx_sreg_ntid_y() + __nvvm_read_ptx_sreg_tid_y()) +
            F->band_y0;
    if (x >= F->out_w || y >= F->out_h)
        return;
    dst[(long long)y * (long long)F->out_pitch + (long long)x] =
        mv_unpremul(mv_shade(F, tab, pool, src, x, y), F->alpha_index);
}
#endif

#endif /* MV_KERNEL_H */
