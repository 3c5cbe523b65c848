// The wide builds' rows: the kernel text of mv_kernel.h run for MV_WIDE
// neighbouring pixels per call, reading the input through the lane source
// view below and storing through the kernel's own straight-colour
// arithmetic. Included once by each wide entry file, which defines MV_WIDE
// and is compiled for its instruction set; everything here has internal
// linkage (see mv_compat_wide.h).
#pragma once

#include <cstdint>

#include "mv_kernel.h"
#include "mv_straight.h"
#include "wide_kernel.h"

namespace {

// Block b of the result holds the 16 bytes at d + o[j + 4 * b]. Broadcast
// loads (under a merge mask for AVX-512) fill the blocks on the load ports
// and a blend, where inserting them would take the shuffle port.
#if MV_WIDE == 8
MV_INL __m256 mv_lane_blocks(const std::uint8_t *d, const int *o, int j)
{
    const __m256 lo = _mm256_broadcast_ps(reinterpret_cast<const __m128 *>(d + o[j]));
    return _mm256_blend_ps(lo, _mm256_broadcast_ps(reinterpret_cast<const __m128 *>(d + o[j + 4])), 0xf0);
}
#else
MV_INL __m512 mv_lane_blocks(const std::uint8_t *d, const int *o, int j)
{
    __m512 z = _mm512_broadcast_f32x4(_mm_loadu_ps(reinterpret_cast<const float *>(d + o[j])));
    z = _mm512_mask_broadcast_f32x4(z, 0x00f0, _mm_loadu_ps(reinterpret_cast<const float *>(d + o[j + 4])));
    z = _mm512_mask_broadcast_f32x4(z, 0x0f00, _mm_loadu_ps(reinterpret_cast<const float *>(d + o[j + 8])));
    return _mm512_mask_broadcast_f32x4(z, 0xf000, _mm_loadu_ps(reinterpret_cast<const float *>(d + o[j + 12])));
}
#endif

// The 16 bytes at d + o[l] for every lane l as four vectors, vector k
// holding each lane's 32-bit word k: four lanes to a vector through
// mv_lane_blocks, then a 4 x 4 transpose within each 128-bit block.
MV_INL void mv_lane_words(const std::uint8_t *d, const int *o, mvil *w)
{
    mv_vf q[4];
    for (int j = 0; j < 4; ++j)
        q[j] = mv_lane_blocks(d, o, j);
    const mv_vf t0 = MV_WIDE_PS(unpacklo_ps)(q[0], q[1]), t1 = MV_WIDE_PS(unpackhi_ps)(q[0], q[1]);
    const mv_vf t2 = MV_WIDE_PS(unpacklo_ps)(q[2], q[3]), t3 = MV_WIDE_PS(unpackhi_ps)(q[2], q[3]);
    w[0] = (mvil)MV_WIDE_PS(shuffle_ps)(t0, t2, 0x44);
    w[1] = (mvil)MV_WIDE_PS(shuffle_ps)(t0, t2, 0xee);
    w[2] = (mvil)MV_WIDE_PS(shuffle_ps)(t1, t3, 0x44);
    w[3] = (mvil)MV_WIDE_PS(shuffle_ps)(t1, t3, 0xee);
}

// Each lane's byte offset as a scalar in o. The vector goes through memory
// and is read back lane by lane, on the load ports: extracting the lanes
// would take the shuffle port, which the transposes keep busy.
MV_INL void mv_lane_offsets(mvil off, int *o)
{
    __builtin_memcpy(o, &off, sizeof off);
    __asm__("" : "+m"(*reinterpret_cast<int(*)[MV_WIDE]>(o)));
}

template <class Channel>
struct WideTexel;

template <>
struct WideTexel<std::uint8_t> {
    static constexpr int kBytes = 4;
    static mvf4 Load(const std::uint8_t *d, mvil off, mvml ok) { return Premul(mv_gather_bytes(d, off, ok)); }
    static mvf4 Premul(mvil p)
    {
        const float k = 1.0f / 255.0f;
        return mv_premul_first(mv_itof(p & 255) * k, mv_itof((p >> 8) & 255) * k, mv_itof((p >> 16) & 255) * k,
                               mv_itof((p >> 24) & 255) * k);
    }
    // Texels at off and beside it: one 64-bit gather per lane pair of texels.
    static void Pair(const std::uint8_t *d, mvil off, mvf4 &left, mvf4 &right)
    {
        mvfl a, b;
        mv_gather_pairs<1>(d, off, mv_li(-1), &a, &b);
        left = Premul((mvil)a);
        right = Premul((mvil)b);
    }
    static void Square(const std::uint8_t *d, mvil off, int rowbytes, mvf4 &c00, mvf4 &c10, mvf4 &c01, mvf4 &c11)
    {
        Pair(d, off, c00, c10);
        Pair(d, off + rowbytes, c01, c11);
    }
    // Texels o[l] .. o[l] + 3 for each lane l.
    static void Row4(const std::uint8_t *d, const int *o, mvil, mvf4 *t)
    {
        mvil w[4];
        mv_lane_words(d, o, w);
        for (int a = 0; a < 4; ++a)
            t[a] = Premul(w[a]);
    }
};

template <>
struct WideTexel<std::uint16_t> {
    static void Pair(const std::uint8_t *d, mvil off, mvf4 &left, mvf4 &right)
    {
        left = Load(d, off, mv_li(-1));
        right = Load(d, off + kBytes, mv_li(-1));
    }
    static void Square(const std::uint8_t *d, mvil off, int rowbytes, mvf4 &c00, mvf4 &c10, mvf4 &c01, mvf4 &c11)
    {
        Pair(d, off, c00, c10);
        Pair(d, off + rowbytes, c01, c11);
    }
    static void Row4(const std::uint8_t *d, const int *, mvil off, mvf4 *t)
    {
        Pair(d, off, t[0], t[1]);
        Pair(d, off + 2 * kBytes, t[2], t[3]);
    }
    static constexpr int kBytes = 8;
    static mvf4 Load(const std::uint8_t *d, mvil off, mvml ok)
    {
        const float k = 1.0f / 32768.0f;
        mvil lo = mv_gather_bytes(d, off, ok), hi = mv_gather_bytes(d, off + 4, ok);
        return mv_premul_first(mv_itof(lo & 0xffff) * k, mv_itof((lo >> 16) & 0xffff) * k, mv_itof(hi & 0xffff) * k,
                               mv_itof((hi >> 16) & 0xffff) * k);
    }
};

template <>
struct WideTexel<float> {
    static constexpr int kBytes = 16;
    static mvf4 Load(const std::uint8_t *d, mvil off, mvml ok)
    {
        return Premul(mv_gather_bytes(d, off, ok), mv_gather_bytes(d, off + 4, ok), mv_gather_bytes(d, off + 8, ok),
                      mv_gather_bytes(d, off + 12, ok));
    }
    static mvf4 Premul(mvil a, mvil r, mvil g, mvil b)
    {
        return mv_premul_first(mv_finite((mvfl)a), mv_finite((mvfl)r), mv_finite((mvfl)g), mv_finite((mvfl)b));
    }

