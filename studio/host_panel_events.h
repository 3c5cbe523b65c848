// The event path of a Composition or Layer panel into the effect: each
// gesture becomes the headless host's event on the panel's own context,
// sent through the real module with the mapping callbacks of the panel's
// current view. What the effect answers (changed parameters, the cursor,
// Info texts, redraw requests) goes back to the document and the window.
// The effect's overlays are drawn by a draw event into a DRAWBOT picture of
// the panel and shown over the frame.
#pragma once

#include <QObject>
#include <QString>

#include "document.h"
#include "panel_events.h"
#include "panel_view.h"

namespace mv {
namespace studio {

class HostPanelEvents : public QObject, public PanelEvents {
    Q_OBJECT
public:
    // Opens the panel's context on the host (PF_Event_NEW_CONTEXT).
    HostPanelEvents(Document &document, PanelView &view);
    ~HostPanelEvents() override;

    bool Click(QPointF panel, PF_Modifiers modifiers, int clicks) override;
    void Drag(QPointF panel, PF_Modifiers modifiers, bool last) override;
    PF_CursorType Move(QPointF panel, PF_Modifiers modifiers) override;
    void Leave() override;
    bool Key(int char_code, PF_Modifiers modifiers) override;

    // Sends a draw event for the panel as it is now and paints what the
    // effect drew over `painter` (panel coordinates).
    void PaintOverlays(QPainter &painter);

    headless::Panel &panel() { return *panel_; }

signals:
    void infoText(const QString &text1, const QString &text2);

private:
    void SyncView();
    void After(const headless::EventResult &result);

    Document &document_;
    PanelView &view_;
    headless::Panel *panel_;
};

// The host's key code of a typed character: letters arrive as the host's
// letter keys, other characters as themselves.
A_long HostKeyCode(int char_code);

}  // namespace studio
}  // namespace mv
