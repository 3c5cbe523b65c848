/*
 * The per-pixel render kernel, written once for the host, OpenCL, CUDA and
 * the wide CPU builds, over the lane types of mv_compat.h.
 *
 * For output pixel p (centres at +0.5) the field U is evaluated at the field
 * point p / downsample - offset with a Catmull-Rom interpolation of the 4 x 4
 * surrounding nodes, and the source is sampled at q = p + amount * U * ds.
 * Where the analytic Jacobian says the footprint in the source is larger than
 * a pixel it is integrated with a grid of bilinear samples. Sampling works on
 * premultiplied colour. All arithmetic is single precision, evaluated in the
 * order written; no build contracts multiplies and adds.
 *
 * Where lanes can disagree a branch is a select (both sides are computed,
 * so anything converted to an integer is made small first); a branch on the
 * frame stays a branch, and an early return needs every lane to agree.
 */
#ifndef MV_KERNEL_H
#define MV_KERNEL_H

#include "mv_compat.h"
#include "mv_catmull_rom.h"
#include "mv_straight.h"

MV_INL mvf4 mv_add(mvf4 a, mvf4 b)
{
    return mv_f4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}

MV_INL mvf4 mv_scale(mvf4 a, mvfl s)
{
    return mv_f4(a.x * s, a.y * s, a.z * s, a.w * s);
}

MV_INL mvf4 mv_madd(mvf4 acc, mvf4 a, mvfl s)
{
    return mv_f4(acc.x + a.x * s, acc.y + a.y * s, acc.z + a.z * s, acc.w + a.w * s);
}

MV_INL mvf4 mv_max4(mvf4 a, mvf4 b)
{
    return mv_f4(mv_fmaxf(a.x, b.x), mv_fmaxf(a.y, b.y), mv_fmaxf(a.z, b.z), mv_fmaxf(a.w, b.w));
}

/* fmin and fmax of each component where a holds no NaN. */
MV_INL mvf4 mv_min4_num(mvf4 a, mvf4 b)
{
    return mv_f4(mv_fminf_num(a.x, b.x), mv_fminf_num(a.y, b.y), mv_fminf_num(a.z, b.z), mv_fminf_num(a.w, b.w));
}

MV_INL mvf4 mv_max4_num(mvf4 a, mvf4 b)
{
    return mv_f4(mv_fmaxf_num(a.x, b.x), mv_fmaxf_num(a.y, b.y), mv_fmaxf_num(a.z, b.z), mv_fmaxf_num(a.w, b.w));
}

MV_INL mvf4 mv_sel4(mvml m, mvf4 a, mvf4 b)
{
    return mv_f4(mv_sel(m, a.x, b.x), mv_sel(m, a.y, b.y), mv_sel(m, a.z, b.z), mv_sel(m, a.w, b.w));
}

MV_INL mvil mv_clampi(mvil v, int lo, int hi)
{
    return mv_sel(v < lo, lo, mv_sel(v > hi, hi, v));
}

/* v when v == v and -3e38 < v < 3e38, else 0: one test of the magnitude,
 * which a NaN fails too. */
MV_INL mvfl mv_finite(mvfl v)
{
    return mv_sel(mv_fabsf(v) < 3.0e38f, v, 0.0f);
}

/* Alpha-first channels of a texel, finite and scaled to full scale 1, made
 * premultiplied colour. Channels decoded from integers are finite already;
 * others go through mv_premul. */
MV_INL mvf4 mv_premul_first(mvfl a, mvfl r, mvfl g, mvfl b)
{
    return mv_f4(a, r * a, g * a, b * a);
}

/* A broken input component must not poison its neighbours, so every
 * component is made finite before it is multiplied by alpha. */
MV_INL mvf4 mv_premul(mvf4 c, int alpha_index)
{
    mvfl x = mv_finite(c.x), y = mv_finite(c.y), z = mv_finite(c.z), w = mv_finite(c.w);
    if (alpha_index == MV_ALPHA_FIRST)
        return mv_premul_first(x, y, z, w);
    return mv_f4(x * w, y * w, z * w, w);
}

/* The edge rule on one axis of n texels: the index read for i, and in *ok
 * whether it lies on the source. Repeat reads the nearest texel; otherwise a
 * texel off the source reads as transparent black. */
MV_INL mvil mv_edge_index(mvil i, int n, int edge_mode, mvml *ok)
{
    if (edge_mode == MV_EDGE_REPEAT) {
        *ok = mv_li(-1);
        return mv_clampi(i, 0, n - 1);
    }
    *ok = (i >= 0) & (i < n);
    return mv_sel(*ok, i, 0);
}

