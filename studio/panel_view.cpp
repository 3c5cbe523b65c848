/*
 * Shows rendered frames of a document's layer and turns mouse, wheel and key input into view
 * changes, mask edits or effect gestures. A change of view, values or resolution starts
 * render_timer_, whose timeout sends one request to the scheduler; the finished frame comes back
 * through ShowFrame and is painted with the current view_. Mouse input is tested for panning
 * first, then for mask mode, and only then reaches gestures_. The view refits itself on resize
 * while follow_size_ is set, which zooming or panning clears.
 */
#include "panel_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace mv {
namespace studio {
namespace {

QPixmap CheckerTile()
{
    // Two dark squares on one diagonal of a 16 by 16 tile repeat without a seam when used as a
    // brush.
    constexpr int kSquare = 8;
    QPixmap tile(2 * kSquare, 2 * kSquare);
    tile.fill(QColor(204, 204, 204));
    QPainter p(&tile);
    const QColor dark(153, 153, 153);
    p.fillRect(0, 0, kSquare, kSquare, dark);
    p.fillRect(kSquare, kSquare, kSquare, kSquare, dark);
    return tile;
}

}  // namespace

PanelView::PanelView(Document &document, PF_WindowType kind, QWidget *parent)
    : QWidget(parent),
      document_(document),
      kind_(kind),
      scheduler_(std::make_unique<RenderScheduler>(document.renderer())),
      checker_(CheckerTile())
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Qt may skip clearing the background because paintEvent fills the whole rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 120);
    // With a zero interval the timeout comes once control is back in the event loop, and starting
    // a running timer only restarts it, so a burst of changes ends in one SendRequest.
    render_timer_.setSingleShot(true);
    render_timer_.setInterval(0);
    connect(&render_timer_, &QTimer::timeout, this, &PanelView::SendRequest);
    connect(scheduler_.get(), &RenderScheduler::frameReady, this, &PanelView::ShowFrame);
    connect(&document_, &Document::valuesChanged, this, &PanelView::ScheduleRender);
    connect(&document_, &Document::layerChanged, this, [this]() {
        // The old layer's frame is dropped before Fit repaints, so it is not drawn at the new
        // layer's size. Fit also schedules the render.
        frame_ = Frame();
        Fit();
    });
    connect(&mask_editor_, &MaskEditor::shapeChanged, this, qOverload<>(&QWidget::update));
}

PanelView::~PanelView()
{
    // A stroke in progress ends here, so the effect closes its undo group.
    gestures_.Finish();
    // The timer and scheduler go first, while the members their slots use still exist.
    render_timer_.stop();
    scheduler_.reset();
}

QSizeF PanelView::LayerSize() const
{
    return QSizeF(document_.layer_width(), document_.layer_height());
}

void PanelView::SetMaskMode(bool on)
{
    if (on == mask_mode_)
        return;
    // Finish must come before the mode changes: in mask mode a release goes to the mask editor, so
    // an open effect stroke would not get its last drag.
    gestures_.Finish();
    mask_mode_ = on;
    if (!on)
        mask_editor_.Cancel();
    setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
    update();
}

void PanelView::SetMasks(std::function<std::vector<headless::Mask>()> masks)
{
    masks_ = std::move(masks);
    update();
}

void PanelView::SetDownsample(int n)
{
    if (n < 1 || n == downsample_)
        return;
    downsample_ = n;
    ScheduleRender();
    emit viewChanged();
}

void PanelView::SetGpu(PF_GPU_Framework gpu)
{
    gpu_ = gpu;
    ScheduleRender();
}

void PanelView::Fit()
{
    view_.Fit(size(), LayerSize());
    follow_size_ = true;
    ViewMoved();
}

void PanelView::Actual()
{
    view_.Actual(size());
    follow_size_ = false;
    ViewMoved();
}

void PanelView::ZoomAround(QPointF panel_point, double zoom)
{
    view_.ZoomAround(panel_point, zoom);
    follow_size_ = false;
    ViewMoved();
}

void PanelView::ViewMoved()
{
    update();
    ScheduleRender();
    emit viewChanged();
}

