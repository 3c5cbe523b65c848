// The host's colours in its dark and light interface themes: the
// application colours effects ask for with PF_AppGetColor, and the overlay
// colours of the custom UI overlay theme.
#pragma once

#include <map>
#include <string>

#include "merivane_sdk.h"

namespace mv {
namespace headless {

// The host's application colour numbers this host answers.
enum : PF_App_ColorType {
    kAppColorText = 2,
    kAppColorHotText = 55,
    kAppColorPanelBackground = 1000,
};

enum class ThemeKind { kDark, kLight };

struct HostTheme {
    ThemeKind kind = ThemeKind::kDark;
    std::map<PF_App_ColorType, PF_App_Color> app_colors;
    DRAWBOT_ColorRGBA overlay_foreground{1, 1, 1, 1};
    DRAWBOT_ColorRGBA overlay_shadow{0, 0, 0, 1};

    // An application colour as 0..1 floats with alpha 1 (black when unknown).
    DRAWBOT_ColorRGBA Color(PF_App_ColorType type) const;
};

HostTheme MakeTheme(ThemeKind kind);
// "dark" or "light".
bool ParseTheme(const std::string &name, ThemeKind *out);

}  // namespace headless
}  // namespace mv
