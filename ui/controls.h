// The Effect Controls panel's custom rows: the header, the tool picker and
// the mesh info row, their hot areas and how they are drawn.
#pragma once

#include "drawbot_scope.h"
#include "merivane_sdk.h"

namespace mv {

enum class HotAction { kOpenWebAddress, kAbout, kSelectTool };

// One clickable rectangle of a control, in control pixels from its top-left
// corner; left and top edges inside, right and bottom outside.
struct HotArea {
    A_long index;  // parameter index of the control
    int x0, x1, y0, y1;
    HotAction action;
    A_long tool_value;  // "Tool" value for kSelectTool
};

// The hot area of control `index` at (x, y), or null.
const HotArea *FindHotArea(A_long index, int x, int y);

// Pushes the surface state and clips to `frame`; returns the drawing scale,
// 2 when the display's scale is 1.5 or more and the surface can be scaled.
int BeginControlDrawing(const DrawbotScope &scope, const PF_Rect &frame);

}  // namespace mv
