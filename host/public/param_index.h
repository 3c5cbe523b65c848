// The effect's parameter indices, in the order the effect registers its
// parameters. Projects store values by these indices, so they never change;
// every front end reads parameters through them.
#pragma once

#include <cstdint>

namespace mv {

enum ParamIndex : std::int32_t {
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

}  // namespace mv
