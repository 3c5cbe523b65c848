// The effect's parameters: one table of ids, names, types, ranges, defaults
// and flags that setup and every reader use. Order and ids are stored in
// projects and never change.
#pragma once

#include "merivane_sdk.h"

namespace mv {

enum ParamIndex : A_long {
    kParamInput = 0,
    kParamHeader = 1,
    kParamToolsGroup = 2,
    kParamPickTool = 3,
    kParamTool = 4,
    kParamToolsEnd = 5,
    kParamWarpGroup = 6,
    kParamBrushSize = 7,
    kParamBrushPressure = 8,
    kParamBrushHardness = 9,
    kParamFreezeMask = 10,
    kParamTurbulentJitter = 11,
    kParamCloneOffset = 12,
    kParamReconstructionMode = 13,
    kParamMirrorPainting = 14,
    kParamWarpEnd = 15,
    kParamViewGroup = 16,
    kParamViewMesh = 17,
    kParamMeshSize = 18,
    kParamMeshColor = 19,
    kParamViewEnd = 20,
    kParamDistortionMesh = 21,
    kParamMeshOffset = 22,
    kParamDistortionPercentage = 23,
    kParamClearDistortion = 24,
    kParamRenderGroup = 25,
    kParamEdges = 26,
    kParamAntialiasing = 27,
    kParamSampling = 28,
    kParamRenderEnd = 29,
    kParamCount = 30
};

// Tool numbers (0-based); 0..9 paint, 10 selects nothing.
enum ToolNumber : int {
    kToolWarp = 0,
    kToolTurbulence = 1,
    kToolTwirlClockwise = 2,
    kToolTwirlCounterclockwise = 3,
    kToolPucker = 4,
    kToolBloat = 5,
    kToolShiftPixels = 6,
    kToolReflection = 7,
    kToolClone = 8,
    kToolReconstruction = 9,
    kToolSelection = 10
};

// One row of the parameter table. `text` is the popup's choices, a
// checkbox's label or a button's label.
struct ParamSpec {
    A_long index;
    A_long id;
    PF_ParamType type;
    const char *name;
    PF_ParamFlags flags;
    PF_ParamUIFlags ui_flags;
    A_short ui_width, ui_height;
    const char *text;
    A_long num_choices;
    double dflt;
    float valid_min, valid_max, slider_min, slider_max;
    PF_ValueDisplayFlags display_flags;
};

// Rows for indices 1..29, in order.
const ParamSpec *ParamTable();
constexpr int kParamTableSize = kParamCount - 1;

// The "Tool" popup value limited to 1..11, minus 1.
int ToolFromPopup(A_long value);

// The choice texts of the "Tool" popup, 0-based; null outside 0..10.
const char *ToolName(int tool);

PF_Err ParamsSetup(PF_InData *in_data, PF_OutData *out_data);
PF_Err UserChangedParam(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                        const PF_UserChangedParamExtra *extra);
PF_Err UpdateParamsUI(PF_InData *in_data, PF_ParamDef *params[]);

}  // namespace mv
