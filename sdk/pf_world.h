/* Images the host hands to an effect. */
#ifndef MV_SDK_PF_WORLD_H
#define MV_SDK_PF_WORLD_H

#include "pf_basic.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef A_long PF_WorldFlags;

typedef struct PF_LayerDef {
    PF_WorldFlags world_flags;
    /* First pixel of the top row; pixels are A, R, G, B of 8, 16 or 32 bits. */
    void *data;
    A_long rowbytes;
    A_long width;
    A_long height;
    PF_Rect extent_hint;
    A_long origin_x;
    A_long origin_y;
    PF_RationalScale pix_aspect_ratio;
    void *platform_ref;
    A_long reserved[4];
} PF_LayerDef;

typedef PF_LayerDef PF_EffectWorld;

typedef A_long PF_PixelFormat;
enum {
    PF_PixelFormat_ARGB32 = 0x61726732, /* 'arg2' */
    PF_PixelFormat_ARGB64 = 0x61726736, /* 'arg6' */
    PF_PixelFormat_ARGB128 = 0x61726738, /* 'arg8' */
    PF_PixelFormat_GPU_BGRA128 = 0x62677238, /* 'bgr8' */
    PF_PixelFormat_INVALID = 0x62616466 /* 'badf' */
};

#ifdef __cplusplus
}
#endif

#endif
