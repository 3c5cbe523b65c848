// How compositors list the plug-in: one identifier, reverse-domain from the
// maker's address, and the group the effect sits in.
#pragma once

namespace mv {

constexpr const char kOfxPluginId[] = "example.ardenfold.Merivane";
constexpr const char kOfxPluginLabel[] = "Merivane";
constexpr const char kOfxPluginGrouping[] = "Distort";
// The optional matte whose pixels strokes leave alone.
constexpr const char kOfxFreezeClip[] = "Freeze";
// Which of the Freeze clip's values is its coverage: "Alpha" or "Luminance".
constexpr const char kOfxFreezeCoverageParam[] = "Freeze Coverage";
// As a mask's invert switch and opacity (percent): the coverage inverted,
// then scaled by the opacity.
constexpr const char kOfxFreezeInvertedParam[] = "Freeze Inverted";
constexpr const char kOfxFreezeOpacityParam[] = "Freeze Opacity";

}  // namespace mv
