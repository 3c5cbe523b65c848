/*
 * Updates the zoom and origin that map layer to panel as origin + layer * zoom, clamping each new
 * zoom to the limits.
 */
#include "view_transform.h"

#include <algorithm>
#include <cmath>

namespace mv {
namespace studio {

QRectF ViewTransform::VisibleLayerRect(QSize panel) const
{
    return QRectF(PanelToLayer(QPointF(0, 0)), PanelToLayer(QPointF(panel.width(), panel.height())));
}

void ViewTransform::ZoomAround(QPointF panel_point, double new_zoom)
{
    // Must be read before the zoom changes. From origin 0 and zoom 1, zooming to 2 around 100
    // moves the origin to -100.
    const QPointF layer = PanelToLayer(panel_point);
    zoom_ = std::clamp(new_zoom, kMinZoom, kMaxZoom);
    origin_ = panel_point - layer * zoom_;
}

void ViewTransform::WheelAround(QPointF panel_point, double notches)
{
    // Four notches double the zoom and minus four halve it.
    ZoomAround(panel_point, zoom_ * std::pow(2.0, notches / 4.0));
}

void ViewTransform::Fit(QSize panel, QSizeF layer)
{
    // An empty size would divide by zero; the view stays as it was.
    if (layer.isEmpty() || panel.isEmpty())
        return;
    const double margin = 0.95;
    // The tighter side decides: a 2000x500 layer in a 1000x500 panel gets 0.5 * 0.95 = 0.475.
    zoom_ = std::clamp(std::min(panel.width() / layer.width(), panel.height() / layer.height()) * margin, kMinZoom,
                       kMaxZoom);
    origin_ = QPointF((panel.width() - layer.width() * zoom_) / 2, (panel.height() - layer.height() * zoom_) / 2);
}

void ViewTransform::Actual(QSize panel)
{
    ZoomAround(QPointF(panel.width() / 2.0, panel.height() / 2.0), 1.0);
}

}  // namespace studio
}  // namespace mv
