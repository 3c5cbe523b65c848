// The Catmull-Rom field evaluation shared by the store and the blender's
// resampler. The weights and the 4 x 4 sum are the kernel's own
// (mv_catmull_rom.h), so every caller gets the renderer's bits. Internal to
// the field library.
#pragma once

#include <cmath>

#include "field_store.h"
#include "mv_catmull_rom.h"

namespace mv {
namespace field_eval {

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
    mv_cr_weights(g - fl, a.w, a.dw);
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

    float vx[16], vy[16];
    for (int b = 0; b < 4; ++b) {
        int j = j0 + b;
        bool top = (j >> MV_TILE_SHIFT) == sa;
        int ly = j & MV_TILE_MASK;
        for (int a = 0; a < 4; ++a) {
            int n = b * 4 + a;
            int i = i0 + a;
            bool left = (i >> MV_TILE_SHIFT) == ta;
            const float *t = left ? (top ? t00 : t01) : (top ? t10 : t11);
            int idx = (ly * MV_TILE + (i & MV_TILE_MASK)) * 2;
            vx[n] = t ? t[idx] : 0.0f;
            vy[n] = t ? t[idx + 1] : 0.0f;
        }
    }
    s.has = true;
    mv_field_sum(ax.w, ax.dw, ay.w, ay.dw, vx, vy, inv, s.u, s.j);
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
// of absent tiles are read from a block of zeros, which the sum treats as
// skipped nodes (see mv_field_sum), so the result has Combine's bits
// without a branch per node.
inline FieldSample CombineTiles(const Axis &ax, const Axis &ay, float inv, const float *t00, const float *t10,
                                const float *t01, const float *t11)
{
    const SupportNodes nodes(ax, ay, t00, t10, t01, t11);
    float vx[16], vy[16];
    for (int b = 0; b < 4; ++b) {
        for (int a = 0; a < 4; ++a) {
            const float *node = nodes.Node(a, b);
            vx[b * 4 + a] = node[0];
            vy[b * 4 + a] = node[1];
        }
    }
    FieldSample s;
    s.has = true;
    mv_field_sum(ax.w, ax.dw, ay.w, ay.dw, vx, vy, inv, s.u, s.j);
    return s;
}

// U alone, as CombineTiles computes it (the derivatives it does not return
// are left out by the compiler).
inline void CombineTilesU(const Axis &ax, const Axis &ay, const float *t00, const float *t10, const float *t01,
                          const float *t11, float &out_x, float &out_y)
{
    FieldSample s = CombineTiles(ax, ay, 1.0f, t00, t10, t01, t11);
    out_x = s.u[0];
    out_y = s.u[1];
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
