// The wide builds' rows: the kernel text of mv_kernel.h run for MV_WIDE
// neighbouring pixels per call, reading the input through the lane source
// view below and storing through the kernel's own straight-colour
// arithmetic. Included once by each wide entry file, which defines MV_WIDE
// and is compiled for its instruction set; everything here has internal
// linkage (see mv_compat_wide.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mv_kernel.h"
#include "mv_straight.h"
#include "premultiplied_rgba.h"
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

// The float depths: four 32-bit words a texel, which Words::Texel makes the
// kernel's premultiplied alpha-first texel from (words in memory order).
template <class Words>
struct WideFloatTexel {
    static constexpr int kBytes = 16;
    static mvf4 Load(const std::uint8_t *d, mvil off, mvml ok)
    {
        return Words::Texel(mv_gather_bytes(d, off, ok), mv_gather_bytes(d, off + 4, ok),
                            mv_gather_bytes(d, off + 8, ok), mv_gather_bytes(d, off + 12, ok));
    }

    // The texel at d + o[l] for every lane l.
    static mvf4 At(const std::uint8_t *d, const int *o)
    {
        mvil w[4];
        mv_lane_words(d, o, w);
        return Words::Texel(w[0], w[1], w[2], w[3]);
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

// Straight alpha, red, green, blue floats, each made finite, premultiplied.
struct StraightFloatWords {
    static mvf4 Texel(mvil a, mvil r, mvil g, mvil b)
    {
        return mv_premul_first(mv_finite((mvfl)a), mv_finite((mvfl)r), mv_finite((mvfl)g), mv_finite((mvfl)b));
    }
};

// Premultiplied red, green, blue, alpha floats, taken as the per-pixel view
// takes them: each component made finite, alpha moved first, nothing
// multiplied.
struct PremultipliedRgbaWords {
    static mvf4 Texel(mvil r, mvil g, mvil b, mvil a)
    {
        return mv_f4(mv_finite((mvfl)a), mv_finite((mvfl)r), mv_finite((mvfl)g), mv_finite((mvfl)b));
    }
};

template <>
struct WideTexel<float> : WideFloatTexel<StraightFloatWords> {};
template <>
struct WideTexel<mv::PremultipliedRgba> : WideFloatTexel<PremultipliedRgbaWords> {};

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

// The texels one block of output reads, premultiplied, alpha first, four
// floats each: h rows of w texels from input texel (x0, y0). They are filled
// through the input's own view (its edge rule and its premultiplication), so
// a lane reads from here the bits it would read from the input, without
// premultiplying a texel again for every tap that reads it. Reads are
// clamped into the cache: lanes whose result is dropped (positions off every
// texel, lanes past the row's end) stay inside the buffer, and the block's
// reach (mv_reach) keeps every other read clear of the clamps.
template <bool kFootprints>
struct WideCacheView {
    const std::uint8_t *data;
    int x0, y0;
    int w, h;      // at least 4 each
    int rowbytes;  // w * 16

    static constexpr bool footprints() { return kFootprints; }

    mvil Offset(mvil ix, mvil iy) const
    {
        return mv_clampi(iy - y0, 0, h - 4) * rowbytes + mv_clampi(ix - x0, 0, w - 4) * 16;
    }
    static mvf4 Load(const std::uint8_t *d, const int *o)
    {
        mvil c[4];
        mv_lane_words(d, o, c);
        return mvf4{(mvfl)c[0], (mvfl)c[1], (mvfl)c[2], (mvfl)c[3]};
    }
    mvf4 texel(mvil ix, mvil iy) const
    {
        alignas(64) int o[MV_WIDE];
        mv_lane_offsets(Offset(ix, iy), o);
        return Load(data, o);
    }
    void texel_2x2(mvil ix, mvil iy, mvf4 &c00, mvf4 &c10, mvf4 &c01, mvf4 &c11) const
    {
        alignas(64) int o[MV_WIDE];
        mv_lane_offsets(Offset(ix, iy), o);
        c00 = Load(data, o);
        c10 = Load(data + 16, o);
        c01 = Load(data + rowbytes, o);
        c11 = Load(data + rowbytes + 16, o);
    }
    WideBlock block4(mvil ix, mvil iy) const
    {
        WideBlock b;
        b.ix = ix;
        b.iy = iy;
        b.inside = true;
        b.off = Offset(ix, iy);
        mv_lane_offsets(b.off, b.lane);
        return b;
    }
    void block_row4(const WideBlock &b, int row, mvf4 *t) const
    {
        for (int a = 0; a < 4; ++a)
            t[a] = Load(data + row * rowbytes + a * 16, b.lane);
    }
};

// The texels the samples of a footprint can read, widened into the running
// bounds lo and hi (inclusive, per lane), for the lanes in live whose
// position is on the grid. Each sampler reads from floor(s) - 1 to
// floor(s) + 2 at most, and the cache view's blocks of 4 x 4 must fit below
// the upper bound; the footprint's samples lie within half of each axis'
// extent of s. Extents that are not finite or huge make the reach huge.
MV_INL void mv_reach(const MV_Footprint &p, mvml live, bool footprints, mvil *lo_x, mvil *hi_x, mvil *lo_y,
                     mvil *hi_y)
{
    const mvml ok = live & mv_coord_ok(p.sx) & mv_coord_ok(p.sy);
    mvfl ex = mv_lf(0.0f), ey = mv_lf(0.0f);
    if (footprints) {
        const mvml multi = (p.n1 != 1) | (p.n2 != 1);
        ex = 0.5f * (mv_fabsf(p.J00) + mv_fabsf(p.J01));
        ey = 0.5f * (mv_fabsf(p.J10) + mv_fabsf(p.J11));
        ex = mv_sel(multi, mv_sel(ex < 1.0e6f, ex, 1.0e6f), 0.0f);
        ey = mv_sel(multi, mv_sel(ey < 1.0e6f, ey, 1.0e6f), 0.0f);
    }
    const mvfl sx = mv_sel(ok, p.sx, 0.0f), sy = mv_sel(ok, p.sy, 0.0f);
    const mvil lx = mv_ftoi(mv_floorf(sx - ex)) - 2, hx = mv_ftoi(mv_floorf(sx + ex)) + 4;
    const mvil ly = mv_ftoi(mv_floorf(sy - ey)) - 2, hy = mv_ftoi(mv_floorf(sy + ey)) + 4;
    *lo_x = mv_sel(ok & (lx < *lo_x), lx, *lo_x);
    *hi_x = mv_sel(ok & (hx > *hi_x), hx, *hi_x);
    *lo_y = mv_sel(ok & (ly < *lo_y), ly, *lo_y);
    *hi_y = mv_sel(ok & (hy > *hi_y), hy, *hi_y);
}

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
// As PixelStore<PremultipliedRgba>: alpha at most 1 with the colour scaled
// down with it, transparent black where the straight depths store it, each
// colour component made finite.
template <>
struct WideStore<mv::PremultipliedRgba> {
    static void Put(mv::PremultipliedRgba *px, mvf4 c, int n)
    {
        const mvfl a = c.x;
        const mvml keep = a > 1.0e-7f, over = a > 1.0f;
        const mvfl k = mv_sel(over, 1.0f / a, 1.0f);
        mvfl ch[4] = {mv_finite(c.y * k), mv_finite(c.z * k), mv_finite(c.w * k), mv_sel(over, 1.0f, a)};
        for (int j = 0; j < 4; ++j)
            ch[j] = mv_sel(keep, ch[j], 0.0f);
        mvfl o[4];
        mv_zip4(ch, o);
        Copy(reinterpret_cast<float *>(px), reinterpret_cast<const float *>(o), n);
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

// A vector of whole texels (four channels each) of the input, as floats at
// full scale 1, from the texels at p: the conversion of WideTexel, one texel
// after the other instead of one channel after the other.
MV_INL mv_vf mv_texels_at(const std::uint8_t *p, std::uint8_t)
{
#if MV_WIDE == 8
    const __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
    return _mm256_mul_ps(v, _mm256_set1_ps(1.0f / 255.0f));
#else
    const __m512 v = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
    return _mm512_mul_ps(v, _mm512_set1_ps(1.0f / 255.0f));
#endif
}
MV_INL mv_vf mv_texels_at(const std::uint8_t *p, std::uint16_t)
{
#if MV_WIDE == 8
    const __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
    return _mm256_mul_ps(v, _mm256_set1_ps(1.0f / 32768.0f));
#else
    const __m512 v = _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))));
    return _mm512_mul_ps(v, _mm512_set1_ps(1.0f / 32768.0f));
#endif
}
MV_INL mv_vf mv_texels_at(const std::uint8_t *p, float)
{
    const mvfl v = mv_load(reinterpret_cast<const float *>(p));
    return (mv_vf)mv_finite(v);
}

