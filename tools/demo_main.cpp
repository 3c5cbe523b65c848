// Builds a distortion node by node (a twirl and a bulge), stores it in the
// serialized form, flattens it for the rendered region and renders the sample
// image through the CPU renderer at 8, 16 and 32 bits per channel.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "cpu_renderer.h"
#include "cpu_world_of.h"
#include "field_store.h"
#include "field_table.h"
#include "image_io.h"
#include "mesh_format.h"

namespace {

// Centre and radius are in pixels. angle is the turn in radians at the centre, fading to none at
// the radius.
struct Swirl {
    float cx, cy, radius, angle;
};
// strength is the share by which the distance to the centre shrinks there; it fades to nothing at
// the radius.
struct Bulge {
    float cx, cy, radius, strength;
};

// U such that the output at p shows the source at p + U(p).
void Shift(const Swirl &s, const Bulge &b, float x, float y, float &dx, float &dy)
{
    // The swirl moves the point first and the bulge then acts on the moved point, so swapping the
    // two steps would give another picture where they overlap.
    float sx = x, sy = y;
    float hx = sx - s.cx, hy = sy - s.cy;
    float r = std::sqrt(hx * hx + hy * hy);
    if (r < s.radius) {
        // Squaring the falloff lets the turn die out smoothly at the rim: halfway out, an angle of
        // 1.6 becomes 1.6 * 0.25 = 0.4 radians.
        float fall = 1.0f - r / s.radius;
        float th = s.angle * fall * fall;
        sx = s.cx + std::cos(th) * hx - std::sin(th) * hy;
        sy = s.cy + std::sin(th) * hx + std::cos(th) * hy;
    }
    float gx = sx - b.cx, gy = sy - b.cy;
    // q is the squared distance relative to the radius, so the test against 1 needs no square
    // root.
    float q = (gx * gx + gy * gy) / (b.radius * b.radius);
    if (q < 1.0f) {
        // With strength 0.45, k is 0.55 at the centre and about 0.75 halfway out (q = 0.25). The
        // source point lies nearer the centre than the output point, which magnifies the picture.
        float k = 1.0f - b.strength * (1.0f - q) * (1.0f - q);
        sx = b.cx + gx * k;
        sy = b.cy + gy * k;
    }
    dx = sx - x;
    dy = sy - y;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string sample = std::string(MV_SAMPLE_DIR) + "/astronaut.png";
    std::string out_dir = argc > 1 ? argv[1] : "out";
    std::string error;

    // Read only for its size; the render loop below reads the image again at each depth.
    mv::headless::Image probe;
    if (!mv::headless::ReadImage(sample, mv::headless::Depth8, probe, error)) {
        std::fprintf(stderr, "cannot read %s: %s\n", sample.c_str(), error.c_str());
        return 1;
    }
    const int W = probe.width, H = probe.height;

    mv::FieldStore store;
    store.spacing = mv::DefaultSpacing(W, H);
    const Swirl swirl{0.42f * W, 0.40f * H, 0.30f * W, 1.6f};
    const Bulge bulge{0.70f * W, 0.72f * H, 0.22f * W, 0.45f};
    // Rounded up, and the loops include the last index, so the nodes reach or pass the far edge: a
    // width of 100 at spacing 8 gives nodes 0 to 13, the last at 104.
    const int ni = static_cast<int>(std::ceil(W / store.spacing)), nj = static_cast<int>(std::ceil(H / store.spacing));
    for (int j = 0; j <= nj; ++j)
        for (int i = 0; i <= ni; ++i) {
            float dx, dy;
            Shift(swirl, bulge, static_cast<float>(i) * store.spacing, static_cast<float>(j) * store.spacing, dx, dy);
            // Points outside both shapes come back with a shift of exactly zero and need no stored
            // node.
            if (dx != 0.0f || dy != 0.0f)
                store.SetNode(i, j, dx, dy);
        }
    // Pruned before writing, so the stored bytes and the table built from them hold the same
    // reduced field.
    store.Prune(1e-4f);
    std::vector<std::uint8_t> mesh = mv::WriteMesh(store);
    std::string mesh_path = out_dir + "/demo.mvdm";
    // The temporary stream closes at the end of this statement, which flushes the file before the
    // demo goes on.
    std::ofstream(mesh_path, std::ios::binary).write(reinterpret_cast<const char *>(mesh.data()),
                                                     static_cast<std::streamsize>(mesh.size()));

    mv::FieldTable table;
    // Builds from the serialized bytes, not from store, so the render also shows that the stored
    // form reads back.
    if (!mv::BuildFieldTable(mesh.data(), mesh.size(), 0.0, 0.0, W, H, table, &error)) {
        std::fprintf(stderr, "stored mesh unreadable: %s\n", error.c_str());
        return 1;
    }

    // Zeroed first, so fields not set below are 0. Source and output share one size and a scale of
    // 1, which makes this a full-resolution render.
    MV_Frame F{};
    F.out_w = F.src_w = W;
    F.out_h = F.src_h = H;
    F.ds_x = F.ds_y = F.inv_ds_x = F.inv_ds_y = 1.0f;
    F.amount = 1.0f;
    F.edge_mode = MV_EDGE_REPEAT;
    F.aa_max = 4;
    F.bicubic = 1;
    F.alpha_index = MV_ALPHA_FIRST;
    mv::SetFrameTable(F, table);

    std::printf("distortion: %zu tiles at spacing %.0f, largest shift %.1f px, %zu bytes stored in %s\n",
                store.tiles.size(), static_cast<double>(store.spacing), static_cast<double>(store.MaxShift()),
                mesh.size(), mesh_path.c_str());
    struct Out {
        mv::headless::PixelDepth depth;
        const char *name;
    };
    // Each pass reads the source at its own depth, so the 16 and 32 bit renders do not start from
    // pixels already reduced to 8 bits. The first failure ends the run with 1 and keeps the files
    // already written.
    for (Out o : {Out{mv::headless::Depth8, "demo_8bit.png"}, Out{mv::headless::Depth16, "demo_16bit.png"}, Out{mv::headless::Depth32f, "demo_32bit.exr"}}) {
        mv::headless::Image src, dst;
        if (!mv::headless::ReadImage(sample, o.depth, src, error)) {
            std::fprintf(stderr, "cannot read %s: %s\n", sample.c_str(), error.c_str());
            return 1;
        }
        dst.Allocate(W, H, o.depth);
        mv::RenderCpu(F, table, mvtool::CpuWorldOf(src), mvtool::CpuWorldOf(dst), {}, 0);
        std::string path = out_dir + "/" + o.name;
        if (!mv::headless::WriteImage(path, dst, {}, error)) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        std::printf("wrote %s\n", path.c_str());
    }
    return 0;
}
