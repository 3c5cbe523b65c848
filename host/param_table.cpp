// The effect's parameters as one table, in registration order: every front
// end (the module's registration, the OpenFX description, the command line)
// reads them from here.
#include <string>
#include <vector>

#include "params.h"

namespace mv {
namespace {

// Supervision makes the host report user changes to the effect. The Tool popup and the Clear
// Distortion button carry it, and those are the two indices UserChangedParam acts on.
constexpr PF_ParamFlags kSupervised = PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_TIME_VARY;
// For controls that hold one value for the whole timeline. Rows with flags 0, such as Distortion
// Percentage, can be keyframed.
constexpr PF_ParamFlags kFixed = PF_ParamFlag_CANNOT_TIME_VARY;

// The popups' choices, "|" between them. The brush engine numbers tools,
// reconstruction modes and mirror modes by these choices.
constexpr const char *kToolChoices =
    "Warp|Turbulence|Twirl Clockwise|Twirl Counterclockwise|Pucker|Bloat|Shift Pixels|Reflection|Clone|"
    "Reconstruction|Selection";
// Changing the order changes what a stored number means, even though the count check below would
// still pass.
constexpr const char *kReconstructionChoices = "Revert|Displace|Amplitwist|Affine";
constexpr const char *kMirrorChoices = "Off|Left and Right|Top and Bottom|All Four";

// Counts the bars and adds one: "Off|Normal|High" has two bars and so three choices. An empty text
// still counts as one. It is constexpr so that the checks below run while compiling.
constexpr int CountChoices(const char *text)
{
    int count = 1;
    for (; *text; ++text)
        count += *text == '|' ? 1 : 0;
    return count;
}
// Ties the text to the constant that the table gives the host as the number of choices. Adding a
// tool to one and not the other stops the build instead of shifting or hiding a choice. The checks
// cover counts only, not order or spelling.
static_assert(CountChoices(kToolChoices) == kToolChoiceCount, "a Tool choice for every tool and Selection");
static_assert(CountChoices(kReconstructionChoices) == kReconstructionModeCount,
              "a Reconstruction Mode choice for every mode");
static_assert(CountChoices(kMirrorChoices) == kMirrorModeCount, "a Mirror Painting choice for every mode");

// index, id, type, name, flags, ui_flags, ui_width, ui_height, text, choices, default,
// valid min/max, slider min/max, display flags
const ParamSpec kTable[kParamTableSize] = {
    {1, 1, PF_Param_NO_DATA, "Ardenfold", 0, PF_PUI_CONTROL, 262, 46, nullptr, 0, 0, 0, 0, 0, 0, 0},
    {2, 2, PF_Param_GROUP_START, "Tools", 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0},
    {3, 3, PF_Param_NO_DATA, "Pick Tool", 0, PF_PUI_CONTROL, 172, 57, nullptr, 0, 0, 0, 0, 0, 0, 0},
    {4, 4, PF_Param_POPUP, "Tool", kSupervised, 0, 0, 0, kToolChoices, kToolChoiceCount, 1, 0, 0, 0, 0, 0},
    {5, 5, PF_Param_GROUP_END, "", 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0},
    {6, 10, PF_Param_GROUP_START, "Warp Tool Options", 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0},
    {7, 11, PF_Param_FLOAT_SLIDER, "Brush Size", kFixed, 0, 0, 0, nullptr, 0, 64, 1, 4000, 1, 600, 0},
    {8, 12, PF_Param_FLOAT_SLIDER, "Brush Pressure", kFixed, 0, 0, 0, nullptr, 0, 50, 1, 100, 1, 100, 0},
    {9, 13, PF_Param_FLOAT_SLIDER, "Brush Hardness", kFixed, 0, 0, 0, nullptr, 0, 0, 0, 100, 0, 100,
     PF_ValueDisplayFlag_PERCENT},
    {10, 14, PF_Param_PATH, "Freeze Area Mask", 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0},
    {11, 15, PF_Param_FLOAT_SLIDER, "Turbulent Jitter", kFixed, 0, 0, 0, nullptr, 0, 70, 1, 100, 1, 100, 0},
    {12, 16, PF_Param_CHECKBOX, "Clone Offset", kFixed, 0, 0, 0, "Aligned", 0, 0, 0, 0, 0, 0, 0},
    {13, 17, PF_Param_POPUP, "Reconstruction Mode", kFixed, 0, 0, 0, kReconstructionChoices,
     kReconstructionModeCount, 1, 0, 0, 0, 0, 0},
    {14, 18, PF_Param_POPUP, "Mirror Painting", kFixed, 0, 0, 0, kMirrorChoices, kMirrorModeCount, 1, 0, 0, 0,
     0, 0},
    {15, 19, PF_Param_GROUP_END, "", 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0},
    {16, 20, PF_Param_GROUP_START, "View Options", 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0},
    {17, 21, PF_Param_CHECKBOX, "", kFixed, 0, 0, 0, "View Mesh", 0, 0, 0, 0, 0, 0, 0},
    {18, 22, PF_Param_POPUP, "Mesh Size", kFixed, 0, 0, 0, "Small|Medium|Large", 3, 2, 0, 0, 0, 0, 0},
    {19, 23, PF_Param_POPUP, "Mesh Color", kFixed, 0, 0, 0, "Gray|Yellow|Red|Green|Blue|Cyan|Magenta|White|Black", 9,
     1, 0, 0, 0, 0, 0},
    {20, 24, PF_Param_GROUP_END, "", 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0},
    {21, 30, PF_Param_ARBITRARY_DATA, "Distortion Mesh", 0, PF_PUI_CONTROL, 260, 20, nullptr, 0, 0, 0, 0, 0, 0, 0},
    {22, 31, PF_Param_POINT, "Distortion Mesh Offset", 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0},
    {23, 32, PF_Param_FLOAT_SLIDER, "Distortion Percentage", 0, 0, 0, 0, nullptr, 0, 100, 0, 200, 0, 200,
     PF_ValueDisplayFlag_PERCENT},
    {24, 33, PF_Param_BUTTON, "Clear Distortion", kSupervised, 0, 0, 0, "Clear", 0, 0, 0, 0, 0, 0, 0},
    {25, 40, PF_Param_GROUP_START, "Render", PF_ParamFlag_START_COLLAPSED, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0},
    {26, 41, PF_Param_POPUP, "Edges", kFixed, 0, 0, 0, "Transparent (Grow Past Layer)|Repeat Edge Pixels", 2, 1, 0, 0,
     0, 0, 0},
    {27, 42, PF_Param_POPUP, "Antialiasing", kFixed, 0, 0, 0, "Off|Normal|High", 3, 2, 0, 0, 0, 0, 0},
    {28, 43, PF_Param_POPUP, "Sampling", kFixed, 0, 0, 0, "Bicubic|Bilinear", 2, 1, 0, 0, 0, 0, 0},
    {29, 44, PF_Param_GROUP_END, "", 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0},
};

}  // namespace

// Element 0 is the row with index 1, because index 0 is the input layer and has no row; a
// parameter's row is therefore at its index minus 1. Ids are separate from indices and have gaps:
// Brush Size has index 7 but id 11. The table is constant and lives as long as the module, so
// callers may keep pointers into it.
const ParamSpec *ParamTable() { return kTable; }

// Takes 0-based numbers while the popup's values start at 1, so 0 gives "Warp" and 10 gives
// "Selection". The returned pointer belongs to the static list, which never changes once built, so
// it stays valid and must not be freed.
const char *ToolName(int tool)
{
    // The "Tool" popup's own choices, split once.
    static const std::vector<std::string> kNames = [] {
        std::vector<std::string> names;
        // The same text that the host shows, so names cannot drift from the popup. Subtracting 1
        // turns the parameter index into a table position.
        const std::string text = kTable[kParamTool - 1].text;
        std::size_t start = 0;
        while (true) {
            const std::size_t bar = text.find('|', start);
            // In "Warp|Turbulence|..." the first bar is at 4, giving "Warp" and a new start of 5;
            // the next is at 15, giving the 10 letters of "Turbulence". After the last bar find
            // returns npos, and substr cuts the huge length to the end of the text.
            names.push_back(text.substr(start, bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        return names;
    }();
    // Tested while still signed, since a negative number would become a huge index in the cast
    // below.
    if (tool < 0 || tool >= static_cast<int>(kNames.size()))
        return nullptr;
    return kNames[static_cast<std::size_t>(tool)].c_str();
}

}  // namespace mv
