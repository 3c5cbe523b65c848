// The numbers the brush engine gives its tools, reconstruction modes and
// mirror modes. They follow the choices of the effect's popups (minus 1) and
// are stored in projects, so they never change.
#pragma once

namespace mv {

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
    kToolSelection = 10  // paints nothing
};
// Tools that paint, and the choices of the "Tool" popup.
constexpr int kPaintingToolCount = 10;
constexpr int kToolChoiceCount = 11;

enum ReconstructionMode : int {
    kReconRevert = 0,
    kReconDisplace = 1,
    kReconAmplitwist = 2,
    kReconAffine = 3
};
constexpr int kReconstructionModeCount = 4;

enum MirrorMode : int {
    kMirrorOff = 0,
    kMirrorLeftRight = 1,
    kMirrorTopBottom = 2,
    kMirrorAllFour = 3
};
constexpr int kMirrorModeCount = 4;

// A popup value limited to 1..choices, minus 1.
constexpr int PopupChoice(int value, int choices)
{
    return (value < 1 ? 1 : value > choices ? choices : value) - 1;
}

// The "Tool" popup value limited to its choices, minus 1.
constexpr int ToolFromPopup(int value) { return PopupChoice(value, kToolChoiceCount); }

}  // namespace mv
