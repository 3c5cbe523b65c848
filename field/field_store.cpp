#include "field_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mv {

namespace {

// Catmull-Rom weights and their derivatives, in the order and precision the
// kernel uses, so that a brush reading the store sees what the render shows.
void CatmullRom(float t, float *w, float *dw)
{
    float t2 = t * t;
    float t3 = t2 * t;
    w[0] = 0.5f * (-t3 + 2.0f * t2 - t);
    w[1] = 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
    w[2] = 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
    w[3] = 0.5f * (t3 - t2);
    dw[0] = 0.5f * (-3.0f * t2 + 4.0f * t - 1.0f);
    dw[1] = 0.5f * (9.0f * t2 - 10.0f * t);
    dw[2] = 0.5f * (-9.0f * t2 + 8.0f * t + 1.0f);
    dw[3] = 0.5f * (3.0f * t2 - 2.0f * t);
}

FieldStore::Tile NewTile()
{
    return FieldStore::Tile(new float[MV_TILE_FLOATS]());
}

bool SignedRowMajorLess(TileKey a, TileKey b)
{
    std::int32_t ay = TileKeyY(a), by = TileKeyY(b);
    if (ay != by)
        return ay < by;
    return TileKeyX(a) < TileKeyX(b);
}

}  // namespace

FieldStore::FieldStore()
{
    tiles.max_load_factor(1.0f);
}

FieldStore::FieldStore(const FieldStore &other) : spacing(other.spacing)
{
    tiles.max_load_factor(1.0f);
    tiles.reserve(other.tiles.size());
    for (const auto &kv : other.tiles) {
        Tile t(new float[MV_TILE_FLOATS]);
        std::memcpy(t.get(), kv.second.get(), sizeof(float) * MV_TILE_FLOATS);
        tiles.emplace(kv.first, std::move(t));
    }
}

FieldStore &FieldStore::operator=(const FieldStore &other)
{
    if (this != &other) {
        FieldStore copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void FieldStore::Clear()
{
    tiles.clear();
}

const float *FieldStore::FindTile(TileKey key) const
{
    auto it = tiles.find(key);
    return it == tiles.end() ? nullptr : it->second.get();
}

float *FieldStore::TileFor(TileKey key)
{
    auto it = tiles.find(key);
    if (it != tiles.end())
        return it->second.get();
    return tiles.emplace(key, NewTile()).first->second.get();
}

void FieldStore::NodeAt(std::int32_t i, std::int32_t j, float &dx, float &dy) const
{
    const float *t = FindTile(MakeTileKey(i >> MV_TILE_SHIFT, j >> MV_TILE_SHIFT));
    if (!t) {
        dx = 0.0f;
        dy = 0.0f;
        return;
    }
    int k = NodeIndexInTile(i, j);
    dx = t[k];
    dy = t[k + 1];
}

void FieldStore::SetNode(std::int32_t i, std::int32_t j, float dx, float dy)
{
    float *t = TileFor(MakeTileKey(i >> MV_TILE_SHIFT, j >> MV_TILE_SHIFT));
    int k = NodeIndexInTile(i, j);
    t[k] = SanitizeNodeValue(dx);
    t[k + 1] = SanitizeNodeValue(dy);
}

FieldSample FieldStore::Evaluate(float x, float y) const
{
    FieldSample s;
    if (tiles.empty() || !(spacing > 0.0f))
        return s;
    float inv = 1.0f / spacing;
    float gx = x * inv;
    float gy = y * inv;
    if (!(gx > -1.0e8f && gx < 1.0e8f && gy > -1.0e8f && gy < 1.0e8f))
        return s;
    float flx = std::floor(gx);
    float fly = std::floor(gy);
    int i0 = static_cast<int>(flx) - 1;
    int j0 = static_cast<int>(fly) - 1;
    float tx = gx - flx;
    float ty = gy - fly;

    int ta = i0 >> MV_TILE_SHIFT, tb = (i0 + 3) >> MV_TILE_SHIFT;
    int sa = j0 >> MV_TILE_SHIFT, sb = (j0 + 3) >> MV_TILE_SHIFT;
    const float *t00 = FindTile(MakeTileKey(ta, sa));
    const float *t10 = tb != ta ? FindTile(MakeTileKey(tb, sa)) : nullptr;
    const float *t01 = sb != sa ? FindTile(MakeTileKey(ta, sb)) : nullptr;
    const float *t11 = (tb != ta && sb != sa) ? FindTile(MakeTileKey(tb, sb)) : nullptr;
    if (!t00 && !t10 && !t01 && !t11)
        return s;

    float wx[4], dwx[4], wy[4], dwy[4];
    CatmullRom(tx, wx, dwx);
    CatmullRom(ty, wy, dwy);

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

void FieldStore::Prune(float threshold)
{
    float limit = threshold * threshold;
    for (auto it = tiles.begin(); it != tiles.end();) {
        const float *t = it->second.get();
        bool keep = false;
        for (int k = 0; k < MV_TILE_FLOATS; k += 2) {
            if (t[k] * t[k] + t[k + 1] * t[k + 1] > limit) {
                keep = true;
                break;
            }
        }
        it = keep ? std::next(it) : tiles.erase(it);
    }
}

float FieldStore::MaxShift() const
{
    float best = 0.0f;
    for (const auto &kv : tiles) {
        const float *t = kv.second.get();
        for (int k = 0; k < MV_TILE_FLOATS; k += 2) {
            float l = t[k] * t[k] + t[k + 1] * t[k + 1];
            if (l > best)
                best = l;
        }
    }
    return std::sqrt(best);
}

TileBoundsRect FieldStore::TileBounds() const
{
    TileBoundsRect r;
    bool first = true;
    for (const auto &kv : tiles) {
        std::int32_t x = TileKeyX(kv.first), y = TileKeyY(kv.first);
        if (first) {
            r.x0 = r.x1 = x;
            r.y0 = r.y1 = y;
            first = false;
            continue;
        }
        r.x0 = std::min(r.x0, x);
        r.x1 = std::max(r.x1, x);
        r.y0 = std::min(r.y0, y);
        r.y1 = std::max(r.y1, y);
    }
    return r;
}

std::vector<TileKey> FieldStore::SortedKeys() const
{
    std::vector<TileKey> keys;
    keys.reserve(tiles.size());
    for (const auto &kv : tiles)
        keys.push_back(kv.first);
    std::sort(keys.begin(), keys.end(), SignedRowMajorLess);
    return keys;
}

void FieldStore::FindDisplayPoint(float a, float ox, float oy, float px, float py, float &x, float &y) const
{
    x = px;
    y = py;
    if (a == 0.0f || tiles.empty())
        return;
    for (int iter = 0; iter < 12; ++iter) {
        FieldSample s = Evaluate(x - ox, y - oy);
        float ux = s.has ? s.u[0] : 0.0f;
        float uy = s.has ? s.u[1] : 0.0f;
        float gx = px - a * ux;
        float gy = py - a * uy;
        if (!std::isfinite(gx) || !std::isfinite(gy))
            return;
        float dx = gx - x;
        float dy = gy - y;
        x += 0.7f * dx;
        y += 0.7f * dy;
        if (dx * dx + dy * dy < 1e-4f)
            return;
    }
}

float DefaultSpacing(std::int32_t w, std::int32_t h)
{
    double dw = w < 2 ? 1.0 : static_cast<double>(w);
    double dh = h < 2 ? 1.0 : static_cast<double>(h);
    double s = std::ceil(std::sqrt(dw * dh / 520000.0));
    s = std::min(256.0, std::max(2.0, s));
    return static_cast<float>(s);
}

}  // namespace mv
