/* The host's suite broker and the suites the effect acquires from it. Each
 * suite is a table of function pointers; positions the effect does not call
 * are reserved slots so that every function sits at the host's position. */
#ifndef MV_SDK_PF_SUITES_H
#define MV_SDK_PF_SUITES_H

#include "pf_basic.h"
#include "pf_effect.h"
#include "pf_events.h"
#include "pf_params.h"
#include "pf_world.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the broker that hands out the host's function tables, and the layout of the tables the
   effect uses. A caller acquires a suite by name and version, casts the result to the struct of
   that version, and releases it when done. The mask calls form a chain: effect instance to layer,
   layer to mask, mask to stream, stream to value, value to outline vertices. References obtained
   on the way are given back in reverse order. Calls go by slot position, so adding, dropping or
   reordering a member makes later calls reach the wrong host function. */
typedef A_long SPErr;
enum { kSPNoError = 0 };

typedef struct SPBasicSuite {
    /* Writes the table pointer through suite; use it only when the result is kSPNoError. Each
       success needs one ReleaseSuite with the same name and version. */
    SPErr (*AcquireSuite)(const char *name, A_long version, const void **suite);
    SPErr (*ReleaseSuite)(const char *name, A_long version);
    void *reserved[5];
} SPBasicSuite;

/* ---- Suite names ---- */
#define kAEGPUtilitySuite "AEGP Utility Suite"
#define kAEGPUtilitySuiteVersion13 13
#define kAEGPPFInterfaceSuite "AEGP PF Interface Suite"
#define kAEGPPFInterfaceSuiteVersion1 1
#define kAEGPLayerSuite "AEGP Layer Suite"
#define kAEGPLayerSuiteVersion15 15
#define kAEGPItemSuite "AEGP Item Suite"
#define kAEGPItemSuiteVersion14 14
#define kAEGPCompSuite "AEGP Comp Suite"
#define kAEGPCompSuiteVersion25 25
#define kAEGPLayerMaskSuite "AEGP Layer Mask Suite"
#define kAEGPLayerMaskSuiteVersion7 7
#define kAEGPMaskOutlineSuite "AEGP Mask Outline Suite"
#define kAEGPMaskOutlineSuiteVersion5 5
#define kAEGPStreamSuite "AEGP Stream Suite"
#define kAEGPStreamSuiteVersion11 11
#define kDRAWBOT_DrawSuite "DRAWBOT Draw Suite"
#define kDRAWBOT_DrawSuite_Version1 1
#define kDRAWBOT_SupplierSuite "DRAWBOT Supplier Suite"
#define kDRAWBOT_SupplierSuite_Version1 1
#define kDRAWBOT_PathSuite "DRAWBOT Path Suite"
#define kDRAWBOT_PathSuite_Version1 1
#define kDRAWBOT_SurfaceSuite "DRAWBOT Surface Suite"
#define kDRAWBOT_SurfaceSuite_Version1 1
/* Two versions are named for this suite, so a caller can ask for 2 and fall back to 1. It must
   remember which one it got, since the release has to name that version. */
#define kDRAWBOT_SurfaceSuite_Version2 2
#define kPFAppSuite "PF AE App Suite"
#define kPFAppSuiteVersion1 1
#define kPFEffectCustomUISuite "PF Effect Custom UI Suite"
#define kPFEffectCustomUISuiteVersion1 1
#define kPFEffectCustomUIOverlayThemeSuite "PF Effect Custom UI Overlay Theme Suite"
#define kPFEffectCustomUIOverlayThemeSuiteVersion1 1
#define kPFGPUDeviceSuite "PF GPU Device Suite"
#define kPFGPUDeviceSuiteVersion1 1
#define kPFHandleSuite "PF Handle Suite"
#define kPFHandleSuiteVersion2 2
#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion3 3
#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2

/* ---- AEGP types ---- */
typedef A_long AEGP_PluginID;
typedef void *AEGP_GlobalRefcon;
/* These handles point to structs that are never defined here. The distinct types let the compiler
   reject a layer passed where a comp is expected, which void pointers would allow. */
typedef struct _AEGP_LayerH *AEGP_LayerH;
typedef struct _AEGP_CompH *AEGP_CompH;
typedef struct _AEGP_ItemH *AEGP_ItemH;
typedef struct _AEGP_MaskRefH *AEGP_MaskRefH;
typedef struct _AEGP_MaskOutlineValH *AEGP_MaskOutlineValH;
typedef struct _AEGP_StreamRefH *AEGP_StreamRefH;
typedef A_long AEGP_MaskIDVal;
typedef A_long AEGP_VertexIndex;

