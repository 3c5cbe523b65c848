/*
 * Turns a stored distortion mesh into a grid of per-pixel shifts, repeating the render's rounding
 * and single-precision steps so that map and render agree. ExportMapFile drives the path: it
 * parses the mesh, has EvaluateShiftMap sample the field, then hands the shifts and the settings
 * to WriteMapFile. Evaluation checks the sizes before it allocates, gathers the tiles under the
 * layer once, and then queries only that window for each pixel.
 */
#include "map_export.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "mesh_format.h"

namespace mvtool {

namespace {

// A point parameter as a render at 1/downsample reads it: the host stores it
// in 16.16 fixed point, scales it to the render's resolution and rounds it
// again, and the effect divides the scale back out.
float RenderedPointValue(double full_res, int downsample)
{
    // With 10.3 at downsample 4, the stored value is 675021, the scaled one 168755 (from
    // 168755.25), and the result 675020 / 65536, about 10.299988. Using 10.3 directly would sample
    // the field at slightly different points than the render.
    const double ds = 1.0 / downsample;
    const double fixed = static_cast<double>(std::lround(full_res * 65536.0));
    const double scaled = static_cast<double>(std::lround(fixed * ds));
    const double v = scaled / 65536.0 / ds;
    return static_cast<float>(std::isfinite(v) ? v : 0.0);
}

// Rounds up so that a partial last pixel is kept: 1921 at downsample 2 gives 961.
int DownsampledSize(int full, int downsample)
{
    return (full + downsample - 1) / downsample;
}

}  // namespace

bool EvaluateShiftMap(const mv::FieldStore &field, const ExportSettings &settings, ShiftMap &out,
                      const Progress &progress, std::string &error)
{
    if (settings.layer_width < 1 || settings.layer_height < 1 || settings.layer_width > kMaxMapSide ||
        settings.layer_height > kMaxMapSide) {
        error = "the layer size must be 1 to " + std::to_string(kMaxMapSide) + " pixels on each side";
        return false;
    }
    if (settings.downsample < 1 || settings.downsample > 64) {
        error = "the downsampling must be 1 to 64";
        return false;
    }
    const int n = settings.downsample;
    const int w = DownsampledSize(settings.layer_width, n), h = DownsampledSize(settings.layer_height, n);
    if (static_cast<long long>(w) * h > kMaxMapPixels) {
        error = "a " + std::to_string(w) + " x " + std::to_string(h) + " map is more than the " +
                std::to_string(kMaxMapPixels) + " pixels a map may hold";
        return false;
    }

    // The values of the render's frame record, formed as render planning
    // forms them.
    const double amount_d = settings.percentage / 100.0;
    const float amount = static_cast<float>(std::isfinite(amount_d) ? amount_d : 1.0);
    const double ds_d = 1.0 / n;
    const float ds = static_cast<float>(ds_d);
    const float inv_ds = static_cast<float>(1.0 / ds_d);
    const float off_x = RenderedPointValue(settings.offset_x, n);
    const float off_y = RenderedPointValue(settings.offset_y, n);

    ShiftMap map;
    map.Allocate(w, h);

    // The tiles under the layer, looked up once for the whole map.
    mv::FieldWindow window;
    if (!field.tiles.empty() && field.spacing > 0.0f) {
        const double s = field.spacing;
        // Both floors round towards minus infinity, so node -1 falls in tile -1, not tile 0. The
        // clamp comes before the cast because converting an out-of-range double to an integer is
        // undefined.
        auto tile = [&](double p) {
            const double node = std::floor(p / s);
            const double t = std::floor(node / MV_TILE);
            return static_cast<std::int32_t>(std::max(-2147483647.0, std::min(2147483647.0, t)));
        };
        // Mesh coordinates are full-resolution pixels minus the offset. The range starts two
        // spacings before the layer and ends three past it, so the window also covers nodes
        // outside its edges.
        window.Gather(field, tile(-off_x - 2.0 * s), tile(-off_y - 2.0 * s),
                      tile(static_cast<double>(w) * n - off_x + 3.0 * s),
                      tile(static_cast<double>(h) * n - off_y + 3.0 * s));
    } else {
        window.Reset(field);
    }

    for (int y = 0; y < h; ++y) {
        // Asked every 32 rows, and before the zero-amount skip, so a cancel works there too.
        if (progress && (y & 31) == 0 && !progress(static_cast<double>(y) / h)) {
            error = "cancelled";
            return false;
        }
        if (amount == 0.0f)
            continue;  // the kernel does not evaluate the field at all
        const float Y = static_cast<float>(y) + 0.5f;
        const float fy = Y * inv_ds - off_y;
        for (int x = 0; x < w; ++x) {
            const float X = static_cast<float>(x) + 0.5f;
            // Back to full resolution before the offset is taken off: at downsample 2, pixel 10
            // has its centre at 10.5, which becomes 21, and an offset of 5 gives 16.
            const float fx = X * inv_ds - off_x;
            float ux, uy;
            // The pixel keeps the zero shift Allocate gave it.
            if (!window.EvaluateU(fx, fy, ux, uy))
                continue;
            float *d = map.At(x, y);
            // From full-resolution pixels to the map's own: a shift of 8 at 50 percent and
            // downsample 2 becomes 2.
            d[0] = amount * ux * ds;
            d[1] = amount * uy * ds;
        }
    }
    // Assigned only here, so a failure or cancel leaves the caller's map as it was.
    out = std::move(map);
    return true;
}

bool ExportMapFile(const std::string &mesh_path, const ExportSettings &settings, MapKind kind,
                   const std::string &map_path, const Progress &progress, std::string &error)
{
    std::ifstream in(mesh_path, std::ios::binary);
    if (!in) {
        error = mesh_path + ": cannot open";
        return false;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = mesh_path + ": cannot read";
        return false;
    }
    mv::FieldStore field;
    std::string why;
    if (!mv::ParseMesh(bytes.data(), bytes.size(), field, &why)) {
        error = mesh_path + ": not a readable distortion mesh: " + why;
        return false;
    }
    ShiftMap map;
    if (!EvaluateShiftMap(field, settings, map, progress, why)) {
        error = why;
        return false;
    }
    MapOrigin origin;
    origin.layer_width = settings.layer_width;
    origin.layer_height = settings.layer_height;
    origin.downsample = settings.downsample;
    origin.percentage = settings.percentage;
    origin.offset_x = settings.offset_x;
    origin.offset_y = settings.offset_y;
    if (!WriteMapFile(map_path, map, kind, origin, progress, why)) {
        // A cancel keeps its bare text, without a path, so that it can still be told from a real
        // write failure.
        error = why == "cancelled" ? why : map_path + ": cannot write: " + why;
        return false;
    }
    return true;
}

}  // namespace mvtool
