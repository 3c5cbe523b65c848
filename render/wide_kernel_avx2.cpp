// The kernel of mv_kernel.h evaluated for eight neighbouring pixels of a row
// at once. This file is compiled with AVX2 (never with FMA, never contracting)
// and must stay self-contained: everything but the exported chooser sits in an
// anonymous namespace and no library template is instantiated here, so no
// AVX2 code can stand in for a shared inline function elsewhere.
//
// Exactness: every lane evaluates the kernel's expressions in the kernel's
// order in single precision. Branches become masks; a sum the kernel skips is
// kept by a blend, never by adding zero (which could flip the sign of a zero).
// floor, ceil, sqrt and division are the exact instructions.
#include "wide_kernel.h"

#include <immintrin.h>

namespace mv {
namespace {

typedef float vf __attribute__((vector_size(32)));
typedef int vi __attribute__((vector_size(32)));

constexpr int kLanes = 8;

inline vf F8(float v) { return vf{v, v, v, v, v, v, v, v}; }
inline vi I8(int v) { return vi{v, v, v, v, v, v, v, v}; }
inline bool Any(vi m) { return _mm256_movemask_ps(_mm256_castsi256_ps((__m256i)m)) != 0; }
inline bool All(vi m) { return _mm256_movemask_ps(_mm256_castsi256_ps((__m256i)m)) == 0xff; }
inline vf Floor(vf v) { return (vf)_mm256_floor_ps((__m256)v); }
inline vf Ceil(vf v) { return (vf)_mm256_ceil_ps((__m256)v); }
inline vf Sqrt(vf v) { return (vf)_mm256_sqrt_ps((__m256)v); }
inline vi Trunc(vf v) { return (vi)_mm256_cvttps_epi32((__m256)v); }
inline vf ToFloat(vi v) { return (vf)_mm256_cvtepi32_ps((__m256i)v); }
inline vi MaxI(vi a, vi b) { return (vi)_mm256_max_epi32((__m256i)a, (__m256i)b); }
inline vi MinI(vi a, vi b) { return (vi)_mm256_min_epi32((__m256i)a, (__m256i)b); }
inline vi ClampI(vi v, int lo, int hi) { return MinI(MaxI(v, I8(lo)), I8(hi)); }
inline vi IsNan(vf v) { return v != v; }

// The host library's fmin / fmax: the other operand when one is NaN, the
// first operand when both compare equal (so -0 and +0 keep their order).
inline vf Fmin(vf a, vf b) { return IsNan(a) ? b : (b < a ? b : a); }
inline vf Fmax(vf a, vf b) { return IsNan(a) ? b : (b > a ? b : a); }

// The same for operands that are never NaN. Texels are (a, r * a, g * a,
// b * a) of finite channels, so they may be infinite but never NaN, and the
// running bounds built from them are never NaN either.
inline vf FminNum(vf a, vf b) { return (vf)_mm256_min_ps((__m256)b, (__m256)a); }
inline vf FmaxNum(vf a, vf b) { return (vf)_mm256_max_ps((__m256)b, (__m256)a); }

// mv_finite: -3e38 < v < 3e38 holds exactly when |v| < 3e38, and fails for
// NaN, so one compare of the magnitude decides; the mask keeps v bit for bit.
inline vf Finite(vf v)
{
    vf mag = (vf)((vi)v & 0x7fffffff);
    return (vf)((vi)v & (mag < F8(3.0e38f)));
}

// Horizontal extremes kept in registers: a round trip through memory stalls
// the store forwarding.
int HorizontalMax(vi v)
{
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128((__m256i)v), _mm256_extracti128_si256((__m256i)v, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4e));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xb1));
    return _mm_cvtsi128_si32(m);
}

int HorizontalMin(vi v)
{
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128((__m256i)v), _mm256_extracti128_si256((__m256i)v, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4e));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0xb1));
    return _mm_cvtsi128_si32(m);
}

struct C4 {
    vf x, y, z, w;
};