void PanelView::ScheduleRender()
{
    // A hidden panel (the other tab) renders when it is shown again, so
    // painting in one panel does not render every frame twice.
    if (document_.layer() && isVisible())
        render_timer_.start();
}

void PanelView::SendRequest()
{
    if (!document_.layer())
        return;
    FrameRequest request;
    request.time = document_.time();
    request.downsample = downsample_;
    request.gpu = gpu_;
    // Only the visible part, in render pixels, with a pixel to spare for
    // the resampling at its edges.
    const QRectF visible = view_.VisibleLayerRect(size());
    const double ds = downsample_;
    // Floor and ceil round outwards. At downsample 2, a visible span from 101 to 301 becomes 50 to
    // 151, and the spare pixel makes it 49 to 152. A QRect built from two points includes both
    // corners.
    const QRect region(QPoint(static_cast<int>(std::floor(visible.left() / ds)) - 1,
                              static_cast<int>(std::floor(visible.top() / ds)) - 1),
                       QPoint(static_cast<int>(std::ceil(visible.right() / ds)) + 1,
                              static_cast<int>(std::ceil(visible.bottom() / ds)) + 1));
    request.region = region;
    requested_ = scheduler_->Request(request);
}

void PanelView::ShowFrame(const Frame &frame)
{
    if (!frame.valid()) {
        emit renderFailed(frame.error);
        return;
    }
    // A frame older than the one on screen is dropped, so a late result cannot replace a newer
    // one. An equal serial is still accepted.
    if (frame.serial < frame_.serial)
        return;
    frame_ = frame;
    update();
    emit frameShown();
}

// ---- Drawing ----

void PanelView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(38, 38, 38));
    const double zoom = view_.zoom();
    const QRectF layer_rect = view_.LayerRectInPanel(LayerSize());
    QRectF frame_rect;
    if (!frame_.image.isNull()) {
        // The frame's own downsample is used, not downsample_, so an older frame stays in place
        // while its replacement renders. With downsample 2 and zoom 1.5, an origin of 10 lies at
        // layer pixel 20 and an image 100 wide covers 300 panel pixels.
        const double ds = frame_.downsample;
        frame_rect = QRectF(view_.LayerToPanel(QPointF(frame_.origin) * ds), QSizeF(frame_.image.size()) * ds * zoom);
    }
    // The frame can reach past the layer's bounds, so the checkerboard covers both rectangles.
    const QRectF backdrop = frame_rect.isNull() ? layer_rect : layer_rect.united(frame_rect);
    if (!backdrop.isEmpty())
        p.fillRect(backdrop, QBrush(checker_));
    if (!frame_.image.isNull()) {
        // Smoothing applies only when the image is shrunk. At zoom 1 and downsample 2 each render
        // pixel covers 2 panel pixels and keeps hard edges.
        p.setRenderHint(QPainter::SmoothPixmapTransform, zoom * frame_.downsample < 1.0);
        p.drawImage(frame_rect, frame_.image);
    }
    if (!layer_rect.isEmpty()) {
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(layer_rect.adjusted(-0.5, -0.5, 0.5, 0.5));
    }
    if (overlay_)
        overlay_(p);

    // Masks, in layer space with hairline pens.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(view_.origin());
    p.scale(zoom, zoom);
    QPen outline(QColor(255, 210, 60), 0);
    // A cosmetic pen ignores the painter's scale, so outlines keep their width at every zoom.
    outline.setCosmetic(true);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    if (masks_)
        for (const headless::Mask &m : masks_())
            p.drawPath(MaskPath(m.outline.value));
    if (mask_editor_.drawing()) {
        QPen drawing(QColor(120, 200, 255), 0);
        drawing.setCosmetic(true);
        p.setPen(drawing);
        p.drawPath(MaskPath(mask_editor_.shape()));
    }
    p.restore();
    // Vertex handles are drawn after the restore, in panel coordinates, so they stay 6 pixels wide
    // however far the view is zoomed.
    if (mask_editor_.drawing()) {
        p.setPen(QColor(120, 200, 255));
        p.setBrush(QColor(20, 20, 20));
        for (const AEGP_MaskVertex &v : mask_editor_.shape().vertices)
            p.drawRect(QRectF(view_.LayerToPanel(QPointF(v.x, v.y)) - QPointF(3, 3), QSizeF(6, 6)));
    }
}

