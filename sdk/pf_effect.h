/* The entry-point protocol: input and output records, host callbacks, the
 * extra records of the smart-render, GPU and arbitrary-data commands. */
#ifndef MV_SDK_PF_EFFECT_H
#define MV_SDK_PF_EFFECT_H

#include "pf_basic.h"
#include "pf_params.h"
#include "pf_world.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Defines the records that pass between the host and the effect's one entry function. That
   function receives its details through an untyped extra pointer, and the extra records here give
   the pointer its shape for the smart-render, GPU, arbitrary-data and parameter-change commands.
   Smart rendering has two stages joined by pre_render_data: the pre-render output carries it out
   and the smart-render input brings it back. GPU state travels alike, from the device setup output
   into the gpu_data of the render and setdown inputs. The suite broker is only forward-declared,
   because pf_suites.h, which defines it, includes this header. */
struct SPBasicSuite;

/* Single bits, so one events value can ask for several windows: COMP with EFFECT is 1 | 4 = 5. */
enum {
    PF_CustomEFlag_NONE = 0,
    PF_CustomEFlag_COMP = 1L << 0,
    PF_CustomEFlag_LAYER = 1L << 1,
    PF_CustomEFlag_EFFECT = 1L << 2
};

typedef struct {
    A_long events;
    A_long comp_ui_width, comp_ui_height;
    A_long comp_ui_alignment;
    A_long layer_ui_width, layer_ui_height;
    A_long layer_ui_alignment;
    A_long preview_ui_width, preview_ui_height;
    A_long preview_ui_alignment;
} PF_CustomUIInfo;

/* Callbacks of PF_InData, each called with the instance's effect_ref. */
typedef struct {
    /* Fills the caller's param with the value at what_time / time_scale seconds, so 50 at a scale
       of 25 means two seconds. Pair each successful checkout with checkin_param on the same
       record, on error paths too. */
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, A_long index, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_ParamDef *param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef *param);
    /* index -1 appends. */
    PF_Err (*add_param)(PF_ProgPtr effect_ref, A_long index, PF_ParamDef *def);
    /* Non-zero when the user asked to stop. */
    PF_Err (*abort)(PF_ProgPtr effect_ref);
    /* Reports current out of total, so 30 of 120 is a quarter done. A non-zero result means the
       render should stop, and the effect returns that code to the host. */
    PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
    PF_Err (*register_ui)(PF_ProgPtr effect_ref, PF_CustomUIInfo *info);
    /* These slots belong to the layout. PF_InData embeds this table by value, so six callbacks and
       eight slots put effect_ref at byte 112 with 8-byte pointers; another count would shift every
       later field. */
    void *reserved[8];
} PF_InteractCallbacks;

/* The host fills this before a call. Times are in ticks of time_scale, so current_time /
   time_scale gives seconds. The downsample ratios are num / den: at 1/2, a full-resolution x of
   100 falls on pixel 50. */
typedef struct {
    PF_InteractCallbacks inter;
    PF_ProgPtr effect_ref;
    A_long version_major; /* PF_InData version */
    A_long version_minor;
    A_long serial_num;
    A_long appl_id;
    A_long num_params;
    A_long reserved;
    A_long what_cpu;
    A_long what_fpu;
    A_long current_time;
    A_long time_step;
    A_long total_time;
    A_long local_time_step;
    A_u_long time_scale;
    A_long field;
    PF_Fixed shutter_angle;
    A_long width;
    A_long height;
    PF_Rect extent_hint;
    A_long output_origin_x;
    A_long output_origin_y;
    PF_RationalScale downsample_x;
    PF_RationalScale downsample_y;
    PF_RationalScale pixel_aspect_ratio;
    A_long in_flags;
    PF_Handle global_data;
    PF_Handle sequence_data;
    PF_Handle frame_data;
    A_long start_sampL;
    A_long dur_sampL;
    A_long total_sampL;
    struct SPBasicSuite *pica_basicP;
    A_long pre_effect_source_origin_x;
    A_long pre_effect_source_origin_y;
    PF_Fixed shutter_phase;
} PF_InData;

/* The effect's answers to the host. Text fields have fixed sizes that include the terminator, so
   name holds at most 31 characters and return_msg 255. The two flag words are separate bit sets:
   1L << 25 means deep colour in out_flags but GPU rendering in out_flags2. */
typedef struct {
    A_u_long my_version;
    A_char name[32];
    PF_Handle global_data;
    A_long num_params;
    PF_Handle sequence_data;
    A_long flat_sdata_size;
    PF_Handle frame_data;
    A_long width;
    A_long height;
    PF_Point origin;
    PF_OutFlags out_flags;
    A_char return_msg[256];
    A_long start_sampL;
    A_long dur_sampL;
    PF_OutFlags2 out_flags2;
} PF_OutData;

