/*
 * Converts points between a panel, its image, a layer and the composition, rewriting the caller's
 * x and y in doubles. PanelToImage and ImageToPanel apply only zoom and scroll, while LayerToComp
 * and CompToLayer build on one rotation and, for 3D layers, one set of camera axes. A false result
 * means the point must not be used: a failed check before the arithmetic leaves x and y as they
 * were, but a non-finite result has already overwritten them. ToFixed and FromFixed carry the
 * results to and from 16.16.
 */
#include "view.h"

#include <cmath>

namespace mv {
namespace headless {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Camera-space depth at or below which a point counts as behind the camera.
constexpr double kNearDepth = 1e-3;

Vec3 Sub(const Vec3 &a, const Vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(const Vec3 &a, const Vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Mul(const Vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3 &a, const Vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
bool Normalize(Vec3 &v)
{
    const double n = std::sqrt(Dot(v, v));
    // Written as a negated comparison so a NaN length is refused too; v is left as it was on
    // failure.
    if (!(n > 1e-12) || !std::isfinite(n))
        return false;
    v = Mul(v, 1.0 / n);
    return true;
}

// Rows of the layer's rotation: X rotation first, then Y, then Z.
struct Rotation {
    double m[3][3];
    Vec3 Apply(const Vec3 &v) const
    {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    // Multiplies by the transpose, which is the inverse only while m is a pure rotation. Scale is
    // therefore kept out of m and applied separately.
    Vec3 ApplyInverse(const Vec3 &v) const
    {
        return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
    }
};

// out must not be the same array as a or b, because it is written while they are still being read.
void Multiply(const double a[3][3], const double b[3][3], double out[3][3])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

Rotation LayerRotation(const LayerPlacement &layer)
{
    const double ax = layer.three_d ? layer.x_rotation * kPi / 180.0 : 0.0;
    const double ay = layer.three_d ? layer.y_rotation * kPi / 180.0 : 0.0;
    const double az = layer.rotation * kPi / 180.0;
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(ax), -std::sin(ax)}, {0, std::sin(ax), std::cos(ax)}};
    const double ry[3][3] = {{std::cos(ay), 0, std::sin(ay)}, {0, 1, 0}, {-std::sin(ay), 0, std::cos(ay)}};
    const double rz[3][3] = {{std::cos(az), -std::sin(az), 0}, {std::sin(az), std::cos(az), 0}, {0, 0, 1}};
    // The product is Rz * Ry * Rx, so a column vector meets X first. With only a 90 degree z
    // rotation, (1, 0) becomes (0, 1), which is down the screen.
    double zy[3][3];
    Multiply(rz, ry, zy);
    Rotation r;
    Multiply(zy, rx, r.m);
    return r;
}

// The camera's axes in composition space (y down): right, down, forward.
bool CameraAxes(const Camera &camera, Vec3 &right, Vec3 &down, Vec3 &forward)
{
    // Fails when the camera sits on its point of interest, since there is then no viewing
    // direction.
    forward = Sub(camera.point_of_interest, camera.position);
    if (!Normalize(forward))
        return false;
    // Up is negative y here. For forward (0, 0, 1) this gives right (1, 0, 0) and down (0, 1, 0),
    // matching the image axes.
    const Vec3 up{0.0, -1.0, 0.0};
    right = Cross(forward, up);
    if (!Normalize(right)) {
        // Looking straight up or down: any right angle to the view will do.
        right = Cross(forward, Vec3{0.0, 0.0, 1.0});
        if (!Normalize(right))
            return false;
    }
    // Forward and right are perpendicular unit vectors, so down needs no normalizing.
    down = Cross(forward, right);
    return true;
}

bool Finite2(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

}  // namespace

Camera DefaultCamera(A_long comp_width, A_long comp_height)
{
    Camera c;
    // A width of 1920 gives a zoom of about 2666.7. The camera is placed that far in front of z 0,
    // so a layer facing it there has depth equal to zoom and keeps its size.
    c.zoom = comp_width * 50.0 / 36.0;
    c.point_of_interest = {comp_width / 2.0, comp_height / 2.0, 0.0};
    c.position = {comp_width / 2.0, comp_height / 2.0, -c.zoom};
    return c;
}

bool PanelToImage(const View &view, double &x, double &y)
{
    if (!(view.zoom > 0.0) || !std::isfinite(view.zoom))
        return false;
    x = (x - view.scroll_h) / view.zoom;
    y = (y - view.scroll_v) / view.zoom;
    return Finite2(x, y);
}

bool ImageToPanel(const View &view, double &x, double &y)
{
    if (!(view.zoom > 0.0) || !std::isfinite(view.zoom))
        return false;
    x = x * view.zoom + view.scroll_h;
    y = y * view.zoom + view.scroll_v;
    return Finite2(x, y);
}

bool LayerToComp(const LayerPlacement &layer, const Camera &camera, A_long comp_width, A_long comp_height, double &x,
                 double &y)
{
    const Vec3 local{(x - layer.anchor.x) * layer.scale.x, (y - layer.anchor.y) * layer.scale.y,
                     -layer.anchor.z * layer.scale.z};
    const Vec3 world = Add(layer.position, LayerRotation(layer).Apply(local));
    if (!layer.three_d) {
        x = world.x;
        y = world.y;
        return Finite2(x, y);
    }
    Vec3 right, down, forward;
    if (!CameraAxes(camera, right, down, forward) || !(camera.zoom > 0.0))
        return false;
    const Vec3 rel = Sub(world, camera.position);
    const double depth = Dot(rel, forward);
    // Tested before the division by depth; the negated form also refuses NaN.
    if (!(depth > kNearDepth))
        return false;  // behind the camera
    // With zoom 1000, a point 100 to the right at depth 2000 lands 50 pixels right of the centre.
    x = comp_width / 2.0 + camera.zoom * Dot(rel, right) / depth;
    y = comp_height / 2.0 + camera.zoom * Dot(rel, down) / depth;
    return Finite2(x, y);
}

bool CompToLayer(const LayerPlacement &layer, const Camera &camera, A_long comp_width, A_long comp_height, double &x,
                 double &y)
{
    // Both factors are divisors below. scale.z is not tested because it is not used here.
    if (layer.scale.x == 0.0 || layer.scale.y == 0.0)
        return false;
    const Rotation rot = LayerRotation(layer);
    Vec3 world;
    if (!layer.three_d) {
        world = {x, y, layer.position.z};
    } else {
        Vec3 right, down, forward;
        if (!CameraAxes(camera, right, down, forward) || !(camera.zoom > 0.0))
            return false;
        // The ray has a forward component of 1 and is not of unit length, so t counts depth along
        // the view and is multiplied by the ray's length to compare a distance.
        const Vec3 dir = Add(Add(Mul(right, (x - comp_width / 2.0) / camera.zoom),
                                 Mul(down, (y - comp_height / 2.0) / camera.zoom)),
                             forward);
        const Vec3 normal = rot.Apply(Vec3{0.0, 0.0, 1.0});
        const double facing = Dot(normal, dir);
        if (std::fabs(facing) < 1e-12)
            return false;  // the ray runs along the layer
        const double t = Dot(normal, Sub(layer.position, camera.position)) / facing;
        if (!(t * std::sqrt(Dot(dir, dir)) > kNearDepth))
            return false;  // the layer is met behind the camera
        world = Add(camera.position, Mul(dir, t));
    }
    const Vec3 local = rot.ApplyInverse(Sub(world, layer.position));
    x = local.x / layer.scale.x + layer.anchor.x;
    y = local.y / layer.scale.y + layer.anchor.y;
    return Finite2(x, y);
}

bool ToFixed(double value, PF_Fixed &out)
{
    // The bound keeps the product inside 32 bits: 32767 * 65536 is 2147418112. NaN would pass both
    // comparisons, hence the separate test. out is untouched on failure; 1.5 becomes 98304.
    if (!std::isfinite(value) || value > 32767.0 || value < -32767.0)
        return false;
    out = static_cast<PF_Fixed>(std::lround(value * 65536.0));
    return true;
}

double FromFixed(PF_Fixed value) { return value / 65536.0; }

}  // namespace headless
}  // namespace mv