/* What a float output stores, with the rule of every CPU store
 * (mv_straight): alpha limited to [0, 1], colour divided by the unlimited
 * alpha, transparent black where alpha is at most 1e-7 or NaN. */
MV_INL mvf4 mv_unpremul(mvf4 c, int alpha_index)
{
    mvfl ch[4];
    if (alpha_index == MV_ALPHA_FIRST) {
        mvml keep = mv_straight(c, ch);
        return mv_sel4(keep, mv_f4(ch[0], ch[1], ch[2], ch[3]), mv_f4(0.0f, 0.0f, 0.0f, 0.0f));
    }
    mvml keep = mv_straight(mv_f4(c.w, c.x, c.y, c.z), ch);
    return mv_sel4(keep, mv_f4(ch[1], ch[2], ch[3], ch[0]), mv_f4(0.0f, 0.0f, 0.0f, 0.0f));
}

MV_INL mvil mv_tile_index(MV_FP F, MV_G const int *tab, mvil ti, mvil tj)
{
    mvil x = ti - F->tab_x0;
    mvil y = tj - F->tab_y0;
    mvml ok = (x >= 0) & (y >= 0) & (x < F->tab_w) & (y < F->tab_h);
    return MV_TAB(tab, mv_sel(ok, y, 0) * F->tab_w + mv_sel(ok, x, 0), ok);
}

/* U in full-res pixels and dU/df in the order (xx, xy, yx, yy), where xy is
 * d(dx)/d(fy); a null jac asks for U alone. True where any of the 16 support
 * nodes is stored. A tile that is not stored counts as a tile of zeros;
 * weights are not renormalised. */
MV_INL mvml mv_field_eval(MV_FP F, MV_G const int *tab, MV_G const float *pool,
                          mvfl fx, mvfl fy, mvfl *u, mvfl *jac)
{
    u[0] = mv_lf(0.0f); u[1] = mv_lf(0.0f);
    if (jac) {
        jac[0] = mv_lf(0.0f); jac[1] = mv_lf(0.0f); jac[2] = mv_lf(0.0f); jac[3] = mv_lf(0.0f);
    }
    if (F->tab_w <= 0 || F->tab_h <= 0)
        return mv_li(0);
    mvfl gx = fx * F->inv_spacing;
    mvfl gy = fy * F->inv_spacing;
    mvml in = (gx > -1.0e8f) & (gx < 1.0e8f) & (gy > -1.0e8f) & (gy < 1.0e8f);
    if (!mv_any(in))
        return in;
    gx = mv_sel(in, gx, 0.0f);
    gy = mv_sel(in, gy, 0.0f);
    mvfl flx = mv_floorf(gx);
    mvfl fly = mv_floorf(gy);
    mvil i0 = mv_ftoi(flx) - 1;
    mvil j0 = mv_ftoi(fly) - 1;
    mvfl tx = gx - flx;
    mvfl ty = gy - fly;

    mvil ta = i0 >> MV_TILE_SHIFT, tb = (i0 + 3) >> MV_TILE_SHIFT;
    mvil sa = j0 >> MV_TILE_SHIFT, sb = (j0 + 3) >> MV_TILE_SHIFT;
    mvml two_cols = tb != ta, two_rows = sb != sa;
    /* The second tile column and row are looked up only where some lane's
     * support reaches them. */
    mvil k00 = mv_tile_index(F, tab, ta, sa);
    mvil k10 = mv_li(-1), k01 = mv_li(-1), k11 = mv_li(-1);
    if (mv_any(two_cols))
        k10 = mv_sel(two_cols, mv_tile_index(F, tab, tb, sa), -1);
    if (mv_any(two_rows))
        k01 = mv_sel(two_rows, mv_tile_index(F, tab, ta, sb), -1);
    if (mv_any(two_cols & two_rows))
        k11 = mv_sel(two_cols & two_rows, mv_tile_index(F, tab, tb, sb), -1);
    mvml has = in & ((k00 >= 0) | (k10 >= 0) | (k01 >= 0) | (k11 >= 0));
    if (!mv_any(has))
        return has;

    mvfl wx[4], dwx[4], wy[4], dwy[4];
    mv_cr_weights(tx, wx, dwx);
    mv_cr_weights(ty, wy, dwy);

    /* Nodes of tiles that are not stored read as 0 (see mv_field_sum). A
     * build may read all four rows of support nodes at once (MV_NODE_ROWS)
     * or a whole row at once (MV_NODE_ROW). */
    mvfl vx[16], vy[16];
    int rows_read = MV_NODE_ROWS(pool, has, i0, ta, j0, sa, k00, k10, vx, vy);
    for (int b = 0; b < 4 && !rows_read; ++b) {
        mvil j = j0 + b;
        mvml top = (j >> MV_TILE_SHIFT) == sa;
        mvil ly = j & MV_TILE_MASK;
        mvil kl = mv_sel(top, k00, k01), kr = mv_sel(top, k10, k11);
        if (MV_NODE_ROW(pool, has, i0, ta, kl, kr, ly * (MV_TILE * 2), vx + b * 4, vy + b * 4))
            continue;
        for (int a = 0; a < 4; ++a) {
            int n = b * 4 + a;
            mvil i = i0 + a;
            mvml left = (i >> MV_TILE_SHIFT) == ta;
            mvil k = mv_sel(left, kl, kr);
            mvml on = has & (k >= 0);
            vx[n] = mv_lf(0.0f);
            vy[n] = mv_lf(0.0f);
            if (mv_any(on))
                MV_NODE(pool, k, ly * (MV_TILE * 2), (i & MV_TILE_MASK) * 2, on, vx[n], vy[n]);
        }
    }
    mv_field_sum(wx, dwx, wy, dwy, vx, vy, F->inv_spacing, u, jac);
    return has;
}