// Whole texels of the premultiplied depth in the cache's order: each
// component made finite and alpha moved first, as WideTexel reads them.
MV_INL mv_vf mv_cache_texels_at(const std::uint8_t *p, mv::PremultipliedRgba)
{
    const mvfl v = mv_load(reinterpret_cast<const float *>(p));
    return MV_WIDE_PS(permute_ps)((mv_vf)mv_finite(v), 0x93);
}

// Whole texels premultiplied as mv_premul_first does it: each colour channel
// times the texel's alpha, the alpha kept.
MV_INL mv_vf mv_premul_texels(mv_vf v)
{
#if MV_WIDE == 8
    return _mm256_blend_ps(_mm256_mul_ps(v, _mm256_permute_ps(v, 0)), v, 0x11);
#else
    return _mm512_mask_blend_ps(0x1111, _mm512_mul_ps(v, _mm512_permute_ps(v, 0)), v);
#endif
}

// Whole texels of the straight depths, premultiplied, in the cache's order.
template <class Channel>
MV_INL mv_vf mv_cache_texels_at(const std::uint8_t *p, Channel)
{
    return mv_premul_texels(mv_texels_at(p, Channel()));
}

// Fills the cache with input texels (x0 .. x0 + w - 1, y0 .. y0 + h - 1), w
// a multiple of the lanes, read through the input's view: runs of lanes that
// lie on the input are converted whole texel by whole texel, everything else
// through the view's edge rule.
template <class Channel, bool kFootprints>
void FillCache(const WideSourceView<Channel, kFootprints> &view, float *texels, int x0, int y0, int w, int h)
{
    const int per = MV_WIDE / 4;  // texels per vector
    const int bytes = WideTexel<Channel>::kBytes;
    const mvil lane = mv_lane_numbers();
    for (int r = 0; r < h; ++r) {
        float *dst = texels + static_cast<std::ptrdiff_t>(r) * w * 4;
        const int iy = y0 + r;
        const bool row_on = iy >= 0 && iy < view.height;
        const std::uint8_t *src_row = row_on ? view.data + static_cast<std::ptrdiff_t>(iy) * view.rowbytes : nullptr;
        for (int c = 0; c < w; c += MV_WIDE) {
            const int ix = x0 + c;
            if (row_on && ix >= 0 && ix + MV_WIDE <= view.width) {
                for (int k = 0; k < MV_WIDE; k += per) {
                    const mv_vf t = mv_cache_texels_at(src_row + (ix + k) * bytes, Channel());
                    __builtin_memcpy(dst + 4 * (c + k), &t, sizeof t);
                }
                continue;
            }
            const mvf4 t = view.texel(ix + lane, mv_li(iy));
            const mvfl ch[4] = {t.x, t.y, t.z, t.w};
            mvfl o[4];
            mv_zip4(ch, o);
            __builtin_memcpy(dst + 4 * c, o, sizeof o);
        }
    }
}