/* The one entry point for every command. params[0] is the input layer. */
typedef PF_Err (*PF_EffectMainFunc)(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                                    PF_LayerDef *output, void *extra);

/* Registration. */
typedef void *PF_PluginDataPtr;
/* The effect calls this to announce itself and passes inPtr on unchanged from the registration
   function, since it is the host's own token. */
typedef PF_Err (*PF_PluginDataCB2)(PF_PluginDataPtr inPtr, const A_u_char *inNamePtr, const A_u_char *inMatchNamePtr,
                                   const A_u_char *inCategoryPtr, const A_u_char *inEntryPointNamePtr, A_long inkind,
                                   A_long inApiVersionMajor, A_long inApiVersionMinor, A_long inReservedInfo,
                                   const A_u_char *inSupportURLPtr);
typedef PF_Err (*PF_PluginDataEntryFunc2)(PF_PluginDataPtr inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
                                          struct SPBasicSuite *inSPBasicSuitePtr, const char *inHostName,
                                          const char *inHostVersion);

/* Arbitrary data. */
typedef A_long PF_FunctionSelector;
/* Each selector names the one arm of the union in PF_ArbParamsExtra that may be read for that
   call. */
enum {
    PF_Arbitrary_NEW_FUNC = 0,
    PF_Arbitrary_DISPOSE_FUNC = 1,
    PF_Arbitrary_COPY_FUNC = 2,
    PF_Arbitrary_FLAT_SIZE_FUNC = 3,
    PF_Arbitrary_FLATTEN_FUNC = 4,
    PF_Arbitrary_UNFLATTEN_FUNC = 5,
    PF_Arbitrary_INTERP_FUNC = 6,
    PF_Arbitrary_COMPARE_FUNC = 7,
    PF_Arbitrary_PRINT_SIZE_FUNC = 8,
    PF_Arbitrary_PRINT_FUNC = 9,
    PF_Arbitrary_SCAN_FUNC = 10
};

typedef A_long PF_ArbCompareResult;
enum {
    PF_ArbCompare_EQUAL = 0,
    PF_ArbCompare_LESS = 1,
    PF_ArbCompare_MORE = 2,
    PF_ArbCompare_NOT_EQUAL = 3
};

typedef A_long PF_ArbPrintFlags;

/* In the arms, a plain PF_ArbitraryH is an existing value to work on, while a pointer to one is
   where the callee stores a handle it has created. Copy must therefore allocate a separate handle;
   storing the source handle would leave two owners to dispose of it. */
typedef struct {
    PF_FunctionSelector which_function;
    A_short id;
    A_short padding;
    union {
        struct {
            void *refconPV;
            PF_ArbitraryH *arbPH;
        } new_func_params;
        struct {
            void *refconPV;
            PF_ArbitraryH arbH;
        } dispose_func_params;
        struct {
            void *refconPV;
            PF_ArbitraryH src_arbH;
            PF_ArbitraryH *dst_arbPH;
        } copy_func_params;
        /* Flattening takes two calls: this one reports the byte count, then the flatten arm
           supplies a buffer with its capacity in buf_sizeLu. Both must compute the same size for
           the same value. */
        struct {
            void *refconPV;
            PF_ArbitraryH arbH;
            A_u_long *flat_data_sizePLu;
        } flat_size_func_params;
        struct {
            void *refconPV;
            PF_ArbitraryH arbH;
            A_u_long buf_sizeLu;
            void *flat_dataPV;
        } flatten_func_params;
        struct {
            void *refconPV;
            A_u_long buf_sizeLu;
            const void *flat_dataPV;
            PF_ArbitraryH *arbPH;
        } unflatten_func_params;
        /* tF runs from the left value at 0 to the right value at 1: with 10 and 20, a tF of 0.25
           gives 12.5. The result goes into a new handle, and neither input is changed. */
        struct {
            void *refconPV;
            PF_ArbitraryH left_arbH;
            PF_ArbitraryH right_arbH;
            PF_FpLong tF;
            PF_ArbitraryH *interpPH;
        } interp_func_params;
        struct {
            void *refconPV;
            PF_ArbitraryH a_arbH;
            PF_ArbitraryH b_arbH;
            PF_ArbCompareResult *compareP;
        } compare_func_params;
        struct {
            void *refconPV;
            PF_ArbitraryH arbH;
            A_u_long *print_sizePLu;
        } print_size_func_params;
        struct {
            void *refconPV;
            PF_ArbPrintFlags print_flags;
            PF_ArbitraryH arbH;
            A_u_long print_sizeLu;
            A_char *print_bufferPC;
        } print_func_params;
        /* bytes_to_scanLu bounds the text, so stop there and do not count on a terminator. Text
           that cannot be read as a value has its own error code,
           PF_Err_CANNOT_PARSE_KEYFRAME_TEXT. */
        struct {
            void *refconPV;
            const A_char *bufPC;
            A_u_long bytes_to_scanLu;
            PF_ArbitraryH *arbPH;
        } scan_func_params;
    } u;
} PF_ArbParamsExtra;

