/*
 * Registers the table's parameters with the host and reacts when the user changes them.
 * ParamsSetup walks the rows in order, builds a definition from each with MakeDef and adds it, so
 * a row's place in the table decides its index. Later calls rely on those indices to find values
 * in the host's `params` array: UserChangedParam empties the mesh when the clear button is
 * pressed, and UpdateParamsUI greys out options that the chosen tool does not use.
 */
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

// strncpy writes no terminating zero when the name fills the space, so the last byte is set by
// hand; longer names are cut.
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
        // Row 5, for example, starts as a copy of the Tool popup from row 4. Its supervise flag
        // must be cleared, or the group end would be supervised like the popup. The row's own name
        // and flags are not used.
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
        // Popup values start at 1, so a default of 1 means the first choice.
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
        // No value is set, so checkboxes start unchecked from the zeroed definition.
        def.u.bd.nameptr = row.text;
        break;
    case PF_Param_BUTTON:
        def.u.button_d.namesptr = row.text;
        break;
    case PF_Param_ARBITRARY_DATA:
        def.u.arb_d.id = static_cast<A_short>(row.id);
        // Only the handle is stored here, not a copy of the mesh, so it must stay alive while the
        // host registers the definition.
        def.u.arb_d.dephault = mesh_default;
        break;
    default:
        break;
    }
    return def;
}

// Stands in for the mask path when the host refuses that type. It is disabled and keeps the row's
// id, and it takes up one index just as the path would, so that all later parameters keep theirs.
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

PF_Err ParamsSetup(PF_InData *in_data, PF_OutData *out_data)
{
    if (!in_data || !in_data->inter.add_param)
        return PF_Err_BAD_CALLBACK_PARAM;
    // The -1 appends each parameter after those already added, which is why the rows must be added
    // in order with none skipped.
    auto add = [in_data](PF_ParamDef &def) { return in_data->inter.add_param(in_data->effect_ref, -1, &def); };
    PF_ParamDef previous{};
    const ParamSpec *table = ParamTable();
    for (int k = 0; k < kParamTableSize; ++k) {
        const ParamSpec &row = table[k];
        PF_ArbitraryH mesh_default = nullptr;
        if (row.type == PF_Param_ARBITRARY_DATA) {
            const std::vector<std::uint8_t> empty = EmptyMesh();
            mesh_default = NewHandleWithBytes(in_data->pica_basicP, empty.data(), empty.size());
            if (!mesh_default)
                return PF_Err_OUT_OF_MEMORY;
        }
        PF_ParamDef def = MakeDef(row, previous, mesh_default);
        PF_Err err = add(def);
        // Only the mask row gets a second try; a refusal of any other row ends setup with the
        // host's error.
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
        // Holds what was really added, including a fallback, for a group end that may follow.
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
    // The button holds no value of its own; pressing it acts on the mesh parameter.
    PF_ParamDef *mesh = params ? params[kParamDistortionMesh] : nullptr;
    if (mesh && in_data) {
        const std::vector<std::uint8_t> empty = EmptyMesh();
        // Overwrites the value in its existing handle. The change flag is set only after a
        // successful write, since it is what tells the host to take up the new value.
        if (WriteHandleBytes(in_data->pica_basicP, &mesh->u.arb_d.value, empty.data(), empty.size()))
            mesh->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
    }
    if (out_data)
        out_data->out_flags |= PF_OutFlag_REFRESH_UI;
    return PF_Err_NONE;
}

// Enables an option only for the tool that uses it: with Clone chosen, Clone Offset is enabled and
// the jitter and reconstruction mode are disabled. With Warp, all three are disabled.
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
        // The change is made on a copy and sent through the suite, so the host's own definition is
        // not edited directly.
        PF_ParamDef copy = *params[control.index];
        const bool disabled = (copy.ui_flags & PF_PUI_DISABLED) != 0;
        const bool want_disabled = tool != control.tool;
        // Controls already in the right state are skipped, which avoids needless updates of the
        // panel.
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