    // The texel at d + o[l] for every lane l.
    static mvf4 At(const std::uint8_t *d, const int *o)
    {
        mvil w[4];
        mv_lane_words(d, o, w);
        return Premul(w[0], w[1], w[2], w[3]);
    }
    // Texels (0, 0), (1, 0), (0, 1), (1, 1) from d + off for every lane.
    static void Square(const std::uint8_t *d, mvil off, int rowbytes, mvf4 &c00, mvf4 &c10, mvf4 &c01, mvf4 &c11)
    {
        alignas(64) int o[MV_WIDE];
        mv_lane_offsets(off, o);
        c00 = At(d, o);
        c10 = At(d + kBytes, o);
        c01 = At(d + rowbytes, o);
        c11 = At(d + rowbytes + kBytes, o);
    }
    static void Row4(const std::uint8_t *d, const int *o, mvil, mvf4 *t)
    {
        for (int a = 0; a < 4; ++a)
            t[a] = At(d + a * kBytes, o);
    }
};

// A 4 x 4 block of texels from (ix, iy) for every lane, read a row at a
// time. Where every lane's block lies on the input, the lanes' byte offsets
// are also kept as scalars (mv_lane_offsets), once for the four rows.
struct WideBlock {
    alignas(64) int lane[MV_WIDE];
    mvil off;
    mvil ix, iy;
    bool inside;
};

// One input axis per lane: the byte offset of each lane's column (or row)
// and the lanes that fall on the input. With the repeat mode every lane
// reads the clamped pixel.
struct WideAxis {
    mvil off;
    mvml ok;
};

// kFootprints: whether the frame lets pixels take several samples
// (aa_max > 1), fixed per view so that each case compiles on its own.
template <class Channel, bool kFootprints>
struct WideSourceView {
    const std::uint8_t *data;
    int rowbytes;
    int width;
    int height;
    int edge_mode;

