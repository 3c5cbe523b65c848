/* The host's vector drawing interface for overlays and custom controls. */
#ifndef MV_SDK_DRAWBOT_H
#define MV_SDK_DRAWBOT_H

#include "pf_basic.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the binary interface through which a plug-in draws: opaque handles, plain value structs
   and tables of host function pointers. A draw reference yields a supplier and a surface; the
   supplier makes pens, brushes, fonts, images and paths, path calls add segments to a path, and
   surface calls take the finished objects to draw them. Calls return an error code and hand
   results back through out pointers. The tables are read by position, so the order and number of
   their slots, reserved ones included, must stay as they are. */
typedef struct _DRAWBOT_DrawRef *DRAWBOT_DrawRef;
typedef struct _DRAWBOT_ObjectRef *DRAWBOT_ObjectRef;
/* This and the aliases below are one pointer type, so ReleaseObject takes a pen or a path without
   a cast. The price is that the compiler accepts a brush where a pen is expected; only the draw
   reference is a distinct type. */
typedef DRAWBOT_ObjectRef DRAWBOT_SupplierRef;
typedef DRAWBOT_ObjectRef DRAWBOT_SurfaceRef;
typedef DRAWBOT_ObjectRef DRAWBOT_PenRef;
typedef DRAWBOT_ObjectRef DRAWBOT_BrushRef;
typedef DRAWBOT_ObjectRef DRAWBOT_PathRef;
typedef DRAWBOT_ObjectRef DRAWBOT_FontRef;
typedef DRAWBOT_ObjectRef DRAWBOT_ImageRef;
typedef A_Boolean DRAWBOT_Boolean;
/* A 16-bit unit whatever the platform's wchar_t is, so a wide literal can't be passed directly
   where wchar_t has 32 bits. */
typedef A_u_short DRAWBOT_UTF16Char;

typedef struct {
    float red, green, blue, alpha;
} DRAWBOT_ColorRGBA;

typedef struct {
    float x, y;
} DRAWBOT_PointF32;

/* Stores extents, not a far corner: left 10 with width 20 ends at 30. */
typedef struct {
    float left, top, width, height;
} DRAWBOT_RectF32;

/* The integer counterpart, which Clip takes; PaintRect takes the float one, and the two are not
   interchangeable. */
typedef struct {
    A_long left, top, width, height;
} DRAWBOT_Rect32;

typedef struct {
    float mat[3][3];
} DRAWBOT_MatrixF32;

/* The type is a fixed-width integer and the enum only names values for it, so the argument's size
   doesn't depend on how a compiler sizes enums. The same pattern serves alignment and truncation
   below. */
typedef A_long DRAWBOT_PixelLayout;
enum { kDRAWBOT_PixelLayout_32ARGB_Premul = 5, kDRAWBOT_PixelLayout_32BGRA_Premul = 7 };

typedef A_long DRAWBOT_TextAlignment;
enum { kDRAWBOT_TextAlignment_Left = 0, kDRAWBOT_TextAlignment_Center = 1, kDRAWBOT_TextAlignment_Right = 2 };

typedef A_long DRAWBOT_TextTruncation;
enum { kDRAWBOT_TextTruncation_None = 0, kDRAWBOT_TextTruncation_End = 1, kDRAWBOT_TextTruncation_EndEllipsis = 2 };

typedef A_Err DRAWBOT_Err;

typedef struct {
    DRAWBOT_Err (*GetSupplier)(DRAWBOT_DrawRef in_drawbot_ref, DRAWBOT_SupplierRef *out_supplierP); /* 1st */
    DRAWBOT_Err (*GetSurface)(DRAWBOT_DrawRef in_drawbot_ref, DRAWBOT_SurfaceRef *out_surfaceP);    /* 2nd */
} DRAWBOT_DrawbotSuite1;

typedef struct {
    DRAWBOT_Err (*NewPen)(DRAWBOT_SupplierRef in_supplier_ref, const DRAWBOT_ColorRGBA *in_colorP, float in_size,
                          DRAWBOT_PenRef *out_penP); /* 1st */
    DRAWBOT_Err (*NewBrush)(DRAWBOT_SupplierRef in_supplier_ref, const DRAWBOT_ColorRGBA *in_colorP,
                            DRAWBOT_BrushRef *out_brushP);                                      /* 2nd */
    DRAWBOT_Err (*SupportsText)(DRAWBOT_SupplierRef in_supplier_ref, DRAWBOT_Boolean *out_supports_textB); /* 3rd */
    DRAWBOT_Err (*GetDefaultFontSize)(DRAWBOT_SupplierRef in_supplier_ref, float *out_font_sizeF);    /* 4th */
    DRAWBOT_Err (*NewDefaultFont)(DRAWBOT_SupplierRef in_supplier_ref, float in_font_sizeF,
                                  DRAWBOT_FontRef *out_fontP); /* 5th */
    /* The stride is given apart from the width, so rows may carry padding: 10 pixels of 4 bytes
       with a stride of 64 leave 24 unused bytes per row. */
    DRAWBOT_Err (*NewImageFromBuffer)(DRAWBOT_SupplierRef in_supplier_ref, int in_width, int in_height,
                                      int in_row_bytes, DRAWBOT_PixelLayout in_pl, const void *in_dataP,
                                      DRAWBOT_ImageRef *out_imageP);                                /* 6th */
    DRAWBOT_Err (*NewPath)(DRAWBOT_SupplierRef in_supplier_ref, DRAWBOT_PathRef *out_pathP);         /* 7th */
    DRAWBOT_Err (*SupportsPixelLayoutBGRA)(DRAWBOT_SupplierRef in_supplier_ref, DRAWBOT_Boolean *out_supports_bgraPB); /* 8th */
    /* Stands for slots 9 to 12, which keeps ReleaseObject at 13. This counts on a data pointer
       being as large as a function pointer. */
    void *reserved[4];
    DRAWBOT_Err (*ReleaseObject)(DRAWBOT_ObjectRef in_obj_ref); /* 13th */
} DRAWBOT_SupplierSuite1;

