// The effect's parameters: one table of ids, names, types, ranges, defaults
// and flags that setup and every reader use. Order and ids are stored in
// projects and never change.
#pragma once

#include "merivane_sdk.h"
#include "param_index.h"
#include "tool_numbers.h"

namespace mv {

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

// The choice texts of the "Tool" popup, 0-based; null outside 0..10.
const char *ToolName(int tool);

PF_Err ParamsSetup(PF_InData *in_data, PF_OutData *out_data);
PF_Err UserChangedParam(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                        const PF_UserChangedParamExtra *extra);
PF_Err UpdateParamsUI(PF_InData *in_data, PF_ParamDef *params[]);

}  // namespace mv