inline C4 Zero4() { return C4{F8(0.0f), F8(0.0f), F8(0.0f), F8(0.0f)}; }
inline C4 Select(vi m, const C4 &a, const C4 &b)
{
    return C4{m ? a.x : b.x, m ? a.y : b.y, m ? a.z : b.z, m ? a.w : b.w};
}
// mv_add, mv_scale and mv_madd per lane.
inline C4 Add(const C4 &a, const C4 &b) { return C4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline C4 Scale(const C4 &a, vf s) { return C4{a.x * s, a.y * s, a.z * s, a.w * s}; }
inline C4 Madd(const C4 &acc, const C4 &a, vf s)
{
    return C4{acc.x + a.x * s, acc.y + a.y * s, acc.z + a.z * s, acc.w + a.w * s};
}

// mv_cr_weights, expression for expression.
inline void CrWeights(vf t, vf *w, vf *dw)
{
    vf t2 = t * t;
    vf t3 = t2 * t;
    w[0] = 0.5f * (-t3 + 2.0f * t2 - t);
    w[1] = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
    w[2] = 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
    w[3] = 0.5f * (t3 - t2);
    if (dw) {
        dw[0] = 0.5f * (-3.0f * t2 + 4.0f * t - 1.0f);
        dw[1] = 0.5f * (9.0f * t2 - 10.0f * t);
        dw[2] = 0.5f * (-9.0f * t2 + 8.0f * t + 1.0f);
        dw[3] = 0.5f * (3.0f * t2 - 2.0f * t);
    }
}

// One source axis position per lane as a byte offset, with the lanes that
// read a real pixel. With the repeat mode every lane reads the clamped pixel.
struct Axis {
    vi off;
    vi ok;
};

inline Axis Column(const WideSource &s, vi cx, int pixel_bytes)
{
    if (s.edge_mode == MV_EDGE_REPEAT)
        return Axis{ClampI(cx, 0, s.width - 1) * pixel_bytes, I8(-1)};
    vi ok = (cx >= 0) & (cx < s.width);
    return Axis{(cx & ok) * pixel_bytes, ok};
}

inline Axis Row(const WideSource &s, vi cy)
{
    int rowbytes = static_cast<int>(s.rowbytes);
    if (s.edge_mode == MV_EDGE_REPEAT)
        return Axis{ClampI(cy, 0, s.height - 1) * rowbytes, I8(-1)};
    vi ok = (cy >= 0) & (cy < s.height);
    return Axis{(cy & ok) * rowbytes, ok};
}

inline vi GatherI(const std::uint8_t *base, vi off, vi ok)
{
    return (vi)_mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int *>(base),
                                           (__m256i)off, (__m256i)ok, 1);
}

inline vf GatherF(const std::uint8_t *base, vi off, vi ok)
{
    return (vf)_mm256_mask_i32gather_ps(_mm256_setzero_ps(), reinterpret_cast<const float *>(base), (__m256i)off,
                                        _mm256_castsi256_ps((__m256i)ok), 1);
}

inline C4 Premul(vf a, vf r, vf g, vf b) { return C4{a, r * a, g * a, b * a}; }

// Eight pairs of 32-bit values, as stored, split into firsts and seconds in
// order (node (dx, dy) pairs, neighbouring 8-bit texels).
inline void Deinterleave(__m256 lo, __m256 hi, vf *x, vf *y)
{
    *x = (vf)_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(lo, hi, 0x88)), 0xd8));
    *y = (vf)_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(lo, hi, 0xdd)), 0xd8));
}

// Four 32-bit words at each lane's address, as four vectors of word k, by
// 16-byte loads turned around.
inline void Words4(const std::uint8_t *d, const int *lane_off, vi *w)
{
    auto pair = [&](int l) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float *>(d + lane_off[l]))),
                                    _mm_loadu_ps(reinterpret_cast<const float *>(d + lane_off[l + 4])), 1);
    };
    __m256 r0 = pair(0), r1 = pair(1), r2 = pair(2), r3 = pair(3);
    __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    w[0] = (vi)_mm256_shuffle_ps(t0, t2, 0x44);
    w[1] = (vi)_mm256_shuffle_ps(t0, t2, 0xee);
    w[2] = (vi)_mm256_shuffle_ps(t1, t3, 0x44);
    w[3] = (vi)_mm256_shuffle_ps(t1, t3, 0xee);
}

inline C4 From8(vi p)
{
    const float k = 1.0f / 255.0f;
    return Premul(ToFloat(p & 255) * k, ToFloat((p >> 8) & 255) * k, ToFloat((p >> 16) & 255) * k,
                  ToFloat((p >> 24) & 255) * k);
}

inline C4 From16(vi lo, vi hi)
{
    const float k = 1.0f / 32768.0f;
    return Premul(ToFloat(lo & 0xffff) * k, ToFloat((lo >> 16) & 0xffff) * k, ToFloat(hi & 0xffff) * k,
                  ToFloat((hi >> 16) & 0xffff) * k);
}

inline C4 FromFloat(vi a, vi r, vi g, vi b) { return Premul(Finite((vf)a), Finite((vf)r), Finite((vf)g), Finite((vf)b)); }