#if !defined(MV_WIDE)
/* Where texel (ix, iy) of a w x h source is read, by the edge rule on both
 * axes; false where it reads as transparent black. A source without pixels
 * is transparent everywhere. */
MV_INL int mv_texel_at(int *ix, int *iy, int w, int h, int edge_mode)
{
    if (w <= 0 || h <= 0)
        return 0;
    mvml okx, oky;
    *ix = mv_edge_index(*ix, w, edge_mode, &okx);
    *iy = mv_edge_index(*iy, h, edge_mode, &oky);
    return okx && oky;
}

/* A texel of the GPU builds' source: a buffer of float pixels, straight
 * colour in the frame's channel order. */
MV_INL mvf4 mv_texel_buf(MV_FP F, MV_G const mvf4 *src, int ix, int iy)
{
    if (!mv_texel_at(&ix, &iy, F->src_w, F->src_h, F->edge_mode))
        return mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
    return mv_premul(src[(mv_long)iy * (mv_long)F->src_pitch + (mv_long)ix], F->alpha_index);
}
#endif

MV_INL mvml mv_coord_ok(mvfl s)
{
    return (s > -1.0e6f) & (s < 1.0e6f);
}

/* The texel at or before a sample position on each axis and the fractions
 * past it. Returns the lanes whose position mv_coord_ok accepts; the others
 * are moved to 0. */
MV_INL mvml mv_texel_cell(mvfl sx, mvfl sy, mvil *ix, mvil *iy, mvfl *ax, mvfl *ay)
{
    mvml ok = mv_coord_ok(sx) & mv_coord_ok(sy);
    sx = mv_sel(ok, sx, 0.0f);
    sy = mv_sel(ok, sy, 0.0f);
    mvfl fx = mv_floorf(sx);
    mvfl fy = mv_floorf(sy);
    *ix = mv_ftoi(fx);
    *iy = mv_ftoi(fy);
    *ax = sx - fx;
    *ay = sy - fy;
    return ok;
}

MV_SRC_TEMPLATE
MV_INL mvf4 mv_sample_bilinear(MV_FP F, MV_SRC_ARG, mvfl sx, mvfl sy)
{
    MV_UNUSED_F
    mvil ix, iy;
    mvfl ax, ay;
    mvml ok = mv_texel_cell(sx, sy, &ix, &iy, &ax, &ay);
    if (!mv_any(ok))
        return mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
    mvf4 c00, c10, c01, c11;
    MV_TEXEL_2X2(ix, iy, c00, c10, c01, c11);
    mvf4 top = mv_madd(mv_scale(c00, 1.0f - ax), c10, ax);
    mvf4 bottom = mv_madd(mv_scale(c01, 1.0f - ax), c11, ax);
    return mv_sel4(ok, mv_madd(mv_scale(top, 1.0f - ay), bottom, ay), mv_f4(0.0f, 0.0f, 0.0f, 0.0f));
}

/* Catmull-Rom clamped to the range of the 4 nearest texels: no ringing and no
 * negative alpha. A premultiplied texel holds no NaN (its components are
 * made finite before their product), so neither do the bounds, nor the sum
 * once raised to the lower bound (fmax gives the bound for a NaN). */
