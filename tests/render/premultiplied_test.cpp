// The renderer's premultiplied RGBA float depth: the same pixels as the
// straight alpha-first float depth gives, premultiplied, in red, green, blue,
// alpha order (input alphas from 0 to 1 let the bicubic filter overshoot
// past 1 and below 0); rows may run either way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "render_fixtures.h"

namespace {

struct PremultipliedCase {
    const char *name;
    int edge_mode;
    bool bottom_up;  // the images are handed over last row first, with a negative row step
};

class PremultipliedDepth : public ::testing::TestWithParam<PremultipliedCase> {};

TEST_P(PremultipliedDepth, IsTheStraightRenderPremultiplied)
{
    const PremultipliedCase &pc = GetParam();
    const int w = 70, h = 45;
    MV_Frame F = mvtest::IdentityFrame(w, h);
    F.edge_mode = pc.edge_mode;
    const mv::FieldTable table = mvtest::MakeTable(F, 8.0f, {{0, 0}, {1, 0}, {0, 1}}, [](int i, int j, float &dx,
                                                                                          float &dy) {
        dx = 3.0f * std::sin(static_cast<float>(i) * 0.7f) + 2.0f;
        dy = 2.5f * std::cos(static_cast<float>(j) * 0.9f) - 1.0f;
    });

    // Straight alpha-first floats with every kind of alpha, and the same
    // colours premultiplied in red, green, blue, alpha order.
    mvtest::Image straight_in(w, h, mv::Depth32f), straight_out(w, h, mv::Depth32f);
    std::vector<float> pre_in(static_cast<std::size_t>(w) * h * 4), pre_out(pre_in.size(), -7.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float *s = straight_in.Pixel<float>(x, y);
            s[0] = static_cast<float>((x * 5 + y * 3) % 11) / 10.0f;
            for (int c = 1; c < 4; ++c)
                s[c] = static_cast<float>((x * c + y * 7 + c) % 13) / 12.0f;
            float *p = &pre_in[(static_cast<std::size_t>(y) * w + x) * 4];
            for (int c = 0; c < 3; ++c)
                p[c] = s[c + 1] * s[0];
            p[3] = s[0];
        }
    const std::function<bool()> never = [] { return false; };
    ASSERT_TRUE(mv::RenderCpu(F, table, straight_in.world, straight_out.world, never, 2));

    const std::int64_t row = static_cast<std::int64_t>(w) * 16;
    mv::CpuWorld in{pre_in.data(), row, w, h, mv::Depth32fPremultipliedRgba};
    mv::CpuWorld out{pre_out.data(), row, w, h, mv::Depth32fPremultipliedRgba};
    if (pc.bottom_up) {
        // Stored bottom row first: row 0 of the render is the last row in memory.
        std::vector<float> flipped(pre_in.size());
        for (int y = 0; y < h; ++y)
            std::copy_n(&pre_in[static_cast<std::size_t>(y) * w * 4], w * 4,
                        &flipped[static_cast<std::size_t>(h - 1 - y) * w * 4]);
        pre_in = flipped;
        in.data = pre_in.data() + static_cast<std::size_t>(h - 1) * w * 4;
        in.rowbytes = -row;
        out.data = pre_out.data() + static_cast<std::size_t>(h - 1) * w * 4;
        out.rowbytes = -row;
    }
    ASSERT_TRUE(mv::RenderCpu(F, table, in, out, never, 2));

    double worst = 0.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float *s = straight_out.Pixel<float>(x, y);
            const int my = pc.bottom_up ? h - 1 - y : y;
            const float *p = &pre_out[(static_cast<std::size_t>(my) * w + x) * 4];
            const double alpha = static_cast<double>(s[0]);
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::fabs(static_cast<double>(p[c]) - static_cast<double>(s[c + 1]) * alpha));
            worst = std::max(worst, std::fabs(static_cast<double>(p[3]) - alpha));
        }
    EXPECT_LE(worst, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, PremultipliedDepth,
                         ::testing::Values(PremultipliedCase{"Transparent", MV_EDGE_TRANSPARENT, false},
                                           PremultipliedCase{"Repeat", MV_EDGE_REPEAT, false},
                                           PremultipliedCase{"TransparentBottomUp", MV_EDGE_TRANSPARENT, true},
                                           PremultipliedCase{"RepeatBottomUp", MV_EDGE_REPEAT, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