// SourceView::texel per lane, premultiplied. Integer channels scaled to float
// are always finite, so the finite test is the identity there. Each depth
// offers Get (gathered; lanes outside `ok` give (0, 0, 0, 0), edge handling is
// the caller's) and, for lanes whose whole neighbourhood lies inside the input
// (lanes outside `ok` then read a real pixel too and are discarded by the
// caller), Pair (texels ix and ix + 1) and Row4 (texels ix .. ix + 3).
template <int Depth>
struct Texel;

template <>
struct Texel<0> {
    static constexpr int kBytes = 4;
    static C4 Get(const WideSource &s, vi off, vi ok)
    {
        return From8(GatherI(s.data, off, ok));
    }
    static void Pair(const WideSource &s, const int *lane_off, int add, C4 *t)
    {
        const std::uint8_t *d = s.data + add;
        long long q[kLanes];
        for (int l = 0; l < kLanes; ++l)
            __builtin_memcpy(&q[l], d + lane_off[l], 8);
        vf left, right;
        Deinterleave((__m256)_mm256_setr_epi64x(q[0], q[1], q[2], q[3]),
                     (__m256)_mm256_setr_epi64x(q[4], q[5], q[6], q[7]), &left, &right);
        t[0] = From8((vi)left);
        t[1] = From8((vi)right);
    }
    static void Row4(const WideSource &s, const int *lane_off, int add, C4 *t)
    {
        vi w[4];
        Words4(s.data + add, lane_off, w);
        for (int k = 0; k < 4; ++k)
            t[k] = From8(w[k]);
    }
};

template <>
struct Texel<1> {
    static constexpr int kBytes = 8;
    static C4 Get(const WideSource &s, vi off, vi ok)
    {
        return From16(GatherI(s.data, off, ok), GatherI(s.data, off + 4, ok));
    }
    static void Pair(const WideSource &s, const int *lane_off, int add, C4 *t)
    {
        vi w[4];
        Words4(s.data + add, lane_off, w);
        t[0] = From16(w[0], w[1]);
        t[1] = From16(w[2], w[3]);
    }
    static void Row4(const WideSource &s, const int *lane_off, int add, C4 *t)
    {
        Pair(s, lane_off, add, t);
        Pair(s, lane_off, add + 16, t + 2);
    }
};

template <>
struct Texel<2> {
    static constexpr int kBytes = 16;
    static C4 Get(const WideSource &s, vi off, vi ok)
    {
        return Premul(Finite(GatherF(s.data, off, ok)), Finite(GatherF(s.data, off + 4, ok)),
                      Finite(GatherF(s.data, off + 8, ok)), Finite(GatherF(s.data, off + 12, ok)));
    }
    // One 32-byte load per lane holds both texels.
    static void Pair(const WideSource &s, const int *lane_off, int add, C4 *t)
    {
        const std::uint8_t *d = s.data + add;
        __m256 y[kLanes];
        for (int l = 0; l < kLanes; ++l)
            y[l] = _mm256_loadu_ps(reinterpret_cast<const float *>(d + lane_off[l]));
        t[0] = Turn<0x20>(y);
        t[1] = Turn<0x31>(y);
    }
    // Texel Sel of each lane (lane l's beside lane l + 4's), four lanes turned.
    template <int Sel>
    static C4 Turn(const __m256 *y)
    {
        __m256 r0 = _mm256_permute2f128_ps(y[0], y[4], Sel), r1 = _mm256_permute2f128_ps(y[1], y[5], Sel);
        __m256 r2 = _mm256_permute2f128_ps(y[2], y[6], Sel), r3 = _mm256_permute2f128_ps(y[3], y[7], Sel);
        __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
        __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
        return FromFloat((vi)_mm256_shuffle_ps(t0, t2, 0x44), (vi)_mm256_shuffle_ps(t0, t2, 0xee),
                         (vi)_mm256_shuffle_ps(t1, t3, 0x44), (vi)_mm256_shuffle_ps(t1, t3, 0xee));
    }
    static void Row4(const WideSource &s, const int *lane_off, int add, C4 *t)
    {
        Pair(s, lane_off, add, t);
        Pair(s, lane_off, add + 32, t + 2);
    }
};

inline vi CoordOk(vf s) { return (s > F8(-1.0e6f)) & (s < F8(1.0e6f)); }

