/* Basic types, error codes, commands and flags of the host's effect interface.
 * Values are the host's; names are spelled as the host spells them. */
#ifndef MV_SDK_PF_BASIC_H
#define MV_SDK_PF_BASIC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef char A_char;
typedef unsigned char A_u_char;
typedef uint64_t A_u_longlong;
typedef int32_t A_Err;
typedef uint8_t A_Boolean;
typedef uint64_t A_HandleSize;

typedef A_long PF_Err;
typedef char PF_Boolean;
typedef double PF_FpLong;
typedef float PF_FpShort;
/* 16.16 fixed point. */
typedef A_long PF_Fixed;
typedef void **PF_Handle;
typedef PF_Handle PF_ArbitraryH;
/* The host's opaque reference to one effect instance. */
typedef struct PF_ProgressInfo *PF_ProgPtr;

typedef struct {
    A_long left, top, right, bottom;
} PF_LRect;
typedef PF_LRect PF_Rect;

typedef struct {
    A_long h, v;
} PF_Point;

typedef struct {
    PF_Fixed x, y;
} PF_FixedPoint;

typedef struct {
    A_long num;
    A_u_long den;
} PF_RationalScale;

/* Error codes. */
enum {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516,
    PF_Interrupt_CANCEL = 517,
    PF_Err_CANNOT_PARSE_KEYFRAME_TEXT = 518
};

/* Commands sent to the entry point. */
typedef A_long PF_Cmd;
enum {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_RENDER = 11,
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    PF_Cmd_EVENT = 15,
    PF_Cmd_ARBITRARY_CALLBACK = 22,
    PF_Cmd_SMART_PRE_RENDER = 23,
    PF_Cmd_SMART_RENDER = 24,
    PF_Cmd_SMART_RENDER_GPU = 31,
    PF_Cmd_GPU_DEVICE_SETUP = 32,
    PF_Cmd_GPU_DEVICE_SETDOWN = 33
};

/* out_flags. */
typedef A_long PF_OutFlags;
enum {
    PF_OutFlag_NONE = 0,
    PF_OutFlag_I_EXPAND_BUFFER = 1L << 9,
    PF_OutFlag_REFRESH_UI = 1L << 11,
    PF_OutFlag_CUSTOM_UI = 1L << 15,
    PF_OutFlag_DEEP_COLOR_AWARE = 1L << 25,
    PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1L << 26
};

/* out_flags2. */
typedef A_long PF_OutFlags2;
enum {
    PF_OutFlag2_NONE = 0,
    PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG = 1L << 3,
    PF_OutFlag2_SUPPORTS_SMART_RENDER = 1L << 10,
    PF_OutFlag2_FLOAT_COLOR_AWARE = 1L << 12,
    PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 = 1L << 25,
    PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1L << 27
};

/* GPU frameworks, as the host numbers them. */
typedef A_long PF_GPU_Framework;
enum {
    PF_GPU_Framework_NONE = 0,
    PF_GPU_Framework_OPENCL = 1,
    PF_GPU_Framework_METAL = 2,
    PF_GPU_Framework_CUDA = 3,
    PF_GPU_Framework_DIRECTX = 4
};

/* Registration kind of an effect: 'eFKT'. */
#define PF_FOUR_CHAR(a, b, c, d) \
    ((A_long)(((A_u_long)(a) << 24) | ((A_u_long)(b) << 16) | ((A_u_long)(c) << 8) | (A_u_long)(d)))
#define PF_Kind_EFFECT PF_FOUR_CHAR('e', 'F', 'K', 'T')

#ifdef __cplusplus
}
#endif

#endif
