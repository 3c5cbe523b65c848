// What DrawOverlays draws over the layer with: the theme's colours and
// stroking, or the two-pen fallback, and the mapping of layer points to the
// panel for one draw event.
#pragma once

#include "coord_mapping.h"
#include "drawbot_scope.h"
#include "merivane_sdk.h"
#include "suite_scope.h"

namespace mv {

struct OverlayStyle {
    OverlayStyle(SPBasicSuite *basic, const DrawbotScope &scope);

    SuiteScope<PFEffectCustomUIOverlayThemeSuite1> theme;  // may be empty
    const DrawbotScope &drawbot;
    DRAWBOT_ColorRGBA shadow{0.0f, 0.0f, 0.0f, 0.6f};
    DRAWBOT_ColorRGBA foreground{1.0f, 1.0f, 1.0f, 1.0f};
};

// The theme's own stroke for opaque outlines; otherwise a 3-pixel shadow pen
// under a 1-pixel foreground pen, both with their alpha times `alpha`.
void StrokeOverlayPath(const OverlayStyle &style, DRAWBOT_PathRef path, float alpha);

// Layer point to panel point for one draw event: the fitted homography when
// the view allowed one, else the host's conversion per point.
struct PanelMapping {
    ViewMapper mapper;
    Homography homography;
    bool fitted = false;

    bool Map(double x, double y, double &h, double &v) const;
};

}  // namespace mv
