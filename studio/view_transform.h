// Where the layer sits in a panel: the zoom (panel pixels per full-res layer
// pixel) and the panel point of the layer's top-left. Zooming around a point
// keeps the layer point under it in place.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace mv {
namespace studio {

class ViewTransform {
public:
    static constexpr double kMinZoom = 1.0 / 64;
    static constexpr double kMaxZoom = 64.0;

    double zoom() const { return zoom_; }
    QPointF origin() const { return origin_; }

    QPointF LayerToPanel(QPointF layer) const { return origin_ + layer * zoom_; }
    QPointF PanelToLayer(QPointF panel) const { return (panel - origin_) / zoom_; }
    QRectF LayerRectInPanel(QSizeF layer) const { return QRectF(origin_, layer * zoom_); }
    // The part of the layer plane the panel shows, in layer pixels.
    QRectF VisibleLayerRect(QSize panel) const;

    // Zoom clamped to the limits; the layer point under `panel_point` stays there.
    void ZoomAround(QPointF panel_point, double new_zoom);
    // One wheel notch in or out (steps of 2^(1/4)) around the point.
    void WheelAround(QPointF panel_point, double notches);
    void Pan(QPointF panel_delta) { origin_ += panel_delta; }
    // The whole layer fits the panel, centred.
    void Fit(QSize panel, QSizeF layer);
    // One layer pixel per panel pixel, keeping the panel's centre.
    void Actual(QSize panel);

private:
    double zoom_ = 1.0;
    QPointF origin_;
};

}  // namespace studio
}  // namespace mv