    static constexpr bool footprints() { return kFootprints; }

    WideAxis Column(mvil ix) const { return Place(ix, width, WideTexel<Channel>::kBytes); }
    WideAxis Row(mvil iy) const { return Place(iy, height, rowbytes); }
    WideAxis Place(mvil i, int n, int step) const
    {
        mvml ok;
        const mvil at = mv_edge_index(i, n, edge_mode, &ok);
        return WideAxis{at * step, ok};
    }
    mvf4 At(const WideAxis &col, const WideAxis &row) const
    {
        return WideTexel<Channel>::Load(data, row.off + col.off, row.ok & col.ok);
    }

    // True when every lane's block of nx x ny texels from (ix, iy) lies on
    // the input: then no lane needs the edge rule.
    bool Inside(mvil ix, mvil iy, int nx, int ny) const
    {
        return mv_all((ix >= 0) & (ix <= width - nx) & (iy >= 0) & (iy <= height - ny));
    }
    mvil Offset(mvil ix, mvil iy) const { return iy * rowbytes + ix * WideTexel<Channel>::kBytes; }

    mvf4 texel(mvil ix, mvil iy) const { return At(Column(ix), Row(iy)); }
    void texel_2x2(mvil ix, mvil iy, mvf4 &c00, mvf4 &c10, mvf4 &c01, mvf4 &c11) const
    {
        if (Inside(ix, iy, 2, 2)) {
            WideTexel<Channel>::Square(data, Offset(ix, iy), rowbytes, c00, c10, c01, c11);
            return;
        }
        WideAxis x0 = Column(ix), x1 = Column(ix + 1), y0 = Row(iy), y1 = Row(iy + 1);
        c00 = At(x0, y0);
        c10 = At(x1, y0);
        c01 = At(x0, y1);
        c11 = At(x1, y1);
    }
    WideBlock block4(mvil ix, mvil iy) const
    {
        WideBlock b;
        b.ix = ix;
        b.iy = iy;
        b.inside = Inside(ix, iy, 4, 4);
        if (b.inside) {
            b.off = Offset(ix, iy);
            mv_lane_offsets(b.off, b.lane);
        }
        return b;
    }
    void block_row4(const WideBlock &b, int row, mvf4 *t) const
    {
        if (b.inside) {
            WideTexel<Channel>::Row4(data + row * rowbytes, b.lane, b.off, t);
            return;
        }
        WideAxis y = Row(b.iy + row);
        for (int k = 0; k < 4; ++k)
            t[k] = At(Column(b.ix + k), y);
    }
};

// The first n of MV_WIDE pixels; a whole group is one fixed-size copy, which
// the compiler makes vector stores.
template <class Channel>
void Copy(Channel *px, const Channel *t, int n)
{
    if (n == MV_WIDE)
        __builtin_memcpy(px, t, sizeof(Channel) * 4 * MV_WIDE);
    else
        __builtin_memcpy(px, t, sizeof(Channel) * 4 * static_cast<unsigned>(n));
}

// Lanes made pixels: element 2 * l + k of o (two vectors) is lane l of
// c[k], and element 4 * l + k of o (four vectors) lane l of c[k].
MV_INL void mv_zip2(mvil a, mvil b, mvil *o)
{
    const mv_vi lo = MV_WIDE_PS(unpacklo_epi32)((mv_vi)a, (mv_vi)b), hi = MV_WIDE_PS(unpackhi_epi32)((mv_vi)a, (mv_vi)b);
#if MV_WIDE == 8
    o[0] = (mvil)_mm256_permute2x128_si256(lo, hi, 0x20);
    o[1] = (mvil)_mm256_permute2x128_si256(lo, hi, 0x31);
#else
    o[0] = (mvil)_mm512_permutex2var_epi64(lo, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), hi);
    o[1] = (mvil)_mm512_permutex2var_epi64(lo, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), hi);
