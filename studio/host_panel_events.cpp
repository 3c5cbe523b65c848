/*
 * Carries the gestures of one panel view to the effect and brings its answers back. Each gesture
 * copies the view's zoom, scroll and size to the host panel through SyncView where a position or
 * key is involved, sends the event inside document_.With, and passes the result to After. After
 * then informs the document, the Info text and the view. PaintOverlays takes its own way: it has
 * the effect draw into a separate picture and lays that over the painter.
 */
#include "host_panel_events.h"

#include <QPainter>

#include <cmath>

#include "drawbot_host.h"
#include "drawing.h"

namespace mv {
namespace studio {

// Both cases of an ASCII letter go through LetterKey; any other code is returned unchanged, so '1'
// stays 49.
A_long HostKeyCode(int char_code)
{
    if ((char_code >= 'a' && char_code <= 'z') || (char_code >= 'A' && char_code <= 'Z'))
        return headless::LetterKey(static_cast<char>(char_code));
    return char_code;
}

namespace {

// Rounds to the nearest pixel with halves away from zero, so -2.5 becomes -3 where a plain cast
// would give -2.
A_long Round(double v) { return static_cast<A_long>(std::lround(v)); }

}  // namespace

HostPanelEvents::HostPanelEvents(Document &document, PanelView &view) : document_(document), view_(view)
{
    document_.With([&](headless::Host &host) {
        panel_ = &host.OpenPanel(view.kind());
        // Needs panel_ from the line above, and gives the new context a valid view before the
        // first event.
        SyncView();
    });
}

HostPanelEvents::~HostPanelEvents()
{
    document_.With([&](headless::Host &) {
        // A gesture still under way is ended before the context closes.
        if (panel_->dragging())
            panel_->Release(0, 0);
        if (panel_->is_open())
            panel_->Close();
    });
}

// Called before each event that depends on the view, since the user may have zoomed, scrolled or
// resized it since the last one.
void HostPanelEvents::SyncView()
{
    headless::View &v = panel_->view();
    const ViewTransform &t = view_.view();
    v.zoom = t.zoom();
    v.scroll_h = t.origin().x();
    v.scroll_v = t.origin().y();
    v.resolution = static_cast<headless::Resolution>(view_.downsample());
    v.width = view_.width();
    v.height = view_.height();
}

// Every gesture ends here. The host's pending invalidations are cleared, and the counts and flags
// already held in `r` decide about the repaint.
void HostPanelEvents::After(const headless::EventResult &r)
{
    document_.With([&](headless::Host &host) {
        host.app().ClearInvalidations();
    });
    // If the effect sent several Info texts during one event, the last one is shown.
    if (!r.info.empty())
        emit infoText(QString::fromStdString(r.info.back().title), QString::fromStdString(r.info.back().text));
    document_.EffectChanged(!r.changed.empty(), r.refresh_ui());
    if (r.invalidations > 0 || r.update_now() || r.handled())
        view_.update();
}

// The result says whether the effect started a drag, not whether it handled the click. The click
// count is ignored.
bool HostPanelEvents::Click(QPointF p, PF_Modifiers modifiers, int)
{
    headless::EventResult r;
    document_.With([&](headless::Host &) {
        SyncView();
        r = panel_->Click(Round(p.x()), Round(p.y()), modifiers);
    });
    After(r);
    return panel_->dragging();
}

void HostPanelEvents::Drag(QPointF p, PF_Modifiers modifiers, bool last)
{
    headless::EventResult r;
    document_.With([&](headless::Host &) {
        SyncView();
        // `last` turns the final movement into the release, which ends the drag on the host's
        // side.
        r = last ? panel_->Release(Round(p.x()), Round(p.y()), modifiers)
                 : panel_->Drag(Round(p.x()), Round(p.y()), modifiers);
    });
    After(r);
}

PF_CursorType HostPanelEvents::Move(QPointF p, PF_Modifiers modifiers)
{
    headless::EventResult r;
    document_.With([&](headless::Host &) {
        SyncView();
        r = panel_->Cursor(Round(p.x()), Round(p.y()), modifiers);
    });
    After(r);
    return r.cursor;
}

// Leaving carries no position, so the view is not synchronised first.
void HostPanelEvents::Leave()
{
    headless::EventResult r;
    document_.With([&](headless::Host &) {
        r = panel_->Exit();
    });
    After(r);
}

bool HostPanelEvents::Key(int char_code, PF_Modifiers modifiers)
{
    headless::EventResult r;
    document_.With([&](headless::Host &) {
        SyncView();
        r = panel_->Key(HostKeyCode(char_code), modifiers);
    });
    After(r);
    return r.handled();
}

void HostPanelEvents::PaintOverlays(QPainter &painter)
{
    headless::DrawbotHost *drawbot = document_.drawbot();
    if (!drawbot || view_.width() <= 0 || view_.height() <= 0)
        return;
    headless::Drawing drawing(view_.width(), view_.height(), 1);
    document_.With([&](headless::Host &host) {
        SyncView();
        // The scope must enclose Draw, as it ties the panel's context to `drawing` for that event.
        headless::DrawEventScope scope(*drawbot, panel_->context(), drawing);
        panel_->Draw();
        host.app().ClearInvalidations();
    });
    // With nothing drawn, the conversion and the blending of an empty picture are skipped.
    if (drawing.ops().empty())
        return;
    const std::vector<std::uint8_t> rgba = drawing.Rgba();
    // The image borrows the memory of `rgba`, which therefore has to outlive the drawImage call.
    const QImage picture(rgba.data(), drawing.pixel_width(), drawing.pixel_height(), drawing.pixel_width() * 4,
                         QImage::Format_RGBA8888);
    painter.drawImage(QRect(0, 0, view_.width(), view_.height()), picture);
}

}  // namespace studio
}  // namespace mv
