/*
 * The Catmull-Rom arithmetic of the displacement field, in the kernel's
 * dialect: the weights of the four nodes along one axis and the sum over the
 * 4 x 4 support nodes. The kernel and the field store both include it, so
 * the renderer and the brush engine evaluate the field with the same
 * expressions in the same order.
 */
#ifndef MV_CATMULL_ROM_H
#define MV_CATMULL_ROM_H

#include "mv_compat.h"

/* Weights for the nodes at offsets -1, 0, 1, 2 from the cell, and their
 * derivatives with respect to t. */
MV_INL void mv_cr_weights(mvfl t, mvfl *w, mvfl *dw)
{
    mvfl t2 = t * t;
    mvfl t3 = t2 * t;
    w[0] = 0.5f * (-t3 + 2.0f * t2 - t);
    w[1] = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
    w[2] = 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
    w[3] = 0.5f * (t3 - t2);
    dw[0] = 0.5f * (-3.0f * t2 + 4.0f * t - 1.0f);
    dw[1] = 0.5f * (9.0f * t2 - 10.0f * t);
    dw[2] = 0.5f * (-9.0f * t2 + 8.0f * t + 1.0f);
    dw[3] = 0.5f * (3.0f * t2 - 2.0f * t);
}

/* One support column of nodes v0 .. v3 (node rows -1 .. 2 from the cell)
 * summed with the row weights wy: in *c, and with their derivatives dwy in
 * *d unless d is null. Each sum is taken from the top node down. */
MV_INL void mv_field_column(const mvfl *wy, const mvfl *dwy, mvfl v0, mvfl v1, mvfl v2, mvfl v3, mvfl *c, mvfl *d)
{
    *c = wy[0] * v0 + wy[1] * v1 + wy[2] * v2 + wy[3] * v3;
    if (d)
        *d = dwy[0] * v0 + dwy[1] * v1 + dwy[2] * v2 + dwy[3] * v3;
}

/* The four column sums c, from the left column on, weighted with w. The sum
 * starts at +0, so it never comes out as -0. */
MV_INL mvfl mv_field_across(const mvfl *w, const mvfl *c)
{
    return mv_lf(0.0f) + w[0] * c[0] + w[1] * c[1] + w[2] * c[2] + w[3] * c[3];
}

/* U and dU/df in the order (xx, xy, yx, yy), where xy is d(dx)/d(fy), from
 * the support node values: node (a, b) at index b * 4 + a, the node at
 * offsets (a - 1, b - 1) from the cell; inv is 1 / spacing. A null jac asks
 * for U alone, which comes out as it does with the derivatives. The sum is
 * separable: each support column is summed down with the row weights
 * (mv_field_column), and the column sums across with the column weights
 * (mv_field_across), so a row of points at the same height can share the
 * column sums of the nodes they have in common. A node whose tile is not
 * stored is given as 0: the weights are finite, so its products are signed
 * zeros, which leave every sum they are added to as it was. */
MV_INL void mv_field_sum(const mvfl *wx, const mvfl *dwx, const mvfl *wy, const mvfl *dwy, const mvfl *vx,
                         const mvfl *vy, float inv, mvfl *u, mvfl *jac)
{
    mvfl cx[4], cy[4], ex[4], ey[4];
    for (int a = 0; a < 4; ++a) {
        mv_field_column(wy, dwy, vx[a], vx[4 + a], vx[8 + a], vx[12 + a], &cx[a], jac ? &ex[a] : 0);
        mv_field_column(wy, dwy, vy[a], vy[4 + a], vy[8 + a], vy[12 + a], &cy[a], jac ? &ey[a] : 0);
    }
    u[0] = mv_field_across(wx, cx);
    u[1] = mv_field_across(wx, cy);
    if (jac) {
        jac[0] = mv_field_across(dwx, cx) * inv;
        jac[1] = mv_field_across(wx, ex) * inv;
        jac[2] = mv_field_across(dwx, cy) * inv;
        jac[3] = mv_field_across(wx, ey) * inv;
    }
}

#endif /* MV_CATMULL_ROM_H */
