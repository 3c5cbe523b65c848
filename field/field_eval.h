// The Catmull-Rom field evaluation shared by the store and the blender's
// resampler, written in the kernel's order of operations so that every
// caller gets the kernel's bits. Internal to the field library.
#pragma once

#include <cmath>

#include "field_store.h"
#include "mv_kernel.h"

namespace mv {
namespace field_eval {

// The kernel's own weights, so the store can never drift from the renderer.
inline void CatmullRom(float t, float *w, float *dw) { mv_cr_weights(t, w, dw); }

// One axis of the 4 x 4 support: first node and the weights at the fraction.
struct Axis {
    bool ok = false;  // false: the grid coordinate is not below 1e8 (or NaN)
    int n0 = 0;
    float w[4], dw[4];
};

inline Axis PrepareAxis(float g)
{
    Axis a;
    if (!(g > -1.0e8f && g < 1.0e8f))
        return a;
    float fl = std::floor(g);
    a.ok = true;
    a.n0 = static_cast<int>(fl) - 1;
    CatmullRom(g - fl, a.w, a.dw);
    return a;
}

// find(TileKey) returns the tile's 512 floats or null. At most four tiles
// are looked up; inv is 1 / spacing.
template <class Find>
FieldSample Combine(const Axis &ax, const Axis &ay, float inv, Find &&find)
{
    FieldSample s;
    int i0 = ax.n0, j0 = ay.n0;
    int ta = i0 >> MV_TILE_SHIFT, tb = (i0 + 3) >> MV_TILE_SHIFT;
    int sa = j0 >> MV_TILE_SHIFT, sb = (j0 + 3) >> MV_TILE_SHIFT;
    const float *t00 = find(MakeTileKey(ta, sa));
    const float *t10 = tb != ta ? find(MakeTileKey(tb, sa)) : nullptr;
    const float *t01 = sb != sa ? find(MakeTileKey(ta, sb)) : nullptr;
    const float *t11 = (tb != ta && sb != sa) ? find(MakeTileKey(tb, sb)) : nullptr;
    if (!t00 && !t10 && !t01 && !t11)
        return s;

    const float *wx = ax.w, *dwx = ax.dw, *wy = ay.w, *dwy = ay.dw;
    float ux = 0.0f, uy = 0.0f, dxx = 0.0f, dxy = 0.0f, dyx = 0.0f, dyy = 0.0f;
    for (int b = 0; b < 4; ++b) {
        int j = j0 + b;
        bool top = (j >> MV_TILE_SHIFT) == sa;
        int ly = j & MV_TILE_MASK;
        for (int a = 0; a < 4; ++a) {
            int i = i0 + a;
            bool left = (i >> MV_TILE_SHIFT) == ta;
            const float *t = left ? (top ? t00 : t01) : (top ? t10 : t11);
            if (!t)
                continue;
            int idx = (ly * MV_TILE + (i & MV_TILE_MASK)) * 2;
            float vx = t[idx];
            float vy = t[idx + 1];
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
    s.has = true;
    s.u[0] = ux;
    s.u[1] = uy;
    s.j[0] = dxx * inv;
    s.j[1] = dxy * inv;
    s.j[2] = dyx * inv;
    s.j[3] = dyy * inv;
    return s;
}

// Where each of the 16 support nodes lies among the (up to four) tiles.
struct SupportNodes {
    const float *row_left[4], *row_right[4];
    bool left[4];
    int col[4];

    SupportNodes(const Axis &ax, const Axis &ay, const float *t00, const float *t10, const float *t01,
                 const float *t11)
    {
        static const float zeros[MV_TILE_FLOATS] = {};
        const int i0 = ax.n0, j0 = ay.n0;
        const int ta = i0 >> MV_TILE_SHIFT, sa = j0 >> MV_TILE_SHIFT;
        const float *top_left = t00 ? t00 : zeros, *top_right = t10 ? t10 : zeros;
        const float *bottom_left = t01 ? t01 : zeros, *bottom_right = t11 ? t11 : zeros;
        for (int b = 0; b < 4; ++b) {
            const int j = j0 + b;
            const bool top = (j >> MV_TILE_SHIFT) == sa;
            const int row = (j & MV_TILE_MASK) * MV_TILE * 2;
            row_left[b] = (top ? top_left : bottom_left) + row;
            row_right[b] = (top ? top_right : bottom_right) + row;
        }
        for (int a = 0; a < 4; ++a) {
            const int i = i0 + a;
            left[a] = (i >> MV_TILE_SHIFT) == ta;
            col[a] = (i & MV_TILE_MASK) * 2;
        }
    }
    const float *Node(int a, int b) const { return (left[a] ? row_left[b] : row_right[b]) + col[a]; }
};

// Combine over the 2 x 2 candidate tiles already looked up (t00 at (ta, sa),
// t10 at (tb, sa), t01 at (ta, sb), t11 at (tb, sb); null where absent or
// not a distinct candidate), with at least one of them present. The nodes
// of absent tiles are read from a block of zeros instead of being skipped:
// their products are signed zeros, and adding a signed zero leaves each sum
// exactly as it was, because a sum that starts at +0 never becomes -0. So
// the result has Combine's bits without a branch per node.
inline FieldSample CombineTiles(const Axis &ax, const Axis &ay, float inv, const float *t00, const float *t10,
                                const float *t01, const float *t11)
{
    const SupportNodes nodes(ax, ay, t00, t10, t01, t11);

    const float *wx = ax.w, *dwx = ax.dw, *wy = ay.w, *dwy = ay.dw;
    float ux = 0.0f, uy = 0.0f, dxx = 0.0f, dxy = 0.0f, dyx = 0.0f, dyy = 0.0f;
    for (int b = 0; b < 4; ++b) {
        for (int a = 0; a < 4; ++a) {
            const float *node = nodes.Node(a, b);
            float vx = node[0];
            float vy = node[1];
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
    FieldSample s;
    s.has = true;
    s.u[0] = ux;
    s.u[1] = uy;
    s.j[0] = dxx * inv;
    s.j[1] = dxy * inv;
    s.j[2] = dyx * inv;
    s.j[3] = dyy * inv;
    return s;
}

// U alone, as CombineTiles computes it: the same weights and the same sums,
// without the derivatives.
inline void CombineTilesU(const Axis &ax, const Axis &ay, const float *t00, const float *t10, const float *t01,
                          const float *t11, float &out_x, float &out_y)
{
    const SupportNodes nodes(ax, ay, t00, t10, t01, t11);
    const float *wx = ax.w, *wy = ay.w;
    float ux = 0.0f, uy = 0.0f;
    for (int b = 0; b < 4; ++b) {
        for (int a = 0; a < 4; ++a) {
            const float *node = nodes.Node(a, b);
            float w = wx[a] * wy[b];
            ux += w * node[0];
            uy += w * node[1];
        }
    }
    out_x = ux;
    out_y = uy;
}

template <class Find>
FieldSample Evaluate(float spacing, Find &&find, float x, float y)
{
    if (!(spacing > 0.0f))
        return FieldSample();
    float inv = 1.0f / spacing;
    Axis ax = PrepareAxis(x * inv);
    Axis ay = PrepareAxis(y * inv);
    if (!ax.ok || !ay.ok)
        return FieldSample();
    return Combine(ax, ay, inv, find);
}

}  // namespace field_eval
}  // namespace mv