/* PF_Cmd_USER_CHANGED_PARAM. */
typedef struct {
    A_long param_index;
} PF_UserChangedParamExtra;

/* Smart rendering. */
typedef A_long PF_Field;
typedef A_long PF_ChannelMask;

typedef struct {
    PF_LRect rect;
    PF_Field field;
    PF_ChannelMask channel_mask;
    PF_Boolean preserve_rgb_of_zero_alpha;
    char unused[3];
    A_long reserved[4];
} PF_RenderRequest;

typedef struct {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_RationalScale par;
    A_long solid;
    PF_Boolean reservedB[3];
    A_long ref_width;
    A_long ref_height;
    A_long reserved[6];
} PF_CheckoutResult;

typedef A_short PF_RenderOutputFlags;
/* Bits that may be combined, 1 | 2 = 3. The GPU bit is set for each pre-render, so an effect can
   decline the GPU for a frame it can only draw on the CPU. */
enum {
    PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS = 1,
    PF_RenderOutputFlag_GPU_RENDER_POSSIBLE = 2
};

typedef struct {
    PF_RenderRequest output_request;
    A_short bitdepth;
    const void *gpu_data;
    PF_GPU_Framework what_gpu;
    A_u_long device_index;
} PF_PreRenderInput;

typedef void (*PF_DeletePreRenderDataFunc)(void *pre_render_data);

typedef struct {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_Boolean solid;
    PF_Boolean reserved;
    PF_RenderOutputFlags flags;
    /* Owned through delete_pre_render_data_func. The host may drop a frame after pre-render, so
       freeing must happen in that function and not in the smart-render command. */
    void *pre_render_data;
    PF_DeletePreRenderDataFunc delete_pre_render_data_func;
} PF_PreRenderOutput;

typedef struct {
    /* The effect picks checkout_idL, and the same id later fetches the pixels in
       checkout_layer_pixels. Use a different id for each checkout, even when one layer is taken at
       two times. */
    PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, A_long index, A_long checkout_idL, const PF_RenderRequest *req,
                             A_long what_time, A_long time_step, A_u_long time_scale,
                             PF_CheckoutResult *checkout_result);
    void *reserved[4];
} PF_PreRenderCallbacks;

typedef struct {
    PF_PreRenderInput *input;
    PF_PreRenderOutput *output;
    PF_PreRenderCallbacks *cb;
} PF_PreRenderExtra;

typedef struct {
    PF_RenderRequest output_request;
    A_short bitdepth;
    void *pre_render_data;
    const void *gpu_data;
    PF_GPU_Framework what_gpu;
    A_u_long device_index;
} PF_SmartRenderInput;

typedef struct {
    /* The returned world belongs to the host and is usable until checkin_layer_pixels is called
       with the same id. */
    PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL, PF_EffectWorld **pixels);
    PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL);
    PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld **output);
    void *reserved[4];
} PF_SmartRenderCallbacks;

typedef struct {
    PF_SmartRenderInput *input;
    PF_SmartRenderCallbacks *cb;
} PF_SmartRenderExtra;

/* GPU device setup and setdown. */
typedef struct {
    PF_GPU_Framework what_gpu;
    A_u_long device_index;
} PF_GPUDeviceSetupInput;

/* Whatever the effect stores here returns as gpu_data for the same device, and setdown is the
   place to release it. */
typedef struct {
    void *gpu_data;
} PF_GPUDeviceSetupOutput;

typedef struct {
    PF_GPUDeviceSetupInput *input;
    PF_GPUDeviceSetupOutput *output;
} PF_GPUDeviceSetupExtra;

typedef struct {
    void *gpu_data;
    PF_GPU_Framework what_gpu;
    A_u_long device_index;
} PF_GPUDeviceSetdownInput;

typedef struct {
    PF_GPUDeviceSetdownInput *input;
} PF_GPUDeviceSetdownExtra;

#ifdef __cplusplus
}
#endif

#endif
