// Renders through the headless host and the real module, next to the renderer
// driven directly with a frame written out by hand.
#pragma once

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cpu_renderer.h"
#include "field_table.h"
#include "host_fixture.h"
#include "param_values.h"
#include "params.h"
#include "render.h"

namespace mvtest {

using mv::headless::Image;
using mv::headless::Renderer;
using mv::headless::RenderSpec;

// A smooth picture: colour ramps and a soft wave, opaque unless `alpha_ramp`.
inline std::shared_ptr<const Image> SmoothLayer(A_long w, A_long h, mv::headless::PixelDepth depth, bool alpha_ramp = false,
                                                A_long padding = 24)
{
    auto image = std::make_shared<Image>();
    // The padding makes rowbytes larger than the pixels of a row, so code that steps by width
    // instead of rowbytes gives wrong pixels.
    image->Allocate(w, h, depth, padding);
    for (A_long y = 0; y < h; ++y) {
        for (A_long x = 0; x < w; ++x) {
            // Alpha first, then red, green and blue, none of them multiplied by alpha. std::max
            // keeps the divisor at 1 for a layer one pixel wide or high, as in SmoothLayer(500,
            // 1), where the ramp is then 0.
            const float v[4] = {alpha_ramp ? 0.25f + 0.75f * x / std::max<A_long>(w - 1, 1) : 1.0f,
                                static_cast<float>(x) / std::max<A_long>(w - 1, 1),
                                static_cast<float>(y) / std::max<A_long>(h - 1, 1),
                                0.5f + 0.4f * std::sin(x * 0.05f) * std::cos(y * 0.04f)};
            std::uint8_t *p = image->Row(y) + static_cast<std::size_t>(x) * image->PixelSize();
            for (int c = 0; c < 4; ++c) {
                if (depth == mv::headless::Depth8) {
                    p[c] = static_cast<std::uint8_t>(std::lround(v[c] * 255.0f));
                } else if (depth == mv::headless::Depth16) {
                    // Full scale at 16 bits is 32768, not 65535. The value is copied with memcpy
                    // because p is a plain byte pointer.
                    const auto q = static_cast<std::uint16_t>(std::lround(v[c] * 32768.0f));
                    std::memcpy(p + 2 * c, &q, 2);
                } else {
                    std::memcpy(p + 4 * c, &v[c], 4);
                }
            }
        }
    }
    return image;
}

// A smooth bump of shifts: nodes within `radius` nodes of node (ci, cj) move by
// up to (dx, dy), fading to 0 at the rim.
inline std::vector<std::uint8_t> BumpMesh(float spacing, int ci, int cj, int radius, float dx, float dy)
{
    mv::FieldStore store;
    store.spacing = spacing;
    for (int j = cj - radius; j <= cj + radius; ++j)
        for (int i = ci - radius; i <= ci + radius; ++i) {
            // Distance from the centre as a fraction of the radius, so radius must be at least 1.
            // With radius 6, a node 3 columns away has r = 0.5 and w = 0.5, and a peak of (14, -9)
            // becomes (7, -4.5) there.
            const float r = std::sqrt(static_cast<float>((i - ci) * (i - ci) + (j - cj) * (j - cj))) / radius;
            // Nodes on or beyond the rim are left unset instead of being stored as zero shifts.
            if (r >= 1.0f)
                continue;
            const float w = 0.5f + 0.5f * std::cos(r * 3.14159265f);
            store.SetNode(i, j, dx * w, dy * w);
        }
    return mv::WriteMesh(store);
}

// Nodes i0..i1, j0..j1 all moved by (dx, dy).
inline std::vector<std::uint8_t> BlockMesh(float spacing, int i0, int j0, int i1, int j1, float dx, float dy)
{
    mv::FieldStore store;
    store.spacing = spacing;
    // Both ends are inclusive: 0 to 15 each way fills the 16 x 16 nodes of one tile.
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i)
            store.SetNode(i, j, dx, dy);
    return mv::WriteMesh(store);
}

// The settings a direct render is given, spelled as the frame wants them.
struct DirectSettings {
    std::vector<std::uint8_t> mesh;
    // Render px per full-res px: 0.5 at half resolution.
    double ds_x = 1.0, ds_y = 1.0;
    double off_x = 0.0, off_y = 0.0;  // full-res px
    // A fraction, where the host's parameter is a percentage: 150 % is 1.5.
    float amount = 1.0f;
    int edge_mode = MV_EDGE_TRANSPARENT;
    // LegacyRenderPlacesOutputAndInputByTheirOrigins sets nothing but the mesh on both sides, so
    // these defaults have to give the same pixels as the effect's own parameter defaults.
    int aa_max = 4;
    int bicubic = 1;
};

// A host image as the renderer sees it; the depths number alike.
inline mv::CpuWorld WorldOf(const Image &image)
{
    // The same view serves sources and destinations, hence the cast; a const source relies on the
    // renderer just reading it. An image without bytes gets a null pointer.
    return mv::CpuWorld{image.bytes.empty() ? nullptr : const_cast<std::uint8_t *>(image.bytes.data()), image.rowbytes,
                        image.width, image.height, static_cast<mv::PixelDepth>(image.depth)};
}

