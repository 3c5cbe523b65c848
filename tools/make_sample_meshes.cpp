// Writes the bundled scene's distortion meshes: a twirl, a bulge beside a
// pucker, and a wave that also pulls the picture past the layer's right edge.
// Usage: mv_sample_meshes OUT_DIR (the files in samples/ were made this way).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "field_store.h"
#include "mesh_format.h"

namespace {

constexpr float kSize = 512.0f;   // the sample image is 512 x 512
constexpr float kSpacing = 8.0f;  // coarser than the default: small files, smooth shapes

using Shift = std::function<void(float x, float y, float &dx, float &dy)>;

// Output at p shows the source at p + U(p): U rotates p about the centre.
Shift Twirl(float cx, float cy, float radius, float angle)
{
    return [=](float x, float y, float &dx, float &dy) {
        const float hx = x - cx, hy = y - cy, r = std::sqrt(hx * hx + hy * hy);
        if (r >= radius)
            return;
        const float fall = 1.0f - r / radius, th = angle * fall * fall;
        dx += cx + std::cos(th) * hx - std::sin(th) * hy - x;
        dy += cy + std::sin(th) * hx + std::cos(th) * hy - y;
    };
}

// strength > 0 magnifies (reads closer to the centre), < 0 shrinks.
Shift Bulge(float cx, float cy, float radius, float strength)
{
    return [=](float x, float y, float &dx, float &dy) {
        const float gx = x - cx, gy = y - cy, q = (gx * gx + gy * gy) / (radius * radius);
        if (q >= 1.0f)
            return;
        const float k = -strength * (1.0f - q) * (1.0f - q);
        dx += gx * k;
        dy += gy * k;
    };
}

Shift Wave(float amplitude, float wavelength)
{
    return [=](float x, float y, float &dx, float &dy) {
        dx += amplitude * std::sin(y * 6.2831853f / wavelength) * std::sin(x * 3.1415927f / kSize);
        dy += 0.3f * amplitude * std::sin(x * 6.2831853f / wavelength);
        // Past the right edge the field reads back inside, so transparent
        // edges grow the result there.
        if (x > kSize - 64.0f)
            dx -= 56.0f * std::min(1.0f, (x - (kSize - 64.0f)) / 64.0f);
    };
}

bool Write(const std::string &path, const std::vector<Shift> &shifts, float x_reach)
{
    mv::FieldStore store;
    store.spacing = kSpacing;
    const int ni = static_cast<int>(std::ceil(x_reach / kSpacing)), nj = static_cast<int>(kSize / kSpacing);
    for (int j = 0; j <= nj; ++j)
        for (int i = 0; i <= ni; ++i) {
            float dx = 0.0f, dy = 0.0f;
            for (const Shift &s : shifts)
                s(i * kSpacing, j * kSpacing, dx, dy);
            if (dx != 0.0f || dy != 0.0f)
                store.SetNode(i, j, dx, dy);
        }
    store.Prune(1e-3f);
    const std::vector<std::uint8_t> bytes = mv::WriteMesh(store);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", path.c_str());
        return false;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mv_sample_meshes OUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = Write(dir + "/twirl.mvdm", {Twirl(0.42f * kSize, 0.40f * kSize, 0.30f * kSize, 2.2f)}, kSize);
    ok = Write(dir + "/bulge.mvdm",
               {Bulge(0.45f * kSize, 0.36f * kSize, 0.26f * kSize, 0.55f),
                Bulge(0.72f * kSize, 0.76f * kSize, 0.18f * kSize, -0.6f)},
               kSize) && ok;
    ok = Write(dir + "/wave.mvdm", {Wave(14.0f, 96.0f)}, kSize + 64.0f) && ok;
    std::vector<Shift> none;
    ok = Write(dir + "/still.mvdm", none, kSize) && ok;
    return ok ? 0 : 1;
}
