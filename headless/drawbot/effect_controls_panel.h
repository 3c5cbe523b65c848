// The Effect Controls panel drawn as the host draws it: the effect's
// parameter rows laid out top to bottom (group contents indented, collapsed
// groups closed), the host painting the background and the names, and one
// PF_Event_DRAW per custom row, with the control's frame as current_frame,
// for the effect to draw its control through DRAWBOT.
#pragma once

#include <string>
#include <vector>

#include "drawbot_host.h"
#include "drawing.h"
#include "host.h"
#include "panels.h"

namespace mv {
namespace headless {

struct ControlRow {
    A_long index = 0;
    std::string name;
    int depth = 0;        // group nesting
    bool custom = false;  // drawn by the effect
    PF_Rect row{};        // the whole row, panel points
    PF_Rect title{};      // the parameter's name
    PF_Rect control{};    // the control: for custom rows, its registered size
};

struct EffectControlsLayout {
    int width = 0;
    int height = 0;
    std::vector<ControlRow> rows;
};

// Custom rows are the parameters with PF_PUI_CONTROL of an effect that
// registered Effect Controls events; they are as tall and wide as the
// definition's ui_height and ui_width. `custom_only` keeps just those rows.
EffectControlsLayout LayoutEffectControls(const Host &host, bool custom_only);

// What one custom row's draw event answered.
struct RowDrawResult {
    A_long index = 0;
    PF_Err err = PF_Err_NONE;
    bool handled = false;
};

// Paints the panel and sends the draw events through `panel` (an Effect
// Controls panel), telling it each custom row's frame first; `drawing` must
// be at least the layout's size.
std::vector<RowDrawResult> DrawEffectControls(Panel &panel, DrawbotHost &drawbot, Drawing &drawing,
                                              const EffectControlsLayout &layout);

}  // namespace headless
}  // namespace mv