#endif
}

MV_INL void mv_zip4(const mvfl *c, mvfl *o)
{
    const mv_vf t0 = MV_WIDE_PS(unpacklo_ps)((mv_vf)c[0], (mv_vf)c[1]), t1 = MV_WIDE_PS(unpackhi_ps)((mv_vf)c[0], (mv_vf)c[1]);
    const mv_vf t2 = MV_WIDE_PS(unpacklo_ps)((mv_vf)c[2], (mv_vf)c[3]), t3 = MV_WIDE_PS(unpackhi_ps)((mv_vf)c[2], (mv_vf)c[3]);
    // r[k] holds pixel k of every 128-bit block.
    const mv_vf r0 = MV_WIDE_PS(shuffle_ps)(t0, t2, 0x44), r1 = MV_WIDE_PS(shuffle_ps)(t0, t2, 0xee);
    const mv_vf r2 = MV_WIDE_PS(shuffle_ps)(t1, t3, 0x44), r3 = MV_WIDE_PS(shuffle_ps)(t1, t3, 0xee);
#if MV_WIDE == 8
    o[0] = (mvfl)_mm256_permute2f128_ps(r0, r1, 0x20);
    o[1] = (mvfl)_mm256_permute2f128_ps(r2, r3, 0x20);
    o[2] = (mvfl)_mm256_permute2f128_ps(r0, r1, 0x31);
    o[3] = (mvfl)_mm256_permute2f128_ps(r2, r3, 0x31);
#else
    const __m512 s0 = _mm512_shuffle_f32x4(r0, r1, 0x44), s1 = _mm512_shuffle_f32x4(r2, r3, 0x44);
    const __m512 s2 = _mm512_shuffle_f32x4(r0, r1, 0xee), s3 = _mm512_shuffle_f32x4(r2, r3, 0xee);
    o[0] = (mvfl)_mm512_shuffle_f32x4(s0, s1, 0x88);
    o[1] = (mvfl)_mm512_shuffle_f32x4(s0, s1, 0xdd);
    o[2] = (mvfl)_mm512_shuffle_f32x4(s2, s3, 0x88);
    o[3] = (mvfl)_mm512_shuffle_f32x4(s2, s3, 0xdd);
#endif
}

// The straight pixels of MV_WIDE lanes, n of them stored from px on.
template <class Channel>
struct WideStore;

// The channels of the integer depths, full scale kScale, as the per-pixel
// store quantises them.
template <int kScale>
MV_INL void mv_quantize4(mvf4 c, mvil *q)
{
    mvfl ch[4];
    mvml keep = mv_straight(c, ch);
    for (int k = 0; k < 4; ++k) {
        mvfl v = mv_sel(keep, ch[k], 0.0f);
        q[k] = k == 0 ? mv_quantize_alpha(v, static_cast<float>(kScale)) : mv_quantize(v, static_cast<float>(kScale));
    }
}

// A channel is stored as the low bits of its integer (the conversion to the
// channel type), put in place within each lane's pixel words.
typedef unsigned mvul __attribute__((vector_size(4 * MV_WIDE)));