/* A rational time, value / scale in seconds: 75 over 30 is 2.5. The scale must not be zero. */
typedef struct {
    A_long value;
    A_u_long scale;
} A_Time;

typedef A_long AEGP_ObjectType;
enum { AEGP_ObjectType_AV = 0, AEGP_ObjectType_LIGHT = 1, AEGP_ObjectType_CAMERA = 2, AEGP_ObjectType_TEXT = 3,
       AEGP_ObjectType_VECTOR = 4 };

typedef A_long AEGP_LayerFlags;
enum { AEGP_LayerFlag_COLLAPSE = 0x80 };

typedef A_long AEGP_LTimeMode;
enum { AEGP_LTimeMode_LayerTime = 0, AEGP_LTimeMode_CompTime = 1 };

typedef A_long AEGP_MaskStream;
enum { AEGP_MaskStream_OUTLINE = 400, AEGP_MaskStream_OPACITY = 401, AEGP_MaskStream_FEATHER = 402,
       AEGP_MaskStream_EXPANSION = 403 };

/* Tangents are offsets from the vertex, not positions: with x at 100 and tan_out_x at 20, the
   Bezier control point lies at 120. Zero tangents on both ends of a segment make it straight. */
typedef struct {
    PF_FpLong x, y;
    PF_FpLong tan_in_x, tan_in_y;
    PF_FpLong tan_out_x, tan_out_y;
} AEGP_MaskVertex;

typedef struct {
    PF_FpLong x, y;
} AEGP_TwoDVal;

/* The stream decides which arm is valid: an outline uses mask, opacity and expansion use one_d,
   and feather uses two_d. The reserved arm fixes the size at 32 bytes. */
typedef union {
    PF_FpLong one_d;
    AEGP_TwoDVal two_d;
    AEGP_MaskOutlineValH mask;
    PF_FpLong reserved[4];
} AEGP_StreamVal2;

typedef struct {
    AEGP_StreamRefH streamH;
    AEGP_StreamVal2 val;
} AEGP_StreamValue2;

/* ---- AEGP Utility Suite 13 ---- */
typedef struct {
    /* Seven slots place the next function eighth, at byte 56 with 8-byte pointers. The ordinals
       beside the functions in these tables are the check for such counts. */
    void *reserved1[7];
    A_Err (*AEGP_StartUndoGroup)(const A_char *undo_name); /* 8th */
    /* Closes the group opened by AEGP_StartUndoGroup, so it must be reached on every path after a
       successful start, failures included. */
    A_Err (*AEGP_EndUndoGroup)(void);                       /* 9th */
    /* The id written to plugin_id is the first argument of the stream calls below, so registration
       has to come before them. */
    A_Err (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const A_char *plugin_name,
                                   AEGP_PluginID *plugin_id); /* 10th */
    void *reserved2[30];
} AEGP_UtilitySuite13;

/* ---- AEGP PF Interface Suite 1 ---- */
typedef struct {
    /* Turns the instance reference into a layer handle, the starting point for the layer and mask
       suites. */
    A_Err (*AEGP_GetEffectLayer)(PF_ProgPtr effect_ref, AEGP_LayerH *layerPH); /* 1st */
    void *reserved[6];
} AEGP_PFInterfaceSuite1;

/* ---- AEGP Layer Suite 15 ---- */
typedef struct {
    void *reserved1[4];
    A_Err (*AEGP_GetLayerSourceItem)(AEGP_LayerH layerH, AEGP_ItemH *source_itemPH); /* 5th */
    void *reserved2;
    /* First step towards the comp's size: the comp goes to AEGP_GetItemFromComp, and that item to
       AEGP_GetItemDimensions. */
    A_Err (*AEGP_GetLayerParentComp)(AEGP_LayerH layerH, AEGP_CompH *compPH); /* 7th */
    void *reserved3[3];
    A_Err (*AEGP_GetLayerFlags)(AEGP_LayerH layerH, AEGP_LayerFlags *layer_flagsP); /* 11th */
    void *reserved4[17];
    A_Err (*AEGP_GetLayerObjectType)(AEGP_LayerH layerH, AEGP_ObjectType *layer_typeP); /* 29th */
    void *reserved5[30];
} AEGP_LayerSuite15;

