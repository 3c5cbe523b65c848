/*
 * Lets the effect paint and handle the custom rows of the Effect Controls panel. Attach installs
 * hooks that lead each custom row to DrawRow and ClickRow. Both send an event through one panel
 * context, opened in the constructor and closed in the destructor; a draw comes back as a picture
 * for Qt to paint, a click as changes passed to the document and perhaps a message.
 */
#include "host_control_rows.h"

#include <QPainter>

#include <cstring>

#include "drawing.h"
#include "host_theme.h"
#include "panel_events.h"

namespace mv {
namespace studio {

HostControlRows::HostControlRows(Document &document, QObject *parent) : QObject(parent), document_(document)
{
    document_.With([&](headless::Host &host) {
        panel_ = &host.OpenPanel(PF_Window_EFFECT);
    });
}

HostControlRows::~HostControlRows()
{
    document_.With([&](headless::Host &) {
        if (panel_->is_open())
            panel_->Close();
    });
}

// The hooks capture `this`, so this object must stay alive for as long as the rows can call them.
void HostControlRows::Attach(EffectControlsPanel &panel)
{
    for (ParamControl *c : panel.controls())
        if (auto *row = qobject_cast<CustomRowControl *>(c))
            row->SetHooks([this](int index, QPainter &p, const QRect &area) { return DrawRow(index, p, area); },
                          [this](int index, QPoint at, Qt::KeyboardModifiers m) { return ClickRow(index, at, m); });
}

// False means that nothing was painted on `painter`, either for want of a drawbot or area or
// because the effect did not handle the event.
bool HostControlRows::DrawRow(int index, QPainter &painter, const QRect &area)
{
    headless::DrawbotHost *drawbot = document_.drawbot();
    if (!drawbot || area.isEmpty())
        return false;
    headless::Drawing drawing(area.width(), area.height(), 1);
    bool handled;
    document_.With([&](headless::Host &host) {
        // Filled first, so the panel's background shows wherever the effect draws nothing.
        drawing.Fill(drawbot->theme().Color(headless::kAppColorPanelBackground));
        // The frame starts at 0, 0, so the effect works in the row's own coordinates, not in those
        // of `area` on the painter.
        panel_->SetControlFrame(index, PF_Rect{0, 0, area.width(), area.height()});
        headless::DrawEventScope scope(*drawbot, panel_->context(), drawing);
        handled = panel_->ControlDraw(index).handled();
        host.app().ClearInvalidations();
    });
    if (!handled)
        return false;
    const std::vector<std::uint8_t> rgba = drawing.Rgba();
    // This QImage constructor does not copy the pixels, so `rgba` must live until drawImage is
    // done.
    const QImage picture(rgba.data(), drawing.pixel_width(), drawing.pixel_height(), drawing.pixel_width() * 4,
                         QImage::Format_RGBA8888);
    painter.drawImage(area, picture);
    return true;
}

bool HostControlRows::ClickRow(int index, QPoint at, Qt::KeyboardModifiers modifiers)
{
    headless::EventResult r;
    QString text;
    document_.With([&](headless::Host &host) {
        PF_OutData &out = host.out_data();
        // Cleared beforehand, so any text found afterwards comes from this click and not from an
        // earlier event.
        std::memset(out.return_msg, 0, sizeof out.return_msg);
        r = panel_->ControlClick(index, at.x(), at.y(), ModifiersFromQt(modifiers));
        // A row gets a single click and no later drag or release, so a drag the effect began is
        // ended at the same point; otherwise just the host's button state is reset.
        if (panel_->dragging())
            panel_->Release(at.x(), at.y(), ModifiersFromQt(modifiers));
        else
            host.SetButtonDown(false);
        // strnlen stops at the end of the array, even if the message fills it without a
        // terminator.
        text = QString::fromUtf8(out.return_msg, static_cast<int>(strnlen(out.return_msg, sizeof out.return_msg)));
        host.app().ClearInvalidations();
    });
    document_.EffectChanged(!r.changed.empty(), r.refresh_ui());
    if (!text.isEmpty())
        emit message(text);
    return r.handled();
}

}  // namespace studio
}  // namespace mv