// The field along one output row, for the footprints of the row's groups.
// All pixels of a row share their field height, so their support rows and
// row weights are the same, and the field sum's first pass
// (mv_field_column) gives one result per node column whoever asks: it is
// taken once per node column here, MV_WIDE columns to a vector, and each
// group picks its pixels' four columns and finishes the sum across them
// (mv_field_across). Every value is the one the kernel computes for the
// pixel itself; where the row or a group does not fit (no field, positions
// off the grid, a support wider than two vectors of columns) the kernel's
// own evaluation is used.
class WideFieldRow {
public:
    // False when the row's field must come from the kernel's evaluation.
    bool Build(const MV_Frame &F, const std::int32_t *tab, const float *pool, int y, mvil first, mvil last, bool aa)
    {
        if (!(F.amount != 0.0f) || F.tab_w <= 0 || F.tab_h <= 0)
            return false;
        Y_ = mv_itof(F.out_y0 + mv_li(y)) + 0.5f;
        const mvfl gy = (Y_ * F.inv_ds_y - F.off_y) * F.inv_spacing;
        if (!mv_all((gy > -1.0e8f) & (gy < 1.0e8f)))
            return false;
        const mvfl fly = mv_floorf(gy);
        const int j0 = mv_ftoi(fly)[0] - 1;
        mvfl wy[4], dwy[4];
        mv_cr_weights(gy - fly, wy, dwy);
        mvil i0_first, i0_last;
        mvfl tx;
        if (!Cells(F, first, &i0_first, &tx) || !Cells(F, last, &i0_last, &tx))
            return false;
        const int lo = mv_lane_min(i0_first), hi = mv_lane_max(i0_last) + 3;
        if (hi < lo)
            return false;
        b0_ = lo & -MV_WIDE;
        count_ = (hi - b0_) / MV_WIDE + 2;  // and the vector after the last, for the picks
        if (count_ > kVectors)
            return false;
        const int sa = j0 >> MV_TILE_SHIFT, sb = (j0 + 3) >> MV_TILE_SHIFT;
        const mvil even = 2 * mv_lane_numbers();
        for (int v = 0; v < count_; ++v) {
            const int c0 = b0_ + v * MV_WIDE, ti = c0 >> MV_TILE_SHIFT, lx = c0 & MV_TILE_MASK;
            mvfl vx[4], vy[4];
            for (int b = 0; b < 4; ++b) {
                const int j = j0 + b, k = Tile(F, tab, ti, j >> MV_TILE_SHIFT);
                const float *p = k >= 0 ? pool + static_cast<std::ptrdiff_t>(k) * MV_TILE_FLOATS +
                                              (j & MV_TILE_MASK) * (MV_TILE * 2) + lx * 2
                                        : kZeros;
                const mvfl n0 = mv_load(p), n1 = mv_load(p + MV_WIDE);
                vx[b] = mv_pick(n0, n1, even);
                vy[b] = mv_pick(n0, n1, even + 1);
            }
            mv_field_column(wy, dwy, vx[0], vx[1], vx[2], vx[3], &cx_[v], aa ? &ex_[v] : nullptr);
            mv_field_column(wy, dwy, vy[0], vy[1], vy[2], vy[3], &cy_[v], aa ? &ey_[v] : nullptr);
            const bool stored = Tile(F, tab, ti, sa) >= 0 || (sb != sa && Tile(F, tab, ti, sb) >= 0);
            stored_[v] = (mvfl)mv_li(stored ? -1 : 0);
        }
        return true;
    }