MV_SRC_TEMPLATE
MV_INL mvf4 mv_sample_bicubic(MV_FP F, MV_SRC_ARG, mvfl sx, mvfl sy)
{
    mvil ix, iy;
    mvfl ax, ay;
    mvml ok = mv_texel_cell(sx, sy, &ix, &iy, &ax, &ay);
    if (!mv_any(ok))
        return mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
    MV_UNUSED_F
    mvml exact = (ax == 0.0f) & (ay == 0.0f);
    if (mv_all(exact))
        return mv_sel4(ok, MV_TEXEL(ix, iy), mv_f4(0.0f, 0.0f, 0.0f, 0.0f));
    mvfl wx[4], wy[4], dw[4];
    mv_cr_weights(ax, wx, dw);
    mv_cr_weights(ay, wy, dw);
    mvf4 acc = mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
    mvf4 lo = mv_f4(3.0e38f, 3.0e38f, 3.0e38f, 3.0e38f);
    mvf4 hi = mv_f4(-3.0e38f, -3.0e38f, -3.0e38f, -3.0e38f);
    mvf4 centre = acc;
    MV_TEXEL_BLOCK(blk, ix - 1, iy - 1);
    for (int b = 0; b < 4; ++b) {
        mvf4 t[4];
        MV_TEXEL_ROW4(blk, b, t);
        mvf4 row = mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
        for (int a = 0; a < 4; ++a) {
            row = mv_madd(row, t[a], wx[a]);
            if ((a == 1 || a == 2) && (b == 1 || b == 2)) {
                lo = mv_min4_num(lo, t[a]);
                hi = mv_max4_num(hi, t[a]);
            }
        }
        if (b == 1)
            centre = t[1];
        acc = mv_madd(acc, row, wy[b]);
    }
    mvf4 clamped = mv_min4_num(mv_max4(acc, lo), hi);
    return mv_sel4(ok, mv_sel4(exact, centre, clamped), mv_f4(0.0f, 0.0f, 0.0f, 0.0f));
}

/* Sub-samples per footprint axis. The extent is limited before it becomes an
 * integer, so no float-to-int conversion can overflow. */
MV_INL mvil mv_aa_count(mvfl l, int aa_max)
{
    mvml over = l > 1.05f;
    if (!mv_any(over))
        return mv_li(1);
    mvfl c = mv_ceilf(l - 0.05f);
    mvml full = c >= (float)aa_max;
    mvil n = mv_clampi(mv_ftoi(mv_sel(over & mv_not(full), c, 1.0f)), 1, aa_max);
    return mv_sel(over, mv_sel(full, aa_max < 1 ? 1 : aa_max, n), 1);
}

/* Where output pixels (x, y) sample the source: the sample position (s), the
 * footprint's axes (the Jacobian's columns, shortened to the spread) and the
 * samples along each (n1, n2; 1 and 1 for one sample). */
typedef struct MV_Footprint {
    mvfl sx, sy;
    mvfl J00, J01, J10, J11;
    mvil n1, n2;
} MV_Footprint;

/* The footprint of output pixels at render position (X, Y) from the field
 * there: has, u and j as mv_field_eval gives them (j only read with aa, u
 * and j only where has). aa: whether the frame lets pixels take several
 * samples; without it every pixel takes one sample. */
MV_INL void mv_footprint_at(MV_FP F, mvfl X, mvfl Y, mvml has, const mvfl *u, const mvfl *j, int aa,
                            MV_Footprint *fp)
{
    mvfl qx = X, qy = Y;
    mvfl J00 = mv_lf(1.0f), J01 = mv_lf(0.0f), J10 = mv_lf(0.0f), J11 = mv_lf(1.0f);
    if (mv_any(has)) {
        float a = F->amount;
        qx = mv_sel(has, X + a * u[0] * F->ds_x, qx);
        qy = mv_sel(has, Y + a * u[1] * F->ds_y, qy);
        if (aa) {
            J00 = mv_sel(has, 1.0f + a * j[0], J00);
            J01 = mv_sel(has, a * j[1] * F->ds_x * F->inv_ds_y, J01);
            J10 = mv_sel(has, a * j[2] * F->ds_y * F->inv_ds_x, J10);
            J11 = mv_sel(has, 1.0f + a * j[3], J11);
        }
    }
    fp->sx = qx - (float)F->src_x0 - 0.5f;
    fp->sy = qy - (float)F->src_y0 - 0.5f;

    mvil n1 = mv_li(1), n2 = mv_li(1);
    if (mv_any(has) && aa) {
        mvfl l1 = mv_sqrtf(J00 * J00 + J10 * J10);
        mvfl l2 = mv_sqrtf(J01 * J01 + J11 * J11);
        n1 = mv_sel(has, mv_aa_count(l1, F->aa_max), 1);
        n2 = mv_sel(has, mv_aa_count(l2, F->aa_max), 1);
        mvml far1 = has & (l1 > MV_AA_MAX_SPREAD);
        mvml far2 = has & (l2 > MV_AA_MAX_SPREAD);
        mvfl k1 = MV_AA_MAX_SPREAD / l1;
        mvfl k2 = MV_AA_MAX_SPREAD / l2;
        J00 = mv_sel(far1, J00 * k1, J00);
        J10 = mv_sel(far1, J10 * k1, J10);
        J01 = mv_sel(far2, J01 * k2, J01);
        J11 = mv_sel(far2, J11 * k2, J11);
    }
    fp->J00 = J00;
    fp->J01 = J01;
    fp->J10 = J10;
    fp->J11 = J11;
    fp->n1 = n1;
    fp->n2 = n2;
}

