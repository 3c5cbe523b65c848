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

/* U and dU/df in the order (xx, xy, yx, yy), where xy is d(dx)/d(fy), from
 * the support node values: node (a, b) at index b * 4 + a, the node at
 * offsets (a - 1, b - 1) from the cell; inv is 1 / spacing. A null jac asks
 * for U alone, which comes out as it does with the derivatives. A node whose
 * tile is not stored is given as 0: the weights are finite, so its products
 * are signed zeros, and adding a signed zero leaves every sum exactly as it
 * was (a sum that starts at +0 never becomes -0), as if the node had been
 * skipped. */
MV_INL void mv_field_sum(const mvfl *wx, const mvfl *dwx, const mvfl *wy, const mvfl *dwy, const mvfl *vx,
                         const mvfl *vy, float inv, mvfl *u, mvfl *jac)
{
    mvfl ux = mv_lf(0.0f), uy = mv_lf(0.0f), dxx = mv_lf(0.0f), dxy = mv_lf(0.0f), dyx = mv_lf(0.0f),
         dyy = mv_lf(0.0f);
    for (int b = 0; b < 4; ++b) {
        for (int a = 0; a < 4; ++a) {
            int n = b * 4 + a;
            mvfl w = wx[a] * wy[b];
            ux = ux + w * vx[n];
            uy = uy + w * vy[n];
            if (jac) {
                mvfl wdx = dwx[a] * wy[b];
                mvfl wdy = wx[a] * dwy[b];
                dxx = dxx + wdx * vx[n];
                dxy = dxy + wdy * vx[n];
                dyx = dyx + wdx * vy[n];
                dyy = dyy + wdy * vy[n];
            }
        }
    }
    u[0] = ux;
    u[1] = uy;
    if (jac) {
        jac[0] = dxx * inv;
        jac[1] = dxy * inv;
        jac[2] = dyx * inv;
        jac[3] = dyy * inv;
    }
}

#endif /* MV_CATMULL_ROM_H */
