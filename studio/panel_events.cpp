/*
 * Turns raw pointer calls into one gesture at a time for the effect and translates modifiers and
 * cursors between Qt and the host. The answer to Click, kept in dragging_, decides whether later
 * moves go out as Drag or as Move. An open drag ends with a Drag marked last, sent by Release or
 * Finish.
 */
#include "panel_events.h"

namespace mv {
namespace studio {

PF_Modifiers ModifiersFromQt(Qt::KeyboardModifiers modifiers)
{
    PF_Modifiers out = PF_Mod_NONE;
    if (modifiers & Qt::ControlModifier)
        out |= PF_Mod_CMD_CTRL_KEY;
    if (modifiers & Qt::ShiftModifier)
        out |= PF_Mod_SHIFT_KEY;
    if (modifiers & Qt::AltModifier)
        out |= PF_Mod_OPT_ALT_KEY;
    if (modifiers & Qt::MetaModifier)
        out |= PF_Mod_MAC_CONTROL_KEY;
    return out;
}

Qt::CursorShape CursorFromHost(PF_CursorType cursor)
{
    // The host's cursor numbers the effect asks for: the brush crosshair,
    // the horizontal resize arrows and the pointing finger over links.
    constexpr PF_CursorType kCrosshairs = 8, kResizeHorizontal = 22, kFingerPointer = 23;
    switch (cursor) {
    case kCrosshairs: return Qt::CrossCursor;
    case kResizeHorizontal: return Qt::SizeHorCursor;
    case kFingerPointer: return Qt::PointingHandCursor;
    default: return Qt::ArrowCursor;
    }
}

void GestureTracker::SetEvents(PanelEvents *events)
{
    // Runs before the pointer changes, so the old receiver gets the end of its own drag.
    Finish();
    events_ = events;
}

void GestureTracker::Press(QPointF panel, PF_Modifiers modifiers, int clicks)
{
    Finish();
    if (!events_)
        return;
    last_ = panel;
    last_modifiers_ = modifiers;
    dragging_ = events_->Click(panel, modifiers, clicks);
}

int GestureTracker::Move(QPointF panel, PF_Modifiers modifiers)
{
    if (!events_)
        return -1;
    if (dragging_) {
        last_ = panel;
        last_modifiers_ = modifiers;
        events_->Drag(panel, modifiers, false);
        return -1;
    }
    return events_->Move(panel, modifiers);
}

void GestureTracker::Release(QPointF panel, PF_Modifiers modifiers)
{
    if (!dragging_ || !events_)
        return;
    // Cleared before the call, so a Finish reached from inside Drag finds nothing left to end.
    dragging_ = false;
    events_->Drag(panel, modifiers, true);
}

void GestureTracker::Finish()
{
    if (dragging_ && events_) {
        dragging_ = false;
        // Without a move since the press, last_ is still the press point.
        events_->Drag(last_, last_modifiers_, true);
    }
    dragging_ = false;
}

void GestureTracker::Leave()
{
    if (events_ && !dragging_)
        events_->Leave();
}

}  // namespace studio
}  // namespace mv
