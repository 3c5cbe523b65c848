// The custom-UI events of the Composition and Layer panels: mouse down,
// drag, pointer, keys and the panel's life, turned into brush strokes and
// brush resizes on the panel's PaintState.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "coord_mapping.h"
#include "events.h"
#include "field_store.h"
#include "freeze_mask_read.h"
#include "log.h"
#include "mesh_format.h"
#include "mesh_param.h"
#include "overlay_shapes.h"
#include "paint_state.h"
#include "params.h"
#include "platform.h"
#include "registration.h"
#include "stroke_commit.h"
#include "suite_scope.h"

namespace mv {
namespace {

// One of these bits is enough, since the tests only ask for a non-zero AND. On a press they start
// a brush resize, and while the pointer moves they select the resize cursor.
constexpr A_long kResizeModifiers = PF_Mod_CMD_CTRL_KEY | PF_Mod_MAC_CONTROL_KEY;
constexpr A_long kAnyModifier = PF_Mod_CMD_CTRL_KEY | PF_Mod_SHIFT_KEY | PF_Mod_OPT_ALT_KEY | PF_Mod_MAC_CONTROL_KEY;
constexpr PF_CursorType kCursorResize = 22;
constexpr PF_CursorType kCursorBrush = 8;
// Keeps the top bit and the low 16 bits, so bits 16 to 30 play no part in the comparison:
// 0x80010056 becomes 0x80000056 and still matches kKeyV.
constexpr std::uint32_t kKeyCodeMask = 0x8000FFFFu;
constexpr std::uint32_t kKeyV = 0x80000056u;

// What every handler of one event needs.
struct EventCall {
    PF_InData *in_data;
    // May be null: KeyDown tests it before setting a flag.
    PF_OutData *out_data;
    // May be null. Dispatch tests it before the Composition and Layer handlers run, but
    // CloseContext is called ahead of that test and so must not read parameters.
    PF_ParamDef **params;
    PF_EventExtra *event;
};

int CurrentTool(PF_ParamDef *params[]) { return ToolFromPopup(params[kParamTool]->u.pd.value); }

double BrushSize(PF_ParamDef *params[]) { return params[kParamBrushSize]->u.fs_d.value; }

// ORs the bit in, so that a PF_EO_UPDATE_NOW already set by RequestRedraw survives.
void MarkHandled(PF_EventExtra *event) { event->evt_out_flags |= PF_EO_HANDLED_EVENT; }

// Kept in panel coordinates, as the event gives them, not in layer points.
void SetLastScreen(PaintState &state, const PF_Point &point)
{
    state.last_screen[0] = point.h;
    state.last_screen[1] = point.v;
}

// A new drag event will follow, carrying the panel's state.
void AskForDrag(PF_EventExtra *event, PaintState &state)
{
    event->u.do_click.send_drag = 1;
    // Only the first request of a gesture stores the state's address. Drag finds the state again
    // through the panel's context and does not read this value.
    event->u.do_click.continue_refcon[0] = reinterpret_cast<intptr_t>(&state);
}

// The painting parameters' values as the host passed them.
PaintValues ReadPaintValues(PF_ParamDef *params[])
{
    PaintValues v;
    // The raw popup value, not the tool number that CurrentTool returns.
    v.tool = params[kParamTool]->u.pd.value;
    v.brush_size = BrushSize(params);
    v.brush_pressure = params[kParamBrushPressure]->u.fs_d.value;
    v.brush_hardness = params[kParamBrushHardness]->u.fs_d.value;
    v.turbulent_jitter = params[kParamTurbulentJitter]->u.fs_d.value;
    v.reconstruction_mode = params[kParamReconstructionMode]->u.pd.value;
    v.clone_offset = params[kParamCloneOffset]->u.bd.value != 0;
    v.mirror_painting = params[kParamMirrorPainting]->u.pd.value;
    return v;
}

// Drops the fraction and clamps: 1920.7 gives 1920, -3 gives 0 and 3e9 gives 2147483647. The
// negated comparison also sends NaN to 0; converting NaN or an out-of-range double to an integer
// would be undefined.
std::int32_t TruncatedSize(double v)
{
    if (!(v > 0.0))
        return 0;
    return v >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(v);
}

// The stored field, or an empty one when the stored bytes cannot be used.
void LoadStoredField(const EventCall &call, const LayerSpace &space, FieldStore &field)
{
    std::vector<std::uint8_t> bytes;
    const bool read =
        ReadHandleBytes(call.in_data->pica_basicP, call.params[kParamDistortionMesh]->u.arb_d.value, bytes);
    StartField(read ? bytes.data() : nullptr, bytes.size(), TruncatedSize(space.width), TruncatedSize(space.height),
               field);
}

// The chosen Freeze Area Mask in field points, or null.
std::unique_ptr<FreezeShape> LoadFreezeShape(const EventCall &call, const LayerSpace &space, float off_x,
                                             float off_y)
{
    const PF_ParamDef *param = call.params[kParamFreezeMask];
    // The type is tested first because u is a union: path_d means something only for a path
    // parameter. A path id of 0 stands for no mask chosen.
    if (param->param_type != PF_Param_PATH || param->u.path_d.path_id == 0)
        return nullptr;
    FreezeMaskData data;
    std::string reason;
    // An unreadable mask does not stop the stroke. The reason is logged and the stroke is built
    // without a freeze shape.
    if (!ReadFreezeMask(call.in_data, AegpPluginId.load(), param->u.path_d.path_id, data, reason)) {
        LogMessage("Freeze Area Mask not used: %s", reason.c_str());
        return nullptr;
    }
    // Mask vertices are layer points; a composition-space effect works in
    // composition points.
    FixedPointMapping layer_to_comp;
    const PF_EventCallbacks &cbs = call.event->cbs;
    // The mapping stays empty when the effect works in layer space or the host offers no such
    // callback.
    if (space.comp_space && cbs.layer_to_comp) {
        const PF_EventExtra *event = call.event;
        const A_long time = call.in_data->current_time;
        const A_long scale = static_cast<A_long>(call.in_data->time_scale);
        // Captures the event pointer, so it must not outlive this call. x and y are changed only
        // when the host's conversion succeeds.
        layer_to_comp = [event, time, scale](std::int32_t &x, std::int32_t &y) {
            PF_FixedPoint point{x, y};
            if (event->cbs.layer_to_comp(event->cbs.refcon, event->contextH, time, scale, &point) != PF_Err_NONE)
                return false;
            x = point.x;
            y = point.y;
            return true;
        };
    }
    // Must come before the move below, which hands the converted data to the shape.
    ConvertMaskToField(data, layer_to_comp, off_x, off_y);
    return std::make_unique<FreezeShape>(std::move(data));
}

// Records where the press happened, both in panel pixels and in layer points. ResizeDrag computes
// each size from these starting values rather than from the previous drag, so rounding does not
// build up over the gesture.
void StartResize(const EventCall &call, PaintState &state, const PF_Point &click, double x, double y)
{
    if (state.stroke)
        EndStroke(call.in_data, call.params, state, call.out_data);
    BrushResize &resize = state.resize;
    // Nothing pending is lost here, because MouseDown has already ended a resize that was still
    // active.
    resize = BrushResize();
    resize.active = 1;
    resize.start_screen[0] = click.h;
    resize.start_screen[1] = click.v;
    resize.anchor[0] = x;
    resize.anchor[1] = y;
    // With all three equal, a drag that leaves the size unchanged writes nothing to the parameter.
    resize.start_size = resize.size = resize.written_size = BrushSize(call.params);
    // The write interval counts from the press, so the first write waits for
    // kBrushSizeWriteInterval to pass or for the last drag.
    resize.written_time = platform::NowSeconds();
    AskForDrag(call.event, state);
    RequestRedraw(call.in_data, call.event);
}

// Builds a stroke from the stored mesh, the painting parameters and the optional freeze mask, then
// places the first dab. px and py are field points, meaning that the offset has already been
// subtracted.
void StartStroke(const EventCall &call, PaintState &state, const LayerSpace &space, A_long modifiers, float px,
                 float py, float off_x, float off_y)
{
    // Has to precede LoadStoredField: ending a stroke stores its field, and the new stroke should
    // start from that result.
    if (state.stroke)
        EndStroke(call.in_data, call.params, state, call.out_data);
    FieldStore field;
    LoadStoredField(call, space, field);
    const BrushSettings settings = SettingsFromValues(ReadPaintValues(call.params), space.width, space.height, off_x,
                                                      off_y, (modifiers & PF_Mod_OPT_ALT_KEY) != 0);
    auto stroke = std::make_unique<ActiveStroke>(std::move(field), settings,
                                                 LoadFreezeShape(call, space, off_x, off_y), state, NextStrokeNumber());
    // StrokeDrag subtracts these same values, so the whole gesture stays in one field space even
    // if the mesh offset changes meanwhile.
    stroke->offset[0] = off_x;
    stroke->offset[1] = off_y;
    stroke->session.Begin(px, py, (modifiers & PF_Mod_SHIFT_KEY) != 0);
    const double t = platform::NowSeconds();
    stroke->last_sample_time = t;
    // The panel owns the stroke, and drag events are asked for, before the
    // first commit: should the commit fail, the gesture still goes on to its
    // mouse up, which stores the field and closes the undo group.
    state.stroke = std::move(stroke);
    AskForDrag(call.event, state);
    // Goes through state.stroke because the local pointer is empty after the move. The storage is
    // given the stroke's own undo_open, the flag CloseContext reads to decide whether a group must
    // be ended.
    MeshParamStorage storage(call.in_data, call.params, state.stroke->undo_open);
    state.stroke->session.CommitFirstDab(t, storage);
}

// Decides what a press means, in this order: not a painting tool, outside the mappable view, brush
// resize, clone source, new stroke. The order matters, because an earlier case hides the later
// ones.
void MouseDown(const EventCall &call)
{
    PaintState &state = ObtainPaintState(call.event->contextH);
    const int tool = CurrentTool(call.params);
    // Tool numbers from kToolSelection upward do not paint. Running gestures are ended and the
    // event is left unmarked, so the host can treat the click as its own.
    if (tool >= kToolSelection) {
        if (state.stroke)
            EndStroke(call.in_data, call.params, state, call.out_data);
        if (state.resize.active)
            EndResize(call.in_data, call.params, state);
        state.over_view = 0;
        return;
    }
    const PF_DoClickEventInfo &click = call.event->u.do_click;
    const LayerSpace space = ReadLayerSpace(call.in_data);
    const ViewMapper mapper = MakeViewMapper(call.in_data, call.event, space);
    double x = 0.0, y = 0.0;
    // A point that cannot be mapped to the layer leaves the event unhandled and a running gesture
    // untouched.
    if (!ScreenToLayer(mapper, click.screen_point.h, click.screen_point.v, x, y))
        return;
    SetLastScreen(state, click.screen_point);
    state.over_view = 1;
    MarkHandled(call.event);
    if (state.resize.active)
        EndResize(call.in_data, call.params, state);
    // Tested before the clone source, so a press with both a resize key and Alt held starts a
    // resize.
    if (click.modifiers & kResizeModifiers) {
        StartResize(call, state, click.screen_point, x, y);
        return;
    }
    float off_x = 0.0f, off_y = 0.0f;
    MeshOffset(call.in_data, call.params, off_x, off_y);
    // From layer points to field points: a press at x = 120 with an offset of 20 is at 100 in the
    // field.
    const float px = static_cast<float>(x) - off_x;
    const float py = static_cast<float>(y) - off_y;
    if (PicksCloneSource(tool, (click.modifiers & PF_Mod_OPT_ALT_KEY) != 0)) {
        // A mouse down means the previous mouse up was lost: a stroke still
        // going ends here, as it does before a new stroke starts, so that its
        // undo group does not stay open past this gesture.
        if (state.stroke)
            EndStroke(call.in_data, call.params, state, call.out_data);
        SetCloneSource(state.clone, px, py);
        RequestRedraw(call.in_data, call.event);
        return;
    }
    StartStroke(call, state, space, click.modifiers, px, py, off_x, off_y);
}

// The nearest whole size within "Brush Size"'s valid range (the parameter's
// own, when it is usable) after a sideways drag of dx panel pixels, `distance`
// layer pixels.
double ResizedSize(PF_ParamDef *params[], double start_size, double dx, double distance)
{
    const PF_FloatSliderDef &def = params[kParamBrushSize]->u.fs_d;
    double lo = 1.0, hi = 4000.0;
    // Both limits are taken from the parameter or neither is. A valid range of 0 to 500 fails the
    // first test, so 1 to 4000 applies; an inverted, empty or NaN range also falls back.
    if (def.valid_min >= 1.0f && def.valid_min < def.valid_max) {
        lo = def.valid_min;
        hi = def.valid_max;
    }
    return ResizedBrushSize(start_size, dx, distance, lo, hi);
}

void ResizeDrag(const EventCall &call, PaintState &state)
{
    const PF_DoClickEventInfo &click = call.event->u.do_click;
    BrushResize &resize = state.resize;
    MarkHandled(call.event);
    SetLastScreen(state, click.screen_point);
    // Widened to 64 bits first, so that the difference of two 32-bit coordinates cannot overflow.
    const std::int64_t dx = static_cast<std::int64_t>(click.screen_point.h) - resize.start_screen[0];
    // NaN stands for a distance that was not measured, either because the pointer has not moved
    // sideways or because the point could not be mapped.
    double distance = std::nan("");
    if (dx != 0) {
        const LayerSpace space = ReadLayerSpace(call.in_data);
        const ViewMapper mapper = MakeViewMapper(call.in_data, call.event, space);
        double x = 0.0, y = 0.0;
        // Measures along the row of the press, so vertical movement has no effect. With a press at
        // (300, 200) and the pointer at (340, 260), dx is 40 and the point mapped is (340, 200).
        if (ScreenToLayer(mapper, static_cast<double>(resize.start_screen[0] + dx), resize.start_screen[1], x, y))
            distance = std::hypot(x - resize.anchor[0], y - resize.anchor[1]);
    }
    resize.size = ResizedSize(call.params, resize.start_size, static_cast<double>(dx), distance);
    const double t = platform::NowSeconds();
    // Writes are spaced out during the drag, but the last drag writes at once if the size differs
    // from the one last written, so the final size is not lost.
    if (resize.size != resize.written_size && (click.last_time || t - resize.written_time >= kBrushSizeWriteInterval))
        WriteBrushSize(call.in_data, call.params, resize, t);
    const PF_EventCallbacks &cbs = call.event->cbs;
    if (cbs.info_draw_text) {
        char text[64];
        std::snprintf(text, sizeof text, "Brush Size %.0f px", resize.size);
        cbs.info_draw_text(cbs.refcon, "Merivane: resize brush", text);
    }
    RequestRedraw(call.in_data, call.event);
    if (click.last_time) {
        EndResize(call.in_data, call.params, state);
        return;
    }
    // Has to be set again on every drag that is to be followed by another; the last one returns
    // above without it.
    call.event->u.do_click.send_drag = 1;
}

// Adds one pointer sample to the running stroke, then either ends the stroke or asks for the next
// drag and commits if a commit is due. Drag calls this only when state.stroke is set.
void StrokeDrag(const EventCall &call, PaintState &state)
{
    ActiveStroke &stroke = *state.stroke;
    const PF_DoClickEventInfo &click = call.event->u.do_click;
    MarkHandled(call.event);
    const double t = platform::NowSeconds();
    SetLastScreen(state, click.screen_point);
    const LayerSpace space = ReadLayerSpace(call.in_data);
    const ViewMapper mapper = MakeViewMapper(call.in_data, call.event, space);
    double x = 0.0, y = 0.0;
    if (ScreenToLayer(mapper, click.screen_point.h, click.screen_point.v, x, y)) {
        const float px = static_cast<float>(x) - stroke.offset[0];
        const float py = static_cast<float>(y) - stroke.offset[1];
        stroke.session.DragTo(px, py, t - stroke.last_sample_time);
    }
    // Advances even when the sample could not be mapped. With samples at 1.00 s and 1.05 s and an
    // unmapped one at 1.02 s, the later DragTo receives 0.03 s, not 0.05 s.
    stroke.last_sample_time = t;
    // The last drag is the mouse up. `stroke` refers to the object that state.stroke owns, so it
    // must not be used once EndStroke has run.
    if (click.last_time) {
        EndStroke(call.in_data, call.params, state, call.out_data);
        return;
    }
    call.event->u.do_click.send_drag = 1;
    MeshParamStorage storage(call.in_data, call.params, stroke.undo_open);
    stroke.session.CommitIfDue(t, storage);
}

void Drag(const EventCall &call)
{
    // Looks the state up without creating one: a panel that has none has no gesture to continue.
    PaintState *state = FindPaintState(call.event->contextH);
    if (!state)
        return;
    // Drags that arrive after the gesture was ended elsewhere, for instance by KeyDown, match
    // neither case and are ignored.
    if (state->resize.active == 1)
        ResizeDrag(call, *state);
    else if (state->stroke)
        StrokeDrag(call, *state);
}

void WriteCursorInfo(const EventCall &call, const PaintState &state, int tool, bool resize_held)
{
    const PF_EventCallbacks &cbs = call.event->cbs;
    if (!cbs.info_draw_text)
        return;
    char title[96];
    char text[128];
    const char *name = ToolName(tool);
    // A tool without a name prints as empty text, since passing null to %s is undefined.
    std::snprintf(title, sizeof title, "Merivane: %s", name ? name : "");
    if (resize_held)
        std::snprintf(text, sizeof text, "Drag left / right to resize the brush (%.0f px)", BrushSize(call.params));
    else if (tool == kToolClone && !state.clone.set)
        std::snprintf(text, sizeof text, "Alt-click (Option-click) to set the clone source");
    else
        std::snprintf(text, sizeof text, "Size %.0f  Pressure %.0f", BrushSize(call.params),
                      call.params[kParamBrushPressure]->u.fs_d.value);
    cbs.info_draw_text(cbs.refcon, title, text);
}

// Ends a stroke or resize whose mouse up never arrived.
void EndGesturesWithButtonUp(const EventCall &call, PaintState &state)
{
    if (!state.stroke && !state.resize.active)
        return;
    // With the button still held the gesture is live, even if the pointer has left the panel.
    if (platform::PrimaryButtonDown())
        return;
    if (state.stroke)
        EndStroke(call.in_data, call.params, state, call.out_data);
    if (state.resize.active)
        EndResize(call.in_data, call.params, state);
}

void AdjustCursor(const EventCall &call)
{
    PaintState &state = ObtainPaintState(call.event->contextH);
    // Comes before the tool test, so a gesture whose mouse up was lost also ends when a
    // non-painting tool has been picked since.
    EndGesturesWithButtonUp(call, state);
    PF_AdjustCursorEventInfo &cursor = call.event->u.adjust_cursor;
    SetLastScreen(state, cursor.screen_point);
    const int tool = CurrentTool(call.params);
    if (tool >= kToolSelection) {
        // Redraws only on the change from 1 to 0, so further moves with a non-painting tool cause
        // no redraws.
        if (state.over_view == 1)
            RequestRedraw(call.in_data, call.event);
        state.over_view = 0;
        return;
    }
    state.over_view = 1;
    const bool resize_held = (cursor.modifiers & kResizeModifiers) != 0;
    cursor.set_cursor = resize_held ? kCursorResize : kCursorBrush;
    WriteCursorInfo(call, state, tool, resize_held);
    // Each move redraws the panel, so that the brush outline follows the pointer.
    RequestRedraw(call.in_data, call.event);
    MarkHandled(call.event);
}

// V without modifiers picks the Selection tool, as the host's own V does.
void KeyDown(const EventCall &call)
{
    const PF_KeyDownEvent &key = call.event->u.key_down;
    if (key.modifiers & kAnyModifier)
        return;
    if ((static_cast<std::uint32_t>(key.char_code) & kKeyCodeMask) != kKeyV)
        return;
    // Nothing to change, so the key stays unhandled and the host's own V can act.
    if (CurrentTool(call.params) == kToolSelection)
        return;
    if (PaintState *state = FindPaintState(call.event->contextH)) {
        // Both gestures end before the popup changes, while the parameters still hold the previous
        // tool.
        EndStroke(call.in_data, call.params, *state, call.out_data);
        EndResize(call.in_data, call.params, *state);
        state->over_view = 0;
    }
    PF_ParamDef *tool = call.params[kParamTool];
    // Popup values start at 1, so the tool number is stored plus one.
    tool->u.pd.value = kToolSelection + 1;
    // Without this flag the host would not take over the new value.
    tool->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
    if (call.out_data)
        call.out_data->out_flags |= PF_OutFlag_REFRESH_UI;
    MarkHandled(call.event);
}

void MouseExited(const EventCall &call)
{
    PaintState *state = FindPaintState(call.event->contextH);
    if (!state)
        return;
    // Ends only gestures whose button is already up; a stroke dragged out of the panel goes on.
    EndGesturesWithButtonUp(call, *state);
    if (state->over_view == 1) {
        state->over_view = 0;
        RequestRedraw(call.in_data, call.event);
    }
}

// The panel closes: open undo groups end, changes since the last commit
// are dropped with the state.
void CloseContext(const EventCall &call)
{
    PaintState *state = FindPaintState(call.event->contextH);
    if (!state)
        return;
    // Closes the group directly instead of calling EndStroke, which would store the field.
    if (state->stroke && state->stroke->undo_open == 1)
        EndUndoGroup(call.in_data);
    if (state->resize.active == 1 && state->resize.undo_open == 1)
        EndUndoGroup(call.in_data);
    // Comes last, because the undo flags above are read from the state that this releases.
    ReleasePaintState(call.event->contextH, state);
}

// The Effect Controls panel: clicks and drawing of the custom rows, and the
// cursor over their hot areas.
void EffectControlsEvent(const EventCall &call)
{
    PF_EventExtra *event = call.event;
    // Clicks and draws count only in the control area, while cursor events are passed on whatever
    // their area.
    const bool control_area = event->effect_win.area == PF_EA_CONTROL;
    if (event->e_type == PF_Event_DO_CLICK && control_area)
        ControlClick(call.in_data, call.out_data, call.params, event);
    else if (event->e_type == PF_Event_DRAW && control_area)
        ControlDraw(call.in_data, call.params, event);
    else if (event->e_type == PF_Event_ADJUST_CURSOR)
        ControlCursor(call.in_data, call.params, event);
}

void Dispatch(const EventCall &call)
{
    PF_EventExtra *event = call.event;
    const PF_WindowType window = event->contextH->w_type;
    // Opening and closing a panel are handled before the window and parameter tests, so a state is
    // released even when no parameters were passed.
    switch (event->e_type) {
    case PF_Event_CLOSE_CONTEXT:
        CloseContext(call);
        return;
    case PF_Event_NEW_CONTEXT:
        // Effect Controls panels take no brush strokes, so no PaintState is created for them here.
        if (window != PF_Window_EFFECT)
            ObtainPaintState(event->contextH);
        return;
    default:
        break;
    }
    if (window == PF_Window_EFFECT) {
        EffectControlsEvent(call);
        return;
    }
    if (window != PF_Window_COMP && window != PF_Window_LAYER)
        return;
    // Every panel event below reads the parameters the host passed.
    if (!call.params)
        return;
    switch (event->e_type) {
    case PF_Event_DO_CLICK:
        MouseDown(call);
        break;
    case PF_Event_DRAG:
        Drag(call);
        break;
    case PF_Event_DRAW:
        DrawOverlays(call.in_data, call.params, event);
        break;
    case PF_Event_ADJUST_CURSOR:
        AdjustCursor(call);
        break;
    case PF_Event_KEYDOWN:
        KeyDown(call);
        break;
    case PF_Event_MOUSE_EXITED:
        MouseExited(call);
        break;
    default:
        break;
    }
}

}  // namespace

void RequestRedraw(PF_InData *in_data, PF_EventExtra *event)
{
    SuiteScope<PFAppSuite1> app(in_data->pica_basicP, kPFAppSuite, kPFAppSuiteVersion1);
    // A null rectangle invalidates the whole panel. The immediate update is requested only if that
    // succeeded; without the suite the event's flags stay as they were.
    if (app && app->PF_InvalidateRect && app->PF_InvalidateRect(event->contextH, nullptr) == PF_Err_NONE)
        event->evt_out_flags |= PF_EO_UPDATE_NOW;
}

PF_Err HandleEvent(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *,
                   PF_EventExtra *event)
{
    if (!event || !event->contextH || !in_data)
        return PF_Err_NONE;
    // Exceptions must not cross into the host, so they end here as log lines. Flags a handler set
    // before throwing stay on the event.
    try {
        Dispatch(EventCall{in_data, out_data, params, event});
    } catch (const std::exception &e) {
        LogMessage("event %d failed: %s", static_cast<int>(event->e_type), e.what());
    } catch (...) {
        LogMessage("event %d failed", static_cast<int>(event->e_type));
    }
    return PF_Err_NONE;
}

}  // namespace mv
