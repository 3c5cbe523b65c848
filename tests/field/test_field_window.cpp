/*
 * Checks that a FieldWindow, once Gather has been given a store and a rectangle of tiles, answers
 * exactly as the store itself does. Each point is read through the store's Evaluate and then
 * through the window's Evaluate and EvaluateU, and nodes are compared through NodeAt. Agreement is
 * demanded to the bit, both inside the gathered rectangle and outside it, so callers can swap one
 * for the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "field_store.h"

namespace {

using mv::FieldSample;
using mv::FieldStore;
using mv::FieldWindow;

// Evaluate and EvaluateU of the window against the store's Evaluate.
bool SameBits(const FieldSample &a, const FieldSample &b)
{
    // Bytes are compared because == would take 0.0 and -0.0 as equal and would call a NaN
    // different from itself.
    return a.has == b.has && std::memcmp(a.u, b.u, sizeof a.u) == 0 && std::memcmp(a.j, b.j, sizeof a.j) == 0;
}

::testing::AssertionResult ReadsAlike(const FieldWindow &window, const FieldStore &store, float x, float y)
{
    const FieldSample want = store.Evaluate(x, y);
    if (!SameBits(window.Evaluate(x, y), want))
        return ::testing::AssertionFailure() << "Evaluate differs at " << x << ", " << y;
    float u[2];
    const bool has = window.EvaluateU(x, y, u[0], u[1]);
    // Where there is no field, EvaluateU must still write both outputs, as positive zeros, so
    // callers may use them without testing the result.
    const float zero[2] = {0.0f, 0.0f};
    if (has != want.has || std::memcmp(u, want.has ? want.u : zero, sizeof u) != 0)
        return ::testing::AssertionFailure() << "EvaluateU differs at " << x << ", " << y;
    return ::testing::AssertionSuccess();
}

// Tiles of rough values, with holes (tiles absent) and a present tile of
// zeros, around the origin so that negative tiles are covered too.
FieldStore PatchyStore(float spacing)
{
    FieldStore s;
    s.spacing = spacing;
    for (int j = -40; j < 40; ++j)
        for (int i = -40; i < 40; ++i) {
            // The shift rounds down, so node -1 falls in tile -1; dividing by 16 would put it in
            // tile 0.
            const int ti = i >> 4, tj = j >> 4;
            // Leaves out one tile in three along each row, shifted from row to row. Tiles 0, 0 and
            // 1, 1 and -1, -1 are all holes, while 1, 0 is the tile of zeros.
            if ((ti + 2 * tj) % 3 == 0)
                continue;
            const float v = std::sin(0.37f * i + 0.11f * j * j) * 50.0f;
            s.SetNode(i, j, (ti == 1 && tj == 0) ? 0.0f : v, (ti == 1 && tj == 0) ? 0.0f : -0.5f * v + j);
        }
    // This node is in tile 18, 18, far from the block above, whose tiles run from -3 to 2.
    s.SetNode(300, 300, 0.0f, 0.0f);
    return s;
}

TEST(FieldWindow, ReadsMatchTheStoreBitForBitInsideAndOutside)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Dividing by 2 is exact in float, while dividing by 3 or 0.7 usually rounds, so window and
    // store must also round alike.
    for (float spacing : {2.0f, 3.0f, 0.7f}) {
        SCOPED_TRACE(spacing);
        const FieldStore store = PatchyStore(spacing);
        // In order: all painted tiles, a part of them, just the hole at 0, 0, an area without
        // tiles, and an inverted rectangle whose ti1 is below ti0.
        struct Rect {
            int ti0, tj0, ti1, tj1;
        } rects[] = {{-3, -3, 2, 2}, {-1, -2, 0, 1}, {0, 0, 0, 0}, {5, 5, 7, 9}, {2, -3, 1, 2}};
        for (const Rect &r : rects) {
            FieldWindow window;
            window.Gather(store, r.ti0, r.tj0, r.ti1, r.tj1);
            // Steps that are not a divisor of the spacing visit every
            // fraction, tile seam and node exactly.
            for (float y = -46.0f * spacing; y < 46.0f * spacing; y += 0.61f * spacing)
                for (float x = -46.0f * spacing; x < 46.0f * spacing; x += 0.53f * spacing) {
                    ASSERT_TRUE(ReadsAlike(window, store, x, y));
                    const float gx = std::round(x / spacing), gy = std::round(y / spacing);
                    ASSERT_TRUE(ReadsAlike(window, store, gx * spacing, gy * spacing));
                }
            // Goes ten nodes past the painted range of -40 to 39 on each side, so absent tiles are
            // read too.
            for (int j = -50; j < 50; ++j)
                for (int i = -50; i < 50; ++i) {
                    float wx, wy, sx, sy;
                    window.NodeAt(i, j, wx, wy);
                    store.NodeAt(i, j, sx, sy);
                    ASSERT_EQ(std::memcmp(&wx, &sx, 4), 0);
                    ASSERT_EQ(std::memcmp(&wy, &sy, 4), 0);
                }
            for (float bad : {nan, 1e9f, -3e8f, std::numeric_limits<float>::infinity()})
                EXPECT_TRUE(ReadsAlike(window, store, bad, 1.0f));
        }
    }
}

TEST(FieldWindow, EmptyStoresAndOversizedRectanglesReadAsTheStore)
{
    FieldStore empty;
    empty.spacing = 2.0f;
    FieldWindow window;
    window.Gather(empty, -2, -2, 2, 2);
    EXPECT_FALSE(window.Evaluate(1.0f, 1.0f).has);

    const FieldStore store = PatchyStore(2.0f);
    // This would take 200001 by 200001 cells. Gather keeps none, yet reads must still give the
    // store's answer. At spacing 2 the point below is at grid 1.55, -3.85, inside the present tile
    // 0, -1, so a window that simply read as empty would fail.
    window.Gather(store, -100000, -100000, 100000, 100000);
    EXPECT_EQ(window.Cells(), 0);
    EXPECT_TRUE(ReadsAlike(window, store, 3.1f, -7.7f));

    FieldStore unset = store;
    unset.spacing = 0.0f;
    // Without a spacing no position can be turned into a grid coordinate, so the window reports no
    // field although the store has tiles.
    window.Gather(unset, -3, -3, 2, 2);
    EXPECT_FALSE(window.Evaluate(3.1f, -7.7f).has);
}

}  // namespace