/* The footprint of output pixels (x, y); aa as for mv_footprint_at, and
 * without it the field's derivatives are not evaluated. */
MV_INL void mv_footprint(MV_FP F, MV_G const int *tab, MV_G const float *pool, mvil x, mvil y, int aa,
                         MV_Footprint *fp)
{
    mvfl X = mv_itof(F->out_x0 + x) + 0.5f;
    mvfl Y = mv_itof(F->out_y0 + y) + 0.5f;
    mvfl u[2], j[4];
    u[0] = mv_lf(0.0f); u[1] = mv_lf(0.0f);
    j[0] = mv_lf(0.0f); j[1] = mv_lf(0.0f); j[2] = mv_lf(0.0f); j[3] = mv_lf(0.0f);
    mvml has = mv_li(0);
    if (F->amount != 0.0f)
        has = mv_field_eval(F, tab, pool, X * F->inv_ds_x - F->off_x, Y * F->inv_ds_y - F->off_y, u, aa ? j : 0);
    mv_footprint_at(F, X, Y, has, u, j, aa, fp);
}

/* The source integrated over a footprint, premultiplied, in the source's
 * channel order. aa as for mv_footprint. */
MV_SRC_TEMPLATE
MV_INL mvf4 mv_sample_footprint(MV_FP F, MV_SRC_ARG, const MV_Footprint *fp, int aa)
{
    mvfl sx = fp->sx, sy = fp->sy;
    mvil n1 = fp->n1, n2 = fp->n2;
    mvml single = aa ? (n1 == 1) & (n2 == 1) : mv_li(-1);
    mvf4 out = mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
    if (mv_any(single)) {
        if (F->bicubic != 0)
            out = mv_sample_bicubic(F, src, sx, sy);
        else
            out = mv_sample_bilinear(F, src, sx, sy);
        if (mv_all(single))
            return out;
    }

    /* The footprint grid, n2 rows of n1 samples, walked row by row as one
     * sequence per pixel, so that a pixel's samples follow each other
     * whatever its neighbours need; the walk lasts as long as the longest
     * sequence among the lanes. */
    mvfl J00 = fp->J00, J01 = fp->J01, J10 = fp->J10, J11 = fp->J11;
    mvml multi = mv_not(single);
    mvf4 acc = mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
    mvfl r1 = 1.0f / mv_itof(n1);
    mvfl r2 = 1.0f / mv_itof(n2);
    mvil count = mv_sel(multi, n1 * n2, 0);
    int steps = mv_lane_max(count);
    mvil a = mv_li(0), b = mv_li(0);
    for (int k = 0; k < steps; ++k) {
        mvfl du = (mv_itof(a) + 0.5f) * r1 - 0.5f;
        mvfl dv = (mv_itof(b) + 0.5f) * r2 - 0.5f;
        mvf4 smp = mv_sample_bilinear(F, src, sx + J00 * du + J01 * dv, sy + J10 * du + J11 * dv);
        acc = mv_sel4(count > k, mv_add(acc, smp), acc);
        a = a + 1;
        mvml row_done = a == n1;
        a = mv_sel(row_done, 0, a);
        b = mv_sel(row_done, b + 1, b);
    }
    return mv_sel4(multi, mv_scale(acc, r1 * r2), out);
}

/* Output pixels (x, y), premultiplied, in the source's channel order. */
MV_SRC_TEMPLATE
MV_INL mvf4 mv_shade(MV_FP F, MV_G const int *tab, MV_G const float *pool, MV_SRC_ARG, mvil x, mvil y)
{
    /* The footprint, and so the field's derivatives, matter only where
     * pixels may take several samples. */
    int aa = MV_FOOTPRINTS(F);
    MV_Footprint fp;
    mv_footprint(F, tab, pool, x, y, aa, &fp);
    return mv_sample_footprint(F, src, &fp, aa);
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
