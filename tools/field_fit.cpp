// The field is a tensor product: at a pixel centre (X, Y) it is the sum over
// the 4 x 4 support of wx(X) wy(Y) v, where the weights of one axis depend
// on that coordinate alone. So the least-squares problem over the whole map,
// min |(Ay (x) Ax) v - d|, separates into one-dimensional problems: every
// pixel row is fitted along x, and the node columns of those results are
// fitted along y. Each one-dimensional normal matrix is banded (a pixel
// touches four neighbouring nodes), the same for every row or column, and is
// factored once. A small ridge towards the map sampled at the nodes keeps
// the nodes that only graze the layer's edge from running away.
#include "field_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "field_eval.h"

namespace mvtool {

namespace {

// Ridge weight, relative to the mean diagonal of the normal matrix: far too
// small to pull a well-constrained node away from the least-squares answer.
constexpr double kRidge = 1e-7;

// The fit of one axis: the support of every pixel centre, and the Cholesky
// factor of the banded normal matrix.
class AxisFit {
public:
    // False when a pixel centre lies too far out for the field to evaluate.
    bool Build(int pixels, float spacing)
    {
        const float inv = 1.0f / spacing;
        first_.resize(static_cast<std::size_t>(pixels));
        weight_.resize(static_cast<std::size_t>(pixels) * 4);
        int lo = 0, hi = 0;
        for (int p = 0; p < pixels; ++p) {
            // The coordinate and weights exactly as the field evaluates them.
            const mv::field_eval::Axis axis = mv::field_eval::PrepareAxis((static_cast<float>(p) + 0.5f) * inv);
            if (!axis.ok)
                return false;
            first_[p] = axis.n0;
            for (int a = 0; a < 4; ++a)
                weight_[static_cast<std::size_t>(p) * 4 + a] = axis.w[a];
            lo = p == 0 ? axis.n0 : std::min(lo, axis.n0);
            hi = p == 0 ? axis.n0 + 3 : std::max(hi, axis.n0 + 3);
        }
        node0_ = lo;
        nodes_ = hi - lo + 1;
        spacing_ = spacing;

        // Lower band of the normal matrix: band_[i * 4 + k] is M(i, i - k).
        band_.assign(static_cast<std::size_t>(nodes_) * 4, 0.0);
        for (int p = 0; p < pixels; ++p) {
            const int r = first_[p] - node0_;
            const double *w = &weight_[static_cast<std::size_t>(p) * 4];
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b <= a; ++b)
                    band_[static_cast<std::size_t>(r + a) * 4 + (a - b)] += w[a] * w[b];
        }
        double trace = 0.0;
        for (int i = 0; i < nodes_; ++i)
            trace += band_[static_cast<std::size_t>(i) * 4];
        ridge_ = kRidge * trace / nodes_;
        for (int i = 0; i < nodes_; ++i)
            band_[static_cast<std::size_t>(i) * 4] += ridge_;

        // In-place banded Cholesky; the ridge keeps every pivot positive.
        for (int i = 0; i < nodes_; ++i)
            for (int k = std::max(0, i - 3); k <= i; ++k) {
                double sum = L(i, k);
                for (int m = std::max(0, i - 3); m < k; ++m)
                    sum -= L(i, m) * L(k, m);
                L(i, k) = k == i ? std::sqrt(sum) : sum / L(k, k);
            }
        return true;
    }

    int node0() const { return node0_; }
    int nodes() const { return nodes_; }
    double ridge() const { return ridge_; }
    // Field coordinate of node r of the fit.
    double NodePoint(int r) const { return static_cast<double>(node0_ + r) * spacing_; }
    int First(int p) const { return first_[p] - node0_; }
    const double *Weights(int p) const { return &weight_[static_cast<std::size_t>(p) * 4]; }

