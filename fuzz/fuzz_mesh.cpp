// Drives the mesh reader, loader, writer, table builder and blender with raw
// bytes, with meshes built from the input and with mutated valid meshes.
// Every invariant violation aborts.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "field_store.h"
#include "field_table.h"
#include "keyframe_blend.h"
#include "mesh_format.h"
#include "mv_kernel.h"

namespace {

using mv::FieldStore;

class Bytes {
public:
    Bytes(const std::uint8_t *d, std::size_t n) : d_(d), n_(n) {}
    std::uint8_t U8() { return pos_ < n_ ? d_[pos_++] : 0; }
    std::uint32_t U32()
    {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= static_cast<std::uint32_t>(U8()) << (8 * k);
        return v;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    float F32()
    {
        std::uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    double F64()
    {
        std::uint64_t u = U32() | (static_cast<std::uint64_t>(U32()) << 32);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    bool Empty() const { return pos_ >= n_; }

private:
    const std::uint8_t *d_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// Coordinates that are sometimes ordinary, sometimes hostile.
double Coordinate(Bytes &in)
{
    switch (in.U8() % 4) {
    case 0: return in.F64();
    case 1: return static_cast<double>(static_cast<std::int16_t>(in.U32())) * 0.37;
    case 2: return static_cast<double>(in.I32()) * 1e4;
    default: return static_cast<double>(static_cast<std::int8_t>(in.U8())) * 16.0;
    }
}

std::int32_t TileCoordinate(Bytes &in)
{
    switch (in.U8() % 3) {
    case 0: return static_cast<std::int8_t>(in.U8()) % 6;
    case 1: return static_cast<std::int8_t>(in.U8()) * 2;
    default: return in.I32();
    }
}

float Spacing(Bytes &in)
{
    switch (in.U8() % 4) {
    case 0: return in.F32();
    case 1: return 2.0f;
    case 2: return 4.0f;
    default: return static_cast<float>(1 + in.U8());
    }
}

FieldStore BuildStore(Bytes &in)
{
    FieldStore s;
    s.spacing = Spacing(in);
    int tiles = in.U8() % 6;
    for (int t = 0; t < tiles; ++t) {
        std::int32_t ti = TileCoordinate(in), tj = TileCoordinate(in);
        s.TileFor(mv::MakeTileKey(ti, tj));
        int nodes = in.U8() % 24;
        for (int n = 0; n < nodes; ++n) {
            std::uint8_t at = in.U8();
            float dx = in.U8() % 2 ? in.F32() : static_cast<float>(static_cast<std::int8_t>(in.U8()));
            // Wrapping is fine: any node of the int32 grid will do.
            std::int32_t i = static_cast<std::int32_t>(static_cast<std::uint32_t>(ti) * 16u + (at & 15u));
            std::int32_t j = static_cast<std::int32_t>(static_cast<std::uint32_t>(tj) * 16u + (at >> 4));
            s.SetNode(i, j, dx, in.F32());
        }
    }
    return s;
}

bool SameStore(const mv::FieldStore &a, const mv::FieldStore &b)
{
    if (a.tiles.size() != b.tiles.size())
        return false;
    for (const auto &kv : a.tiles) {
        const float *t = b.FindTile(kv.first);
        if (!t || std::memcmp(t, kv.second.get(), sizeof(float) * MV_TILE_FLOATS) != 0)
            return false;
    }
    return true;
}

void CheckStoreSane(const mv::FieldStore &s)
{
    for (const auto &kv : s.tiles)
        for (int k = 0; k < MV_TILE_FLOATS; ++k)
            Check(std::isfinite(kv.second[k]) && std::fabs(kv.second[k]) <= 1e6f);
}

// Table invariants, and the kernel reading the table agrees with the store
// parsed from the same blob wherever the region lets the render look.
void CheckTable(const std::vector<std::uint8_t> &blob, Bytes &in)
{
    double x0 = Coordinate(in), y0 = Coordinate(in);
    double x1 = in.U8() % 2 ? Coordinate(in) : x0 + static_cast<double>(in.U8());
    double y1 = in.U8() % 2 ? Coordinate(in) : y0 + static_cast<double>(in.U8());
    mv::FieldTable t;
    std::string error;
    bool ok;
    try {
        ok = mv::BuildFieldTable(blob.data(), blob.size(), x0, y0, x1, y1, t, &error);
    } catch (const std::bad_alloc &) {
        return;
    }
    mv::MeshInfo info;
    Check(ok == mv::ReadMeshHeader(blob.data(), blob.size(), info, nullptr));
    Check(ok || !error.empty());
    Check(t.tab_w >= 0 && t.tab_h >= 0);
    Check(t.tab.size() == static_cast<std::size_t>(t.tab_w) * static_cast<std::size_t>(t.tab_h));
    Check(t.pool.size() % MV_TILE_FLOATS == 0);
    std::size_t slots = t.pool.size() / MV_TILE_FLOATS;
    for (std::int32_t c : t.tab)
        Check(c == -1 || (c >= 0 && static_cast<std::size_t>(c) < slots));
    for (float v : t.pool)
        Check(std::isfinite(v) && std::fabs(v) <= 1e6f);
    if (!ok || t.tab.empty())
        return;
    Check(t.spacing == info.spacing);

    FieldStore s;
    Check(mv::ParseMesh(blob.data(), blob.size(), s, nullptr));
    // With repeated keys the store keeps the last copy and the table the first.
    std::size_t records = info.tile_count;
    if (s.tiles.size() != records)
        return;
    MV_Frame f;
    std::memset(&f, 0, sizeof f);
    mv::SetFrameTable(f, t);
    for (int n = 0; n < 16; ++n) {
        double fx = x0 + (x1 - x0) * static_cast<double>(in.U8()) / 255.0;
        double fy = y0 + (y1 - y0) * static_cast<double>(in.U8()) / 255.0;
        float x = static_cast<float>(fx), y = static_cast<float>(fy);
        // Rounding to float may step outside the region the table was cut for.
        if (!(static_cast<double>(x) >= x0 && static_cast<double>(x) <= x1 && static_cast<double>(y) >= y0 &&
              static_cast<double>(y) <= y1))
            continue;
        float u[2], j[4];
        int has = mv_field_eval(&f, t.tab.data(), t.pool.data(), x, y, u, j);
        mv::FieldSample e = s.Evaluate(x, y);
        Check((has != 0) == e.has);
        Check(std::memcmp(u, e.u, sizeof u) == 0 && std::memcmp(j, e.j, sizeof j) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Raw bytes, then the same bytes behind a plausible header so the deeper
    // checks run too.
    std::vector<std::uint8_t> raw(data, data + size);
    Bytes in(data, size);
    {
        mv::MeshInfo info;
        std::string error;
        if (!mv::ReadMeshHeader(raw.data(), raw.size(), info, &error))
            Check(!error.empty());
        FieldStore s;
        if (mv::ParseMesh(raw.data(), raw.size(), s, nullptr))
            CheckStoreSane(s);
        else
            Check(s.tiles.empty() && s.spacing == 0.0f);
        CheckTable(raw, in);
    }
    if (raw.size() >= mv::kMeshHeaderSize) {
        std::vector<std::uint8_t> fixed = raw;
        std::uint32_t count = static_cast<std::uint32_t>((fixed.size() - 64) / 2056);
        fixed.resize(64 + 2056 * static_cast<std::size_t>(count));
        const std::uint8_t head[8] = {'M', 'V', 'D', 'M', 1, 0, 64, 0};
        std::memcpy(fixed.data(), head, 8);
        for (int k = 0; k < 4; ++k)
            fixed[12 + k] = static_cast<std::uint8_t>(count >> (8 * k));
        FieldStore s;
        if (mv::ParseMesh(fixed.data(), fixed.size(), s, nullptr)) {
            CheckStoreSane(s);
            FieldStore again;
            std::vector<std::uint8_t> rewritten = mv::WriteMesh(s);
            Check(mv::ParseMesh(rewritten.data(), rewritten.size(), again, nullptr));
            Check(SameStore(s, again) && again.spacing == s.spacing);
        }
        CheckTable(fixed, in);
    }

    // A store built from the input: the writer and loader must round-trip it.
    FieldStore built = BuildStore(in);
    CheckStoreSane(built);
    std::vector<std::uint8_t> blob = mv::WriteMesh(built);
    Check(blob.size() == 64 + 2056 * built.tiles.size());
    FieldStore back;
    bool valid_spacing = built.spacing >= 1.0f && built.spacing <= 256.0f;
    bool parsed = mv::ParseMesh(blob.data(), blob.size(), back, nullptr);
    Check(parsed == (built.tiles.empty() || valid_spacing));
    if (parsed) {
        Check(SameStore(built, back));
        Check(back.spacing == (valid_spacing ? built.spacing : 0.0f));
        Check(mv::WriteMesh(back) == blob);
        mv::MeshInfo info;
        Check(mv::ReadMeshHeader(blob.data(), blob.size(), info, nullptr));
        // A node of (1e6, 1e6) is longer than the reader's 1e6 ceiling.
        float ms = built.MaxShift();
        Check(info.max_shift == (ms <= 1e6f ? ms : 1e6f));
    }
    CheckTable(blob, in);

    // The same mesh with a few bytes changed.
    std::vector<std::uint8_t> mutated = blob;
    int changes = in.U8() % 8;
    for (int n = 0; n < changes && !mutated.empty(); ++n) {
        std::size_t at = in.U32() % (in.U8() % 2 ? 64 : mutated.size());
        mutated[at] = in.U8();
    }
    FieldStore m;
    bool mutated_parsed = mv::ParseMesh(mutated.data(), mutated.size(), m, nullptr);
    if (mutated_parsed)
        CheckStoreSane(m);
    CheckTable(mutated, in);

    // Blending what was built with what was mutated, small fields only: the
    // resample bound is the blender's own, not the fuzzer's to test for speed.
    if (built.tiles.size() <= 3 && m.tiles.size() <= 3) {
        double t = in.U8() % 2 ? in.F64() : static_cast<double>(in.U8()) / 255.0;
        bool both = false;
        std::vector<std::uint8_t> out =
            mv::InterpolateMeshes(blob.data(), blob.size(), mutated.data(), mutated.size(), t, &both);
        FieldStore o;
        Check(mv::ParseMesh(out.data(), out.size(), o, nullptr));
        Check(both == (parsed && mutated_parsed));
    }
    return 0;
}