    // The footprints of pixels x of the row; false when this group's field
    // must come from the kernel's evaluation.
    bool Footprint(const MV_Frame &F, mvil x, bool aa, MV_Footprint *fp) const
    {
        mvil i0;
        mvfl tx;
        if (!Cells(F, x, &i0, &tx))
            return false;
        const int lo = mv_lane_min(i0), hi = mv_lane_max(i0) + 3;
        if (lo < b0_)
            return false;
        const int v = (lo - b0_) / MV_WIDE, c0 = b0_ + v * MV_WIDE;
        if (v + 1 >= count_ || hi - c0 >= 2 * MV_WIDE)
            return false;
        const mvil at = i0 - c0;
        mvfl wx[4], dwx[4];
        mv_cr_weights(tx, wx, dwx);
        mvfl cx[4], cy[4];
        for (int a = 0; a < 4; ++a) {
            cx[a] = mv_pick(cx_[v], cx_[v + 1], at + a);
            cy[a] = mv_pick(cy_[v], cy_[v + 1], at + a);
        }
        mvfl u[2] = {mv_field_across(wx, cx), mv_field_across(wx, cy)};
        mvfl j[4];
        if (aa) {
            mvfl ex[4], ey[4];
            for (int a = 0; a < 4; ++a) {
                ex[a] = mv_pick(ex_[v], ex_[v + 1], at + a);
                ey[a] = mv_pick(ey_[v], ey_[v + 1], at + a);
            }
            j[0] = mv_field_across(dwx, cx) * F.inv_spacing;
            j[1] = mv_field_across(wx, ex) * F.inv_spacing;
            j[2] = mv_field_across(dwx, cy) * F.inv_spacing;
            j[3] = mv_field_across(wx, ey) * F.inv_spacing;
        }
        const mvml has = (mvil)mv_pick(stored_[v], stored_[v + 1], at) | (mvil)mv_pick(stored_[v], stored_[v + 1], at + 3);
        const mvfl X = mv_itof(F.out_x0 + x) + 0.5f;
        mv_footprint_at(&F, X, Y_, has, u, j, aa, fp);
        return true;
    }

private:
    static constexpr int kVectors = 16;
    static constexpr float kZeros[2 * MV_WIDE] = {};

