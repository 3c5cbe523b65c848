// The dab node arithmetic: its own power, sine, cosine and exponential
// against the library's, the tool quantities against their formulas, and
// every build of it against the one-lane build, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dab_lanes.h"

namespace mv {
namespace {

// Within `ulps` float steps of the double-precision value.
::testing::AssertionResult NearInUlps(float got, double want, double ulps)
{
    // The size of one float step at `want`: a float has 23 fraction bits, so for 0.75, with ilogb
    // -1, it is 2^-24. The 1e-30 floor keeps ilogb away from zero, where it has no usable
    // exponent. Any smaller `want` is held to the absolute step 2^-123: exp(-80), about 1.8e-35,
    // is measured by that and not by its own finer step.
    const double step = std::ldexp(1.0, std::ilogb(std::fmax(std::fabs(want), 1e-30)) - 23);
    // A NaN result fails here, because the comparison is then false.
    if (std::fabs(static_cast<double>(got) - want) <= ulps * step)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " is not within " << ulps << " ulps of " << want;
}

TEST(DabMaths, SineAndCosineAreTheLibrarysWithinRounding)
{
    // Several angles sit in pairs just either side of pi/4, pi/2 and pi, where an error in
    // reducing the angle to a quadrant would show. The tiny ones check that the sine keeps its
    // relative precision near zero.
    const float angles[] = {0.0f,   -0.0f,  1e-20f, 3e-7f,   -0.001f, 0.01f,  0.0625f, 0.15f,  -0.15f, 0.7853f,
                            0.7854f, 1.0f,  1.5707f, 1.5709f, 2.5f,    3.1415f, -3.1417f, 4.0f,  5.5f,  -6.2831f,
                            12.0f,  100.0f, -2048.5f, 9999.0f};
    for (const float th : angles) {
        float s, cm1;
        DabSinCos(th, s, cm1);
        EXPECT_TRUE(NearInUlps(s, std::sin(static_cast<double>(th)), 0.5001)) << th;
        // cos th rounded to float, minus 1: exact once the cosine is.
        const float c = static_cast<float>(std::cos(static_cast<double>(th)));
        // The value wanted is the rounded cosine less 1, not a more precise cos th - 1. At 3e-7
        // the true difference is about -4.5e-14, but the cosine rounds to 1 and cm1 must be
        // exactly 0.
        EXPECT_EQ(cm1, c - 1.0f) << th;
    }
    float s, cm1;
    DabSinCos(3e5f, s, cm1);  // held at 1e5
    float s_cap, cm1_cap;
    DabSinCos(1e5f, s_cap, cm1_cap);
    EXPECT_EQ(s, s_cap);
    EXPECT_EQ(cm1, cm1_cap);
}

TEST(DabMaths, PowerAndExponentialAreTheLibrarysWithinRounding)
{
    // 0.7071 and 0.7072 lie either side of sqrt(1/2), and 0.999999 has a logarithm close to zero,
    // where relative error is hardest to keep.
    struct Case {
        float b, e;
    } powers[] = {{0.0f, 2.0f},  {1e-31f, 6.0f}, {1e-20f, 1.5f}, {0.001f, 6.0f},   {0.25f, 3.5f},
                  {0.5f, 2.0f},  {0.7071f, 4.0f}, {0.7072f, 4.0f}, {0.9f, 1.000001f}, {0.999999f, 6.0f},
                  {0.123f, 5.25f}, {0.8f, 1.0f}};
    for (const Case &c : powers) {
        // Bases under 1e-30 count as zero, which covers the first two cases; the rest are compared
        // with the double-precision power.
        const double want = c.b < 1e-30f ? 0.0 : std::pow(static_cast<double>(c.b), static_cast<double>(c.e));
        EXPECT_TRUE(NearInUlps(DabPow01(c.b, c.e), want, 0.5001)) << c.b << "^" << c.e;
    }
    const float xs[] = {0.0f, -1e-9f, -1e-4f, -0.05f, -0.3466f, -0.5f, -1.0f, -3.0f, -20.0f, -80.0f};
    for (const float x : xs)
        EXPECT_TRUE(NearInUlps(DabExpNeg(x), std::exp(static_cast<double>(x)), 0.5001)) << x;
}

// One tool setting for a run. The geometry and the pressure are fixed in RunCase.
struct RuleCase {
    const char *name;
    LaneRule rule;
    // Above 0, the squared relative distance q is raised to this power; at 0, q is used as it is.
    float hardness_exp;
    bool frozen;
    // The meaning follows the rule: (vx, vy) is the motion for kMotion, the line's normal for
    // kReflection and the constant offset for kOffset. `rate` scales the twirl angle or the radial
    // offset, and `relax` sets the gain.
    float vx, vy, rate, relax;
};

// Order matters: EveryBuildGivesTheOneLaneBits takes kRules[2] as its twirl. The reflection normal
// (0.6, -0.8) has length 1, which the mirror formula needs. At pressure 0.8 the rate -4.7 turns
// the centre by up to -3.76 radians, well beyond pi/2.
const RuleCase kRules[] = {
    {"warp", LaneRule::kMotion, 0.0f, false, 3.0f, -1.0f, 0.0f, 0.0f},
    {"warp hard", LaneRule::kMotion, 3.5f, true, 3.0f, -1.0f, 0.0f, 0.0f},
    {"twirl", LaneRule::kTwirl, 0.0f, false, 0.0f, 0.0f, 0.1f, 0.0f},
    {"twirl past a quadrant", LaneRule::kTwirl, 6.0f, false, 0.0f, 0.0f, -4.7f, 0.0f},
    {"twirl frozen", LaneRule::kTwirl, 2.0f, true, 0.0f, 0.0f, 0.6f, 0.0f},
    {"pucker", LaneRule::kRadial, 1.5f, false, 0.0f, 0.0f, 0.016f, 0.0f},
    {"reflection", LaneRule::kReflection, 0.0f, true, 0.6f, -0.8f, 0.0f, 0.4f},
    {"clone", LaneRule::kOffset, 4.0f, false, 40.0f, -7.0f, 0.0f, 0.2f},
    {"reconstruction", LaneRule::kRelax, 0.0f, false, 0.0f, 0.0f, 0.0f, 0.1f},
};

// Being odd, it leaves a partial group at any even lane width: 5 nodes over with 8 lanes, 13 with
// 16.
constexpr int kNodes = 93;  // not a whole number of lane groups

struct RunResult {
    std::vector<float> t, ox, oy, gain;
};

// Runs one row of nodes through `form`. Node k lies at hx = (k - 47) * 2 - 1.3 from the dab
// centre, from -95.3 to 88.7, so with radius 90 the first three nodes of the row hy = 0 fall
// outside the dab. FollowTheToolFormulas repeats these constants and must change with them.
RunResult RunCase(DabRunFn form, const RuleCase &c, float hy, const std::vector<float> &keep)
{
    DabRun run;
    run.count = kNodes;
    run.i0 = -47;
    run.spacing = 2.0f;
    run.hy = hy;
    run.cx = 1.3f;
    run.inv_r2 = 1.0f / (90.0f * 90.0f);
    run.pressure = 0.8f;
    run.hardness_exp = c.hardness_exp;
    run.keep = c.frozen ? keep.data() : nullptr;
    run.rule = c.rule;
    run.vx = c.vx;
    run.vy = c.vy;
    run.rate = c.rate;
    run.relax = c.relax;
    RunResult r;
    // The slack gives a form room to finish its last group of lanes beyond kNodes; the tests
    // compare the first kNodes entries.
    for (auto *v : {&r.t, &r.ox, &r.oy, &r.gain})
        v->assign(kNodes + kDabRunSlack, 0.0f);
    form(run, DabRunOut{r.t.data(), r.ox.data(), r.oy.data(), r.gain.data()});
    return r;
}

// Every fifth node is fully frozen and the others fall from 0.99 to 0.08. Neighbours differ, so a
// weight read for the wrong lane changes the result.
std::vector<float> Keep()
{
    std::vector<float> keep(kNodes + kDabRunSlack, 0.0f);
    for (int k = 0; k < kNodes; ++k)
        keep[k] = k % 5 == 0 ? 0.0f : 1.0f - 0.01f * static_cast<float>(k);
    return keep;
}

// The rules whose gain is meaningful; for the others the tests leave `gain` unread.
bool Relaxes(LaneRule rule)
{
    return rule == LaneRule::kReflection || rule == LaneRule::kOffset || rule == LaneRule::kRelax;
}

// Each node's quantities as the tool formulas give them, in double.
TEST(DabRuns, FollowTheToolFormulas)
{
    const std::vector<float> keep = Keep();
    for (const RuleCase &c : kRules) {
        SCOPED_TRACE(c.name);
        for (const float hy : {0.0f, -33.0f, 71.5f}) {
            // The formulas are checked on the one-lane build alone. The bitwise test below ties
            // the wide builds to it, so the tolerances here need not allow for them.
            const RunResult r = RunCase(DabRunScalar(), c, hy, keep);
            int weighted = 0;
            for (int k = 0; k < kNodes; ++k) {
                const double hx = (-47.0 + k) * 2.0 - 1.3;
                const double q = (hx * hx + static_cast<double>(hy) * hy) / (90.0 * 90.0);
                double t = 0.0;
                if (q < 1.0) {
                    // Example for plain warp at k = 25, hy = 0: hx = -45.3, q = 2052.09 / 8100 =
                    // 0.2533, and the weight is 0.8 * 0.7467^2 = 0.446.
                    const double b = c.hardness_exp > 0.0f ? std::pow(q, static_cast<double>(c.hardness_exp)) : q;
                    t = 0.8 * (1.0 - b) * (1.0 - b) * (c.frozen ? keep[k] : 1.0);
                }
                // Reflection paints the side where the dot product with the normal is negative;
                // nodes on the line itself get no weight.
                if (c.rule == LaneRule::kReflection && hx * c.vx + hy * c.vy >= 0.0)
                    t = 0.0;
                // q's own rounding grows with the power.
                ASSERT_NEAR(r.t[k], t, 2e-7 * (1.0 + c.hardness_exp)) << k;
                // Outside the dab, on a fully frozen node or on Reflection's idle side the weight
                // must be exactly 0, not merely small.
                if (!(t > 0.0)) {
                    EXPECT_EQ(r.t[k], 0.0f) << k;
                    continue;
                }
                // The offsets and gains for the weight the lanes gave.
                const double w = r.t[k];
                double ox = 0.0, oy = 0.0;
                switch (c.rule) {
                case LaneRule::kMotion:
                    ox = -w * c.vx;
                    oy = -w * c.vy;
                    break;
                case LaneRule::kTwirl: {
                    const double th = r.t[k] * c.rate;  // the angle as the lanes round it
                    // Rotation about the centre, less the starting point. A quarter turn takes (1,
                    // 0) to (0, -1), an offset of (-1, -1).
                    ox = (std::cos(th) - 1.0) * hx + std::sin(th) * hy;
                    oy = (std::cos(th) - 1.0) * hy - std::sin(th) * hx;
                    break;
                }
                case LaneRule::kRadial:
                    ox = w * c.rate * hx;
                    oy = w * c.rate * hy;
                    break;
                case LaneRule::kReflection: {
                    const double d = hx * c.vx + hy * c.vy;
                    // Mirrors the node across the line. For (10, 20), d = 6 - 16 = -10 and the
                    // offset is (12, -16), which gives (22, 4), where d is +10. The weight is
                    // absent here because it acts through the gain.
                    ox = -2.0 * d * c.vx;
                    oy = -2.0 * d * c.vy;
                    break;
                }
                case LaneRule::kOffset:
                    ox = c.vx;
                    oy = c.vy;
                    break;
                default:
                    break;
                }
                ++weighted;
                // Rounding error grows with the distance from the centre; the floor of 1 keeps a
                // usable tolerance for nodes close to it.
                const double scale = std::fmax(std::fabs(hx) + std::fabs(hy), 1.0);
                EXPECT_NEAR(r.ox[k], ox, 4e-7 * scale * std::fmax(std::fabs(c.vx), 1.0)) << k;
                EXPECT_NEAR(r.oy[k], oy, 4e-7 * scale * std::fmax(std::fabs(c.vy), 1.0)) << k;
                if (Relaxes(c.rule)) {
                    EXPECT_NEAR(r.gain[k], 1.0 - std::exp(-w * c.relax), 1.2e-7) << k;
                }
            }
            // Guards against a run that passes because nothing had weight. The tightest case is
            // Reflection at hy = -33: k = 6 to 25 is painted, 4 of those 20 nodes are frozen, and
            // 16 remain against a bound of 15.
            if (std::fabs(hy) < 60.0f) {
                EXPECT_GT(weighted, kNodes / 6);  // Reflection takes one side
            }
        }
    }
}

// The wide builds store what the one-lane build stores: every node's
// weight, offset and gain, bit for bit, including the lanes past a run's
// last group.
TEST(DabRuns, EveryBuildGivesTheOneLaneBits)
{
    const std::vector<float> keep = Keep();
    const DabRunFn wide[] = {DabRunAvx2(), DabRunAvx512()};
    int compared = 0;
    for (const DabRunFn form : wide) {
        if (!form)
            continue;
        for (const RuleCase &c : kRules) {
            SCOPED_TRACE(c.name);
            // At 89.99 just two nodes, hx = -1.3 and 0.7, are inside the radius, so almost every
            // lane is masked out.
            for (const float hy : {0.0f, -33.0f, 71.5f, 89.99f}) {
                const RunResult want = RunCase(DabRunScalar(), c, hy, keep);
                const RunResult got = RunCase(form, c, hy, keep);
                // Comparing bytes also tells -0 from 0, which a float comparison would let pass.
                EXPECT_EQ(std::memcmp(got.t.data(), want.t.data(), sizeof(float) * kNodes), 0) << hy;
                EXPECT_EQ(std::memcmp(got.ox.data(), want.ox.data(), sizeof(float) * kNodes), 0) << hy;
                EXPECT_EQ(std::memcmp(got.oy.data(), want.oy.data(), sizeof(float) * kNodes), 0) << hy;
                if (Relaxes(c.rule)) {
                    EXPECT_EQ(std::memcmp(got.gain.data(), want.gain.data(), sizeof(float) * kNodes), 0) << hy;
                }
                ++compared;
            }
        }
    }
    // The maths themselves, over many arguments, through the twirl and
    // relaxing rules: weight 1 everywhere (inv_r2 0) makes the angle and the
    // relaxation rate those of the case.
    for (const DabRunFn form : wide) {
        if (!form)
            continue;
        for (int k = 0; k < 2000; ++k) {
            RuleCase c = kRules[2];
            // Sweeps the angle rate from -20 to about 20 and the exponent from 1 to about 6.
            c.rate = -20.0f + 0.02003f * static_cast<float>(k);
            c.hardness_exp = 1.0f + 0.0025f * static_cast<float>(k);
            DabRun run;
            run.count = kNodes;
            // Shifts the row by one node per pass. The farthest node is at 2044 * 0.37, about 756,
            // inside the radius of 1000, so every node carries weight.
            run.i0 = -47 + k;
            run.spacing = 0.37f;
            run.hy = 1.0f;
            run.cx = 0.0f;
            run.inv_r2 = 1.0f / (1000.0f * 1000.0f);
            run.pressure = 1.0f;
            run.hardness_exp = c.hardness_exp;
            run.rule = LaneRule::kTwirl;
            run.rate = c.rate;
            for (const LaneRule rule : {LaneRule::kTwirl, LaneRule::kRelax}) {
                run.rule = rule;
                run.relax = 0.01f * static_cast<float>(k);
                RunResult a, b;
                for (auto *v : {&a.t, &a.ox, &a.oy, &a.gain, &b.t, &b.ox, &b.oy, &b.gain})
                    v->assign(kNodes + kDabRunSlack, 0.0f);
                DabRunScalar()(run, DabRunOut{a.t.data(), a.ox.data(), a.oy.data(), a.gain.data()});
                form(run, DabRunOut{b.t.data(), b.ox.data(), b.oy.data(), b.gain.data()});
                ASSERT_EQ(std::memcmp(a.t.data(), b.t.data(), sizeof(float) * kNodes), 0) << k;
                ASSERT_EQ(std::memcmp(a.ox.data(), b.ox.data(), sizeof(float) * kNodes), 0) << k;
                ASSERT_EQ(std::memcmp(a.oy.data(), b.oy.data(), sizeof(float) * kNodes), 0) << k;
                if (rule == LaneRule::kRelax) {
                    ASSERT_EQ(std::memcmp(a.gain.data(), b.gain.data(), sizeof(float) * kNodes), 0) << k;
                }
            }
        }
    }
    // Comes last because `compared` stays 0 only when both wide forms were null.
    if (compared == 0)
        GTEST_SKIP() << "this processor runs no wide build";
}

}  // namespace
}  // namespace mv
