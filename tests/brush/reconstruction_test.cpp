// Reconstruction pulls brushed nodes towards a target chosen by the mode,
// fixed by one field sample where the stroke started.
#include <gtest/gtest.h>

#include "brush_test_util.h"

namespace mv {
namespace {

using test::Node;

constexpr float kCx = 100.0f, kCy = 100.0f;

// Without motion the dabs add up to one decay over the total time. Three holds give 1/30 + 0.3 =
// 1/3 second, so the centre keeps exp(-1) and 4 becomes about 1.47; at weight 0.5625 it becomes
// about 2.28.
TEST(Reconstruction, RevertDecaysAsExpOfMinusThreeWeightTime)
{
    // Holding still: the click's dab (1/30 s) plus k tenths of a second.
    for (int holds : {0, 3, 10}) {
        SCOPED_TRACE(holds);
        FieldStore store = test::MakeStore();
        test::FillNodes(store, 0, 100, 0, 100, [](float, float) { return std::make_pair(4.0f, -2.0f); });
        BrushStroke stroke(store, test::Brush(mv::kToolReconstruction, 64.0f, 1.0f), nullptr, nullptr, 1);
        stroke.Begin(kCx, kCy);
        for (int k = 0; k < holds; ++k)
            stroke.DragTo(kCx, kCy, 0.1);
        const double seconds = 1.0 / 30.0 + 0.1 * holds;
        // Centre weight 1; 16 pixels out q = 1/4, weight (3/4)^2.
        const struct {
            int i;
            double weight;
        } probes[] = {{50, 1.0}, {58, 0.5625}};
        for (const auto &p : probes) {
            const double keep = std::exp(-3.0 * p.weight * seconds);
            EXPECT_NEAR(Node(store, p.i, 50).first, 4.0 * keep, 2e-5);
            EXPECT_NEAR(Node(store, p.i, 50).second, -2.0 * keep, 2e-5);
        }
    }
}

// Linear fields U(p) = A (p - c) + b, which the field reproduces exactly.
struct Linear {
    const char *name;
    float a[4];
};
const Linear kTranslation = {"translation", {0, 0, 0, 0}};
// A rotation with uniform scale has the matrix rows (p, -q) and (q, p); here p = 0.1 and q = 0.2.
const Linear kSimilarity = {"rotation and scale", {0.1f, -0.2f, 0.2f, 0.1f}};
const Linear kShear = {"shear", {0.0f, 0.3f, 0.0f, 0.0f}};
// This is the displacement at the start point itself, where the matrix part vanishes.
constexpr float kBx = 5.0f, kBy = -1.0f;

std::pair<float, float> LinearAt(const Linear &l, float x, float y)
{
    const float rx = x - kCx, ry = y - kCy;
    return {l.a[0] * rx + l.a[1] * ry + kBx, l.a[2] * rx + l.a[3] * ry + kBy};
}

// Brushes a linear field for four seconds with a stroke starting at the centre.
FieldStore Reconstructed(const Linear &field, int mode, bool disturb)
{
    FieldStore store = test::MakeStore();
    test::FillNodes(store, 0, 100, 0, 100, [&](float x, float y) { return LinearAt(field, x, y); });
    // Nodes 56 to 60 lie 12 to 20 pixels right of the start, under the brush, so even a target
    // equal to the original field has something to repair.
    if (disturb)  // a bump away from the start point the target must not see
        test::FillNodes(store, 56, 60, 48, 52, [](float, float) { return std::make_pair(-3.0f, 2.0f); });
    BrushSettings settings = test::Brush(mv::kToolReconstruction, 64.0f, 1.0f);
    settings.recon_mode = mode;
    BrushStroke stroke(store, settings, nullptr, nullptr, 1);
    stroke.Begin(kCx, kCy);
    // Forty holds and the click last about 4.03 seconds. At weight 0.5 exp(-3 * 0.5 * 4.03) leaves
    // about 0.0024 of the distance to the target, so 8 pixels shrink to about 0.02.
    for (int k = 0; k < 40; ++k)
        stroke.DragTo(kCx, kCy, 0.1);
    return store;
}

// Largest distance of the well-brushed nodes (weight >= 0.5) from `target`.
float DistanceFrom(const FieldStore &s, const std::function<std::pair<float, float>(float, float)> &target)
{
    float worst = 0.0f;
    for (int j = 42; j <= 58; ++j)
        for (int i = 42; i <= 58; ++i) {
            const float x = i * 2.0f, y = j * 2.0f;
            // At this limit the weight is (1 - 0.29)^2, about 0.504, and the distance about 17.2
            // pixels. The loops stop at 16 pixels and miss nothing, as the next node along an axis
            // is at 18.
            if ((x - kCx) * (x - kCx) + (y - kCy) * (y - kCy) > 0.29f * 32.0f * 32.0f)
                continue;
            const auto v = Node(s, i, j), t = target(x, y);
            worst = std::max(worst, std::max(std::fabs(v.first - t.first), std::fabs(v.second - t.second)));
        }
    return worst;
}

TEST(Reconstruction, EachModeRestoresWhatItKeepsOfTheStartPoint)
{
    auto zero = [](float, float) { return std::make_pair(0.0f, 0.0f); };
    auto start_shift = [](float, float) { return std::make_pair(kBx, kBy); };
    auto similarity = [](float x, float y) { return LinearAt(kSimilarity, x, y); };
    auto shear = [](float x, float y) { return LinearAt(kShear, x, y); };
    // With Amplitwist and Affine the similarity is its own target, so the linear part must stay
    // while the bump is pulled back to it. A translation has no derivatives, so Affine reduces to
    // the start shift. An unknown mode such as 42 acts as Revert.
    const struct {
        const Linear *field;
        int mode;
        std::function<std::pair<float, float>(float, float)> target;
    } cases[] = {
        {&kSimilarity, mv::kReconRevert, zero},
        {&kSimilarity, mv::kReconDisplace, start_shift},
        {&kTranslation, mv::kReconAffine, start_shift},
        {&kSimilarity, mv::kReconAmplitwist, similarity},
        {&kSimilarity, mv::kReconAffine, similarity},
        {&kShear, mv::kReconAffine, shear},
        {&kSimilarity, 42, zero},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.field->name << " mode " << c.mode);
        EXPECT_LT(DistanceFrom(Reconstructed(*c.field, c.mode, true), c.target), 0.05f);
    }
}

// A rotation-and-scale target has off-diagonal entries -q and q, which cannot match 0.3 and 0
// together: one is off by at least 0.15, which is 2.4 pixels at 16 pixels out and clearly above
// the limit of 1.
TEST(Reconstruction, AmplitwistDropsTheShearThatAffineKeeps)
{
    auto shear = [](float x, float y) { return LinearAt(kShear, x, y); };
    EXPECT_LT(DistanceFrom(Reconstructed(kShear, mv::kReconAffine, false), shear), 1e-3f);
    EXPECT_GT(DistanceFrom(Reconstructed(kShear, mv::kReconAmplitwist, false), shear), 1.0f);
}

TEST(Reconstruction, AStartWithoutFieldPullsEveryModeTowardsZero)
{
    for (int mode = mv::kReconRevert; mode <= mv::kReconAffine; ++mode) {
        SCOPED_TRACE(mode);
        FieldStore store = test::MakeStore();
        // Displaced nodes only from 12 pixels out: the start sample sees none.
        test::FillNodes(store, 0, 100, 0, 100, [](float x, float y) {
            const bool near = std::fabs(x - kCx) < 12.0f && std::fabs(y - kCy) < 12.0f;
            return near ? std::make_pair(0.0f, 0.0f) : std::make_pair(2.0f, 3.0f);
        });
        BrushSettings settings = test::Brush(mv::kToolReconstruction, 64.0f, 1.0f);
        settings.recon_mode = mode;
        BrushStroke stroke(store, settings, nullptr, nullptr, 1);
        stroke.Begin(kCx, kCy);
        for (int k = 0; k < 40; ++k)
            stroke.DragTo(kCx, kCy, 0.1);
        // The measured disc reaches about 17 pixels, past the 12-pixel hole, so it includes nodes
        // that began at (2, 3) and had to be pulled to zero.
        EXPECT_LT(DistanceFrom(store, [](float, float) { return std::make_pair(0.0f, 0.0f); }), 0.05f);
    }
}

}  // namespace
}  // namespace mv
