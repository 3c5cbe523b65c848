/* Custom-UI events: the context record, the event record and its callbacks. */
#ifndef MV_SDK_PF_EVENTS_H
#define MV_SDK_PF_EVENTS_H

#include "drawbot.h"
#include "pf_basic.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Describes one custom-UI event and the effect's reply. The host passes a PF_EventExtra whose
   e_type says which arm of the union applies, while effect_win gives the place and cbs converts
   coordinates. The effect replies through evt_out_flags and through union fields such as
   send_drag. State that must outlast one event lives in the context, or in continue_refcon during
   a drag. */
typedef A_long PF_WindowType;
enum { PF_Window_COMP = 0, PF_Window_LAYER = 1, PF_Window_EFFECT = 2 };

typedef struct {
    A_u_long magic;
    PF_WindowType w_type;
    void *reserved_flt;
    /* Byte offset 16: a pointer-sized slot the effect owns for its panel state. */
    void *reserved_paneP;
    void *reserved_drawref;
    void *reserved[4];
} PF_Context;
typedef PF_Context *PF_ContextH;

typedef A_long PF_EventType;
/* The numbering has a gap at 8, so these values do not suit a dense table without a check. */
enum {
    PF_Event_NEW_CONTEXT = 0,
    PF_Event_ACTIVATE = 1,
    PF_Event_DO_CLICK = 2,
    PF_Event_DRAG = 3,
    PF_Event_DRAW = 4,
    PF_Event_DEACTIVATE = 5,
    PF_Event_CLOSE_CONTEXT = 6,
    PF_Event_IDLE = 7,
    PF_Event_ADJUST_CURSOR = 9,
    PF_Event_KEYDOWN = 10,
    PF_Event_MOUSE_EXITED = 11
};

typedef A_long PF_Modifiers;
/* Bits that arrive combined: Shift with Alt is 0x200 | 0x800 = 0xA00. Test with & and not with
   equality. */
enum {
    PF_Mod_NONE = 0,
    PF_Mod_CMD_CTRL_KEY = 0x100,
    PF_Mod_SHIFT_KEY = 0x200,
    PF_Mod_OPT_ALT_KEY = 0x800,
    PF_Mod_MAC_CONTROL_KEY = 0x1000
};

typedef A_long PF_CursorType;
typedef A_long PF_EffectArea;
enum { PF_EA_NONE = 0, PF_EA_PARAM_TITLE = 1, PF_EA_CONTROL = 2 };

typedef A_long PF_EventInFlags;
enum { PF_EI_NONE = 0, PF_EI_DONT_DRAW = 1 };

typedef A_long PF_EventOutFlags;
enum { PF_EO_NONE = 0, PF_EO_HANDLED_EVENT = 1, PF_EO_UPDATE_NOW = 8 };

/* Serves both the click and the drags after it. Setting send_drag on the click asks for drag
   events, continue_refcon carries values from one to the next, and last_time marks the final one. */
typedef struct {
    A_u_long when;
    PF_Point screen_point;
    A_long num_clicks;
    PF_Modifiers modifiers;
    intptr_t continue_refcon[4];
    PF_Boolean double_click;
    PF_Boolean send_drag;
    PF_Boolean last_time;
    PF_Boolean reserved;
} PF_DoClickEventInfo;

typedef struct {
    PF_Rect update_rect;
    A_long depth;
} PF_DrawEventInfo;

typedef struct {
    A_u_long when;
    PF_Point screen_point;
    A_long char_code;
    PF_Modifiers modifiers;
} PF_KeyDownEvent;

typedef struct {
    PF_Point screen_point;
    PF_Modifiers modifiers;
    PF_CursorType set_cursor;
} PF_AdjustCursorEventInfo;

typedef union {
    PF_DoClickEventInfo do_click;
    PF_DrawEventInfo draw;
    PF_KeyDownEvent key_down;
    PF_AdjustCursorEventInfo adjust_cursor;
} PF_EventUnion;

typedef struct {
    A_long index;
    PF_EffectArea area;
    PF_Rect current_frame;
    PF_Rect param_title_frame;
    A_long horiz_offset;
} PF_EffectWindowInfo;

/* Each callback takes refcon first; a non-zero result is a failure. */
typedef struct {
    void *refcon;
    /* Converts pt in place, so keep a copy if the original is still needed. Coordinates are 16.16
       fixed point: 10.5 is stored as 688128. */
    PF_Err (*layer_to_comp)(void *refcon, PF_ContextH context, A_long curr_time, A_long time_scale,
                            PF_FixedPoint *pt);
    PF_Err (*comp_to_layer)(void *refcon, PF_ContextH context, A_long curr_time, A_long time_scale,
                            PF_FixedPoint *pt);
    PF_Err (*source_to_frame)(void *refcon, PF_ContextH context, PF_FixedPoint *pt);
    PF_Err (*frame_to_source)(void *refcon, PF_ContextH context, PF_FixedPoint *pt);
    PF_Err (*info_draw_text)(void *refcon, const A_char *text1, const A_char *text2);
    void *reserved[8];
} PF_EventCallbacks;

typedef struct {
    PF_ContextH contextH;
    PF_EventType e_type;
    PF_EventUnion u;
    PF_EffectWindowInfo effect_win;
    PF_EventCallbacks cbs;
    PF_EventInFlags evt_in_flags;
    PF_EventOutFlags evt_out_flags;
} PF_EventExtra;

#ifdef __cplusplus
}
#endif

#endif
