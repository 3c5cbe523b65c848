// The OpenFX parameters of the effect, described from the module's one
// parameter table (host/params.h): the same names, choices, ranges, defaults
// and groups, in the same order, on one page.
#pragma once

#include <string>

#include "frame_plan.h"
#include "ofxsImageEffect.h"

namespace mv {

// The OpenFX name of a table row: its name, or for a checkbox without one
// its label; empty for rows OpenFX has no parameter for (the header and the
// tool picker drawn in the Effect Controls panel, the group ends, and the
// Freeze Area Mask, which the Freeze clip stands in for).
std::string OfxParamName(int index);

void DescribeParams(OFX::ImageEffectDescriptor &desc);

// The render settings at `time`; `par` is the source's pixel aspect ratio.
// False, with `problem` saying why, when the stored mesh cannot be read; the
// settings then hold no field.
bool ReadSettingsAt(OFX::ImageEffect &effect, double time, double par, Settings &s, std::string *problem);

}  // namespace mv