// mv_sample_bilinear for the lanes in `live`; other lanes give zero.
template <int Depth>
C4 SampleBilinear(const WideSource &s, vf sx, vf sy, vi live)
{
    vi ok = live & CoordOk(sx) & CoordOk(sy);
    if (!Any(ok))
        return Zero4();
    sx = ok ? sx : F8(0.0f);
    sy = ok ? sy : F8(0.0f);
    vf fx = Floor(sx);
    vf fy = Floor(sy);
    vi ix = Trunc(fx);
    vi iy = Trunc(fy);
    vf ax = sx - fx;
    vf ay = sy - fy;
    constexpr int kB = Texel<Depth>::kBytes;
    C4 c00, c10, c01, c11;
    vi inside = (ix >= 0) & (ix < s.width - 1) & (iy >= 0) & (iy < s.height - 1);
    if (All(inside | ~ok)) {
        int rb = static_cast<int>(s.rowbytes);
        vi base = ((iy * rb) + ix * kB) & ok;
        alignas(32) int lane_off[kLanes];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lane_off), (__m256i)base);
        C4 t[2];
        Texel<Depth>::Pair(s, lane_off, 0, t);
        c00 = t[0];
        c10 = t[1];
        Texel<Depth>::Pair(s, lane_off, rb, t);
        c01 = t[0];
        c11 = t[1];
    } else {
        Axis c0 = Column(s, ix, kB), c1 = Column(s, ix + 1, kB);
        Axis r0 = Row(s, iy), r1 = Row(s, iy + 1);
        c00 = Texel<Depth>::Get(s, r0.off + c0.off, ok & r0.ok & c0.ok);
        c10 = Texel<Depth>::Get(s, r0.off + c1.off, ok & r0.ok & c1.ok);
        c01 = Texel<Depth>::Get(s, r1.off + c0.off, ok & r1.ok & c0.ok);
        c11 = Texel<Depth>::Get(s, r1.off + c1.off, ok & r1.ok & c1.ok);
    }
    C4 top = Madd(Scale(c00, 1.0f - ax), c10, ax);
    C4 bottom = Madd(Scale(c01, 1.0f - ax), c11, ax);
    return Select(ok, Madd(Scale(top, 1.0f - ay), bottom, ay), Zero4());
}

// mv_sample_bicubic for the lanes in `live`; other lanes give zero.
template <int Depth>
C4 SampleBicubic(const WideSource &s, vf sx, vf sy, vi live)
{
    vi ok = live & CoordOk(sx) & CoordOk(sy);
    if (!Any(ok))
        return Zero4();
    sx = ok ? sx : F8(0.0f);
    sy = ok ? sy : F8(0.0f);
    vf fx = Floor(sx);
    vf fy = Floor(sy);
    vi ix = Trunc(fx);
    vi iy = Trunc(fy);
    vf ax = sx - fx;
    vf ay = sy - fy;
    vi exact = (ax == 0.0f) & (ay == 0.0f);
    vf wx[4], wy[4];
    CrWeights(ax, wx, nullptr);
    CrWeights(ay, wy, nullptr);
    constexpr int kB = Texel<Depth>::kBytes;
    C4 acc = Zero4();
    C4 lo = C4{F8(3.0e38f), F8(3.0e38f), F8(3.0e38f), F8(3.0e38f)};
    C4 hi = C4{F8(-3.0e38f), F8(-3.0e38f), F8(-3.0e38f), F8(-3.0e38f)};
    C4 centre = Zero4();
    auto sum = [&](auto fetch) {
        for (int b = 0; b < 4; ++b) {
            C4 r = Zero4();
            for (int a = 0; a < 4; ++a) {
                C4 t = fetch(a, b);
                r = Madd(r, t, wx[a]);
                if ((a == 1 || a == 2) && (b == 1 || b == 2)) {
                    lo = C4{FminNum(lo.x, t.x), FminNum(lo.y, t.y), FminNum(lo.z, t.z), FminNum(lo.w, t.w)};
                    hi = C4{FmaxNum(hi.x, t.x), FmaxNum(hi.y, t.y), FmaxNum(hi.z, t.z), FmaxNum(hi.w, t.w)};
                }
                if (a == 1 && b == 1)
                    centre = t;
            }
            acc = Madd(acc, r, wy[b]);
        }
    };
    vi inside = (ix >= 1) & (ix < s.width - 2) & (iy >= 1) & (iy < s.height - 2);
    if (All(inside | ~ok)) {
        int rb = static_cast<int>(s.rowbytes);
        vi base = (((iy - 1) * rb) + (ix - 1) * kB) & ok;
        alignas(32) int lane_off[kLanes];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lane_off), (__m256i)base);
        C4 row[4];
        sum([&](int a, int b) {
            if (a == 0)
                Texel<Depth>::Row4(s, lane_off, b * rb, row);
            return row[a];
        });
    } else {
        Axis col[4], row[4];
        for (int a = 0; a < 4; ++a) {
            col[a] = Column(s, ix - 1 + a, kB);
            row[a] = Row(s, iy - 1 + a);
        }
        sum([&](int a, int b) { return Texel<Depth>::Get(s, row[b].off + col[a].off, ok & row[b].ok & col[a].ok); });
    }
    C4 clamped = C4{Fmin(Fmax(acc.x, lo.x), hi.x), Fmin(Fmax(acc.y, lo.y), hi.y), Fmin(Fmax(acc.z, lo.z), hi.z),
                    Fmin(Fmax(acc.w, lo.w), hi.w)};
    return Select(ok, Select(exact, centre, clamped), Zero4());
}

