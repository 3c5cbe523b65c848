/*
 * Turns mask outlines into painter paths and builds a new outline from press and drag gestures.
 * Press appends a vertex to shape_, Drag then bends that last vertex while pressing_ is set, and
 * closing or cancelling puts shape_ back to an empty open outline.
 */
#include "mask_editor.h"

#include <cmath>

namespace mv {
namespace studio {

namespace {
QPointF Point(const AEGP_MaskVertex &v) { return QPointF(v.x, v.y); }
QPointF In(const AEGP_MaskVertex &v) { return QPointF(v.tan_in_x, v.tan_in_y); }
QPointF Out(const AEGP_MaskVertex &v) { return QPointF(v.tan_out_x, v.tan_out_y); }
}  // namespace

QPainterPath MaskPath(const headless::MaskOutline &outline)
{
    const auto &vertices = outline.vertices;
    QPainterPath path;
    if (vertices.empty())
        return path;
    path.moveTo(Point(vertices[0]));
    const std::size_t n = vertices.size();
    // An open outline has one curve fewer than vertices: 4 vertices give 3 curves, or 4 when
    // closed, where the modulo wraps the last one to vertex 0. The empty case has returned above,
    // so n - 1 cannot underflow.
    const std::size_t segments = outline.closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const AEGP_MaskVertex &a = vertices[i];
        const AEGP_MaskVertex &b = vertices[(i + 1) % n];
        // Tangents are stored as offsets from their own vertex, hence the sums.
        path.cubicTo(Point(a) + Out(a), Point(b) + In(b), Point(b));
    }
    if (outline.closed)
        path.closeSubpath();
    return path;
}

void MaskEditor::Press(QPointF layer, double pick_radius)
{
    if (shape_.vertices.size() >= 3) {
        const QPointF d = layer - Point(shape_.vertices.front());
        if (std::hypot(d.x(), d.y()) <= pick_radius) {
            // The finished outline is copied and the editor reset before either signal, so a
            // connected slot already finds it empty.
            headless::MaskOutline done = shape_;
            done.closed = true;
            shape_ = headless::MaskOutline();
            shape_.closed = false;
            pressing_ = false;
            emit shapeChanged();
            emit maskClosed(done);
            return;
        }
    }
    shape_.closed = false;
    shape_.vertices.push_back(AEGP_MaskVertex{layer.x(), layer.y(), 0, 0, 0, 0});
    pressing_ = true;
    emit shapeChanged();
}

void MaskEditor::Drag(QPointF layer)
{
    if (!pressing_ || shape_.vertices.empty())
        return;
    AEGP_MaskVertex &v = shape_.vertices.back();
    v.tan_out_x = layer.x() - v.x;
    v.tan_out_y = layer.y() - v.y;
    v.tan_in_x = -v.tan_out_x;
    v.tan_in_y = -v.tan_out_y;
    emit shapeChanged();
}

void MaskEditor::Cancel()
{
    shape_ = headless::MaskOutline();
    shape_.closed = false;
    pressing_ = false;
    emit shapeChanged();
}

}  // namespace studio
}  // namespace mv
