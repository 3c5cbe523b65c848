/*
 * Checks the dense tile table that BuildFieldTable makes from mesh bytes for one region, and how
 * SetFrameTable passes its geometry to a frame. The table is a box of cells in row order, starting
 * at tab_x0, tab_y0, where a cell holds -1 or the number of a slot of MV_TILE_FLOATS values in the
 * pool. Meshes come from WriteMesh or are put together raw, so that headers and records can
 * disagree, and the resulting cells and slots are compared with the source tiles.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "field_store.h"
#include "field_table.h"
#include "field_test_util.h"
#include "mesh_format.h"

namespace {

using mv::FieldStore;
using mv::FieldTable;
using mvtest::RawHeader;
using mvtest::RawMesh;
using mvtest::RawTile;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Puts stale values in every field that ExpectEmpty looks at, so a build that returns early
// without resetting one of them is caught.
void Dirty(FieldTable &t)
{
    t.tab.assign(4, 0);
    t.pool.assign(512, 1.0f);
    t.tab_x0 = t.tab_y0 = 3;
    t.tab_w = t.tab_h = 2;
    t.spacing = 9.0f;
}

// Spacing is a parameter because it does not reset to one fixed value: it is 1 for an empty or
// unreadable mesh, but the mesh's own spacing when the region merely misses the tiles.
void ExpectEmpty(const FieldTable &t, float spacing)
{
    EXPECT_TRUE(t.tab.empty());
    EXPECT_TRUE(t.pool.empty());
    EXPECT_EQ(t.tab_w, 0);
    EXPECT_EQ(t.tab_h, 0);
    EXPECT_EQ(t.tab_x0, 0);
    EXPECT_EQ(t.tab_y0, 0);
    EXPECT_EQ(t.spacing, spacing);
}

TEST(FieldTable, EmptyAndUnreadableMeshes)
{
    std::vector<std::uint8_t> empty = mv::EmptyMesh();
    FieldTable t;
    Dirty(t);
    std::string error;
    // A mesh without tiles is a success, not an error. Its header spacing reads as 0, and the
    // table turns that into 1.
    EXPECT_TRUE(mv::BuildFieldTable(empty.data(), empty.size(), -100, -100, 100, 100, t, &error));
    ExpectEmpty(t, 1.0f);

    std::vector<std::uint8_t> bad = empty;
    // Byte 4 is the low byte of the version, which is 1 in a good mesh. The rest stays intact, so
    // only the version check can fail.
    bad[4] = 7;
    Dirty(t);
    EXPECT_FALSE(mv::BuildFieldTable(bad.data(), bad.size(), -100, -100, 100, 100, t, &error));
    EXPECT_EQ(error, "unsupported version");
    ExpectEmpty(t, 1.0f);

    Dirty(t);
    // Both the data and the error pointer may be null; the call still fails in the normal way and
    // still resets the table.
    EXPECT_FALSE(mv::BuildFieldTable(nullptr, 0, 0, 0, 1, 1, t, nullptr));
    ExpectEmpty(t, 1.0f);
}

TEST(FieldTable, RegionSelection)
{
    std::vector<float> nodes(MV_TILE_FLOATS, 0.5f);
    std::vector<std::uint8_t> blob = mvtest::OneTileMesh(0, 0, 2.0f, nodes);
    // The one tile holds nodes 0 to 15 on each axis. A point at grid position g needs nodes
    // floor(g) - 1 to floor(g) + 2, so at spacing 2 the tile is reached from x = -4 up to, but not
    // including, x = 34. The cases sit on both sides of these edges.
    struct Case {
        double x0, y0, x1, y1;
        bool selected;
    } cases[] = {
        {-4, -4, -2.5, -2.5, true},     // lo -1, hi 0, clipped to 0
        {-4.5, -4.5, -4.1, -4.1, false}, // support ends at node -1
        {36, 0, 40, 0, false},          // lo.x = (18 - 1) >> 4 = 1
        {34, 0, 40, 0, false},          // (17 - 1) >> 4 = 1
        {33.9, 0, 33.9, 0, true},       // (16 - 1) >> 4 = 0
        {-1000, -1000, -500, -500, false},
        {10, 10, 5, 20, false},         // inverted
        {std::nan(""), 0, 10, 10, false},
        {0, 0, 10, std::nan(""), false},
        {-1e12, -1e12, 1e12, 1e12, true},
        {1e12, 1e12, 2e12, 2e12, false},
        {-std::numeric_limits<double>::infinity(), 0, std::numeric_limits<double>::infinity(), 1, true},
    };
    for (const Case &c : cases) {
        FieldTable t;
        Dirty(t);
        // A region that is inverted, NaN or out of reach still returns true; it only selects
        // nothing.
        ASSERT_TRUE(mv::BuildFieldTable(blob.data(), blob.size(), c.x0, c.y0, c.x1, c.y1, t, nullptr));
        EXPECT_EQ(t.spacing, 2.0f);
        if (!c.selected) {
            ExpectEmpty(t, 2.0f);
            continue;
        }
        EXPECT_EQ(t.tab_x0, 0) << c.x0;
        EXPECT_EQ(t.tab_y0, 0);
        EXPECT_EQ(t.tab_w, 1);
        EXPECT_EQ(t.tab_h, 1);
        ASSERT_EQ(t.tab.size(), 1u);
        EXPECT_EQ(t.tab[0], 0);
        EXPECT_EQ(t.pool, nodes);
    }
}

TEST(FieldTable, RepeatedKeyKeepsFirstAndValuesAreSanitized)
{
    RawHeader h;
    h.tile_count = 3;
    h.x0 = -1;
    h.y0 = -1;
    h.x1 = 0;
    h.y1 = -1;
    RawTile a, dup, b;
    a.ti = a.tj = -1;
    dup.ti = dup.tj = -1;
    b.ti = 0;
    b.tj = -1;
    // Each pair is a stored value and what the pool must hold: NaN and infinities become 0, finite
    // values are clamped to 1e6 either way, and others pass unchanged.
    const float raw[][2] = {{kNaN, 0.0f}, {kInf, 0.0f}, {-kInf, 0.0f}, {5e7f, 1e6f}, {-5e7f, -1e6f}, {2.5f, 2.5f},
                             {std::numeric_limits<float>::max(), 1e6f}, {-std::numeric_limits<float>::max(), -1e6f}};
    const int kRaw = sizeof raw / sizeof raw[0];
    for (int n = 0; n < kRaw; ++n)
        a.nodes[100 + n] = raw[n][0];
    dup.nodes.assign(MV_TILE_FLOATS, 9.0f);
    b.nodes.assign(MV_TILE_FLOATS, -3.0f);
    std::vector<std::uint8_t> blob = RawMesh(h, {a, dup, b});

    FieldTable t;
    ASSERT_TRUE(mv::BuildFieldTable(blob.data(), blob.size(), -100, -100, 100, 100, t, nullptr));
    ASSERT_EQ(t.tab_w, 2);
    ASSERT_EQ(t.tab_h, 1);
    EXPECT_EQ(t.tab_x0, -1);
    EXPECT_EQ(t.tab_y0, -1);
    // The repeated record keeps its slot though no cell points to it, so slot numbers follow the
    // record order: a is 0, dup is 1, b is 2. ParseMesh differs here and lets the last record of a
    // key win.
    ASSERT_EQ(t.pool.size(), 3u * MV_TILE_FLOATS);
    EXPECT_EQ(t.tab[0], 0);
    EXPECT_EQ(t.tab[1], 2);
    for (int n = 0; n < kRaw; ++n)
        EXPECT_EQ(t.pool[100 + n], raw[n][1]) << n;
    for (int k = 0; k < MV_TILE_FLOATS; ++k) {
        EXPECT_EQ(t.pool[MV_TILE_FLOATS + k], 0.0f) << "duplicate slot must stay zero";
        EXPECT_EQ(t.pool[2 * MV_TILE_FLOATS + k], -3.0f);
    }
}

// The reader leaves records alone; tiles outside the header's claimed bounds
// are not part of the field a render sees.
TEST(FieldTable, TilesOutsideHeaderBoundsAreIgnored)
{
    RawHeader h;
    h.tile_count = 3;
    h.x0 = 0;
    h.y0 = 0;
    h.x1 = 1;
    h.y1 = 0;
    RawTile left, inside, below;
    // left misses the bounds on x only and below on y only, so each axis has to be tested by
    // itself.
    left.ti = -1;
    inside.ti = 1;
    below.tj = 1;
    for (RawTile *t : {&left, &inside, &below})
        t->nodes.assign(MV_TILE_FLOATS, 1.0f);
    std::vector<std::uint8_t> blob = RawMesh(h, {left, inside, below});
    FieldTable t;
    ASSERT_TRUE(mv::BuildFieldTable(blob.data(), blob.size(), -1000, -1000, 1000, 1000, t, nullptr));
    // The box shrinks to the tiles that were kept: the header allows columns 0 and 1, but only
    // column 1 has a tile.
    EXPECT_EQ(t.tab_x0, 1);
    EXPECT_EQ(t.tab_y0, 0);
    EXPECT_EQ(t.tab_w, 1);
    EXPECT_EQ(t.tab_h, 1);
    ASSERT_EQ(t.tab.size(), 1u);
    EXPECT_EQ(t.tab[0], 0);
    EXPECT_EQ(t.pool.size(), std::size_t(MV_TILE_FLOATS));
}

// A tile is needed exactly when its node columns and rows meet the support
// of the region: floor(g) - 1 .. floor(g) + 2 on each axis.
bool NeedsTile(std::int32_t ti, std::int32_t tj, double s, double x0, double y0, double x1, double y1)
{
    // With spacing 3 and x from 0 to 1, n0 is -1 and n1 is 2, so tile columns -1 and 0 are both
    // needed.
    double n0 = std::floor(x0 / s) - 1, n1 = std::floor(x1 / s) + 2;
    double m0 = std::floor(y0 / s) - 1, m1 = std::floor(y1 / s) + 2;
    // Two ranges overlap when each starts no later than the other ends. Multiplying by 16.0 keeps
    // this in double, where a large tile number cannot overflow.
    return ti * 16.0 + 15 >= n0 && ti * 16.0 <= n1 && tj * 16.0 + 15 >= m0 && tj * 16.0 <= m1;
}

TEST(FieldTable, HoldsExactlyTheReachableTiles)
{
    FieldStore s;
    s.spacing = 3.0f;
    mvtest::FillTiles(s, -3, -2, 3, 2);
    // The two erased tiles leave holes inside the box. They must read as -1, since a cell in range
    // does not prove that a tile exists.
    s.tiles.erase(mv::MakeTileKey(0, 0));
    s.tiles.erase(mv::MakeTileKey(-2, 1));
    std::vector<std::uint8_t> blob = mv::WriteMesh(s);
    // In order: the middle and beyond, a small square at the missing tile 0, 0, a square that
    // reaches just the corner tile -3, -2, everything, and a strip that touches only the top row
    // of tiles.
    const double regions[][4] = {
        {-100, -50, 100, 60}, {0, 0, 1, 1}, {-145, -97, -144, -96}, {-1e9, -1e9, 1e9, 1e9}, {50, -200, 400, -90},
    };
    for (const auto &r : regions) {
        FieldTable t;
        ASSERT_TRUE(mv::BuildFieldTable(blob.data(), blob.size(), r[0], r[1], r[2], r[3], t, nullptr));
        ASSERT_EQ(t.tab.size(), static_cast<std::size_t>(t.tab_w) * static_cast<std::size_t>(t.tab_h));
        std::size_t present = 0;
        for (const auto &kv : s.tiles) {
            std::int32_t ti = mv::TileKeyX(kv.first), tj = mv::TileKeyY(kv.first);
            bool need = NeedsTile(ti, tj, 3.0, r[0], r[1], r[2], r[3]);
            // Widened to 64 bits before subtracting, so the difference of two int32 tile numbers
            // cannot wrap.
            std::int64_t cx = std::int64_t(ti) - t.tab_x0, cy = std::int64_t(tj) - t.tab_y0;
            bool inside = cx >= 0 && cy >= 0 && cx < t.tab_w && cy < t.tab_h;
            int slot = inside ? t.tab[cy * t.tab_w + cx] : -1;
            EXPECT_EQ(slot >= 0, need) << ti << "," << tj << " region " << r[0];
            if (slot < 0)
                continue;
            ++present;
            EXPECT_EQ(std::memcmp(&t.pool[std::size_t(slot) * MV_TILE_FLOATS], kv.second.get(), 2048), 0);
        }
        // Counts again from the table's side. The loop above visits only tiles of the store, so a
        // cell filled for a tile that is not there would show up only as a mismatch here.
        std::size_t cells = 0;
        for (std::int32_t c : t.tab) {
            EXPECT_TRUE(c == -1 || (c >= 0 && std::size_t(c) < t.pool.size() / MV_TILE_FLOATS));
            cells += c >= 0;
        }
        EXPECT_EQ(cells, present);
    }
}

// A damaged header claiming the whole int32 plane must not size the table:
// the result is the one the tight header gives, whatever the region.
TEST(FieldTable, HostileBoundsBuildTheTightTable)
{
    std::vector<float> nodes(MV_TILE_FLOATS);
    for (int k = 0; k < MV_TILE_FLOATS; ++k)
        nodes[k] = static_cast<float>(k % 37) - 18.0f;
    // One ordinary key and two at opposite ends of int32, where the arithmetic on tile numbers is
    // most likely to overflow.
    for (auto key : {std::pair<std::int32_t, std::int32_t>{3, -2}, {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}}) {
        std::vector<std::uint8_t> tight = mvtest::OneTileMesh(key.first, key.second, 1.0f, nodes);
        RawHeader h;
        h.spacing = 1.0f;
        h.tile_count = 1;
        h.x0 = INT32_MIN;
        h.y0 = INT32_MIN;
        h.x1 = INT32_MAX;
        h.y1 = INT32_MAX;
        RawTile tile;
        tile.ti = key.first;
        tile.tj = key.second;
        tile.nodes = nodes;
        std::vector<std::uint8_t> wide = RawMesh(h, {tile});
        // At spacing 1 the first region covers all int32 tiles. The second reaches tile columns -1
        // to 4 and rows -3 to 0, so of the three keys it meets only 3, -2. The third ends near
        // tile 6250000 and misses the extreme keys.
        const double regions[][4] = {{-1e12, -1e12, 1e12, 1e12}, {0, -40, 70, -1}, {-1e8, -1e8, 1e8, 1e8}};
        for (const auto &r : regions) {
            FieldTable a, b;
            ASSERT_TRUE(mv::BuildFieldTable(tight.data(), tight.size(), r[0], r[1], r[2], r[3], a, nullptr));
            ASSERT_TRUE(mv::BuildFieldTable(wide.data(), wide.size(), r[0], r[1], r[2], r[3], b, nullptr));
            EXPECT_EQ(a.tab, b.tab);
            EXPECT_EQ(a.pool, b.pool);
            EXPECT_EQ(a.tab_x0, b.tab_x0);
            EXPECT_EQ(a.tab_y0, b.tab_y0);
            EXPECT_EQ(a.tab_w, b.tab_w);
            EXPECT_EQ(a.tab_h, b.tab_h);
            EXPECT_LE(b.tab.size(), 1u);
        }
    }
}

// Tiles spread so far apart that no dense table could hold them: refused as
// an allocation failure instead of an attempt at terabytes.
TEST(FieldTable, ScatteredTilesAreRefusedNotAllocated)
{
    RawHeader h;
    h.spacing = 1.0f;
    h.tile_count = 2;
    h.x0 = -3000000;
    h.y0 = -3000000;
    h.x1 = 3000000;
    h.y1 = 3000000;
    RawTile a, b;
    a.ti = a.tj = -3000000;
    b.ti = b.tj = 3000000;
    std::vector<std::uint8_t> blob = RawMesh(h, {a, b});
    FieldTable t;
    // Both tiles are selected, so the box would be 6000001 cells on a side, about 3.6e13 in all.
    EXPECT_THROW(mv::BuildFieldTable(blob.data(), blob.size(), -1e12, -1e12, 1e12, 1e12, t, nullptr),
                 std::bad_alloc);
    EXPECT_TRUE(t.tab.empty());
    EXPECT_TRUE(t.pool.empty());
    EXPECT_EQ(t.tab_w, 0);
    // The same bytes work once the region ends at 0 and leaves b out. The refusal depends on how
    // far the selected tiles spread, not on the mesh, and a table can be reused after the throw.
    ASSERT_TRUE(mv::BuildFieldTable(blob.data(), blob.size(), -1e12, -1e12, 0, 0, t, nullptr));
    EXPECT_EQ(t.tab_w, 1);
    EXPECT_EQ(t.tab_x0, -3000000);
}

// The frame gets the table's geometry; a table without cells reads as no
// field, and a table without a spacing as spacing 1.
TEST(FieldTable, SetFrameTableCopiesTheGeometry)
{
    struct Case {
        std::int32_t x0, y0, w, h;
        float spacing;
        std::int32_t want_w, want_h;
        float want_spacing;
    };
    const Case cases[] = {
        {-3, 7, 4, 2, 8.0f, 4, 2, 8.0f},
        {5, -1, 1, 1, 0.5f, 1, 1, 0.5f},
        {2, 2, 0, 3, 4.0f, 0, 0, 4.0f},
        {2, 2, 3, 0, 4.0f, 0, 0, 4.0f},
        {0, 0, 0, 0, 0.0f, 0, 0, 1.0f},
        {1, 1, 2, 2, -2.0f, 2, 2, 1.0f},
    };
    for (const Case &c : cases) {
        // The tab and pool vectors stay empty in every case, so the frame's size follows tab_w and
        // tab_h alone.
        FieldTable t;
        t.tab_x0 = c.x0;
        t.tab_y0 = c.y0;
        t.tab_w = c.w;
        t.tab_h = c.h;
        t.spacing = c.spacing;
        MV_Frame f;
        // A filler pattern, so a frame field that SetFrameTable forgets to write does not pass by
        // being zero.
        std::memset(&f, 0x5a, sizeof f);
        mv::SetFrameTable(f, t);
        EXPECT_EQ(f.tab_x0, c.x0);
        EXPECT_EQ(f.tab_y0, c.y0);
        EXPECT_EQ(f.tab_w, c.want_w) << c.w << " x " << c.h;
        EXPECT_EQ(f.tab_h, c.want_h) << c.w << " x " << c.h;
        EXPECT_EQ(f.spacing, c.want_spacing) << c.spacing;
        // The inverse must come from the corrected spacing; with the raw 0 it would be infinite.
        EXPECT_EQ(f.inv_spacing, 1.0f / c.want_spacing) << c.spacing;
    }
}

}  // namespace
