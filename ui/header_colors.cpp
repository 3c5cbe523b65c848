/*
 * Reads the host's background, text and link colours, and swaps text or link for fixed ones when
 * their luminance lies too near the background's.
 */
#include "header_colors.h"

#include <cmath>

#include "suite_scope.h"

namespace mv {

float Luminance(const DRAWBOT_ColorRGBA &c) { return 0.2126f * c.red + 0.7152f * c.green + 0.0722f * c.blue; }

DRAWBOT_ColorRGBA AppColor(SPBasicSuite *basic, PF_App_ColorType type, const DRAWBOT_ColorRGBA &fallback)
{
    SuiteScope<PFAppSuite1> app(basic, kPFAppSuite, kPFAppSuiteVersion1);
    if (!app || !app->PF_AppGetColor)
        return fallback;
    PF_App_Color colour{};
    if (app->PF_AppGetColor(type, &colour) != PF_Err_NONE)
        return fallback;
    // Channels are 16-bit, so 65535 becomes 1.0; alpha is set to opaque.
    return {colour.red / 65535.0f, colour.green / 65535.0f, colour.blue / 65535.0f, 1.0f};
}

HeaderColors ReadHeaderColors(SPBasicSuite *basic)
{
    HeaderColors c;
    c.background = AppColor(basic, kAppColorBackground, {0.14f, 0.14f, 0.14f, 1.0f});
    c.text = AppColor(basic, kAppColorText, {0.8f, 0.8f, 0.8f, 1.0f});
    c.link = AppColor(basic, kAppColorLink, {0.25f, 0.6f, 1.0f, 1.0f});
    const float y_background = Luminance(c.background);
    const bool light = y_background > 0.5f;
    // With a background luminance of 0.14 and text at 0.3, the gap of 0.16 is under 0.3, so the
    // text becomes grey 0.85.
    if (std::fabs(Luminance(c.text) - y_background) < 0.3f) {
        const float g = light ? 0.1f : 0.85f;
        c.text = {g, g, g, 1.0f};
    }
    if (std::fabs(Luminance(c.link) - y_background) < 0.2f)
        c.link = light ? DRAWBOT_ColorRGBA{0.05f, 0.35f, 0.8f, 1.0f} : DRAWBOT_ColorRGBA{0.4f, 0.7f, 1.0f, 1.0f};
    return c;
}

}  // namespace mv
