#include "params.h"

#include <cstring>
#include <string>
#include <vector>

#include "mesh_format.h"
#include "mesh_param.h"
#include "registration.h"
#include "suite_scope.h"

namespace mv {
namespace {

constexpr PF_ParamFlags kSupervised = PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_TIME_VARY;
constexpr PF_ParamFlags kFixed = PF_ParamFlag_CANNOT_TIME_VARY;

// The popups' choices, "|" between them. The brush engine numbers tools,
// reconstruction modes and mirror modes by these choices.
constexpr const char *kToolChoices =
    "Warp|Turbulence|Twirl Clockwise|Twirl Counterclockwise|Pucker|Bloat|Shift Pixels|Reflection|Clone|"
    "Reconstruction|Selection";
constexpr const char *kReconstructionChoices = "Revert|Displace|Amplitwist|Affine";
constexpr const char *kMirrorChoices = "Off|Left and Right|Top and Bottom|All Four";

constexpr int CountChoices(const char *text)
{
    int count = 1;
    for (; *text; ++text)
        count += *text == '|' ? 1 : 0;
    return count;
}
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

void CopyName(PF_ParamDef &def, const char *name)
{
    std::strncpy(def.name, name, sizeof def.name - 1);
    def.name[sizeof def.name - 1] = '\0';
}

// The definition of one row. A group end repeats the previous row's
// definition with its own type and id; it is never supervised.
PF_ParamDef MakeDef(const ParamSpec &row, const PF_ParamDef &previous, PF_ArbitraryH mesh_default)
{
    PF_ParamDef def{};
    if (row.type == PF_Param_GROUP_END) {
        def = previous;
        def.param_type = PF_Param_GROUP_END;
        def.uu.id = row.id;
        def.flags &= ~PF_ParamFlag_SUPERVISE;
        return def;
    }
    def.param_type = row.type;
    def.uu.id = row.id;
    CopyName(def, row.name);
    def.flags = row.flags;
    def.ui_flags = row.ui_flags;
    def.ui_width = row.ui_width;
    def.ui_height = row.ui_height;
    switch (row.type) {
    case PF_Param_POPUP:
        def.u.pd.num_choices = row.num_choices;
        def.u.pd.dephault = static_cast<A_long>(row.dflt);
        def.u.pd.value = def.u.pd.dephault;
        def.u.pd.namesptr = row.text;
        break;
    case PF_Param_FLOAT_SLIDER:
        def.u.fs_d.valid_min = row.valid_min;
        def.u.fs_d.valid_max = row.valid_max;
        def.u.fs_d.slider_min = row.slider_min;
        def.u.fs_d.slider_max = row.slider_max;
        def.u.fs_d.dephault = row.dflt;
        def.u.fs_d.value = row.dflt;
        def.u.fs_d.precision = 0;
        def.u.fs_d.curve_tolerance = 0.05f;
        def.u.fs_d.display_flags = row.display_flags;
        break;
    case PF_Param_CHECKBOX:
        def.u.bd.nameptr = row.text;
        break;
    case PF_Param_BUTTON:
        def.u.button_d.namesptr = row.text;
        break;
    case PF_Param_ARBITRARY_DATA:
        def.u.arb_d.id = static_cast<A_short>(row.id);
        def.u.arb_d.dephault = mesh_default;
        break;
    default:
        break;
    }
    return def;
}

PF_ParamDef FreezeMaskFallback(const ParamSpec &row)
{
    PF_ParamDef def{};
    def.param_type = PF_Param_CHECKBOX;
    def.uu.id = row.id;
    CopyName(def, row.name);
    def.flags = PF_ParamFlag_CANNOT_TIME_VARY;
    def.ui_flags = PF_PUI_DISABLED;
    def.u.bd.nameptr = "After Effects only";
    return def;
}

void DisposeHandle(SPBasicSuite *basic, PF_Handle handle)
{
    SuiteScope<PF_HandleSuite2> handles(basic, kPFHandleSuite, kPFHandleSuiteVersion2);
    if (handles && handle && handles->host_dispose_handle)
        handles->host_dispose_handle(handle);
}

}  // namespace

const ParamSpec *ParamTable() { return kTable; }

const char *ToolName(int tool)
{
    // The "Tool" popup's own choices, split once.
    static const std::vector<std::string> kNames = [] {
        std::vector<std::string> names;
        const std::string text = kTable[kParamTool - 1].text;
        std::size_t start = 0;
        while (true) {
            const std::size_t bar = text.find('|', start);
            names.push_back(text.substr(start, bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        return names;
    }();
    if (tool < 0 || tool >= static_cast<int>(kNames.size()))
        return nullptr;
    return kNames[static_cast<std::size_t>(tool)].c_str();
}

PF_Err ParamsSetup(PF_InData *in_data, PF_OutData *out_data)
{
    if (!in_data || !in_data->inter.add_param)
        return PF_Err_BAD_CALLBACK_PARAM;
    auto add = [in_data](PF_ParamDef &def) { return in_data->inter.add_param(in_data->effect_ref, -1, &def); };
    PF_ParamDef previous{};
    for (const ParamSpec &row : kTable) {
        PF_ArbitraryH mesh_default = nullptr;
        if (row.type == PF_Param_ARBITRARY_DATA) {
            const std::vector<std::uint8_t> empty = EmptyMesh();
            mesh_default = NewHandleWithBytes(in_data->pica_basicP, empty.data(), empty.size());
            if (!mesh_default)
                return PF_Err_OUT_OF_MEMORY;
        }
        PF_ParamDef def = MakeDef(row, previous, mesh_default);
        PF_Err err = add(def);
        if (err != PF_Err_NONE && row.index == kParamFreezeMask) {
            def = FreezeMaskFallback(row);
            err = add(def);
        }
        if (err != PF_Err_NONE) {
            // A refused definition leaves its default handle with us.
            if (mesh_default)
                DisposeHandle(in_data->pica_basicP, mesh_default);
            return err;
        }
        previous = def;
    }
    if (out_data)
        out_data->num_params = kParamCount;
    RegisterCustomUI(in_data);
    return PF_Err_NONE;
}

PF_Err UserChangedParam(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                        const PF_UserChangedParamExtra *extra)
{
    if (!extra)
        return PF_Err_NONE;
    if (extra->param_index == kParamTool) {
        if (out_data)
            out_data->out_flags |= PF_OutFlag_REFRESH_UI;
        return PF_Err_NONE;
    }
    if (extra->param_index != kParamClearDistortion)
        return PF_Err_NONE;
    PF_ParamDef *mesh = params ? params[kParamDistortionMesh] : nullptr;
    if (mesh && in_data) {
        const std::vector<std::uint8_t> empty = EmptyMesh();
        if (WriteHandleBytes(in_data->pica_basicP, &mesh->u.arb_d.value, empty.data(), empty.size()))
            mesh->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
    }
    if (out_data)
        out_data->out_flags |= PF_OutFlag_REFRESH_UI;
    return PF_Err_NONE;
}

PF_Err UpdateParamsUI(PF_InData *in_data, PF_ParamDef *params[])
{
    if (!in_data || !params)
        return PF_Err_NONE;
    SuiteScope<PF_ParamUtilsSuite3> utils(in_data->pica_basicP, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
    if (!utils || !utils->PF_UpdateParamUI || !params[kParamTool])
        return PF_Err_NONE;
    const int tool = ToolFromPopup(params[kParamTool]->u.pd.value);
    static const struct {
        A_long index;
        int tool;
    } kToolControls[] = {
        {kParamTurbulentJitter, kToolTurbulence},
        {kParamCloneOffset, kToolClone},
        {kParamReconstructionMode, kToolReconstruction},
    };
    for (const auto &control : kToolControls) {
        if (!params[control.index])
            continue;
        PF_ParamDef copy = *params[control.index];
        const bool disabled = (copy.ui_flags & PF_PUI_DISABLED) != 0;
        const bool want_disabled = tool != control.tool;
        if (disabled == want_disabled)
            continue;
        if (want_disabled)
            copy.ui_flags |= PF_PUI_DISABLED;
        else
            copy.ui_flags &= ~PF_PUI_DISABLED;
        utils->PF_UpdateParamUI(in_data->effect_ref, control.index, &copy);
    }
    return PF_Err_NONE;
}

}  // namespace mv
