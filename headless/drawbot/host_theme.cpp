/*
 * Builds the dark or light colour table and answers lookups from it as floats. Application colours
 * are stored as 16-bit channels and converted on each lookup, while the overlay colours are kept
 * as floats with their own alpha.
 */
#include "host_theme.h"

namespace mv {
namespace headless {
namespace {

// Multiplying by 257 repeats the byte in both halves, so 0xFF becomes 65535 and 0x23 becomes
// 0x2323. Dividing by 65535 later gives 35/255 again. Arguments must not exceed 255 or the cast
// wraps.
PF_App_Color Rgb8(unsigned r, unsigned g, unsigned b)
{
    return PF_App_Color{static_cast<A_u_short>(r * 257), static_cast<A_u_short>(g * 257),
                        static_cast<A_u_short>(b * 257)};
}

}  // namespace

DRAWBOT_ColorRGBA HostTheme::Color(PF_App_ColorType type) const
{
    // Uses find because operator[] would insert a missing entry and cannot be called on a const
    // map.
    auto it = app_colors.find(type);
    if (it == app_colors.end())
        return DRAWBOT_ColorRGBA{0, 0, 0, 1};
    return DRAWBOT_ColorRGBA{it->second.red / 65535.0f, it->second.green / 65535.0f, it->second.blue / 65535.0f, 1};
}

HostTheme MakeTheme(ThemeKind kind)
{
    HostTheme t;
    t.kind = kind;
    if (kind == ThemeKind::kDark) {
        t.app_colors[kAppColorPanelBackground] = Rgb8(0x23, 0x23, 0x23);
        t.app_colors[kAppColorText] = Rgb8(0xC2, 0xC2, 0xC2);
        t.app_colors[kAppColorHotText] = Rgb8(0x2D, 0x8C, 0xEB);
        t.overlay_foreground = DRAWBOT_ColorRGBA{0.93f, 0.93f, 0.93f, 1.0f};
        t.overlay_shadow = DRAWBOT_ColorRGBA{0.0f, 0.0f, 0.0f, 0.5f};
    } else {
        t.app_colors[kAppColorPanelBackground] = Rgb8(0xE8, 0xE8, 0xE8);
        t.app_colors[kAppColorText] = Rgb8(0x26, 0x26, 0x26);
        t.app_colors[kAppColorHotText] = Rgb8(0x14, 0x6E, 0xC8);
        t.overlay_foreground = DRAWBOT_ColorRGBA{1.0f, 1.0f, 1.0f, 1.0f};
        t.overlay_shadow = DRAWBOT_ColorRGBA{0.0f, 0.0f, 0.0f, 0.4f};
    }
    return t;
}

// The match is exact and case-sensitive; on failure *out keeps its value.
bool ParseTheme(const std::string &name, ThemeKind *out)
{
    if (name == "dark")
        *out = ThemeKind::kDark;
    else if (name == "light")
        *out = ThemeKind::kLight;
    else
        return false;
    return true;
}

}  // namespace headless
}  // namespace mv
