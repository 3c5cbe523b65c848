#include "tool_rules.h"

#include <algorithm>

#include "mirror.h"

namespace mv {

bool SetupDab(const DabRequest &r, DabContext &d)
{
    const BrushSettings &st = *r.settings;
    const MirrorCopy &copy = *r.copy;
    const float dt = static_cast<float>(r.dt);
    const float handed = Handedness(copy);
    const float alt = st.reverse ? -1.0f : 1.0f;

    d = DabContext();
    d.store = r.store;
    d.tool = st.tool;
    d.cx = MirrorX(copy, st.axis_x, r.x);
    d.cy = MirrorY(copy, st.axis_y, r.y);
    d.radius = st.size * 0.5f;
    d.inv_r2 = 1.0f / (d.radius * d.radius);
    d.pressure = st.pressure;
    d.hardness_exp = st.hardness > 0.0f ? std::min(st.hardness, 1.0f) * 5.0f + 1.0f : 0.0f;

    switch (st.tool) {
    case MV_TOOL_WARP:
        if (r.mx == 0.0f && r.my == 0.0f)
            return false;
        d.vx = MirrorVx(copy, r.mx);
        d.vy = MirrorVy(copy, r.my);
        return true;
    case MV_TOOL_SHIFT: {
        if (r.mx == 0.0f && r.my == 0.0f)
            return false;
        const float mx = MirrorVx(copy, r.mx), my = MirrorVy(copy, r.my);
        d.vx = handed * alt * my;
        d.vy = handed * alt * -mx;
        return true;
    }
    case MV_TOOL_TURBULENCE:
        d.rate = dt * 0.75f * d.radius;
        d.noise_scale = 1.0f / std::max((1.5f - 1.2f * st.jitter) * d.radius, 0.5f);
        d.tau = static_cast<float>(r.time);
        d.seed = r.seed;
        d.flip_x = copy.flip_x;
        d.flip_y = copy.flip_y;
        d.axis_x = st.axis_x;
        d.axis_y = st.axis_y;
        return true;
    case MV_TOOL_TWIRL_CW:
        d.rate = dt * handed * alt * 4.0f;
        return true;
    case MV_TOOL_TWIRL_CCW:
        d.rate = dt * handed * -alt * 4.0f;
        return true;
    case MV_TOOL_PUCKER:
    case MV_TOOL_BLOAT: {
        d.rate = dt * (st.tool == MV_TOOL_PUCKER ? alt : -alt) * 1.6f;
        // Stop where the centre already shows 12 times (Pucker) or a
        // twelfth (Bloat) of the linear size: the map would fold next.
        const FieldSample f = r.store->Evaluate(d.cx, d.cy);
        const float j0 = f.has ? f.j[0] : 0.0f, j1 = f.has ? f.j[1] : 0.0f;
        const float j2 = f.has ? f.j[2] : 0.0f, j3 = f.has ? f.j[3] : 0.0f;
        const float det = (1.0f + j0) * (1.0f + j3) - j1 * j2;
        if (d.rate > 0.0f && det > 144.0f)
            return false;
        if (d.rate < 0.0f && det < 0.0069444445f)
            return false;
        return true;
    }
    case MV_TOOL_REFLECTION: {
        if (!r.dir_valid)
            return false;
        const float dx = MirrorVx(copy, r.dir_x), dy = MirrorVy(copy, r.dir_y);
        d.vx = handed * alt * dy;
        d.vy = handed * alt * -dx;
        d.rate = dt * 8.0f;
        return true;
    }
    case MV_TOOL_CLONE:
        if (!r.clone_active)
            return false;
        d.vx = MirrorVx(copy, r.clone_off_x);
        d.vy = MirrorVy(copy, r.clone_off_y);
        d.rate = dt * 8.0f;
        return true;
    case MV_TOOL_RECONSTRUCT:
        d.rate = dt * 3.0f;
        d.recon_mode = st.recon_mode;
        d.copy = &copy;
        return true;
    default:
        return false;
    }
}

void TurbulenceVector(const DabContext &d, float nx, float ny, float &wx, float &wy)
{
    const float px = d.flip_x ? 2.0f * d.axis_x - nx : nx;
    const float py = d.flip_y ? 2.0f * d.axis_y - ny : ny;
    const float u = px * d.noise_scale, v = py * d.noise_scale, tau = d.tau;
    const float xs[4] = {u, 2.03f * u + 17.1f, u + 41.7f, 2.03f * u - 31.3f};
    const float ys[4] = {v, 2.03f * v - 5.3f, v - 23.9f, 2.03f * v + 11.9f};
    const float zs[4] = {tau, 1.7f * tau, tau, 1.7f * tau};
    const std::uint32_t seeds[4] = {d.seed, d.seed ^ 0xA511E9B3u, d.seed ^ 0x63D83595u, d.seed ^ 0x1B873593u};
    float n[4];
    ValueNoise3x4(xs, ys, zs, seeds, n);
    wx = 1.6f * (0.8f * n[0] + 0.4f * n[1]);
    wy = 1.6f * (0.8f * n[2] + 0.4f * n[3]);
    if (d.flip_x)
        wx = -wx;
    if (d.flip_y)
        wy = -wy;
}

void BeginTurbulence(const DabContext &d, ValueNoiseLine4 &noise)
{
    const float tau = d.tau;
    const float zs[4] = {tau, 1.7f * tau, tau, 1.7f * tau};
    const std::uint32_t seeds[4] = {d.seed, d.seed ^ 0xA511E9B3u, d.seed ^ 0x63D83595u, d.seed ^ 0x1B873593u};
    noise.SetZ(zs, seeds);
}

void BeginTurbulenceRow(const DabContext &d, ValueNoiseLine4 &noise, float ny)
{
    const float py = d.flip_y ? 2.0f * d.axis_y - ny : ny;
    const float v = py * d.noise_scale;
    const float ys[4] = {v, 2.03f * v - 5.3f, v - 23.9f, 2.03f * v + 11.9f};
    noise.SetY(ys);
}

void TurbulenceRowVector(const DabContext &d, ValueNoiseLine4 &noise, float nx, float &wx, float &wy)
{
    const float px = d.flip_x ? 2.0f * d.axis_x - nx : nx;
    const float u = px * d.noise_scale;
    const float xs[4] = {u, 2.03f * u + 17.1f, u + 41.7f, 2.03f * u - 31.3f};
    float n[4];
    noise.Sample(xs, n);
    wx = 1.6f * (0.8f * n[0] + 0.4f * n[1]);
    wy = 1.6f * (0.8f * n[2] + 0.4f * n[3]);
    if (d.flip_x)
        wx = -wx;
    if (d.flip_y)
        wy = -wy;
}

}  // namespace mv
