// The event path from a panel's pointer and keys to the effect: the panel
// hands gestures to a PanelEvents, which sends the host's custom-UI events.
// Without one, a panel only views (zoom, pan, masks).
#pragma once

#include <QPointF>
#include <Qt>

#include "merivane_sdk.h"

namespace mv {
namespace studio {

// Ctrl is the resize modifier; Alt and Shift keep their meaning.
PF_Modifiers ModifiersFromQt(Qt::KeyboardModifiers modifiers);
// The cursor the effect asked for, as the window shows it.
Qt::CursorShape CursorFromHost(PF_CursorType cursor);

class PanelEvents {
public:
    virtual ~PanelEvents() = default;
    // A press. True when the effect asked for drag events (send_drag).
    virtual bool Click(QPointF panel, PF_Modifiers modifiers, int clicks) = 0;
    // A move with the button down; `last` for the release.
    virtual void Drag(QPointF panel, PF_Modifiers modifiers, bool last) = 0;
    // A move with no button down; answers the cursor the effect wants.
    virtual PF_CursorType Move(QPointF panel, PF_Modifiers modifiers) = 0;
    virtual void Leave() = 0;
    // True when the effect handled the key.
    virtual bool Key(int char_code, PF_Modifiers modifiers) = 0;
};

// One gesture at a time: a press becomes the click, moves become drags while
// the effect wants them, and the release (or the panel going away mid-stroke)
// becomes the last drag, so the effect always closes what it opened.
class GestureTracker {
public:
    explicit GestureTracker(PanelEvents *events = nullptr) : events_(events) {}
    void SetEvents(PanelEvents *events);
    PanelEvents *events() const { return events_; }
    bool dragging() const { return dragging_; }

    void Press(QPointF panel, PF_Modifiers modifiers, int clicks);
    // Answers the cursor to show (-1: leave it alone).
    int Move(QPointF panel, PF_Modifiers modifiers);
    void Release(QPointF panel, PF_Modifiers modifiers);
    // Ends a drag in progress at its last point.
    void Finish();
    void Leave();

private:
    PanelEvents *events_;
    bool dragging_ = false;
    QPointF last_;
    PF_Modifiers last_modifiers_ = PF_Mod_NONE;
};

}  // namespace studio
}  // namespace mv