    // Solves the normal equations in place for two interleaved right-hand
    // sides (dx, dy), each `stride` pairs apart.
    void Solve(double *rhs, std::size_t stride) const
    {
        for (int i = 0; i < nodes_; ++i) {
            double sx = rhs[i * stride * 2], sy = rhs[i * stride * 2 + 1];
            for (int m = std::max(0, i - 3); m < i; ++m) {
                sx -= Lc(i, m) * rhs[m * stride * 2];
                sy -= Lc(i, m) * rhs[m * stride * 2 + 1];
            }
            rhs[i * stride * 2] = sx / Lc(i, i);
            rhs[i * stride * 2 + 1] = sy / Lc(i, i);
        }
        for (int i = nodes_ - 1; i >= 0; --i) {
            double sx = rhs[i * stride * 2], sy = rhs[i * stride * 2 + 1];
            for (int m = i + 1; m <= std::min(nodes_ - 1, i + 3); ++m) {
                sx -= Lc(m, i) * rhs[m * stride * 2];
                sy -= Lc(m, i) * rhs[m * stride * 2 + 1];
            }
            rhs[i * stride * 2] = sx / Lc(i, i);
            rhs[i * stride * 2 + 1] = sy / Lc(i, i);
        }
    }

private:
    double &L(int i, int k) { return band_[static_cast<std::size_t>(i) * 4 + (i - k)]; }
    double Lc(int i, int k) const { return band_[static_cast<std::size_t>(i) * 4 + (i - k)]; }

    std::vector<int> first_;
    std::vector<double> weight_;
    std::vector<double> band_;
    int node0_ = 0, nodes_ = 0;
    double spacing_ = 1.0, ridge_ = 0.0;
};

// The map's shift at a field point, linear between pixel centres and held
// at the edge pixels: the plain sample a node starts from.
void SampleMap(const ShiftMap &map, double fx, double fy, double &dx, double &dy)
{
    const double u = std::min(std::max(fx - 0.5, 0.0), static_cast<double>(map.width - 1));
    const double v = std::min(std::max(fy - 0.5, 0.0), static_cast<double>(map.height - 1));
    const int x0 = std::min(static_cast<int>(u), map.width - 1), y0 = std::min(static_cast<int>(v), map.height - 1);
    const int x1 = std::min(x0 + 1, map.width - 1), y1 = std::min(y0 + 1, map.height - 1);
    const double ax = u - x0, ay = v - y0;
    const float *p00 = map.At(x0, y0), *p10 = map.At(x1, y0), *p01 = map.At(x0, y1), *p11 = map.At(x1, y1);
    for (int c = 0; c < 2; ++c) {
        const double top = p00[c] + (p10[c] - p00[c]) * ax;
        const double bottom = p01[c] + (p11[c] - p01[c]) * ax;
        (c == 0 ? dx : dy) = top + (bottom - top) * ay;
    }
}

// A solved value as a node holds it: the field's limits, applied before the
// narrowing so that no double outside the float range is ever converted.
float NodeValue(double v)
{
    if (!std::isfinite(v))
        return 0.0f;
    return static_cast<float>(std::min(std::max(v, -1e6), 1e6));
}

bool Cancelled(const Progress &progress, double fraction)
{
    return progress && !progress(fraction);
}

}  // namespace

