// The store (what the brush reads), the writer, the table builder and the
// kernel (what the render shows) must agree bit for bit on the same nodes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

#include "field_store.h"
#include "field_table.h"
#include "field_test_util.h"
#include "mesh_format.h"
#include "mv_kernel.h"

namespace {

using mv::FieldStore;
using mv::FieldTable;

// has keeps the kernel's int result, so ExpectSame tests it against 0 before comparing it with the
// store's flag.
struct Eval {
    int has;
    float u[2], j[4];
};

// Calls the kernel with a frame that holds nothing but the table. The frame is zeroed before
// SetFrameTable fills in its part; the other way round, the table's settings would be wiped.
Eval KernelEval(const FieldTable &t, float x, float y)
{
    MV_Frame f;
    std::memset(&f, 0, sizeof f);
    SetFrameTable(f, t);
    Eval e;
    e.has = mv_field_eval(&f, t.tab.data(), t.pool.data(), x, y, e.u, e.j);
    return e;
}

// Compares without tolerance, as the brush and the render must not differ even in the last bit of
// a value. A failed ASSERT leaves only this function, so the caller's loop goes on to its next
// point.
void ExpectSame(const FieldStore &s, const FieldTable &t, float x, float y)
{
    mv::FieldSample a = s.Evaluate(x, y);
    Eval b = KernelEval(t, x, y);
    ASSERT_EQ(a.has, b.has != 0) << x << "," << y;
    for (int c = 0; c < 2; ++c)
        ASSERT_EQ(a.u[c], b.u[c]) << x << "," << y;
    for (int c = 0; c < 4; ++c)
        ASSERT_EQ(a.j[c], b.j[c]) << x << "," << y;
}

// Fills about 70 percent of an 8 by 6 block of tiles. The gaps matter: they make points whose
// neighbouring nodes are partly absent. The fixed seed gives the same field on each run with the
// same library.
FieldStore RandomField(float spacing, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> v(-50.0f, 50.0f);
    std::bernoulli_distribution keep(0.7);
    FieldStore s;
    s.spacing = spacing;
    for (std::int32_t tj = -3; tj <= 2; ++tj)
        for (std::int32_t ti = -4; ti <= 3; ++ti) {
            if (!keep(rng))
                continue;
            float *t = s.TileFor(mv::MakeTileKey(ti, tj));
            for (int k = 0; k < MV_TILE_FLOATS; ++k)
                t[k] = v(rng);
        }
    return s;
}

TEST(FieldKernel, StoreAndKernelAgreeThroughTheTable)
{
    const float spacings[] = {1.0f, 2.0f, 3.0f, 7.5f};
    for (float spacing : spacings) {
        FieldStore s = RandomField(spacing, static_cast<std::uint32_t>(spacing * 10));
        std::vector<std::uint8_t> blob = mv::WriteMesh(s);
        // Tiles -4 to 3 hold nodes -64 to 63, so 80 nodes each way reaches past the stored field
        // on all sides.
        const double ext = 80.0 * static_cast<double>(spacing);
        // The whole field, a small window around the origin and an off-centre part on the left, so
        // that tables cut to a region are tested too.
        const double regions[][4] = {{-ext, -ext, ext, ext}, {-5, -5, 5, 5}, {-ext * 0.7, 3, -ext * 0.2, ext * 0.4}};
        std::mt19937 rng(7);
        for (const auto &r : regions) {
            FieldTable t;
            ASSERT_TRUE(mv::BuildFieldTable(blob.data(), blob.size(), r[0], r[1], r[2], r[3], t, nullptr));
            std::uniform_real_distribution<float> px(static_cast<float>(r[0]), static_cast<float>(r[2]));
            std::uniform_real_distribution<float> py(static_cast<float>(r[1]), static_cast<float>(r[3]));
            for (int n = 0; n < 4000; ++n)
                ExpectSame(s, t, px(rng), py(rng));
            // Random points rarely fall exactly on a node, where the interpolation moves from one
            // cell to the next. These steps hit nodes directly, starting at -66, outside the
            // stored columns.
            for (std::int32_t j = -50; j <= 34; j += 3)
                for (std::int32_t i = -66; i <= 50; i += 5) {
                    float x = static_cast<float>(i) * spacing, y = static_cast<float>(j) * spacing;
                    double dx = static_cast<double>(x), dy = static_cast<double>(y);
                    // The table was built for this region only, so nodes outside it are not
                    // compared.
                    if (dx >= r[0] && dx <= r[2] && dy >= r[1] && dy <= r[3])
                        ExpectSame(s, t, x, y);
                }
        }
    }
}

// The damaged-header table renders exactly like the tight one: same kernel
// values at every point, including just outside the stored tile.
TEST(FieldKernel, HostileBoundsRenderLikeTightBounds)
{
    std::vector<float> nodes(MV_TILE_FLOATS);
    // Values run from -11 to 11 and neighbours differ: k = 0 gives -11, k = 1 gives -4 and k = 4
    // gives 28 % 23 - 11 = -6.
    for (int k = 0; k < MV_TILE_FLOATS; ++k)
        nodes[k] = static_cast<float>((k * 7) % 23) - 11.0f;
    std::vector<std::uint8_t> tight = mvtest::OneTileMesh(-2, 1, 2.0f, nodes);
    mvtest::RawHeader h;
    h.spacing = 2.0f;
    h.tile_count = 1;
    // The header claims the full int32 range although one tile is stored. The width of such a
    // rectangle does not fit in 32 bits.
    h.x0 = INT32_MIN;
    h.y0 = INT32_MIN;
    h.x1 = INT32_MAX;
    h.y1 = INT32_MAX;
    mvtest::RawTile tile;
    tile.ti = -2;
    tile.tj = 1;
    tile.nodes = nodes;
    std::vector<std::uint8_t> wide = mvtest::RawMesh(h, {tile});
    FieldTable a, b;
    ASSERT_TRUE(mv::BuildFieldTable(tight.data(), tight.size(), -1e12, -1e12, 1e12, 1e12, a, nullptr));
    ASSERT_TRUE(mv::BuildFieldTable(wide.data(), wide.size(), -1e12, -1e12, 1e12, 1e12, b, nullptr));
    // The table must shrink to the one stored tile instead of following the header's bounds.
    EXPECT_EQ(b.tab.size(), 1u);
    FieldStore s;
    ASSERT_TRUE(mv::ParseMesh(wide.data(), wide.size(), s, nullptr));
    // Tile (-2, 1) at spacing 2 has its nodes at x -64 to -34 and y 32 to 62, so the scan passes
    // over all four edges.
    for (float y = 20.0f; y < 72.0f; y += 0.73f)
        for (float x = -76.0f; x < 4.0f; x += 0.61f) {
            Eval ea = KernelEval(a, x, y), eb = KernelEval(b, x, y);
            ASSERT_EQ(ea.has, eb.has);
            // memcmp is stricter than a float comparison, as it also tells 0 from -0.
            ASSERT_EQ(std::memcmp(ea.u, eb.u, sizeof ea.u), 0);
            ASSERT_EQ(std::memcmp(ea.j, eb.j, sizeof ea.j), 0);
            ExpectSame(s, b, x, y);
        }
}

}  // namespace
