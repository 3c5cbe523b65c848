// Drawing a mask on the layer: each click adds a vertex, dragging with the
// button down pulls the vertex's tangents (symmetric, as a pen tool does),
// and a click on the first vertex closes the shape. Points are full-res
// layer pixels; the caller converts its panel's pick radius to them. The
// shape is the host's mask outline (masks.h), which the layer's masks hold.
#pragma once

#include <QObject>
#include <QPainterPath>
#include <QPointF>

#include "masks.h"

namespace mv {
namespace studio {

// The outline as cubic segments (closed shapes return to the first vertex).
QPainterPath MaskPath(const headless::MaskOutline &outline);

class MaskEditor : public QObject {
    Q_OBJECT
public:
    explicit MaskEditor(QObject *parent = nullptr) : QObject(parent) {}

    // Starts a vertex, or closes the shape when `layer` is within
    // `pick_radius` of the first vertex of a shape with three or more.
    void Press(QPointF layer, double pick_radius);
    // With the button down: pulls the new vertex's tangents toward `layer`.
    void Drag(QPointF layer);
    void Release() { pressing_ = false; }
    // Drops the shape being drawn.
    void Cancel();

    bool drawing() const { return !shape_.vertices.empty(); }
    const headless::MaskOutline &shape() const { return shape_; }

signals:
    // A shape was closed; the caller adds it to the layer's masks.
    void maskClosed(const mv::headless::MaskOutline &outline);
    void shapeChanged();

private:
    headless::MaskOutline shape_;
    bool pressing_ = false;
};

}  // namespace studio
}  // namespace mv
