// The drawing surface of the Composition and Layer panels: the last finished
// frame at the panel's view over a transparency checkerboard, the effect's
// overlays and the layer's masks on top. Input is translated, never
// interpreted: the wheel zooms around the pointer, the middle button or
// space-drag pans, mask mode draws masks, and everything else goes to the
// host's event path.
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "document.h"
#include "mask_editor.h"
#include "panel_events.h"
#include "render_scheduler.h"
#include "view_transform.h"

namespace mv {
namespace studio {

class PanelView : public QWidget {
    Q_OBJECT
public:
    PanelView(Document &document, PF_WindowType kind, QWidget *parent = nullptr);
    ~PanelView() override;

    PF_WindowType kind() const { return kind_; }

    // The host's event path; null leaves the panel a viewer.
    void SetEvents(PanelEvents *events) { gestures_.SetEvents(events); }
    GestureTracker &gestures() { return gestures_; }
    // Draws the effect's overlays (in panel coordinates) after the frame.
    void SetOverlayPainter(std::function<void(QPainter &)> paint) { overlay_ = std::move(paint); }

    void SetMaskMode(bool on);
    bool mask_mode() const { return mask_mode_; }
    MaskEditor &mask_editor() { return mask_editor_; }
    // Where the layer's masks are asked for when the view draws their outlines.
    void SetMasks(std::function<std::vector<headless::Mask>()> masks);

    // 1 full, 2 half, 3 third, 4 quarter.
    void SetDownsample(int n);
    int downsample() const { return downsample_; }
    const ViewTransform &view() const { return view_; }
    void Fit();
    void Actual();
    void ZoomAround(QPointF panel_point, double zoom);

    const Frame &frame() const { return frame_; }
    // The serial of the newest request; the shown frame catches up to it.
    std::uint64_t requested_serial() const { return requested_; }
    // A request is collected but not yet sent.
    bool render_pending() const { return render_timer_.isActive(); }
    RenderScheduler &scheduler() { return *scheduler_; }
    void SetGpu(PF_GPU_Framework gpu);

public slots:
    // Asks for a new frame; several calls in one turn of the event loop
    // make one request. A hidden panel asks when it is shown.
    void ScheduleRender();

signals:
    void viewChanged();
    void frameShown();
    void renderFailed(const QString &error);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void SendRequest();
    void ShowFrame(const Frame &frame);
    void ViewMoved();
    QSizeF LayerSize() const;

    Document &document_;
    PF_WindowType kind_;
    std::unique_ptr<RenderScheduler> scheduler_;
    QTimer render_timer_;
    ViewTransform view_;
    // Until the user moves the view, it keeps the layer fitted as the panel resizes.
    bool follow_size_ = true;
    int downsample_ = 1;
    PF_GPU_Framework gpu_ = PF_GPU_Framework_NONE;
    Frame frame_;
    std::uint64_t requested_ = 0;
    GestureTracker gestures_;
    std::function<void(QPainter &)> overlay_;
    MaskEditor mask_editor_;
    bool mask_mode_ = false;
    std::function<std::vector<headless::Mask>()> masks_;
    // Panning with the middle button or with the space bar held.
    bool space_held_ = false;
    bool panning_ = false;
    QPointF pan_from_;
    QPixmap checker_;
};

}  // namespace studio
}  // namespace mv