bool FitField(const ShiftMap &map, float spacing, mv::FieldStore &field, const Progress &progress,
              std::string &error)
{
    if (map.width < 1 || map.height < 1) {
        error = "the map is empty";
        return false;
    }
    if (!(spacing >= 1.0f && spacing <= 256.0f)) {
        error = "the node spacing must be 1 to 256 pixels";
        return false;
    }
    AxisFit fx, fy;
    if (!fx.Build(map.width, spacing) || !fy.Build(map.height, spacing)) {
        error = "the map is too large for the field";
        return false;
    }
    const int nx = fx.nodes(), ny = fy.nodes();
    if (static_cast<std::int64_t>(nx) * ny > kMaxFitNodes) {
        error = "spacing " + std::to_string(spacing) + " needs " +
                std::to_string(static_cast<std::int64_t>(nx) * ny) + " nodes for this map, more than " +
                std::to_string(kMaxFitNodes) + "; choose a larger spacing";
        return false;
    }

    // Along x, row by row; each row's node values go straight into the
    // right-hand sides of the fit along y.
    std::vector<double> row(static_cast<std::size_t>(nx) * 2);
    std::vector<double> columns(static_cast<std::size_t>(nx) * ny * 2, 0.0);  // [node row][node column][dx, dy]
    for (int y = 0; y < map.height; ++y) {
        if ((y & 15) == 0 && Cancelled(progress, 0.6 * y / map.height)) {
            error = "cancelled";
            return false;
        }
        for (int r = 0; r < nx; ++r) {
            double ax, ay;
            SampleMap(map, fx.NodePoint(r), y + 0.5, ax, ay);
            row[static_cast<std::size_t>(r) * 2] = fx.ridge() * ax;
            row[static_cast<std::size_t>(r) * 2 + 1] = fx.ridge() * ay;
        }
        for (int x = 0; x < map.width; ++x) {
            const float *d = map.At(x, y);
            const double *w = fx.Weights(x);
            double *t = &row[static_cast<std::size_t>(fx.First(x)) * 2];
            for (int a = 0; a < 4; ++a) {
                t[a * 2] += w[a] * d[0];
                t[a * 2 + 1] += w[a] * d[1];
            }
        }
        fx.Solve(row.data(), 1);
        const double *w = fy.Weights(y);
        double *c = &columns[static_cast<std::size_t>(fy.First(y)) * nx * 2];
        for (int b = 0; b < 4; ++b)
            for (std::size_t k = 0; k < row.size(); ++k)
                c[static_cast<std::size_t>(b) * nx * 2 + k] += w[b] * row[k];
    }
    if (Cancelled(progress, 0.6)) {
        error = "cancelled";
        return false;
    }

    // Along y, node column by node column.
    for (int m = 0; m < ny; ++m)
        for (int r = 0; r < nx; ++r) {
            double ax, ay;
            SampleMap(map, fx.NodePoint(r), fy.NodePoint(m), ax, ay);
            double *c = &columns[(static_cast<std::size_t>(m) * nx + r) * 2];
            c[0] += fy.ridge() * ax;
            c[1] += fy.ridge() * ay;
        }
    for (int r = 0; r < nx; ++r)
        fy.Solve(&columns[static_cast<std::size_t>(r) * 2], static_cast<std::size_t>(nx));
    if (Cancelled(progress, 0.7)) {
        error = "cancelled";
        return false;
    }

    mv::FieldStore fitted;
    fitted.spacing = spacing;
    for (int m = 0; m < ny; ++m)
        for (int r = 0; r < nx; ++r) {
            const double *c = &columns[(static_cast<std::size_t>(m) * nx + r) * 2];
            const float vx = NodeValue(c[0]), vy = NodeValue(c[1]);
            if (vx != 0.0f || vy != 0.0f)
                fitted.SetNode(fx.node0() + r, fy.node0() + m, vx, vy);
        }
    fitted.Prune(kFitPruneThreshold);
    field = std::move(fitted);
    return true;
}

bool MeasureFit(const mv::FieldStore &field, const ShiftMap &map, FitResidual &residual, const Progress &progress)
{
    mv::FieldWindow window;
    if (!field.tiles.empty()) {
        const mv::TileBoundsRect b = field.TileBounds();
        window.Gather(field, b.x0, b.y0, b.x1, b.y1);
    } else {
        window.Reset(field);
    }
    double largest = 0.0, sum = 0.0;
    for (int y = 0; y < map.height; ++y) {
        if ((y & 31) == 0 && Cancelled(progress, static_cast<double>(y) / map.height))
            return false;
        const float Y = static_cast<float>(y) + 0.5f;
        for (int x = 0; x < map.width; ++x) {
            float ux, uy;
            window.EvaluateU(static_cast<float>(x) + 0.5f, Y, ux, uy);
            const float *d = map.At(x, y);
            const double ex = static_cast<double>(ux) - d[0], ey = static_cast<double>(uy) - d[1];
            const double e = std::sqrt(ex * ex + ey * ey);
            largest = std::max(largest, e);
            sum += e;
        }
    }
    residual.largest = largest;
    residual.mean = sum / (static_cast<double>(map.width) * map.height);
    return true;
}

}  // namespace mvtool