// mv_tile_index per lane; lanes outside `live` give -1.
inline vi TileIndex(const MV_Frame &F, const std::int32_t *tab, vi ti, vi tj, vi live)
{
    vi x = ti - F.tab_x0;
    vi y = tj - F.tab_y0;
    vi ok = live & (x >= 0) & (y >= 0) & (x < F.tab_w) & (y < F.tab_h);
    vi idx = ((y * F.tab_w) + x) & ok;
    return (vi)_mm256_mask_i32gather_epi32((__m256i)I8(-1), reinterpret_cast<const int *>(tab), (__m256i)idx,
                                           (__m256i)ok, 4);
}

inline int TileIndex1(const MV_Frame &F, const std::int32_t *tab, int ti, int tj)
{
    int x = ti - F.tab_x0;
    int y = tj - F.tab_y0;
    if (x < 0 || y < 0 || x >= F.tab_w || y >= F.tab_h)
        return -1;
    return tab[y * F.tab_w + x];
}

// The field sums of one node after another; lanes outside the mask keep
// their sums untouched, as the kernel skips a node of a missing tile.
struct Sums {
    vf ux = F8(0.0f), uy = F8(0.0f), dxx = F8(0.0f), dxy = F8(0.0f), dyx = F8(0.0f), dyy = F8(0.0f);
    void Add(vi m, vf vx, vf vy, vf w, vf wdx, vf wdy)
    {
        if (All(m)) {
            ux = ux + w * vx;
            uy = uy + w * vy;
            dxx = dxx + wdx * vx;
            dxy = dxy + wdy * vx;
            dyx = dyx + wdx * vy;
            dyy = dyy + wdy * vy;
            return;
        }
        ux = m ? ux + w * vx : ux;
        uy = m ? uy + w * vy : uy;
        dxx = m ? dxx + wdx * vx : dxx;
        dxy = m ? dxy + wdy * vx : dxy;
        dyx = m ? dyx + wdx * vy : dyx;
        dyy = m ? dyy + wdy * vy : dyy;
    }
};

