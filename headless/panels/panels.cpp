/*
 * Plays the host's part in custom UI events: it opens panels, builds event records, sends them to
 * the effect and collects what each one did. The gesture methods of Panel fill a PanelEvent and
 * pass it to Panel::Send, which adds the callbacks and hands the record to Host::SendEvent for the
 * actual command. During that command the effect may call back into the static callbacks, which
 * find their panel through the refcon. The button and clock are shared by the whole process, while
 * drag state and the effect's continue values belong to each panel. A panel takes other events
 * only after PF_Event_NEW_CONTEXT, which Host::OpenPanel sends.
 */
#include "panels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host.h"
#include "input_state.h"

namespace mv {
namespace headless {
namespace {

constexpr A_u_long kContextMagic = 0x43545854u;  // 'CTXT'

// Maps copies of the coordinates as doubles and writes the point back only once the mapping and
// both conversions to fixed point have succeeded, so a failure never leaves it half changed. `map`
// is a plain function pointer; whatever it needs must come through `ctx`.
PF_Err ConvertPoint(PF_FixedPoint &point, bool (*map)(double &, double &, void *), void *ctx)
{
    double x = FromFixed(point.x), y = FromFixed(point.y);
    PF_FixedPoint out{};
    if (!map(x, y, ctx) || !ToFixed(x, out.x) || !ToFixed(y, out.y))
        return PF_Err_BAD_CALLBACK_PARAM;
    point = out;
    return PF_Err_NONE;
}

}  // namespace

bool EventResult::Changed(A_long index) const
{
    return std::find(changed.begin(), changed.end(), index) != changed.end();
}

// ---- Panel ----

Panel::Panel(Host &host, PF_WindowType window, const View &view)
    : host_(host), context_(new PF_Context()), view_(view)
{
    context_->magic = kContextMagic;
    context_->w_type = window;
}

Panel::~Panel() = default;

Panel *Panel::From(void *refcon, PF_ContextH context)
{
    // The cast trusts the refcon to be null or the Panel that Send put there. The context
    // comparison then catches a call that pairs one panel's refcon with another panel's context.
    auto *panel = static_cast<Panel *>(refcon);
    if (!panel || context != panel->context_.get())
        return nullptr;
    return panel;
}

PF_Err Panel::FrameToSource(PF_FixedPoint &point)
{
    // Counted before converting, so failed conversions and direct calls from outside the callbacks
    // are included, as in the three methods below.
    ++counts_.frame_to_source;
    return ConvertPoint(
        point, [](double &x, double &y, void *v) { return PanelToImage(*static_cast<View *>(v), x, y); }, &view_);
}

PF_Err Panel::SourceToFrame(PF_FixedPoint &point)
{
    ++counts_.source_to_frame;
    return ConvertPoint(
        point, [](double &x, double &y, void *v) { return ImageToPanel(*static_cast<View *>(v), x, y); }, &view_);
}

PF_Err Panel::LayerToComp(PF_FixedPoint &point)
{
    ++counts_.layer_to_comp;
    return ConvertPoint(
        point,
        [](double &x, double &y, void *s) {
            const Scene &scene = *static_cast<Scene *>(s);
            // The namespace must be spelled out, since the plain name would find the member
            // function of the same name. The placement and camera are read on each call, so moving
            // the layer affects the next conversion.
            return headless::LayerToComp(scene.layer.placement, scene.comp.ActiveCamera(), scene.comp.width,
                                         scene.comp.height, x, y);
        },
        &host_.scene());
}

PF_Err Panel::CompToLayer(PF_FixedPoint &point)
{
    ++counts_.comp_to_layer;
    return ConvertPoint(
        point,
        [](double &x, double &y, void *s) {
            const Scene &scene = *static_cast<Scene *>(s);
            return headless::CompToLayer(scene.layer.placement, scene.comp.ActiveCamera(), scene.comp.width,
                                         scene.comp.height, x, y);
        },
        &host_.scene());
}

// The time and scale arguments are ignored: the mapping uses the scene's one current placement and
// camera.
PF_Err Panel::LayerToCompCb(void *refcon, PF_ContextH context, A_long, A_long, PF_FixedPoint *pt)
{
    Panel *p = From(refcon, context);
    return p && pt ? p->LayerToComp(*pt) : PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err Panel::CompToLayerCb(void *refcon, PF_ContextH context, A_long, A_long, PF_FixedPoint *pt)
{
    Panel *p = From(refcon, context);
    return p && pt ? p->CompToLayer(*pt) : PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err Panel::SourceToFrameCb(void *refcon, PF_ContextH context, PF_FixedPoint *pt)
{
    Panel *p = From(refcon, context);
    return p && pt ? p->SourceToFrame(*pt) : PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err Panel::FrameToSourceCb(void *refcon, PF_ContextH context, PF_FixedPoint *pt)
{
    Panel *p = From(refcon, context);
    return p && pt ? p->FrameToSource(*pt) : PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err Panel::InfoDrawTextCb(void *refcon, const A_char *text1, const A_char *text2)
{
    // This callback gets no context, so a null refcon is all it can reject. Null texts are stored
    // as empty strings.
    auto *p = static_cast<Panel *>(refcon);
    if (!p)
        return PF_Err_BAD_CALLBACK_PARAM;
    ++p->counts_.info_draw_text;
    InfoText t{text1 ? text1 : "", text2 ? text2 : ""};
    // The panel's full history takes a copy first, because the text is moved into the current
    // event's list afterwards.
    p->info_.push_back(t);
    if (p->event_info_)
        p->event_info_->push_back(std::move(t));
    return PF_Err_NONE;
}

void Panel::SetControlFrame(A_long index, const PF_Rect &frame)
{
    // Each parameter has at most one frame; setting it again replaces the earlier one.
    for (auto &f : control_frames_)
        if (f.first == index) {
            f.second = frame;
            return;
        }
    control_frames_.push_back({index, frame});
}

EventResult Panel::Send(const PanelEvent &e)
{
    EventResult r;
    // A closed panel accepts only the event that opens it; for others the result keeps `sent`
    // false and the effect is not called.
    if (!open_ && e.type != PF_Event_NEW_CONTEXT)
        return r;
    PF_EventExtra event{};
    event.contextH = context_.get();
    event.e_type = e.type;
    // Whole milliseconds, rounded: a clock at 1.2346 seconds gives 1235.
    const A_u_long when = static_cast<A_u_long>(std::llround(ClockSeconds() * 1000.0));
    switch (e.type) {
    case PF_Event_DO_CLICK:
    case PF_Event_DRAG:
        event.u.do_click.when = when;
        event.u.do_click.screen_point = PF_Point{e.h, e.v};
        event.u.do_click.num_clicks = e.clicks;
        event.u.do_click.modifiers = e.modifiers;
        event.u.do_click.double_click = e.clicks > 1;
        event.u.do_click.last_time = e.last ? 1 : 0;
        // A drag carries on the values the effect left in its previous click or drag event. A
        // click starts with zeros, because the record is value-initialised.
        if (e.type == PF_Event_DRAG)
            std::memcpy(event.u.do_click.continue_refcon, continue_refcon_, sizeof continue_refcon_);
        break;
    case PF_Event_ADJUST_CURSOR:
        event.u.adjust_cursor.screen_point = PF_Point{e.h, e.v};
        event.u.adjust_cursor.modifiers = e.modifiers;
        break;
    case PF_Event_KEYDOWN:
        event.u.key_down.when = when;
        event.u.key_down.screen_point = PF_Point{e.h, e.v};
        event.u.key_down.char_code = e.char_code;
        event.u.key_down.modifiers = e.modifiers;
        break;
    case PF_Event_DRAW:
        event.u.draw.update_rect = PF_Rect{0, 0, view_.width, view_.height};
        event.u.draw.depth = 32;
        break;
    default:
        break;
    }
    // Only the Effect Controls panel fills in the parameter and its area. Without a frame from
    // SetControlFrame, `current_frame` stays zeroed.
    if (window() == PF_Window_EFFECT) {
        event.effect_win.index = e.param_index;
        event.effect_win.area = e.area;
        for (const auto &f : control_frames_)
            if (f.first == e.param_index)
                event.effect_win.current_frame = f.second;
    }
    event.cbs.refcon = this;
    event.cbs.layer_to_comp = &Panel::LayerToCompCb;
    event.cbs.comp_to_layer = &Panel::CompToLayerCb;
    event.cbs.source_to_frame = &Panel::SourceToFrameCb;
    event.cbs.frame_to_source = &Panel::FrameToSourceCb;
    event.cbs.info_draw_text = &Panel::InfoDrawTextCb;
    event.evt_in_flags = e.in_flags;

    // The app's count runs on across events, so the result takes the difference: 3 before and 5
    // after means 2 for this event.
    const int invalidations_before = host_.app().InvalidationsOf(context_.get());
    event_info_ = &r.info;
    r.sent = true;
    r.err = host_.SendEvent(*this, event, &r.params_ui_updated);
    event_info_ = nullptr;
    r.out_flags = event.evt_out_flags;
    // These are the event's own flags and changes even if a UI update followed it, because
    // SendEvent puts them back.
    r.out_data_flags = host_.out_data().out_flags;
    r.changed = host_.last_changed();
    r.invalidations = host_.app().InvalidationsOf(context_.get()) - invalidations_before;
    // Saved for the next drag event; the effect may have changed the values in this one.
    if (e.type == PF_Event_DO_CLICK || e.type == PF_Event_DRAG) {
        r.send_drag = event.u.do_click.send_drag != 0;
        std::memcpy(continue_refcon_, event.u.do_click.continue_refcon, sizeof continue_refcon_);
    }
    if (e.type == PF_Event_ADJUST_CURSOR)
        r.cursor = event.u.adjust_cursor.set_cursor;
    // The panel counts as open once the event has been sent, whatever error the effect returned;
    // the error is in `err`.
    if (e.type == PF_Event_NEW_CONTEXT)
        open_ = true;
    // Closing also ends a gesture in progress, so later Drag calls send nothing.
    if (e.type == PF_Event_CLOSE_CONTEXT) {
        open_ = false;
        dragging_ = false;
    }
    return r;
}

void Panel::ExpectGroupsClosed(const char *after_what) { host_.undo().ExpectClosed(after_what); }

EventResult Panel::Click(A_long h, A_long v, PF_Modifiers modifiers)
{
    // The button goes down before the event, so an effect that asks for its state while handling
    // the click already sees it pressed. It stays down until Release or another call changes it.
    SetPrimaryButtonDown(true);
    PanelEvent e;
    e.type = PF_Event_DO_CLICK;
    e.h = h;
    e.v = v;
    e.modifiers = modifiers;
    EventResult r = Send(e);
    dragging_ = r.sent && r.send_drag;
    // Without a request for drag events the gesture is over, so its undo group must be closed by
    // now. With one, a group may stay open across the drag.
    if (r.sent && !dragging_)
        ExpectGroupsClosed("a mouse down that asked for no drag events");
    return r;
}

EventResult Panel::Drag(A_long h, A_long v, PF_Modifiers modifiers)
{
    // The effect did not ask for more events, so nothing is sent and the result has `sent` false.
    if (!dragging_)
        return EventResult();
    PanelEvent e;
    e.type = PF_Event_DRAG;
    e.h = h;
    e.v = v;
    e.modifiers = modifiers;
    EventResult r = Send(e);
    dragging_ = r.sent && r.send_drag;
    if (r.sent && !dragging_)
        ExpectGroupsClosed("a drag event that asked for no more");
    return r;
}

EventResult Panel::Release(A_long h, A_long v, PF_Modifiers modifiers)
{
    // Goes up even when no drag is active, so a Click that asked for no drags is also ended by
    // Release.
    SetPrimaryButtonDown(false);
    if (!dragging_)
        return EventResult();
    PanelEvent e;
    e.type = PF_Event_DRAG;
    e.h = h;
    e.v = v;
    e.modifiers = modifiers;
    e.last = true;
    EventResult r = Send(e);
    // The gesture ends here even if the effect set `send_drag` again.
    dragging_ = false;
    if (r.sent)
        ExpectGroupsClosed("the last drag event");
    return r;
}

EventResult Panel::Cursor(A_long h, A_long v, PF_Modifiers modifiers)
{
    PanelEvent e;
    e.type = PF_Event_ADJUST_CURSOR;
    e.h = h;
    e.v = v;
    e.modifiers = modifiers;
    EventResult r = Send(e);
    // With the button down a gesture may be under way and hold a group open, so the check applies
    // only when it is up. Exit and Key follow the same rule.
    if (r.sent && !PrimaryButtonIsDown())
        ExpectGroupsClosed("a cursor event with the button up");
    return r;
}

EventResult Panel::Exit()
{
    PanelEvent e;
    e.type = PF_Event_MOUSE_EXITED;
    EventResult r = Send(e);
    if (r.sent && !PrimaryButtonIsDown())
        ExpectGroupsClosed("the pointer left the panel with the button up");
    return r;
}

EventResult Panel::Key(A_long char_code, PF_Modifiers modifiers)
{
    PanelEvent e;
    e.type = PF_Event_KEYDOWN;
    e.char_code = char_code;
    e.modifiers = modifiers;
    EventResult r = Send(e);
    if (r.sent && !PrimaryButtonIsDown())
        ExpectGroupsClosed("a key with the button up");
    return r;
}

EventResult Panel::Draw()
{
    PanelEvent e;
    e.type = PF_Event_DRAW;
    return Send(e);
}

EventResult Panel::Close()
{
    PanelEvent e;
    e.type = PF_Event_CLOSE_CONTEXT;
    EventResult r = Send(e);
    // An already closed panel sends nothing, so there is nothing to check.
    if (r.sent)
        ExpectGroupsClosed("the panel closed");
    return r;
}

EventResult Panel::ControlClick(A_long index, A_long h, A_long v, PF_Modifiers modifiers)
{
    PanelEvent e;
    e.type = PF_Event_DO_CLICK;
    e.h = h;
    e.v = v;
    e.modifiers = modifiers;
    e.param_index = index;
    e.area = PF_EA_CONTROL;
    SetPrimaryButtonDown(true);
    EventResult r = Send(e);
    // Drag state is kept as in Click, but undo groups are not checked here.
    dragging_ = r.sent && r.send_drag;
    return r;
}

EventResult Panel::ControlDraw(A_long index)
{
    PanelEvent e;
    e.type = PF_Event_DRAW;
    e.param_index = index;
    e.area = PF_EA_CONTROL;
    return Send(e);
}

// ---- The host's side ----

Panel &Host::OpenPanel(PF_WindowType window)
{
    // The Composition panel takes the composition's size and the other panels the layer's: with a
    // 400x300 layer in a 1280x720 composition, 1280x720 and 400x300.
    View view;
    const bool comp = window == PF_Window_COMP;
    view.width = comp ? scene_.comp.width : scene_.LayerWidth();
    view.height = comp ? scene_.comp.height : scene_.LayerHeight();
    return OpenPanel(window, view);
}

Panel &Host::OpenPanel(PF_WindowType window, const View &view)
{
    // Held by pointer so that a Panel keeps its address when more are opened; callers keep the
    // returned reference, and events carry the address as refcon. Both end with ClosePanels.
    panels_.push_back(std::unique_ptr<Panel>(new Panel(*this, window, view)));
    Panel &panel = *panels_.back();
    PanelEvent e;
    e.type = PF_Event_NEW_CONTEXT;
    panel.Send(e);
    return panel;
}

PF_Err Host::SendEvent(Panel &panel, PF_EventExtra &event, bool *params_ui_updated)
{
    if (params_ui_updated)
        *params_ui_updated = false;
    // The view's resolution becomes the downsample scale for both axes: 2 gives 1/2. It is in
    // force only while the event command runs.
    const A_long factor = static_cast<A_long>(panel.view().resolution);
    event_downsample_ = true;
    event_ds_x_ = PF_RationalScale{1, static_cast<A_u_long>(factor)};
    event_ds_y_ = event_ds_x_;
    // Cleared so that the flags read afterwards come from this event, not an earlier command.
    out_data_.out_flags = 0;
    PF_Err err = PF_Err_NONE;
    try {
        err = Send(PF_Cmd_EVENT, &event);
    } catch (...) {
        event_downsample_ = false;
        throw;
    }
    event_downsample_ = false;
    const PF_OutFlags flags = out_data_.out_flags;
    // The update follows only if the event asked for a refresh and the effect declared at global
    // setup level that it wants the command.
    if ((flags & PF_OutFlag_REFRESH_UI) && (global_out_flags_ & PF_OutFlag_SEND_UPDATE_PARAMS_UI)) {
        // The update is a command of its own and may overwrite the change list and flags, so both
        // are saved and put back for Panel::Send to report.
        const std::vector<A_long> changed = last_changed_;
        UpdateParamsUI();
        last_changed_ = changed;
        out_data_.out_flags = flags;
        if (params_ui_updated)
            *params_ui_updated = true;
    }
    return err;
}

void Host::ClosePanels()
{
    // Each open panel gets its close event while all panels still exist; only then are they
    // destroyed.
    for (auto &p : panels_)
        if (p->is_open())
            p->Close();
    panels_.clear();
}

void Host::SetButtonDown(bool down) { SetPrimaryButtonDown(down); }
bool Host::ButtonDown() const { return PrimaryButtonIsDown(); }
void Host::SetClock(double seconds) { SetClockSeconds(seconds); }
void Host::AdvanceClock(double seconds) { AdvanceClockSeconds(seconds); }
// The qualified name reaches the free function; unqualified, this method would call itself.
void Host::ClearClock() { headless::ClearClock(); }
double Host::Clock() const { return ClockSeconds(); }

std::vector<std::string> Host::Leaks() const { return masks_.Leaks(); }

std::vector<std::string> Host::Faults() const
{
    // A copy, so adding the undo faults after the mask faults leaves the suites' own list
    // unchanged.
    std::vector<std::string> out = masks_.Faults();
    const auto &undo = undo_.history().faults();
    out.insert(out.end(), undo.begin(), undo.end());
    return out;
}

}  // namespace headless
}  // namespace mv