    // The first support column of pixels x and their fractions past the
    // cell, as mv_field_eval takes them; false when a position is off the
    // grid.
    static bool Cells(const MV_Frame &F, mvil x, mvil *i0, mvfl *tx)
    {
        const mvfl X = mv_itof(F.out_x0 + x) + 0.5f;
        const mvfl gx = (X * F.inv_ds_x - F.off_x) * F.inv_spacing;
        if (!mv_all((gx > -1.0e8f) & (gx < 1.0e8f)))
            return false;
        const mvfl flx = mv_floorf(gx);
        *i0 = mv_ftoi(flx) - 1;
        *tx = gx - flx;
        return true;
    }
    // The pool slot of tile (ti, tj), or -1, as mv_tile_index reads it.
    static int Tile(const MV_Frame &F, const std::int32_t *tab, int ti, int tj)
    {
        const int x = ti - F.tab_x0, y = tj - F.tab_y0;
        if (x < 0 || y < 0 || x >= F.tab_w || y >= F.tab_h)
            return -1;
        return tab[static_cast<std::ptrdiff_t>(y) * F.tab_w + x];
    }

    mvfl Y_;
    int b0_ = 0, count_ = 0;
    mvfl cx_[kVectors], cy_[kVectors], ex_[kVectors], ey_[kVectors], stored_[kVectors];
};