// The renderer alone, for the output rectangle of `like`, reading `src`
// (whose origin gives its render position).
inline Image DirectRender(const DirectSettings &s, const Image &src, const Image &like)
{
    MV_Frame frame;
    // Fields not assigned below are then 0. The clearing must come before SetFrameTable, which
    // would otherwise be undone.
    std::memset(&frame, 0, sizeof frame);
    frame.out_x0 = like.origin_x;
    frame.out_y0 = like.origin_y;
    frame.out_w = like.width;
    frame.out_h = like.height;
    frame.src_x0 = src.origin_x;
    frame.src_y0 = src.origin_y;
    frame.src_w = src.width;
    frame.src_h = src.height;
    frame.ds_x = static_cast<float>(s.ds_x);
    frame.ds_y = static_cast<float>(s.ds_y);
    // Divided in double and narrowed once, since the results are compared byte for byte and an
    // extra rounding could show.
    frame.inv_ds_x = static_cast<float>(1.0 / s.ds_x);
    frame.inv_ds_y = static_cast<float>(1.0 / s.ds_y);
    frame.off_x = static_cast<float>(s.off_x);
    frame.off_y = static_cast<float>(s.off_y);
    frame.amount = s.amount;
    frame.edge_mode = s.edge_mode;
    frame.aa_max = s.aa_max;
    frame.bicubic = s.bicubic;
    // Matches the channel order that SmoothLayer writes.
    frame.alpha_index = MV_ALPHA_FIRST;
    mv::FieldTable table;
    std::string error;
    // The table is built for the output rectangle in mesh space: render px divided by the scale,
    // less the offset. At half resolution with offset 100, x = 50 gives 50 / 0.5 - 100 = 0. EXPECT
    // is used because ASSERT does not compile in a function that returns a value.
    EXPECT_TRUE(mv::BuildFieldTable(s.mesh.data(), s.mesh.size(), like.origin_x / s.ds_x - s.off_x,
                                    like.origin_y / s.ds_y - s.off_y,
                                    (like.origin_x + like.width) / s.ds_x - s.off_x,
                                    (like.origin_y + like.height) / s.ds_y - s.off_y, table, &error))
        << error;
    mv::SetFrameTable(frame, table);
    Image out;
    out.Allocate(like.width, like.height, like.depth, 8);
    out.origin_x = like.origin_x;
    out.origin_y = like.origin_y;
    // No abort check, and 0 threads leaves the number to the renderer.
    EXPECT_TRUE(mv::RenderCpu(frame, table, WorldOf(src), WorldOf(out), nullptr, 0));
    return out;
}

// Pixel rows compared without their padding.
inline bool SamePixels(const Image &a, const Image &b, std::string *where = nullptr)
{
    // The origins count too: equal pixels at another position are a difference.
    if (a.width != b.width || a.height != b.height || a.depth != b.depth || a.origin_x != b.origin_x ||
        a.origin_y != b.origin_y) {
        if (where)
            *where = "geometry differs";
        return false;
    }
    for (A_long y = 0; y < a.height; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), static_cast<std::size_t>(a.width) * a.PixelSize()) != 0) {
            // Names the first row that differs. The string is left untouched when the images
            // match, and the pointer may be null.
            if (where)
                *where = "row " + std::to_string(y);
            return false;
        }
    return true;
}

// Channel c of pixel (x, y) in [0, 1] units.
inline float Channel(const Image &image, A_long x, A_long y, int c)
{
    const std::uint8_t *p = image.Row(y) + static_cast<std::size_t>(x) * image.PixelSize();
    if (image.depth == mv::headless::Depth8)
        return p[c] / 255.0f;
    if (image.depth == mv::headless::Depth16) {
        std::uint16_t v;
        std::memcpy(&v, p + 2 * c, 2);
        // Not clamped, so values above 32768 come out above 1.
        return v / 32768.0f;
    }
    float f;
    std::memcpy(&f, p + 4 * c, 4);
    return f;
}

class RenderTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        Apply();
        // Built last, from the host that the base class's SetUp has prepared.
        renderer_ = std::make_unique<Renderer>(*host_, module());
    }

    void TearDown() override
    {
        // The reverse of SetUp: the renderer was built on *host_ and the module, so it goes before
        // the base class tears down.
        renderer_.reset();
        HostTest::TearDown();
    }

    void SetMesh(const std::vector<std::uint8_t> &bytes) { host_->SetArbBytes(mv::kParamDistortionMesh, bytes); }
    // Popup values count from 1: 2 selects repeat, and any mode other than MV_EDGE_REPEAT selects
    // 1.
    void SetEdges(int mode) { mv::headless::SetPopupValue(*host_, mv::kParamEdges, mode == MV_EDGE_REPEAT ? 2 : 1); }
    void SetPercentage(double p) { mv::headless::SetFloatValue(*host_, mv::kParamDistortionPercentage, p); }

    std::unique_ptr<Renderer> renderer_;
};

}  // namespace mvtest
