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

// Alpha-first channels of a pixel, as stored, made premultiplied colour:
// the lane form of mv::SourceView::texel. Integer channels scaled to float
// are finite, so the finite test is only needed for float input.
MV_INL mvf4 mv_premul_first(mvfl a, mvfl r, mvfl g, mvfl b) { return mv_f4(a, r * a, g * a, b * a); }

template <class Channel>
struct WideTexel;

template <>
struct WideTexel<std::uint8_t> {
    static constexpr int kBytes = 4;
    static mvf4 Load(const std::uint8_t *d, mvil off, mvml ok)
    {
        const float k = 1.0f / 255.0f;
        mvil p = mv_gather_bytes(d, off, ok);
        return mv_premul_first(mv_itof(p & 255) * k, mv_itof((p >> 8) & 255) * k, mv_itof((p >> 16) & 255) * k,
                               mv_itof((p >> 24) & 255) * k);
    }
};

template <>
struct WideTexel<std::uint16_t> {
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
        return mv_premul_first(mv_finite((mvfl)mv_gather_bytes(d, off, ok)),
                               mv_finite((mvfl)mv_gather_bytes(d, off + 4, ok)),
                               mv_finite((mvfl)mv_gather_bytes(d, off + 8, ok)),
                               mv_finite((mvfl)mv_gather_bytes(d, off + 12, ok)));
    }
};

// One input axis per lane: the byte offset of each lane's column (or row)
// and the lanes that fall on the input. With the repeat mode every lane
// reads the clamped pixel.
struct WideAxis {
    mvil off;
    mvml ok;
};

template <class Channel>
struct WideSourceView {
    const std::uint8_t *data;
    int rowbytes;
    int width;
    int height;
    int edge_mode;

    WideAxis Column(mvil ix) const { return Place(ix, width, WideTexel<Channel>::kBytes); }
    WideAxis Row(mvil iy) const { return Place(iy, height, rowbytes); }
    WideAxis Place(mvil i, int n, int step) const
    {
        if (edge_mode == MV_EDGE_REPEAT)
            return WideAxis{mv_clampi(i, 0, n - 1) * step, mv_li(-1)};
        mvml ok = (i >= 0) & (i < n);
        return WideAxis{mv_sel(ok, i, 0) * step, ok};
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
    mvf4 Load(mvil off) const { return WideTexel<Channel>::Load(data, off, mv_li(-1)); }

    mvf4 texel(mvil ix, mvil iy) const { return At(Column(ix), Row(iy)); }
    void texel_2x2(mvil ix, mvil iy, mvf4 &c00, mvf4 &c10, mvf4 &c01, mvf4 &c11) const
    {
        if (Inside(ix, iy, 2, 2)) {
            const mvil off = Offset(ix, iy);
            c00 = Load(off);
            c10 = Load(off + WideTexel<Channel>::kBytes);
            c01 = Load(off + rowbytes);
            c11 = Load(off + rowbytes + WideTexel<Channel>::kBytes);
            return;
        }
        WideAxis x0 = Column(ix), x1 = Column(ix + 1), y0 = Row(iy), y1 = Row(iy + 1);
        c00 = At(x0, y0);
        c10 = At(x1, y0);
        c01 = At(x0, y1);
        c11 = At(x1, y1);
    }
    void texel_row4(mvil ix, mvil iy, mvf4 *t) const
    {
        if (Inside(ix, iy, 4, 1)) {
            const mvil off = Offset(ix, iy);
            for (int k = 0; k < 4; ++k)
                t[k] = Load(off + k * WideTexel<Channel>::kBytes);
            return;
        }
        WideAxis y = Row(iy);
        for (int k = 0; k < 4; ++k)
            t[k] = At(Column(ix + k), y);
    }
};

// The straight pixels of MV_WIDE lanes, n of them stored from px on.
template <class Channel>
struct WideStore;

template <class Channel, int kScale>
void PutIntegers(Channel *px, mvf4 c, int n)
{
    mvfl ch[4];
    mvml keep = mv_straight(c, ch);
    mvil q[4];
    for (int k = 0; k < 4; ++k) {
        mvfl v = mv_sel(keep, ch[k], 0.0f);
        q[k] = k == 0 ? mv_quantize_alpha(v, static_cast<float>(kScale)) : mv_quantize(v, static_cast<float>(kScale));
    }
    Channel t[MV_WIDE * 4];
    for (int l = 0; l < MV_WIDE; ++l)
        for (int k = 0; k < 4; ++k)
            t[l * 4 + k] = static_cast<Channel>(q[k][l]);
    __builtin_memcpy(px, t, sizeof(Channel) * 4 * static_cast<unsigned>(n));
}

template <>
struct WideStore<std::uint8_t> {
    static void Put(std::uint8_t *px, mvf4 c, int n) { PutIntegers<std::uint8_t, 255>(px, c, n); }
};
template <>
struct WideStore<std::uint16_t> {
    static void Put(std::uint16_t *px, mvf4 c, int n) { PutIntegers<std::uint16_t, 32768>(px, c, n); }
};
template <>
struct WideStore<float> {
    static void Put(float *px, mvf4 c, int n)
    {
        mvfl ch[4];
        mvml keep = mv_straight(c, ch);
        float t[MV_WIDE * 4];
        for (int k = 0; k < 4; ++k) {
            mvfl v = mv_sel(keep, ch[k], 0.0f);
            for (int l = 0; l < MV_WIDE; ++l)
                t[l * 4 + k] = v[l];
        }
        __builtin_memcpy(px, t, sizeof(float) * 4 * static_cast<unsigned>(n));
    }
};

template <class Channel>
void ShadeRow(const MV_Frame &F, const std::int32_t *tab, const float *pool, const mv::WideSource &s, int y,
              int x_begin, int x_end, void *out)
{
    const WideSourceView<Channel> view{s.data, static_cast<int>(s.rowbytes), s.width, s.height, s.edge_mode};
    mvil lane;
    for (int l = 0; l < MV_WIDE; ++l)
        lane[l] = l;
    Channel *row = static_cast<Channel *>(out);
    for (int x0 = x_begin; x0 < x_end; x0 += MV_WIDE) {
        mvf4 c = mv_shade(&F, tab, pool, view, x0 + lane, mv_li(y));
        int n = x_end - x0 < MV_WIDE ? x_end - x0 : MV_WIDE;
        WideStore<Channel>::Put(row + 4 * x0, c, n);
    }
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
