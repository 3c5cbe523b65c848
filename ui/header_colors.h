// The colours of the Effect Controls controls, taken from the host's theme
// and corrected where text would not stand out from the background.
#pragma once

#include "merivane_sdk.h"

namespace mv {

struct HeaderColors {
    DRAWBOT_ColorRGBA background;
    DRAWBOT_ColorRGBA text;
    DRAWBOT_ColorRGBA link;
};

// The host's application colour numbers.
enum : PF_App_ColorType {
    kAppColorText = 2,
    kAppColorLink = 55,
    kAppColorBackground = 1000,
};

float Luminance(const DRAWBOT_ColorRGBA &c);

// The host's colour of `type` with alpha 1, else the fallback.
DRAWBOT_ColorRGBA AppColor(SPBasicSuite *basic, PF_App_ColorType type, const DRAWBOT_ColorRGBA &fallback);

HeaderColors ReadHeaderColors(SPBasicSuite *basic);

}  // namespace mv