void PanelView::resizeEvent(QResizeEvent *)
{
    if (follow_size_) {
        // Fit already repaints, schedules and signals through ViewMoved, hence the early return.
        Fit();
        return;
    }
    ScheduleRender();
    emit viewChanged();
}

void PanelView::showEvent(QShowEvent *)
{
    ScheduleRender();
}

// ---- Input ----

void PanelView::wheelEvent(QWheelEvent *event)
{
    // A standard wheel step reports 120; finer devices send less, so a delta of 30 counts as a
    // quarter notch.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    view_.WheelAround(event->position(), notches);
    follow_size_ = false;
    ViewMoved();
    event->accept();
}

void PanelView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::MiddleButton || (event->button() == Qt::LeftButton && space_held_)) {
        panning_ = true;
        pan_from_ = event->position();
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (mask_mode_) {
        // The pick radius is 6 panel pixels converted to layer pixels: at zoom 2 it is 3, so the
        // target feels the same size on screen.
        mask_editor_.Press(view_.PanelToLayer(event->position()), 6.0 / view_.zoom());
        return;
    }
    gestures_.Press(event->position(), ModifiersFromQt(event->modifiers()), 1);
}

void PanelView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt reports the second press of a double click here; the host sees a
    // click like any other.
    mousePressEvent(event);
}

void PanelView::mouseMoveEvent(QMouseEvent *event)
{
    if (panning_) {
        view_.Pan(event->position() - pan_from_);
        // The anchor follows the pointer, so each move pans only by the distance since the
        // previous one.
        pan_from_ = event->position();
        follow_size_ = false;
        ViewMoved();
        return;
    }
    if (mask_mode_) {
        if (event->buttons() & Qt::LeftButton)
            mask_editor_.Drag(view_.PanelToLayer(event->position()));
        return;
    }
    const int cursor = gestures_.Move(event->position(), ModifiersFromQt(event->modifiers()));
    if (cursor >= 0)
        setCursor(CursorFromHost(cursor));
}

void PanelView::mouseReleaseEvent(QMouseEvent *event)
{
    if (panning_ && (event->button() == Qt::MiddleButton || event->button() == Qt::LeftButton)) {
        panning_ = false;
        setCursor(space_held_ ? Qt::OpenHandCursor : Qt::ArrowCursor);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (mask_mode_) {
        mask_editor_.Release();
        return;
    }
    gestures_.Release(event->position(), ModifiersFromQt(event->modifiers()));
}

void PanelView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        // Holding the key sends repeats; they are swallowed here without touching the state or
        // cursor.
        if (!event->isAutoRepeat()) {
            space_held_ = true;
            if (!panning_)
                setCursor(Qt::OpenHandCursor);
        }
        return;
    }
    if (mask_mode_ && event->key() == Qt::Key_Escape) {
        mask_editor_.Cancel();
        return;
    }
    PanelEvents *events = gestures_.events();
    const QString text = event->text();
    // Only printable characters are offered to the effect. Anything else, or a key it declines,
    // goes on to the default handling.
    if (events && !text.isEmpty() && text.at(0).isPrint() &&
        events->Key(text.at(0).unicode(), ModifiersFromQt(event->modifiers())))
        return;
    QWidget::keyPressEvent(event);
}

void PanelView::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        space_held_ = false;
        if (!panning_)
            setCursor(mask_mode_ ? Qt::CrossCursor : Qt::ArrowCursor);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void PanelView::leaveEvent(QEvent *)
{
    gestures_.Leave();
}

void PanelView::focusOutEvent(QFocusEvent *)
{
    // Once focus is gone the key release goes elsewhere, and the flag would otherwise stay set and
    // turn the next left press into a pan.
    space_held_ = false;
}

}  // namespace studio
}  // namespace mv