// mv_field_eval per lane; returns the lanes where the field is present.
vi FieldEval(const MV_Frame &F, const std::int32_t *tab, const float *pool, vf fx, vf fy, vf *u, vf *jac)
{
    u[0] = u[1] = F8(0.0f);
    jac[0] = jac[1] = jac[2] = jac[3] = F8(0.0f);
    if (F.tab_w <= 0 || F.tab_h <= 0)
        return I8(0);
    vf gx = fx * F.inv_spacing;
    vf gy = fy * F.inv_spacing;
    vi in = (gx > -1.0e8f) & (gx < 1.0e8f) & (gy > -1.0e8f) & (gy < 1.0e8f);
    if (!Any(in))
        return I8(0);
    gx = in ? gx : F8(0.0f);
    gy = in ? gy : F8(0.0f);
    vf flx = Floor(gx);
    vf fly = Floor(gy);
    vi i0 = Trunc(flx) - 1;
    vi j0 = Trunc(fly) - 1;
    vf tx = gx - flx;
    vf ty = gy - fly;

    vi ta = i0 >> MV_TILE_SHIFT, tb = (i0 + 3) >> MV_TILE_SHIFT;
    vi sa = j0 >> MV_TILE_SHIFT, sb = (j0 + 3) >> MV_TILE_SHIFT;
    vi two_cols = tb != ta, two_rows = sb != sa;

    // The group is one output row, so every lane shares the node rows; when
    // its node columns also lie within eight, the tiles are looked up once
    // and each node is read once into a strip handed to the lanes by
    // permutation. Otherwise each lane gathers its own.
    int imin = HorizontalMin(in ? i0 : I8(0x7fffffff)), imax = HorizontalMax(in ? i0 : I8(-0x7fffffff));
    bool narrow = imax - imin <= kLanes - 4;
    vi k00, k10, k01, k11;
    int jrow = 0, ti_first = 0, tile[2][2] = {{-1, -1}, {-1, -1}};
    if (narrow) {
        jrow = HorizontalMax(in ? j0 : I8(-0x7fffffff));
        ti_first = imin >> MV_TILE_SHIFT;
        int tj[2] = {jrow >> MV_TILE_SHIFT, (jrow + 3) >> MV_TILE_SHIFT};
        for (int c = 0; c < 2; ++c)
            for (int r = 0; r < 2; ++r)
                tile[c][r] = TileIndex1(F, tab, ti_first + c, tj[r]);
        vi first = ta == ti_first;
        k00 = first ? I8(tile[0][0]) : I8(tile[1][0]);
        k10 = two_cols ? I8(tile[1][0]) : I8(-1);
        k01 = two_rows ? (first ? I8(tile[0][1]) : I8(tile[1][1])) : I8(-1);
        k11 = (two_cols & two_rows) ? I8(tile[1][1]) : I8(-1);
    } else {
        k00 = TileIndex(F, tab, ta, sa, in);
        k10 = TileIndex(F, tab, tb, sa, in & two_cols);
        k01 = TileIndex(F, tab, ta, sb, in & two_rows);
        k11 = TileIndex(F, tab, tb, sb, in & two_cols & two_rows);
    }
    vi has = in & ((k00 >= 0) | (k10 >= 0) | (k01 >= 0) | (k11 >= 0));
    if (!Any(has))
        return I8(0);

    vf wx[4], dwx[4], wy[4], dwy[4];
    CrWeights(tx, wx, dwx);
    CrWeights(ty, wy, dwy);

    Sums sum;
    if (narrow) {
        __m256 rx[4], ry[4];
        __m256i rs[4];
        int row0_tile = jrow >> MV_TILE_SHIFT;
        // Nodes imin + n, n < cut, lie in the first tile column, the others
        // at the start of the second.
        int pos = imin & MV_TILE_MASK, cut = MV_TILE - pos;
        vi n = vi{0, 1, 2, 3, 4, 5, 6, 7};
        vi in_first = n < cut;
        for (int b = 0; b < 4; ++b) {
            int j = jrow + b;
            int r = (j >> MV_TILE_SHIFT) == row0_tile ? 0 : 1;
            int ly = j & MV_TILE_MASK;
            vf x = F8(0.0f), yv = F8(0.0f);
            vi stored = I8(0);
            if (tile[0][r] >= 0) {
                const float *p = pool + tile[0][r] * MV_TILE_FLOATS + (ly * MV_TILE + pos) * 2;
                vi pair = vi{0, 0, 1, 1, 2, 2, 3, 3};
                __m256 lo = _mm256_maskload_ps(p, (__m256i)(pair < cut));
                __m256 hi = cut > 4 ? _mm256_maskload_ps(p + 8, (__m256i)((pair + 4) < cut)) : _mm256_setzero_ps();
                Deinterleave(lo, hi, &x, &yv);
                stored = in_first;
            }
            if (cut < kLanes && tile[1][r] >= 0) {
                const float *q = pool + tile[1][r] * MV_TILE_FLOATS + ly * MV_TILE * 2;
                vf bx, by;
                Deinterleave(_mm256_loadu_ps(q), _mm256_loadu_ps(q + 8), &bx, &by);
                __m256i from = (__m256i)((n - cut) & 7);
                x = in_first ? x : (vf)_mm256_permutevar8x32_ps((__m256)bx, from);
                yv = in_first ? yv : (vf)_mm256_permutevar8x32_ps((__m256)by, from);
                stored = stored | ~in_first;
            }
            rx[b] = (__m256)x;
            ry[b] = (__m256)yv;
            rs[b] = (__m256i)stored;
        }
        vi rel = has ? i0 - imin : I8(0);
        for (int b = 0; b < 4; ++b) {
            for (int a = 0; a < 4; ++a) {
                __m256i pick = (__m256i)(rel + a);
                vi m = has & (vi)_mm256_permutevar8x32_epi32(rs[b], pick);
                if (!Any(m))
                    continue;
                sum.Add(m, (vf)_mm256_permutevar8x32_ps(rx[b], pick), (vf)_mm256_permutevar8x32_ps(ry[b], pick),
                        wx[a] * wy[b], dwx[a] * wy[b], wx[a] * dwy[b]);
            }
        }
    } else {
        for (int b = 0; b < 4; ++b) {
            vi j = j0 + b;
            vi top = (j >> MV_TILE_SHIFT) == sa;
            vi ly = j & MV_TILE_MASK;
            for (int a = 0; a < 4; ++a) {
                vi i = i0 + a;
                vi left = (i >> MV_TILE_SHIFT) == ta;
                vi k = left ? (top ? k00 : k01) : (top ? k10 : k11);
                vi m = has & (k >= 0);
                if (!Any(m))
                    continue;
                vi idx = (k * MV_TILE_FLOATS + (ly * MV_TILE + (i & MV_TILE_MASK)) * 2) & m;
                vf vx = (vf)_mm256_mask_i32gather_ps(_mm256_setzero_ps(), pool, (__m256i)idx,
                                                     _mm256_castsi256_ps((__m256i)m), 4);
                vf vy = (vf)_mm256_mask_i32gather_ps(_mm256_setzero_ps(), pool + 1, (__m256i)idx,
                                                     _mm256_castsi256_ps((__m256i)m), 4);
                sum.Add(m, vx, vy, wx[a] * wy[b], dwx[a] * wy[b], wx[a] * dwy[b]);
            }
        }
    }
    vf ux = sum.ux, uy = sum.uy, dxx = sum.dxx, dxy = sum.dxy, dyx = sum.dyx, dyy = sum.dyy;
    u[0] = ux;
    u[1] = uy;
    jac[0] = dxx * F.inv_spacing;
    jac[1] = dxy * F.inv_spacing;
    jac[2] = dyx * F.inv_spacing;
    jac[3] = dyy * F.inv_spacing;
    return has;
}

