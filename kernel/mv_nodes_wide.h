/*
 * The wide builds' reads of the field table: tile table entries and pool
 * nodes for every lane at once, with the loads the lanes of a group can
 * share. Lane types and lane math come from mv_compat_wide.h, which includes
 * this header; the kernel reaches it through MV_TAB, MV_NODE, MV_NODE_ROW and
 * MV_NODE_ROWS.
 */
#ifndef MV_NODES_WIDE_H
#define MV_NODES_WIDE_H

namespace {

/* A pool node for each lane. The lanes of a group are neighbours along a
 * row and share the field's node rows, so they usually read one tile row,
 * or two (left lanes and right lanes): such a row of 16 nodes is loaded
 * once and each lane's node picked from it. Otherwise the nodes are
 * gathered. */
#if MV_WIDE == 16
MV_INL void mv_tile_row_pick(const float *row, mvil col, mvfl *vx, mvfl *vy)
{
    const __m512 lo = _mm512_loadu_ps(row), hi = _mm512_loadu_ps(row + 16);
    *vx = (mvfl)_mm512_permutex2var_ps(lo, (__m512i)col, hi);
    *vy = (mvfl)_mm512_permutex2var_ps(lo, (__m512i)(col + 1), hi);
}
#endif

MV_INL void mv_node(const float *pool, mvil k, mvil row, mvil col, mvml m, mvfl *vx, mvfl *vy)
{
    const mvil base = k * MV_TILE_FLOATS + row;
#if MV_WIDE == 16
    const int first = base[0], last = base[MV_WIDE - 1];
    const __mmask16 at_first = _mm512_cmpeq_epi32_mask((__m512i)base, _mm512_set1_epi32(first));
    if ((mv_k(m) & (at_first | _mm512_cmpeq_epi32_mask((__m512i)base, _mm512_set1_epi32(last)))) == 0xffff) {
        mv_tile_row_pick(pool + first, col, vx, vy);
        if (last != first) {
            mvfl rx, ry;
            mv_tile_row_pick(pool + last, col, &rx, &ry);
            *vx = (mvfl)_mm512_mask_blend_ps(at_first, (__m512)rx, (__m512)*vx);
            *vy = (mvfl)_mm512_mask_blend_ps(at_first, (__m512)ry, (__m512)*vy);
        }
        return;
    }
#endif
    mv_gather_pairs<4>(pool, mv_sel(m, base + col, 0), m, vx, vy);
}

/* How the lanes read the four support nodes i0 .. i0 + 3 of a node row (node
 * i from slot kl when i is in tile column ta, else from kr) when that comes
 * down to two tile rows: every lane has the field, the lanes' nodes lie in
 * the tile columns t0 and t0 + 1 of the first lane's ta, all lanes agree on
 * those columns' slots k0 and k1, which are stored. Each tile row is then
 * loaded once and every node picked from it (mv_node_pick). False when the
 * lanes' reads do not come down to that. */
struct MvNodePlan {
    int t0, k0, k1;
    int s0, s1, span;  // the floats of each tile row loaded: from s0 (s1), span of them
    bool two;          // some lane reads tile column t0 + 1
};

MV_INL bool mv_node_plan(mvml has, mvil i0, mvil ta, mvil kl, mvil kr, MvNodePlan *p)
{
    const int t0 = ta[0], k0 = kl[0];
    const int k1 = ta[MV_WIDE - 1] == t0 + 1 ? kl[MV_WIDE - 1] : kr[MV_WIDE - 1];
    const mvml right = ((i0 + 3) >> MV_TILE_SHIFT) != ta;
    const mvml in0 = ta == mv_li(t0), in1 = ta == mv_li(t0 + 1);
    const mvml ok = (in0 & (kl == mv_li(k0)) & (mv_not(right) | (kr == mv_li(k1)))) |
                    (in1 & (kl == mv_li(k1)) & mv_not(right));
    if (k0 < 0 || !mv_all(has & ok))
        return false;
    const bool two = mv_any(in1 | right);
    if (two && k1 < 0)
        return false;
#if MV_WIDE == 16
    /* Each tile row, 32 floats, is two vectors. */
    const int s0 = 0, s1 = 0, span = 2 * MV_TILE;
#else
    /* 16 floats of each tile row, from the first one read, or as near as
     * the row's end allows. */
    const int first = mv_lane_min(i0) - t0 * MV_TILE, last = mv_lane_max(i0) + 3 - t0 * MV_TILE;
    const int s0 = 2 * first < 16 ? 2 * first : 16, s1 = 0, span = 16;
    if (2 * (last < MV_TILE ? last : MV_TILE - 1) + 1 - s0 >= span || (two && 2 * (last - MV_TILE) + 1 >= span))
        return false;
#endif
    *p = MvNodePlan{t0, k0, k1, s0, s1, span, two};
    return true;
}

/* The nodes of a plan in the node row whose floats start at r0 of each tile
 * slot. */
MV_INL void mv_node_pick(const float *pool, const MvNodePlan &p, mvil i0, int r0, mvfl *vx, mvfl *vy)
{
    const float *p0 = pool + p.k0 * MV_TILE_FLOATS + r0 + p.s0;
    const mvfl lo0 = mv_load(p0), hi0 = mv_load(p0 + p.span / 2);
    if (!p.two) {
        for (int a = 0; a < 4; ++a) {
            const mvil at = ((i0 + a) & MV_TILE_MASK) * 2 - p.s0;
            vx[a] = mv_pick(lo0, hi0, at);
            vy[a] = mv_pick(lo0, hi0, at + 1);
        }
        return;
    }
    const float *p1 = pool + p.k1 * MV_TILE_FLOATS + r0 + p.s1;
    const mvfl lo1 = mv_load(p1), hi1 = mv_load(p1 + p.span / 2);
#if MV_WIDE == 16
    /* The dx and the dy of both tile rows apart, 32 nodes side by side:
     * node i at i - 16 t0. */
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
    const __m512 x0 = _mm512_permutex2var_ps((__m512)lo0, even, (__m512)hi0);
    const __m512 y0 = _mm512_permutex2var_ps((__m512)lo0, odd, (__m512)hi0);
    const __m512 x1 = _mm512_permutex2var_ps((__m512)lo1, even, (__m512)hi1);
    const __m512 y1 = _mm512_permutex2var_ps((__m512)lo1, odd, (__m512)hi1);
    for (int a = 0; a < 4; ++a) {
        const __m512i at = (__m512i)(i0 + a - p.t0 * MV_TILE);
        vx[a] = (mvfl)_mm512_permutex2var_ps(x0, at, x1);
        vy[a] = (mvfl)_mm512_permutex2var_ps(y0, at, y1);
    }
#else
    for (int a = 0; a < 4; ++a) {
        const mvil i = i0 + a, col = (i & MV_TILE_MASK) * 2;
        const mvml at_first = (i >> MV_TILE_SHIFT) == mv_li(p.t0);
        vx[a] = mv_sel(at_first, mv_pick(lo0, hi0, col - p.s0), mv_pick(lo1, hi1, col - p.s1));
        vy[a] = mv_sel(at_first, mv_pick(lo0, hi0, col - p.s0 + 1), mv_pick(lo1, hi1, col - p.s1 + 1));
    }
#endif
}

/* The four support nodes of one node row for every lane, as the kernel
 * reads them node by node, when every lane reads the same row of its tiles
 * and mv_node_plan finds two tile rows enough. False otherwise, with
 * nothing written. */
MV_INL bool mv_node_row(const float *pool, mvml has, mvil i0, mvil ta, mvil kl, mvil kr, mvil row, mvfl *vx, mvfl *vy)
{
    const int r0 = row[0];
    MvNodePlan p;
    if (!mv_all(row == mv_li(r0)) || !mv_node_plan(has, i0, ta, kl, kr, &p))
        return false;
    mv_node_pick(pool, p, i0, r0, vx, vy);
    return true;
}

/* All 16 support nodes for every lane when every lane's four node rows j0 ..
 * j0 + 3 are the same and lie in its tile row sa: the rows then share one
 * plan, slots k00 and k10, made once. False otherwise, with nothing
 * written. */
MV_INL bool mv_node_rows(const float *pool, mvml has, mvil i0, mvil ta, mvil j0, mvil sa, mvil k00, mvil k10,
                         mvfl *vx, mvfl *vy)
{
    const int j = j0[0];
    MvNodePlan p;
    if (!mv_all((j0 == mv_li(j)) & (((j0 + 3) >> MV_TILE_SHIFT) == sa)) || !mv_node_plan(has, i0, ta, k00, k10, &p))
        return false;
    for (int b = 0; b < 4; ++b)
        mv_node_pick(pool, p, i0, ((j + b) & MV_TILE_MASK) * (MV_TILE * 2), vx + 4 * b, vy + 4 * b);
    return true;
}

/* A tile table entry for each lane (-1 where ok fails): one read when every
 * lane asks for the same entry, as the lanes of a group mostly do. */
MV_INL mvil mv_tab(const int *tab, mvil idx, mvml ok)
{
    const int first = idx[0];
    if (mv_all(ok & (idx == mv_li(first))))
        return mv_li(tab[first]);
    return mv_gather_i(tab, idx, ok, -1);
}

}  // namespace

#endif /* MV_NODES_WIDE_H */
