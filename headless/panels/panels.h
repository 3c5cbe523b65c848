// The panels the effect's custom UI lives in, as host contexts: the
// Composition panel, the Layer panel and the Effect Controls panel. Each has
// its own context record (the effect keeps its panel state in the pointer-
// sized slot at byte offset 16), is opened with PF_Event_NEW_CONTEXT and
// closed with PF_Event_CLOSE_CONTEXT; several panels may show the layer at
// once. Events are sent through the real module as the host sends them,
// with the mapping callbacks computed from the panel's View and the scene.
//
//     Panel &comp = host.OpenPanel(PF_Window_COMP);
//     comp.Click(100, 80);      // mouse down: the button goes down
//     comp.Drag(120, 80);       // only while the effect asks for drag events
//     comp.Release(130, 80);    // the last drag event: the button goes up
//     comp.Cursor(130, 80);
//     host.Undo();
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "merivane_sdk.h"
#include "view.h"

namespace mv {
namespace headless {

class Host;

// Letter keys arrive with the high bit set and the upper-case letter's code.
constexpr A_long LetterKey(char letter)
{
    return static_cast<A_long>(0x80000000u | static_cast<A_u_long>(letter >= 'a' && letter <= 'z' ? letter - 32 : letter));
}

struct InfoText {
    std::string title;
    std::string text;
};

// One event as the host sends it.
struct PanelEvent {
    PF_EventType type = PF_Event_IDLE;
    A_long h = 0, v = 0;  // panel point
    PF_Modifiers modifiers = PF_Mod_NONE;
    bool last = false;     // a drag event's last_time: the mouse went up
    A_long char_code = 0;  // key events
    A_long clicks = 1;
    PF_EventInFlags in_flags = PF_EI_NONE;
    // Effect Controls events: the parameter whose control area it is.
    A_long param_index = 0;
    PF_EffectArea area = PF_EA_CONTROL;
};

// What one event did.
struct EventResult {
    bool sent = false;  // false: the host had nothing to send (no drag asked for)
    PF_Err err = PF_Err_NONE;
    PF_EventOutFlags out_flags = PF_EO_NONE;
    bool send_drag = false;       // the effect asked for drag events
    PF_CursorType cursor = 0;     // adjust_cursor.set_cursor after the event
    PF_OutFlags out_data_flags = 0;
    std::vector<A_long> changed;  // parameters written (PF_ChangeFlag_CHANGED_VALUE)
    int invalidations = 0;        // PF_InvalidateRect calls for this panel
    std::vector<InfoText> info;   // info_draw_text calls
    bool params_ui_updated = false;  // the host sent PF_Cmd_UPDATE_PARAMS_UI after it

    bool handled() const { return (out_flags & PF_EO_HANDLED_EVENT) != 0; }
    bool update_now() const { return (out_flags & PF_EO_UPDATE_NOW) != 0; }
    bool refresh_ui() const { return (out_data_flags & PF_OutFlag_REFRESH_UI) != 0; }
    bool Changed(A_long index) const;
};

class Panel {
public:
    Panel(Host &host, PF_WindowType window, const View &view);
    ~Panel();
    Panel(const Panel &) = delete;
    Panel &operator=(const Panel &) = delete;

    PF_WindowType window() const { return context_->w_type; }
    View &view() { return view_; }
    const View &view() const { return view_; }
    PF_ContextH context() const { return context_.get(); }
    // The effect's slot of the context record.
    void *Slot() const { return context_->reserved_paneP; }
    bool is_open() const { return open_; }
    // The effect asked for drag events and the gesture is not over.
    bool dragging() const { return dragging_; }

    // ---- Events with the host's rules ----
    // Mouse down: the primary button goes down.
    EventResult Click(A_long h, A_long v, PF_Modifiers modifiers = PF_Mod_NONE);
    // A drag event, sent only while the effect asks for them.
    EventResult Drag(A_long h, A_long v, PF_Modifiers modifiers = PF_Mod_NONE);
    // The last drag event (last_time set): the button goes up first.
    EventResult Release(A_long h, A_long v, PF_Modifiers modifiers = PF_Mod_NONE);
    EventResult Cursor(A_long h, A_long v, PF_Modifiers modifiers = PF_Mod_NONE);
    EventResult Exit();
    EventResult Key(A_long char_code, PF_Modifiers modifiers = PF_Mod_NONE);
    // A draw event over the whole panel. What draws is the host's drawing
    // reference, offered by whoever provides the drawing suites.
    EventResult Draw();
    EventResult Close();
    // Effect Controls: a click or cursor in the control area of a parameter.
    EventResult ControlClick(A_long index, A_long h, A_long v, PF_Modifiers modifiers = PF_Mod_NONE);
    EventResult ControlDraw(A_long index);
    // The control frame the host reports for a parameter (Effect Controls).
    void SetControlFrame(A_long index, const PF_Rect &frame);

    // Any event exactly as given, without the host's rules (no drag
    // bookkeeping, no button change, no undo expectations).
    EventResult Send(const PanelEvent &event);

    // Every Info panel text shown through this panel, in order.
    const std::vector<InfoText> &info() const { return info_; }
    // Calls of the mapping callbacks through this panel.
    struct CallbackCounts {
        int frame_to_source = 0, source_to_frame = 0, layer_to_comp = 0, comp_to_layer = 0, info_draw_text = 0;
    };
    const CallbackCounts &callback_counts() const { return counts_; }

    // The host's conversions as the effect gets them (16.16 fixed point);
    // non-zero on failure, with the point unchanged.
    PF_Err FrameToSource(PF_FixedPoint &point);
    PF_Err SourceToFrame(PF_FixedPoint &point);
    PF_Err LayerToComp(PF_FixedPoint &point);
    PF_Err CompToLayer(PF_FixedPoint &point);

private:
    static Panel *From(void *refcon, PF_ContextH context);
    static PF_Err LayerToCompCb(void *refcon, PF_ContextH context, A_long time, A_long scale, PF_FixedPoint *pt);
    static PF_Err CompToLayerCb(void *refcon, PF_ContextH context, A_long time, A_long scale, PF_FixedPoint *pt);
    static PF_Err SourceToFrameCb(void *refcon, PF_ContextH context, PF_FixedPoint *pt);
    static PF_Err FrameToSourceCb(void *refcon, PF_ContextH context, PF_FixedPoint *pt);
    static PF_Err InfoDrawTextCb(void *refcon, const A_char *text1, const A_char *text2);

    // A gesture ended: no undo group may still be open.
    void ExpectGroupsClosed(const char *after_what);

    Host &host_;
    std::unique_ptr<PF_Context> context_;
    View view_;
    bool open_ = false;
    bool dragging_ = false;
    intptr_t continue_refcon_[4] = {0, 0, 0, 0};
    std::vector<InfoText> info_;
    std::vector<InfoText> *event_info_ = nullptr;
    CallbackCounts counts_;
    std::vector<std::pair<A_long, PF_Rect>> control_frames_;

    friend class Host;
};

}  // namespace headless
}  // namespace mv
