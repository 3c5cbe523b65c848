// The effect's answers to custom-UI events of the Composition, Layer and
// Effect Controls panels.
#pragma once

#include <string>

#include "merivane_sdk.h"

namespace mv {

// PF_Cmd_EVENT. Always PF_Err_NONE: failures are logged, never returned.
PF_Err HandleEvent(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                   PF_EventExtra *event);

// Asks the host to redraw the event's panel now.
void RequestRedraw(PF_InData *in_data, PF_EventExtra *event);

// Draw events of the Composition and Layer panels: mesh view, clone marker,
// brush outline.
void DrawOverlays(PF_InData *in_data, PF_ParamDef *params[], PF_EventExtra *event);

// Effect Controls panel: the header, the tool picker and the mesh info row.
void ControlClick(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_EventExtra *event);
void ControlCursor(PF_InData *in_data, PF_ParamDef *params[], PF_EventExtra *event);
void ControlDraw(PF_InData *in_data, PF_ParamDef *params[], PF_EventExtra *event);

// The about box's text (also PF_Cmd_ABOUT).
std::string AboutText();

}  // namespace mv