/* ---- AEGP Comp Suite 25 ---- */
typedef struct {
    void *reserved1;
    A_Err (*AEGP_GetItemFromComp)(AEGP_CompH compH, AEGP_ItemH *itemPH); /* 2nd */
    void *reserved2[60];
} AEGP_CompSuite25;

/* ---- AEGP Item Suite 14 ---- */
typedef struct {
    void *reserved1[16];
    A_Err (*AEGP_GetItemDimensions)(AEGP_ItemH itemH, A_long *widthPL, A_long *heightPL); /* 17th */
    void *reserved2[20];
} AEGP_ItemSuite14;

/* ---- AEGP Layer Mask Suite 7 ---- */
typedef struct {
    A_Err (*AEGP_GetLayerNumMasks)(AEGP_LayerH layerH, A_long *num_masksPL);                            /* 1st */
    /* Indices run from 0 to the mask count less one. The caller owns the returned reference and
       gives it back with AEGP_DisposeMask, also when a loop ends early. */
    A_Err (*AEGP_GetLayerMaskByIndex)(AEGP_LayerH layerH, A_long mask_indexL, AEGP_MaskRefH *maskPH); /* 2nd */
    A_Err (*AEGP_DisposeMask)(AEGP_MaskRefH maskH);                                                    /* 3rd */
    A_Err (*AEGP_GetMaskInvert)(AEGP_MaskRefH maskH, A_Boolean *invertPB);                            /* 4th */
    void *reserved1[7];
    /* There is no lookup by id among the functions named here, so finding a mask by id means
       walking the indices and comparing. */
    A_Err (*AEGP_GetMaskID)(AEGP_MaskRefH maskH, AEGP_MaskIDVal *mask_idP); /* 12th */
    void *reserved2[16];
} AEGP_LayerMaskSuite7;

/* ---- AEGP Mask Outline Suite 5 ---- */
typedef struct {
    A_Err (*AEGP_IsMaskOutlineOpen)(AEGP_MaskOutlineValH mask_outlineH, A_Boolean *openPB); /* 1st */
    void *reserved1;
    /* Counts segments, not vertices. A closed outline with 4 segments has vertices 0 to 3, while
       an open one with 3 segments also has vertices 0 to 3, one more than its segments. Ask
       AEGP_IsMaskOutlineOpen before sizing a loop. */
    A_Err (*AEGP_GetMaskOutlineNumSegments)(AEGP_MaskOutlineValH mask_outlineH, A_long *num_segmentsPL); /* 3rd */
    A_Err (*AEGP_GetMaskOutlineVertexInfo)(AEGP_MaskOutlineValH mask_outlineH, AEGP_VertexIndex which_pointL,
                                           AEGP_MaskVertex *vertexP); /* 4th */
    void *reserved2[20];
} AEGP_MaskOutlineSuite5;

/* ---- AEGP Stream Suite 11 ---- */
typedef struct {
    void *reserved1[6];
    /* Creates a stream reference that the caller must hand to AEGP_DisposeStream. */
    A_Err (*AEGP_GetNewMaskStream)(AEGP_PluginID aegp_plugin_id, AEGP_MaskRefH mask_refH, AEGP_MaskStream which_stream,
                                   AEGP_StreamRefH *mask_strmPH); /* 7th */
    A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH streamH);        /* 8th */
    void *reserved2[5];
    /* time_mode says whether timePT is measured in layer or comp time. A true pre_expressionB
       gives the value before expressions act on it. */
    A_Err (*AEGP_GetNewStreamValue)(AEGP_PluginID aegp_plugin_id, AEGP_StreamRefH streamH, AEGP_LTimeMode time_mode,
                                    const A_Time *timePT, A_Boolean pre_expressionB,
                                    AEGP_StreamValue2 *valueP);  /* 14th */
    /* Also ends the life of an outline handle held in the value, so copy the vertices out first. */
    A_Err (*AEGP_DisposeStreamValue)(AEGP_StreamValue2 *valueP); /* 15th */
    void *reserved3[20];
} AEGP_StreamSuite11;

