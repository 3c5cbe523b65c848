/*
 * Builds the grid polylines of the mesh view and rebuilds them only when their inputs change.
 * UpdateMeshLines hashes the inputs and returns early on a matching key; otherwise it parses the
 * stored mesh into a temporary FieldStore, which AddLine queries at each sample along each grid
 * line. Only the key and the polylines outlive the call, in the caller's MeshLines.
 */
#include "mesh_lines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "field_store.h"
#include "mesh_format.h"

namespace mv {
namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t Fnv1a(std::uint64_t hash, const std::uint8_t *bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= kFnvPrime;
    }
    return hash;
}

// Splitting the bits with shifts gives the same key on any host byte order. Bits are hashed, not
// values, so 0.0 and -0.0 give different keys.
std::uint64_t Fnv1aFloat(std::uint64_t hash, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint8_t le[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    return Fnv1a(hash, le, 4);
}

// One grid line from (x0, y0) to (x1, y1), sampled and moved to where the
// distorted image shows each sample.
void AddLine(const FieldStore &field, const MeshViewInputs &in, double sample, double x0, double y0, double x1,
             double y1, MeshLines &lines)
{
    const double length = std::hypot(x1 - x0, y1 - y0);
    // At least one piece, so a zero-length line gets two points and t never divides by zero. A
    // length of 105 with samples 10 apart gives 11 pieces and 12 points.
    const long n = std::max(static_cast<long>(std::ceil(length / sample)), 1L);
    std::vector<PointF> &line = lines.polylines.emplace_back();
    line.reserve(static_cast<std::size_t>(n) + 1);
    for (long i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        const float qx = static_cast<float>(x0 + (x1 - x0) * t);
        const float qy = static_cast<float>(y0 + (y1 - y0) * t);
        PointF p{qx, qy};
        field.FindDisplayPoint(in.amount, in.offset_x, in.offset_y, qx, qy, p.x, p.y);
        line.push_back(p);
    }
}

}  // namespace

double MeshStepBase(std::int32_t mesh_size)
{
    switch (mesh_size) {
    case 1:
        return 20.0;
    case 3:
        return 80.0;
    default:
        return 40.0;
    }
}

MeshLineColour MeshLineColourOf(std::int32_t mesh_color)
{
    static const MeshLineColour kColors[9] = {
        {0.62f, 0.62f, 0.62f, 0.85f}, {1.0f, 0.85f, 0.1f, 0.85f}, {1.0f, 0.25f, 0.2f, 0.85f},
        {0.25f, 0.9f, 0.35f, 0.85f},  {0.3f, 0.55f, 1.0f, 0.85f}, {0.1f, 0.9f, 0.95f, 0.85f},
        {0.95f, 0.3f, 0.9f, 0.85f},   {1.0f, 1.0f, 1.0f, 0.85f},  {0.0f, 0.0f, 0.0f, 0.85f},
    };
    if (mesh_color < 1 || mesh_color > 9)
        mesh_color = 1;
    return kColors[mesh_color - 1];
}

std::uint64_t MeshLinesKey(const MeshViewInputs &in)
{
    std::uint64_t hash = Fnv1a(kFnvOffset, in.mesh, in.mesh ? in.mesh_size_bytes : 0);
    for (float v : {in.offset_x, in.offset_y, in.amount, in.width, in.height})
        hash = Fnv1aFloat(hash, v);
    return hash ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(in.mesh_size));
}

bool UpdateMeshLines(const MeshViewInputs &in, MeshLines &lines)
{
    const std::uint64_t key = MeshLinesKey(in);
    // The empty test forces a first build even if the computed key happens to equal the initial 0.
    if (key == lines.key && !lines.polylines.empty())
        return false;

    FieldStore field;
    if (!in.mesh || !ParseMesh(in.mesh, in.mesh_size_bytes, field, nullptr))
        field = FieldStore();
    // Key and lines are replaced before the size check, so an unusable size leaves an empty view
    // instead of stale lines.
    lines.key = key;
    lines.polylines.clear();

    const double w = static_cast<double>(in.width), h = static_cast<double>(in.height);
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0.0 || h < 0.0)
        return true;
    // The larger side divided by 160 limits the grid to 161 lines each way. A 1920 x 1080 layer
    // gives 12, so the default base of 40 wins; a side of 16000 gives a step of 100.
    const double step = std::max(std::max(w, h) / 160.0, MeshStepBase(in.mesh_size));
    const double sample = step / 4.0;
    // The half pixel of slack keeps a line that falls just past the edge: with a width of 799.6
    // and a step of 40, the line at 800 is still drawn.
    for (long k = 0; k * step <= w + 0.5; ++k)
        AddLine(field, in, sample, k * step, 0.0, k * step, h, lines);
    for (long k = 0; k * step <= h + 0.5; ++k)
        AddLine(field, in, sample, 0.0, k * step, w, k * step, lines);
    return true;
}

}  // namespace mv