// mv_aa_count for aa_max > 1.
inline vi AaCount(vf l, int aa_max)
{
    vi over = l > 1.05f;
    vf c = Ceil(l - 0.05f);
    vi full = c >= static_cast<float>(aa_max);
    vi n = ClampI(Trunc(full ? F8(0.0f) : c), 1, aa_max);
    return over ? (full ? I8(aa_max) : n) : I8(1);
}

// mv_shade for output pixels x0 .. x0 + 7 of row y.
template <int Depth>
C4 Shade(const MV_Frame &F, const std::int32_t *tab, const float *pool, const WideSource &s, int x0, int y)
{
    vf X = ToFloat(I8(F.out_x0 + x0) + vi{0, 1, 2, 3, 4, 5, 6, 7}) + 0.5f;
    float Ys = static_cast<float>(F.out_y0 + y) + 0.5f;
    vf Y = F8(Ys);
    vf u[2], j[4];
    vi has = I8(0);
    if (F.amount != 0.0f)
        has = FieldEval(F, tab, pool, X * F.inv_ds_x - F.off_x, F8(Ys * F.inv_ds_y - F.off_y), u, j);

    vf qx = X, qy = Y;
    vf J00 = F8(1.0f), J01 = F8(0.0f), J10 = F8(0.0f), J11 = F8(1.0f);
    bool any_field = Any(has);
    if (any_field) {
        float a = F.amount;
        qx = has ? X + a * u[0] * F.ds_x : qx;
        qy = has ? Y + a * u[1] * F.ds_y : qy;
        J00 = has ? 1.0f + a * j[0] : J00;
        J01 = has ? a * j[1] * F.ds_x * F.inv_ds_y : J01;
        J10 = has ? a * j[2] * F.ds_y * F.inv_ds_x : J10;
        J11 = has ? 1.0f + a * j[3] : J11;
    }
    vf sx = qx - static_cast<float>(F.src_x0) - 0.5f;
    vf sy = qy - static_cast<float>(F.src_y0) - 0.5f;

    vi n1 = I8(1), n2 = I8(1);
    if (any_field && F.aa_max > 1) {
        vf l1 = Sqrt(J00 * J00 + J10 * J10);
        vf l2 = Sqrt(J01 * J01 + J11 * J11);
        n1 = has ? AaCount(l1, F.aa_max) : n1;
        n2 = has ? AaCount(l2, F.aa_max) : n2;
        vi long1 = has & (l1 > 32.0f);
        vi long2 = has & (l2 > 32.0f);
        vf k1 = 32.0f / l1;
        vf k2 = 32.0f / l2;
        J00 = long1 ? J00 * k1 : J00;
        J10 = long1 ? J10 * k1 : J10;
        J01 = long2 ? J01 * k2 : J01;
        J11 = long2 ? J11 * k2 : J11;
    }

    vi single = (n1 == 1) & (n2 == 1);
    C4 out = Zero4();
    if (Any(single))
        out = F.bicubic != 0 ? SampleBicubic<Depth>(s, sx, sy, single) : SampleBilinear<Depth>(s, sx, sy, single);
    if (All(single))
        return out;

    vi multi = ~single;
    vf r1 = 1.0f / ToFloat(n1);
    vf r2 = 1.0f / ToFloat(n2);
    int max1 = HorizontalMax(multi & n1), max2 = HorizontalMax(multi & n2);
    C4 acc = Zero4();
    for (int b = 0; b < max2; ++b) {
        vf dv = (static_cast<float>(b) + 0.5f) * r2 - 0.5f;
        for (int a = 0; a < max1; ++a) {
            vi m = multi & (n2 > b) & (n1 > a);
            if (!Any(m))
                continue;
            vf du = (static_cast<float>(a) + 0.5f) * r1 - 0.5f;
            C4 smp = SampleBilinear<Depth>(s, sx + J00 * du + J01 * dv, sy + J10 * du + J11 * dv, m);
            // Lanes outside m sampled +0, and acc, starting at +0, can
            // never be -0, so adding leaves those lanes bit for bit as they were.
            acc = Add(acc, smp);
        }
    }
    return Select(multi, Scale(acc, r1 * r2), out);
}

