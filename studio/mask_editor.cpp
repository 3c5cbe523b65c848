/*
 * Builds a mask outline from pointer input: Press adds a vertex, Drag pulls the tangents of the
 * newest one, and a Press near the first vertex sends a closed copy out through maskClosed.
 * Mask::Path turns the vertices into cubic curves.
 */
#include "mask_editor.h"

#include <cmath>

namespace mv {
namespace studio {

QPainterPath Mask::Path() const
{
    QPainterPath path;
    if (vertices.empty())
        return path;
    path.moveTo(vertices[0].point);
    const std::size_t n = vertices.size();
    // Four closed vertices give four segments, the last wrapping to vertex 0; open, they give
    // three.
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const MaskVertex &a = vertices[i];
        const MaskVertex &b = vertices[(i + 1) % n];
        path.cubicTo(a.point + a.out_tangent, b.point + b.in_tangent, b.point);
    }
    if (closed)
        path.closeSubpath();
    return path;
}

void MaskEditor::Press(QPointF layer, double pick_radius)
{
    if (shape_.vertices.size() >= 3) {
        const QPointF d = layer - shape_.vertices.front().point;
        if (std::hypot(d.x(), d.y()) <= pick_radius) {
            Mask done = shape_;
            done.closed = true;
            // The editor is emptied before the signals go out, so listeners find it ready for a
            // new shape.
            shape_ = Mask();
            pressing_ = false;
            emit shapeChanged();
            emit maskClosed(done);
            return;
        }
    }
    shape_.vertices.push_back(MaskVertex{layer, QPointF(), QPointF()});
    pressing_ = true;
    emit shapeChanged();
}

void MaskEditor::Drag(QPointF layer)
{
    if (!pressing_ || shape_.vertices.empty())
        return;
    MaskVertex &v = shape_.vertices.back();
    v.out_tangent = layer - v.point;
    v.in_tangent = -v.out_tangent;
    emit shapeChanged();
}

void MaskEditor::Cancel()
{
    shape_ = Mask();
    pressing_ = false;
    emit shapeChanged();
}

}  // namespace studio
}  // namespace mv
