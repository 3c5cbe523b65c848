/*
 * Checks the byte format of a mesh: a 64-byte header followed by records of 2056 bytes, each two
 * int32 tile numbers and 512 floats. ReadMeshHeader validates and repairs the header, ParseMesh
 * turns the bytes into a store, and WriteMesh goes the other way in a fixed order. Good data is
 * sent round and compared byte for byte, while RawHeader and RawMesh build bytes that WriteMesh
 * would not produce. Two helpers are tested as well, one for the area a mesh can affect and one
 * for comparing meshes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "field_store.h"
#include "field_test_util.h"
#include "mesh_format.h"

namespace {

using mv::FieldStore;
using mv::MakeTileKey;
using mv::MeshInfo;
using mvtest::RawHeader;
using mvtest::RawMesh;
using mvtest::RawTile;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(MeshFormat, EmptyMeshBytes)
{
    std::vector<std::uint8_t> b = mv::EmptyMesh();
    std::vector<std::uint8_t> expect(64, 0);
    expect[0] = 'M';
    expect[1] = 'V';
    expect[2] = 'D';
    expect[3] = 'M';
    // Multi-byte fields are stored low byte first: a 16-bit version of 1 here, then the header
    // size of 64 at byte 6.
    expect[4] = 1;
    expect[6] = 64;
    // These eight bytes are two int32 values of -1, placed just before the reserved area that
    // starts at byte 36.
    for (int k = 28; k < 36; ++k)
        expect[k] = 0xFF;
    EXPECT_EQ(b, expect);

    MeshInfo info;
    ASSERT_TRUE(mv::ReadMeshHeader(b.data(), b.size(), info, nullptr));
    EXPECT_EQ(info.tile_count, 0u);
    EXPECT_EQ(info.spacing, 0.0f);
}

// Each case breaks one thing in an otherwise valid one-tile mesh (or builds
// its own bytes); the reader must name the first fault in its fixed order.
TEST(MeshFormat, ReaderRejectsWithExactMessages)
{
    // Returns a fresh header each time, so a change made by one case cannot leak into the next.
    auto valid = [] {
        RawHeader h;
        h.tile_count = 1;
        h.x0 = h.x1 = 0;
        h.y0 = h.y1 = 0;
        return h;
    };
    // The checks run in this order: length, magic, version, header size, tile count, total size,
    // spacing, bounds. Some cases break two things to pin it down, such as a count of 0xFFFFFFFF
    // with a NaN spacing, which must report the count. A one-tile mesh is 64 + 2056 = 2120 bytes,
    // so 2119 and 2121 miss by one on either side.
    struct Case {
        const char *name;
        std::function<std::vector<std::uint8_t>()> make;
        const char *message;
    } cases[] = {
        {"63 bytes", [] { return std::vector<std::uint8_t>(63, 0); }, "too small"},
        {"no bytes", [] { return std::vector<std::uint8_t>(); }, "too small"},
        {"magic", [&] { auto h = valid(); h.magic[3] = 'X'; return RawMesh(h, {RawTile()}); }, "bad magic"},
        {"magic before version", [&] { auto h = valid(); h.magic[0] = 'm'; h.version = 2; return RawMesh(h, {RawTile()}); }, "bad magic"},
        {"version 2", [&] { auto h = valid(); h.version = 2; return RawMesh(h, {RawTile()}); }, "unsupported version"},
        {"version 0", [&] { auto h = valid(); h.version = 0; h.header_size = 72; return RawMesh(h, {RawTile()}); }, "unsupported version"},
        {"header 72", [&] { auto h = valid(); h.header_size = 72; return RawMesh(h, {RawTile()}); }, "bad header size"},
        {"count 0x100001", [&] { auto h = valid(); h.tile_count = 0x100001; return RawMesh(h, {}); }, "too many tiles"},
        {"count max", [&] { auto h = valid(); h.tile_count = 0xFFFFFFFFu; h.spacing = kNaN; return RawMesh(h, {}); }, "too many tiles"},
        {"size 2119", [&] { auto b = RawMesh(valid(), {RawTile()}); b.pop_back(); return b; }, "size mismatch"},
        {"size 2121", [&] { auto b = RawMesh(valid(), {RawTile()}); b.push_back(0); return b; }, "size mismatch"},
        {"count 1, header only", [&] { return RawMesh(valid(), {}); }, "size mismatch"},
        {"count 0 with a record", [&] { auto h = valid(); h.tile_count = 0; return RawMesh(h, {RawTile()}); }, "size mismatch"},
        {"spacing 0.5", [&] { auto h = valid(); h.spacing = 0.5f; return RawMesh(h, {RawTile()}); }, "bad spacing"},
        {"spacing 256.5", [&] { auto h = valid(); h.spacing = 256.5f; return RawMesh(h, {RawTile()}); }, "bad spacing"},
        {"spacing NaN", [&] { auto h = valid(); h.spacing = kNaN; return RawMesh(h, {RawTile()}); }, "bad spacing"},
        {"spacing before bounds", [&] { auto h = valid(); h.spacing = 0.0f; h.x1 = -1; return RawMesh(h, {RawTile()}); }, "bad spacing"},
        {"x1 < x0", [&] { auto h = valid(); h.x0 = 5; h.x1 = 4; return RawMesh(h, {RawTile()}); }, "bad bounds"},
        {"y1 < y0", [&] { auto h = valid(); h.y0 = INT32_MAX; h.y1 = INT32_MIN; return RawMesh(h, {RawTile()}); }, "bad bounds"},
    };
    for (const Case &c : cases) {
        std::vector<std::uint8_t> b = c.make();
        MeshInfo info;
        std::string error;
        EXPECT_FALSE(mv::ReadMeshHeader(b.empty() ? nullptr : b.data(), b.size(), info, &error)) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        // Repeated without an error string, which is optional; the result must be the same.
        EXPECT_FALSE(mv::ReadMeshHeader(b.empty() ? nullptr : b.data(), b.size(), info, nullptr)) << c.name;
    }
    std::vector<std::uint8_t> b = mv::EmptyMesh();
    MeshInfo info;
    std::string error;
    // A null pointer with a believable size must be refused before anything is read through it.
    EXPECT_FALSE(mv::ReadMeshHeader(nullptr, b.size(), info, &error));
    EXPECT_EQ(error, "too small");
}

TEST(MeshFormat, ReaderRepairsSpacingAndMaxShift)
{
    // Without tiles, a spacing outside 1 to 256 is not an error but reads as 0, and max_shift
    // reads as 0 whatever was stored. With tiles, a max_shift that is negative, NaN or above 1e6
    // reads as 1e6, the largest shift a node can have, so it never understates the mesh.
    struct Case {
        std::uint32_t count;
        float spacing, max_shift;
        float read_spacing, read_max_shift;
    } cases[] = {
        {0, 300.0f, 5.0f, 0.0f, 0.0f},   {0, 0.0f, 0.0f, 0.0f, 0.0f},     {0, 4.0f, kNaN, 4.0f, 0.0f},
        {0, kNaN, 0.0f, 0.0f, 0.0f},     {0, -2.0f, 0.0f, 0.0f, 0.0f},    {1, 256.0f, 7.0f, 256.0f, 7.0f},
        {1, 1.0f, 0.0f, 1.0f, 0.0f},     {1, 2.0f, -1.0f, 2.0f, 1e6f},    {1, 2.0f, kNaN, 2.0f, 1e6f},
        {1, 2.0f, 2e6f, 2.0f, 1e6f},     {1, 2.0f, kInf, 2.0f, 1e6f},     {1, 2.0f, 1e6f, 2.0f, 1e6f},
    };
    for (const Case &c : cases) {
        RawHeader h;
        h.tile_count = c.count;
        h.spacing = c.spacing;
        h.max_shift = c.max_shift;
        h.x0 = -4;
        h.y0 = 9;
        h.x1 = c.count ? 3 : -100;  // without tiles the bounds are not examined
        h.y1 = 9;
        std::vector<std::uint8_t> b = RawMesh(h, std::vector<RawTile>(c.count));
        MeshInfo info;
        std::string error;
        ASSERT_TRUE(mv::ReadMeshHeader(b.data(), b.size(), info, &error)) << error;
        EXPECT_EQ(info.tile_count, c.count);
        EXPECT_EQ(info.spacing, c.read_spacing) << c.spacing;
        EXPECT_EQ(info.max_shift, c.read_max_shift) << c.max_shift;
        EXPECT_EQ(info.x0, -4);
        EXPECT_EQ(info.y0, 9);
        EXPECT_EQ(info.x1, h.x1);
        EXPECT_EQ(info.y1, 9);
    }
}

TEST(MeshFormat, WriterOrdersTilesByRowThenColumn)
{
    FieldStore s;
    s.spacing = 4.0f;
    const std::int32_t keys[][2] = {{2, -1}, {-3, 0}, {0, -1}};
    // The node at column 3, row 5 of each tile stores the tile's own numbers, so a record can
    // later be matched with its key. The tiles are added in a different order from the one they
    // are written in.
    for (const auto &k : keys)
        s.SetNode(k[0] * 16 + 3, k[1] * 16 + 5, static_cast<float>(k[0]), static_cast<float>(k[1]));
    // The length of 30, 40 is 50, so max_shift has to be the length of the longest vector and not
    // the largest component.
    s.SetNode(-3 * 16, 0, 30.0f, 40.0f);
    std::vector<std::uint8_t> b = mv::WriteMesh(s);
    ASSERT_EQ(b.size(), 64u + 3 * 2056u);

    MeshInfo info;
    ASSERT_TRUE(mv::ReadMeshHeader(b.data(), b.size(), info, nullptr));
    EXPECT_EQ(info.spacing, 4.0f);
    EXPECT_EQ(info.tile_count, 3u);
    EXPECT_EQ(info.max_shift, 50.0f);
    EXPECT_EQ(info.x0, -3);
    EXPECT_EQ(info.y0, -1);
    EXPECT_EQ(info.x1, 2);
    EXPECT_EQ(info.y1, 0);
    for (int k = 36; k < 64; ++k)
        EXPECT_EQ(b[k], 0) << "reserved byte " << k;

    // Sorted by tj first and then by ti, which is why -3, 0 comes last although its column is the
    // smallest.
    const std::int32_t order[][2] = {{0, -1}, {2, -1}, {-3, 0}};
    for (int n = 0; n < 3; ++n) {
        const std::uint8_t *rec = b.data() + 64 + 2056 * n;
        std::int32_t ti, tj;
        float dx, dy;
        // Copied out with memcpy, because a pointer into a byte buffer should not be read as an
        // int32 or a float.
        std::memcpy(&ti, rec, 4);
        std::memcpy(&tj, rec + 4, 4);
        EXPECT_EQ(ti, order[n][0]);
        EXPECT_EQ(tj, order[n][1]);
        // Nodes are stored row by row as x, y pairs, so column 3 of row 5 is float (5 * 16 + 3) *
        // 2 = 166, at byte 672 of the record.
        std::memcpy(&dx, rec + 8 + 4 * ((5 * 16 + 3) * 2), 4);
        std::memcpy(&dy, rec + 8 + 4 * ((5 * 16 + 3) * 2 + 1), 4);
        EXPECT_EQ(dx, static_cast<float>(ti));
        EXPECT_EQ(dy, static_cast<float>(tj));
    }
}

// An unusable spacing is written as 0 only when there are no tiles. With a tile the store's value
// goes out untouched, even 0.5, which ReadMeshHeader reports as a bad spacing.
TEST(MeshFormat, WriterSpacingRule)
{
    struct Case {
        float spacing;
        bool tiles;
        float written;
    } cases[] = {
        {300.0f, false, 0.0f}, {0.5f, false, 0.0f}, {4.0f, false, 4.0f},  {1.0f, false, 1.0f},
        {256.0f, false, 256.0f}, {-1.0f, false, 0.0f}, {kNaN, false, 0.0f}, {0.5f, true, 0.5f},
    };
    for (const Case &c : cases) {
        FieldStore s;
        s.spacing = c.spacing;
        if (c.tiles)
            s.TileFor(MakeTileKey(0, 0));
        std::vector<std::uint8_t> b = mv::WriteMesh(s);
        float written;
        std::memcpy(&written, b.data() + 8, 4);
        EXPECT_EQ(written, c.written) << c.spacing;
    }
}

FieldStore RandomStore(std::uint32_t seed, int tiles)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<std::int32_t> near(-5, 5);
    std::uniform_real_distribution<float> value(-1e6f, 1e6f);
    FieldStore s;
    // Seed 255 gives 256 and seed 256 gives 1, the two ends of the range the reader accepts.
    s.spacing = static_cast<float>(1 + seed % 256);
    for (int n = 0; n < tiles; ++n) {
        // Every third key may lie anywhere in int32, the others are close to the origin. Keys can
        // repeat, and then the later values overwrite the earlier ones, so the store may have
        // fewer tiles than asked for.
        mv::TileKey key = n % 3 == 0 ? MakeTileKey(any(rng), any(rng)) : MakeTileKey(near(rng), near(rng));
        float *t = s.TileFor(key);
        // Mixes exact zeros, values of at most about 1 and values up to 1e6. All are within the
        // limit, so reading must not change any of them.
        for (int k = 0; k < MV_TILE_FLOATS; ++k)
            t[k] = k % 5 == 0 ? 0.0f : value(rng) * (k % 3 == 0 ? 1e-6f : 1.0f);
    }
    // Exactly the limit, in the last float of one tile and the first of another, to show that the
    // clamp lets 1e6 itself through.
    s.TileFor(MakeTileKey(-1, -1))[511] = 1e6f;
    s.TileFor(MakeTileKey(INT32_MIN, INT32_MAX))[0] = -1e6f;
    return s;
}

TEST(MeshFormat, ParseReproducesWrittenStore)
{
    for (std::uint32_t seed : {1u, 2u, 255u, 256u}) {
        FieldStore s = RandomStore(seed, 40);
        std::vector<std::uint8_t> b = mv::WriteMesh(s);
        FieldStore back;
        // Old contents that must be gone after parsing. If ParseMesh merged instead of replacing,
        // the extra tile would appear in SortedKeys.
        back.spacing = 99.0f;
        back.SetNode(5000, 5000, 1.0f, 1.0f);
        std::string error;
        ASSERT_TRUE(mv::ParseMesh(b.data(), b.size(), back, &error)) << error;
        EXPECT_EQ(back.spacing, s.spacing);
        ASSERT_EQ(back.SortedKeys(), s.SortedKeys());
        for (const auto &kv : s.tiles)
            EXPECT_EQ(std::memcmp(back.FindTile(kv.first), kv.second.get(), 2048), 0);
        // Writing the parsed store again must give the same bytes, so the tile order cannot depend
        // on how the store was filled.
        EXPECT_EQ(mv::WriteMesh(back), b);
    }
}

TEST(MeshFormat, ParseSanitizesAndKeepsLastRepeatedKey)
{
    RawHeader h;
    h.tile_count = 3;
    h.x0 = -1;
    h.y0 = -1;
    h.x1 = 0;
    h.y1 = 0;
    RawTile first, second, other;
    first.ti = first.tj = -1;
    second.ti = second.tj = -1;
    other.ti = 0;
    other.tj = 0;
    first.nodes[0] = 11.0f;
    second.nodes[0] = 22.0f;
    const float bad[][2] = {{kNaN, 0.0f}, {kInf, 0.0f}, {-kInf, 0.0f}, {5e7f, 1e6f}, {-5e7f, -1e6f}, {-3.5f, -3.5f}};
    for (int n = 0; n < 6; ++n)
        second.nodes[10 + n] = bad[n][0];
    // The two records with the same key are kept apart by another one, so the repeat is recognised
    // by its key and not by being next to its twin.
    std::vector<std::uint8_t> b = RawMesh(h, {first, other, second});
    FieldStore s;
    ASSERT_TRUE(mv::ParseMesh(b.data(), b.size(), s, nullptr));
    EXPECT_EQ(s.tiles.size(), 2u);
    const float *t = s.FindTile(MakeTileKey(-1, -1));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], 22.0f);
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(t[10 + n], bad[n][1]) << n;
}

TEST(MeshFormat, ParseFailureLeavesEmptyStore)
{
    FieldStore s;
    // The store starts with a spacing and a tile, so a failed parse has to clear both; what was
    // there before is not kept.
    s.spacing = 4.0f;
    s.SetNode(0, 0, 1.0f, 1.0f);
    std::vector<std::uint8_t> b = mv::EmptyMesh();
    b[0] = 'X';
    std::string error;
    EXPECT_FALSE(mv::ParseMesh(b.data(), b.size(), s, &error));
    EXPECT_EQ(error, "bad magic");
    EXPECT_TRUE(s.tiles.empty());
    EXPECT_EQ(s.spacing, 0.0f);
}

TEST(MeshFormat, InfluenceRect)
{
    // A tile is felt two nodes before its first node and two after its last, so the left edge is
    // (16 * x0 - 2) * spacing and the right edge is (16 * x1 + 17) * spacing. In the second case
    // that gives (-16 - 2) * 3 = -54 and (48 + 17) * 3 = 195. The extreme case needs the product
    // in double, as 16 * INT32_MAX does not fit an int32.
    struct Case {
        std::uint32_t count;
        float spacing;
        std::int32_t x0, y0, x1, y1;
        bool ok;
        double l, t, r, b;
    } cases[] = {
        {1, 2.0f, 0, 0, 0, 0, true, -4, -4, 34, 34},
        {2, 3.0f, -1, -2, 3, 4, true, -54, -102, 195, 243},
        {1, 256.0f, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, true, (INT32_MIN * 16.0 - 2) * 256.0,
         (INT32_MIN * 16.0 - 2) * 256.0, (INT32_MAX * 16.0 + 17) * 256.0, (INT32_MAX * 16.0 + 17) * 256.0},
        {0, 2.0f, 0, 0, 0, 0, false, 0, 0, 0, 0},
        {1, 0.0f, 0, 0, 0, 0, false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        MeshInfo info;
        info.tile_count = c.count;
        info.spacing = c.spacing;
        info.x0 = c.x0;
        info.y0 = c.y0;
        info.x1 = c.x1;
        info.y1 = c.y1;
        double l = 0, t = 0, r = 0, b = 0;
        ASSERT_EQ(mv::MeshInfluenceRect(info, l, t, r, b), c.ok);
        // Without tiles or without a spacing there is no area, and the four outputs are not looked
        // at.
        if (!c.ok)
            continue;
        EXPECT_EQ(l, c.l);
        EXPECT_EQ(t, c.t);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(b, c.b);
    }
}

TEST(MeshFormat, SameMesh)
{
    const std::uint8_t a[] = {1, 2, 3, 4, 5};
    // A second array with the same content, so equality has to come from the bytes and not from
    // the address.
    const std::uint8_t b[] = {1, 2, 3, 4, 5};
    const std::uint8_t c[] = {1, 2, 3, 4, 6};
    // Sizes must match first, and two empty meshes are equal even if only one pointer is null. Two
    // null pointers of the same size are equal too, while null against real bytes is not, and in
    // neither case may the null pointer be read.
    struct Case {
        const void *pa;
        std::size_t sa;
        const void *pb;
        std::size_t sb;
        bool same;
    } cases[] = {
        {a, 5, b, 5, true},        {a, 5, c, 5, false},        {a, 5, b, 4, false},     {nullptr, 0, nullptr, 0, true},
        {a, 0, nullptr, 0, true},  {nullptr, 5, nullptr, 5, true}, {a, 5, nullptr, 5, false}, {nullptr, 5, b, 5, false},
    };
    for (const Case &k : cases)
        EXPECT_EQ(mv::SameMesh(k.pa, k.sa, k.pb, k.sb), k.same) << k.sa << " " << k.sb;
}

}  // namespace