template <>
struct WideStore<std::uint8_t> {
    static void Put(std::uint8_t *px, mvf4 c, int n)
    {
        mvil q[4];
        mv_quantize4<255>(c, q);
        const mvul p = ((mvul)q[0] & 255u) | (((mvul)q[1] & 255u) << 8) | (((mvul)q[2] & 255u) << 16) |
                       (((mvul)q[3] & 255u) << 24);
        Copy(px, reinterpret_cast<const std::uint8_t *>(&p), n);
    }
};
template <>
struct WideStore<std::uint16_t> {
    static void Put(std::uint16_t *px, mvf4 c, int n)
    {
        mvil q[4];
        mv_quantize4<32768>(c, q);
        mvil o[2];
        mv_zip2((mvil)(((mvul)q[0] & 0xffffu) | ((mvul)q[1] << 16)), (mvil)(((mvul)q[2] & 0xffffu) | ((mvul)q[3] << 16)),
                o);
        Copy(px, reinterpret_cast<const std::uint16_t *>(o), n);
    }
};
template <>
struct WideStore<float> {
    static void Put(float *px, mvf4 c, int n)
    {
        mvfl ch[4];
        mvml keep = mv_straight(c, ch);
        for (int k = 0; k < 4; ++k)
            ch[k] = mv_sel(keep, ch[k], 0.0f);
        mvfl o[4];
        mv_zip4(ch, o);
        Copy(px, reinterpret_cast<const float *>(o), n);
    }
};

// Groups of lanes whose footprints are found before any is sampled.
const int kRunGroups = 128 / MV_WIDE;

template <class Channel, bool kFootprints>
void ShadeRowOf(const MV_Frame &F, const std::int32_t *tab, const float *pool, const mv::WideSource &s, int y,
                int x_begin, int x_end, void *out)
{
    const WideSourceView<Channel, kFootprints> view{s.data, static_cast<int>(s.rowbytes), s.width, s.height,
                                                    s.edge_mode};
    mvil lane;
    for (int l = 0; l < MV_WIDE; ++l)
        lane[l] = l;
    Channel *row = static_cast<Channel *>(out);
    // The footprints of a run of groups first, then their samples: each
    // loop is short enough for the processor to overlap its iterations.
    MV_Footprint fp[kRunGroups];
    for (int r0 = x_begin; r0 < x_end; r0 += kRunGroups * MV_WIDE) {
        const int r1 = x_end - r0 < kRunGroups * MV_WIDE ? x_end : r0 + kRunGroups * MV_WIDE;
        int g = 0;
        for (int x0 = r0; x0 < r1; x0 += MV_WIDE, ++g)
            mv_footprint(&F, tab, pool, x0 + lane, mv_li(y), kFootprints, &fp[g]);
        g = 0;
        for (int x0 = r0; x0 < r1; x0 += MV_WIDE, ++g) {
            mvf4 c = mv_sample_footprint(&F, view, &fp[g], kFootprints);
            int n = r1 - x0 < MV_WIDE ? r1 - x0 : MV_WIDE;
            WideStore<Channel>::Put(row + 4 * x0, c, n);
        }
    }
}

template <class Channel>
void ShadeRow(const MV_Frame &F, const std::int32_t *tab, const float *pool, const mv::WideSource &s, int y,
              int x_begin, int x_end, void *out)
{
    if (F.aa_max > 1)
        ShadeRowOf<Channel, true>(F, tab, pool, s, y, x_begin, x_end, out);
    else
        ShadeRowOf<Channel, false>(F, tab, pool, s, y, x_begin, x_end, out);
}

mv::WideRowFn WideRowOfDepth(int depth)
{
    switch (depth) {
    case 0:
        return &ShadeRow<std::uint8_t>;
    case 1:
        return &ShadeRow<std::uint16_t>;
    case 2:
        return &ShadeRow<float>;
    }
    return nullptr;
}

}  // namespace
