/* Parameter definitions exchanged with the host. */
#ifndef MV_SDK_PF_PARAMS_H
#define MV_SDK_PF_PARAMS_H

#include "pf_basic.h"
#include "pf_world.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Describes one effect parameter in a record used in both directions. At setup the effect fills a
   PF_ParamDef and hands it to add_param; later the host supplies the same shape with current
   values. param_type decides which arm of the union u is meaningful, so it must be set or checked
   before u is touched. */
typedef A_long PF_ParamType;
enum {
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    PF_Param_CUSTOM = 8,
    PF_Param_NO_DATA = 9,
    PF_Param_FLOAT_SLIDER = 10,
    PF_Param_ARBITRARY_DATA = 11,
    PF_Param_PATH = 12,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14,
    PF_Param_BUTTON = 15
};

typedef A_long PF_ParamFlags;
/* Bits to be combined: SUPERVISE, which asks for PF_Cmd_USER_CHANGED_PARAM when the user edits the
   value, with CANNOT_TIME_VARY is 64 | 2 = 66. */
enum {
    PF_ParamFlag_CANNOT_TIME_VARY = 1L << 1,
    PF_ParamFlag_START_COLLAPSED = 1L << 5,
    PF_ParamFlag_SUPERVISE = 1L << 6
};

typedef A_long PF_ParamUIFlags;
enum {
    PF_PUI_NONE = 0,
    PF_PUI_TOPIC = 1L << 0,
    PF_PUI_CONTROL = 1L << 1,
    PF_PUI_DISABLED = 1L << 5
};

typedef A_long PF_ChangeFlags;
/* After writing a new value the effect sets CHANGED_VALUE, or the host does not take the change. */
enum {
    PF_ChangeFlag_NONE = 0,
    PF_ChangeFlag_CHANGED_VALUE = 1L << 0
};

typedef A_short PF_ValueDisplayFlags;
enum {
    PF_ValueDisplayFlag_NONE = 0,
    PF_ValueDisplayFlag_PERCENT = 1
};

/* Choices count from 1, not 0: with "A|B|C", num_choices is 3 and value runs from 1 to 3. */
typedef struct {
    A_long value;
    A_long num_choices;
    A_long dephault;
    /* Choices separated by '|'. */
    const A_char *namesptr;
} PF_PopupDef;

typedef struct {
    A_long value;
    PF_Boolean dephault;
    char reserved[3];
    /* Label shown beside the box. */
    const A_char *nameptr;
} PF_CheckBoxDef;

typedef struct {
    A_long value;
    /* Label on the button. */
    const A_char *namesptr;
} PF_ButtonDef;

/* The valid limits bound what can be typed, the slider limits only what dragging reaches, so the
   slider range should lie inside the valid one. */
typedef struct {
    PF_FpLong value;
    PF_FpLong dephault;
    PF_FpShort valid_min, valid_max;
    PF_FpShort slider_min, slider_max;
    A_short precision;
    PF_ValueDisplayFlags display_flags;
    A_long fs_flags;
    PF_FpShort curve_tolerance;
    PF_Boolean useExponent;
    char reserved[3];
    PF_FpShort exponent;
} PF_FloatSliderDef;

/* Coordinates are 16.16 fixed point, so 2.5 is stored as 163840. */
typedef struct {
    PF_Fixed x_value, y_value;
    PF_Fixed x_dephault, y_dephault;
    PF_Boolean restrict_bounds;
    char reserved[3];
} PF_PointDef;

typedef struct {
    /* 0 means no path; otherwise the host's id of one of the layer's masks. */
    A_u_long path_id;
    A_long dephault;
} PF_PathDef;

/* id and refconPV come back in PF_ArbParamsExtra, which lets one handler tell several arbitrary
   parameters apart. */
typedef struct {
    A_short id;
    A_short pad;
    PF_ArbitraryH dephault;
    PF_ArbitraryH value;
    void *refconPV;
} PF_ArbitraryDef;

typedef union {
    PF_LayerDef ld;
    PF_PopupDef pd;
    PF_CheckBoxDef bd;
    PF_ButtonDef button_d;
    PF_FloatSliderDef fs_d;
    PF_PointDef td;
    PF_PathDef path_d;
    PF_ArbitraryDef arb_d;
} PF_ParamDefUnion;

typedef struct {
    /* id at parameter setup; change_flags when the host reports a change. */
    union {
        A_long id;
        PF_ChangeFlags change_flags;
    } uu;
    PF_ParamUIFlags ui_flags;
    A_short ui_width;
    A_short ui_height;
    PF_ParamType param_type;
    A_char name[32];
    PF_ParamFlags flags;
    A_long unused;
    PF_ParamDefUnion u;
} PF_ParamDef;

typedef PF_ParamDef **PF_ParamList;

#ifdef __cplusplus
}
#endif

#endif