// One block: the footprints of all its pixels first, then their samples, so
// that the texels the block reads are premultiplied once, into the cache,
// and each loop is short enough for the processor to overlap its
// iterations. A block whose reach is larger than the cache reads the input
// directly.
template <class Channel, bool kFootprints>
bool ShadeBlockOf(const MV_Frame &F, const std::int32_t *tab, const float *pool, const mv::WideSource &s, int y0,
                  int y1, int x_begin, int x_end, std::uint8_t *out, std::int64_t rowbytes,
                  const mv::WideScratch &scratch)
{
    const WideSourceView<Channel, kFootprints> view{s.data, static_cast<int>(s.rowbytes), s.width, s.height,
                                                    s.edge_mode};
    const mvil lane = mv_lane_numbers();
    MV_Footprint *fp = static_cast<MV_Footprint *>(scratch.footprints);
    const int groups = (x_end - x_begin + MV_WIDE - 1) / MV_WIDE;
    mvil lo_x = mv_li(0x7fffffff), hi_x = mv_li(-0x7fffffff), lo_y = lo_x, hi_y = hi_x;
    WideFieldRow field;
    for (int y = y0, k = 0; y < y1; ++y) {
        const bool shared =
            field.Build(F, tab, pool, y, x_begin + lane, x_begin + (groups - 1) * MV_WIDE + lane, kFootprints);
        for (int g = 0; g < groups; ++g, ++k) {
            const int x0 = x_begin + g * MV_WIDE;
            if (!shared || !field.Footprint(F, x0 + lane, kFootprints, &fp[k]))
                mv_footprint(&F, tab, pool, x0 + lane, mv_li(y), kFootprints, &fp[k]);
            mv_reach(fp[k], lane < x_end - x0, kFootprints, &lo_x, &hi_x, &lo_y, &hi_y);
        }
    }

    int cx0 = mv_lane_min(lo_x), cx1 = mv_lane_max(hi_x);
    int cy0 = mv_lane_min(lo_y), cy1 = mv_lane_max(hi_y);
    if (cx0 > cx1 || cy0 > cy1)
        cx0 = cx1 = cy0 = cy1 = 0;  // no lane reads anything: any cache will do
    const std::int64_t cw = ((static_cast<std::int64_t>(cx1) - cx0 + 1 + MV_WIDE - 1) / MV_WIDE) * MV_WIDE;
    const std::int64_t ch = std::int64_t(cy1) - cy0 + 1 < 4 ? 4 : std::int64_t(cy1) - cy0 + 1;
    const bool cached = cw * ch <= mv::kWideCacheTexels;
    WideCacheView<kFootprints> cache{};
    if (cached) {
        cache = WideCacheView<kFootprints>{reinterpret_cast<const std::uint8_t *>(scratch.texels), cx0, cy0,
                                           static_cast<int>(cw), static_cast<int>(ch), static_cast<int>(cw) * 16};
        FillCache(view, scratch.texels, cx0, cy0, cache.w, cache.h);
    }

    for (int y = y0, k = 0; y < y1; ++y) {
        Channel *row = reinterpret_cast<Channel *>(out + (y - y0) * rowbytes);
        for (int g = 0; g < groups; ++g, ++k) {
            const int x0 = x_begin + g * MV_WIDE;
            const mvf4 c = cached ? mv_sample_footprint(&F, cache, &fp[k], kFootprints)
                                  : mv_sample_footprint(&F, view, &fp[k], kFootprints);
            const int n = x_end - x0 < MV_WIDE ? x_end - x0 : MV_WIDE;
            WideStore<Channel>::Put(row + 4 * x0, c, n);
        }
    }
    return cached;
}

template <class Channel>
bool ShadeBlock(const MV_Frame &F, const std::int32_t *tab, const float *pool, const mv::WideSource &s, int y0, int y1,
                int x_begin, int x_end, std::uint8_t *out, std::int64_t rowbytes, const mv::WideScratch &scratch)
{
    if (F.aa_max > 1)
        return ShadeBlockOf<Channel, true>(F, tab, pool, s, y0, y1, x_begin, x_end, out, rowbytes, scratch);
    return ShadeBlockOf<Channel, false>(F, tab, pool, s, y0, y1, x_begin, x_end, out, rowbytes, scratch);
}

mv::WideBlockFn WideBlockOfDepth(int depth)
{
    switch (depth) {
    case 0:
        return &ShadeBlock<std::uint8_t>;
    case 1:
        return &ShadeBlock<std::uint16_t>;
    case 2:
        return &ShadeBlock<float>;
    case 3:
        return &ShadeBlock<mv::PremultipliedRgba>;
    }
    return nullptr;
}

}  // namespace