/* ---- PF Handle Suite 2 ---- */
typedef struct {
    /* Returns the handle itself and no error code, so failure shows only as a null handle. */
    PF_Handle (*host_new_handle)(A_HandleSize size);
    /* The pointer is good only while the handle is locked; balance each lock with an unlock before
       resizing or disposing. */
    void *(*host_lock_handle)(PF_Handle pf_handle);
    void (*host_unlock_handle)(PF_Handle pf_handle);
    void (*host_dispose_handle)(PF_Handle pf_handle);
    A_HandleSize (*host_get_handle_size)(PF_Handle pf_handle);
    /* Takes the handle by address because resizing may replace it. Continue with the updated
       handle, not an earlier copy. */
    PF_Err (*host_resize_handle)(A_HandleSize new_sizeL, PF_Handle *handlePH);
} PF_HandleSuite2;

/* ---- PF Param Utils Suite 3 ---- */
typedef struct {
    /* Meant for the look of a control, such as its name or disabled flag, and not for changing its
       value. */
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, A_long param_index, const PF_ParamDef *defP); /* 1st */
    void *reserved[9];
} PF_ParamUtilsSuite3;

/* ---- PF World Suite 2 ---- */
typedef struct {
    void *reserved1[2];
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld *worldP, PF_PixelFormat *pixel_formatP); /* 3rd */
    void *reserved2[3];
} PF_WorldSuite2;

/* ---- PF GPU Device Suite 1 ---- */
typedef struct {
    PF_GPU_Framework device_framework;
    PF_Boolean compatibleB;
    char reserved[3];
    void *platformPV;
    void *devicePV;
    void *contextPV;
    void *command_queuePV;
    void *offscreen_opengl_contextPV;
    void *offscreen_opengl_devicePV;
} PF_GPUDeviceInfo;

typedef struct {
    void *reserved1;
    PF_Err (*GetDeviceInfo)(PF_ProgPtr effect_ref, A_u_long device_index, PF_GPUDeviceInfo *device_info); /* 2nd */
    void *reserved2[2];
    /* Memory from here goes back through FreeDeviceMemory with the same device_index. It is device
       memory and not for the CPU to dereference. */
    PF_Err (*AllocateDeviceMemory)(PF_ProgPtr effect_ref, A_u_long device_index, size_t size_bytes,
                                   void **memoryPP);                                              /* 5th */
    PF_Err (*FreeDeviceMemory)(PF_ProgPtr effect_ref, A_u_long device_index, void *memoryP); /* 6th */
    void *reserved3[6];
    /* Yields the device-side pixels of a GPU world, for use in kernels on that device. */
    PF_Err (*GetGPUWorldData)(PF_ProgPtr effect_ref, PF_EffectWorld *worldP, void **pixPP); /* 13th */
    void *reserved4[2];
} PF_GPUDeviceSuite1;

/* ---- PF AE App Suite 1 ---- */
typedef A_long PF_App_ColorType;
/* Channels are 16-bit, 0 to 65535, so divide by 65535.0 to get a 0 to 1 float colour. */
typedef struct {
    A_u_short red, green, blue;
} PF_App_Color;

typedef struct {
    void *reserved1;
    PF_Err (*PF_AppGetColor)(PF_App_ColorType color_type, PF_App_Color *app_colorP); /* 2nd */
    void *reserved2[7];
    /* Only marks an area for redrawing; the drawing follows in a later draw event. A null rectP0
       means the whole context. */
    PF_Err (*PF_InvalidateRect)(const PF_ContextH contextH, const PF_Rect *rectP0); /* 10th */
    void *reserved3[10];
} PFAppSuite1;

/* ---- PF Effect Custom UI Suite 1 ---- */
typedef struct {
    PF_Err (*PF_GetDrawingReference)(const PF_ContextH effect_contextH, DRAWBOT_DrawRef *referenceP0); /* 1st */
} PFEffectCustomUISuite1;

/* ---- PF Effect Custom UI Overlay Theme Suite 1 ---- */
typedef struct {
    PF_Err (*PF_GetPreferredForegroundColor)(DRAWBOT_ColorRGBA *foreground_colorP); /* 1st */
    PF_Err (*PF_GetPreferredShadowColor)(DRAWBOT_ColorRGBA *shadow_colorP);         /* 2nd */
    void *reserved1[3];
    /* Strokes the path in the host's overlay style, so no pen or colour is passed; draw_shadowB
       adds the shadow. */
    PF_Err (*PF_StrokePath)(const DRAWBOT_DrawRef drawbot_ref, const DRAWBOT_PathRef path_ref,
                            PF_Boolean draw_shadowB); /* 6th */
    void *reserved2[2];
} PFEffectCustomUIOverlayThemeSuite1;

#ifdef __cplusplus
}
#endif

#endif