// PixelStore per lane: straight colour, rounded and clamped per depth.
template <int Depth>
struct Store;

template <int Scale>
inline vi QuantizeLanes(vf channel)
{
    vf v = channel * static_cast<float>(Scale) + 0.5f;
    vf top = F8(static_cast<float>(Scale));
    vi q = Trunc(top < v ? top : v);
    return (v > 0.0f) ? q : I8(0);
}

template <int Scale>
inline void StraightLanes(const C4 &c, vi *chan)
{
    vf a = c.x;
    vi keep = a > 1.0e-7f;
    vf r = 1.0f / a;
    vf lo = a < 0.0f ? F8(0.0f) : a;
    vf clamped = 1.0f < lo ? F8(1.0f) : lo;
    chan[0] = Trunc(clamped * static_cast<float>(Scale) + 0.5f) & keep;
    chan[1] = QuantizeLanes<Scale>(c.y * r) & keep;
    chan[2] = QuantizeLanes<Scale>(c.z * r) & keep;
    chan[3] = QuantizeLanes<Scale>(c.w * r) & keep;
}

template <>
struct Store<0> {
    static void Put(void *row, int x0, const C4 &c, int n)
    {
        vi ch[4];
        StraightLanes<255>(c, ch);
        vi packed = ch[0] | (ch[1] << 8) | (ch[2] << 16) | (ch[3] << 24);
        std::uint32_t *px = static_cast<std::uint32_t *>(row) + x0;
        if (n == kLanes) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(px), (__m256i)packed);
            return;
        }
        alignas(32) std::uint32_t t[kLanes];
        _mm256_store_si256(reinterpret_cast<__m256i *>(t), (__m256i)packed);
        for (int k = 0; k < n; ++k)
            px[k] = t[k];
    }
};

template <>
struct Store<1> {
    static void Put(void *row, int x0, const C4 &c, int n)
    {
        vi ch[4];
        StraightLanes<32768>(c, ch);
        alignas(32) std::uint32_t lo[kLanes], hi[kLanes];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lo), (__m256i)(ch[0] | (ch[1] << 16)));
        _mm256_store_si256(reinterpret_cast<__m256i *>(hi), (__m256i)(ch[2] | (ch[3] << 16)));
        std::uint32_t *px = static_cast<std::uint32_t *>(row) + 2 * x0;
        for (int k = 0; k < n; ++k) {
            px[2 * k] = lo[k];
            px[2 * k + 1] = hi[k];
        }
    }
};

template <>
struct Store<2> {
    static void Put(void *row, int x0, const C4 &c, int n)
    {
        vf a = c.x;
        vi keep = a > 1.0e-7f;
        vf r = 1.0f / a;
        vf lo = a < 0.0f ? F8(0.0f) : a;
        vf ch[4] = {1.0f < lo ? F8(1.0f) : lo, c.y * r, c.z * r, c.w * r};
        alignas(32) float t[4][kLanes];
        for (int k = 0; k < 4; ++k)
            _mm256_store_ps(t[k], (__m256)(keep ? ch[k] : F8(0.0f)));
        float *px = static_cast<float *>(row) + 4 * x0;
        for (int k = 0; k < n; ++k) {
            px[4 * k] = t[0][k];
            px[4 * k + 1] = t[1][k];
            px[4 * k + 2] = t[2][k];
            px[4 * k + 3] = t[3][k];
        }
    }
};

template <int Depth>
void ShadeRow(const MV_Frame &F, const std::int32_t *tab, const float *pool, const WideSource &s, int y, int x_begin,
              int x_end, void *out)
{
    for (int x0 = x_begin; x0 < x_end; x0 += kLanes) {
        C4 c = Shade<Depth>(F, tab, pool, s, x0, y);
        int n = x_end - x0 < kLanes ? x_end - x0 : kLanes;
        Store<Depth>::Put(out, x0, c, n);
    }
}

}  // namespace

WideRowFn WideRowAvx2(int depth)
{
    switch (depth) {
    case 0:
        return &ShadeRow<0>;
    case 1:
        return &ShadeRow<1>;
    case 2:
        return &ShadeRow<2>;
    }
    return nullptr;
}

}  // namespace mv