typedef struct {
    DRAWBOT_Err (*PushStateStack)(DRAWBOT_SurfaceRef in_surface_ref); /* 1st */
    DRAWBOT_Err (*PopStateStack)(DRAWBOT_SurfaceRef in_surface_ref);  /* 2nd */
    DRAWBOT_Err (*PaintRect)(DRAWBOT_SurfaceRef in_surface_ref, const DRAWBOT_ColorRGBA *in_colorP,
                             const DRAWBOT_RectF32 *in_rectPR); /* 3rd */
    void *reserved1;
    DRAWBOT_Err (*StrokePath)(DRAWBOT_SurfaceRef in_surface_ref, DRAWBOT_PenRef in_pen_ref,
                              DRAWBOT_PathRef in_path_ref); /* 5th */
    DRAWBOT_Err (*Clip)(DRAWBOT_SurfaceRef in_surface_ref, DRAWBOT_SupplierRef in_supplier_ref,
                        const DRAWBOT_Rect32 *in_rectPR); /* 6th */
    void *reserved2[2];
    DRAWBOT_Err (*Transform)(DRAWBOT_SurfaceRef in_surface_ref, const DRAWBOT_MatrixF32 *in_matrixP); /* 9th */
    /* No length is passed, so the string itself has to mark its end. */
    DRAWBOT_Err (*DrawString)(DRAWBOT_SurfaceRef in_surface_ref, DRAWBOT_BrushRef in_brush_ref,
                              DRAWBOT_FontRef in_font_ref, const DRAWBOT_UTF16Char *in_stringP,
                              const DRAWBOT_PointF32 *in_originP, DRAWBOT_TextAlignment in_alignment_style,
                              DRAWBOT_TextTruncation in_truncation_style, float in_truncation_width); /* 10th */
    DRAWBOT_Err (*DrawImage)(DRAWBOT_SurfaceRef in_surface_ref, DRAWBOT_ImageRef in_image_ref,
                             const DRAWBOT_PointF32 *in_originP, float in_alpha); /* 11th */
    void *reserved3[5];
} DRAWBOT_SurfaceSuite1;

/* Repeats the 16 slots of the first version and adds one, as a separate type; a change to the
   common part has to be made in both. */
typedef struct {
    DRAWBOT_Err (*PushStateStack)(DRAWBOT_SurfaceRef in_surface_ref); /* 1st */
    DRAWBOT_Err (*PopStateStack)(DRAWBOT_SurfaceRef in_surface_ref);  /* 2nd */
    DRAWBOT_Err (*PaintRect)(DRAWBOT_SurfaceRef in_surface_ref, const DRAWBOT_ColorRGBA *in_colorP,
                             const DRAWBOT_RectF32 *in_rectPR); /* 3rd */
    void *reserved1;
    DRAWBOT_Err (*StrokePath)(DRAWBOT_SurfaceRef in_surface_ref, DRAWBOT_PenRef in_pen_ref,
                              DRAWBOT_PathRef in_path_ref); /* 5th */
    DRAWBOT_Err (*Clip)(DRAWBOT_SurfaceRef in_surface_ref, DRAWBOT_SupplierRef in_supplier_ref,
                        const DRAWBOT_Rect32 *in_rectPR); /* 6th */
    void *reserved2[2];
    DRAWBOT_Err (*Transform)(DRAWBOT_SurfaceRef in_surface_ref, const DRAWBOT_MatrixF32 *in_matrixP); /* 9th */
    DRAWBOT_Err (*DrawString)(DRAWBOT_SurfaceRef in_surface_ref, DRAWBOT_BrushRef in_brush_ref,
                              DRAWBOT_FontRef in_font_ref, const DRAWBOT_UTF16Char *in_stringP,
                              const DRAWBOT_PointF32 *in_originP, DRAWBOT_TextAlignment in_alignment_style,
                              DRAWBOT_TextTruncation in_truncation_style, float in_truncation_width); /* 10th */
    DRAWBOT_Err (*DrawImage)(DRAWBOT_SurfaceRef in_surface_ref, DRAWBOT_ImageRef in_image_ref,
                             const DRAWBOT_PointF32 *in_originP, float in_alpha); /* 11th */
    /* Fills slots 12 to 16. In the first version this padding only sets the table's size, but here
       it puts the next entry at 17. */
    void *reserved3[5];
    DRAWBOT_Err (*GetTransformToScreenScale)(DRAWBOT_SurfaceRef in_surface_ref, float *out_scale); /* 17th */
} DRAWBOT_SurfaceSuite2;

typedef struct {
    DRAWBOT_Err (*MoveTo)(DRAWBOT_PathRef in_path_ref, float in_x, float in_y); /* 1st */
    DRAWBOT_Err (*LineTo)(DRAWBOT_PathRef in_path_ref, float in_x, float in_y); /* 2nd */
    /* Holds slots 3 and 4, so that AddArc lands on the fifth. */
    void *reserved1[2];
    DRAWBOT_Err (*AddArc)(DRAWBOT_PathRef in_path_ref, const DRAWBOT_PointF32 *in_centerP, float in_radius,
                          float in_start_angle, float in_sweep); /* 5th */
    void *reserved2;
} DRAWBOT_PathSuite1;

#ifdef __cplusplus
}
#endif

#endif
