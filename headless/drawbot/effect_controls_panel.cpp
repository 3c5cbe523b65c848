/*
 * Turns an effect's parameter list into stacked panel rows, then paints those rows and collects
 * what the effect answered for its custom controls. Layout is one forward pass that carries the
 * group depth and a running y, and it does no drawing. Drawing takes the finished layout, paints
 * the background and names, and then sends one draw event per custom row. Row indices stay
 * parameter indices throughout, so events and results can be matched to the parameters.
 */
#include "effect_controls_panel.h"

#include <algorithm>
#include <stdexcept>

namespace mv {
namespace headless {
namespace {

constexpr int kMargin = 4;
constexpr int kRowHeight = 20;
constexpr int kIndent = 14;
// Where every control starts; the names are left of it.
constexpr int kControlLeft = 150;
constexpr int kStandardControlWidth = 200;
constexpr float kNameSize = 11.0f;

// One registration with the effect flag is enough; without any, no row is custom, whatever its own
// UI flags say.
bool RegisteredEffectEvents(const Host &host)
{
    for (const PF_CustomUIInfo &info : host.ui_registrations())
        if (info.events & PF_CustomEFlag_EFFECT)
            return true;
    return false;
}

}  // namespace

EffectControlsLayout LayoutEffectControls(const Host &host, bool custom_only)
{
    EffectControlsLayout layout;
    const bool effect_events = RegisteredEffectEvents(host);
    int depth = 0;
    int closed_at = -1;  // depth of the collapsed group being skipped
    int y = kMargin;
    int right = kControlLeft + kStandardControlWidth;
    const auto &params = host.params();
    // Starts at 1, so parameter 0 never gets a row.
    for (std::size_t i = 1; i < params.size(); ++i) {
        const PF_ParamDef &def = params[i].def;
        if (def.param_type == PF_Param_GROUP_END) {
            // The depth drops before the comparison because closed_at holds the depth of the
            // group's header. With a group collapsed at depth 0, a nested end brings depth from 2
            // to 1 and skipping goes on; the outer end brings it to 0 and rows show again.
            --depth;
            if (closed_at == depth)
                closed_at = -1;
            continue;
        }
        // Taken before the group test below, so a collapsed group still shows its own header row.
        // Groups nested in a hidden one must still change depth, which is why the skip comes after
        // that test.
        const bool hidden = closed_at >= 0;
        const int row_depth = depth;
        if (def.param_type == PF_Param_GROUP_START) {
            if (!hidden && (def.flags & PF_ParamFlag_START_COLLAPSED))
                closed_at = depth;
            ++depth;
        }
        if (hidden)
            continue;
        ControlRow row;
        row.index = static_cast<A_long>(i);
        row.name = def.name;
        row.depth = row_depth;
        row.custom = effect_events && (def.ui_flags & PF_PUI_CONTROL) && def.ui_width > 0 && def.ui_height > 0;
        if (custom_only && !row.custom)
            continue;
        // A custom row is never shorter than a standard one, so its name fits: a control 12 points
        // high gets a row of 20 while its own frame stays 12.
        const int height = row.custom ? std::max<int>(def.ui_height, kRowHeight) : kRowHeight;
        const int width = row.custom ? def.ui_width : kStandardControlWidth;
        // The right edge stays 0 until the widest control is known; the loop at the end fills it
        // in.
        row.row = PF_Rect{0, y, 0, y + height};
        row.title = PF_Rect{kMargin + kIndent * row_depth, y, kControlLeft - kMargin, y + kRowHeight};
        row.control = PF_Rect{kControlLeft, y, kControlLeft + width, y + (row.custom ? def.ui_height : kRowHeight)};
        right = std::max(right, kControlLeft + width);
        layout.rows.push_back(row);
        // Custom rows leave a 2-point gap below. A standard row at y 4 puts the next at 24; a
        // custom one 50 high there puts the following row at 76.
        y += height + (row.custom ? 2 : 0);
    }
    layout.width = right + kMargin;
    layout.height = y + kMargin;
    for (ControlRow &row : layout.rows)
        row.row.right = layout.width;
    return layout;
}

// Throws before anything is painted if the panel is of another kind. Results hold custom rows
// only, in layout order.
std::vector<RowDrawResult> DrawEffectControls(Panel &panel, DrawbotHost &drawbot, Drawing &drawing,
                                              const EffectControlsLayout &layout)
{
    if (panel.window() != PF_Window_EFFECT)
        throw std::invalid_argument("the Effect Controls rows are drawn in an Effect Controls panel");
    const HostTheme &theme = drawbot.theme();
    drawing.Fill(theme.Color(kAppColorPanelBackground));
    const DRAWBOT_ColorRGBA name_colour = theme.Color(kAppColorText);
    for (const ControlRow &row : layout.rows)
        if (!row.name.empty())
            drawing.HostText(row.name, name_colour, kNameSize, row.title.left, row.title.top + 14);

    std::vector<RowDrawResult> results;
    for (const ControlRow &row : layout.rows) {
        if (!row.custom)
            continue;
        // The frame has to be set before the event is sent, since it differs from row to row.
        panel.SetControlFrame(row.index, row.control);
        RowDrawResult r;
        r.index = row.index;
        // Declared inside the loop so that each row's event has a scope of its own, ended before
        // the next row begins.
        DrawEventScope scope(drawbot, panel.context(), drawing);
        const EventResult e = panel.ControlDraw(row.index);
        r.err = e.err;
        r.handled = e.sent && e.handled();
        results.push_back(r);
    }
    return results;
}

}  // namespace headless
}  // namespace mv
