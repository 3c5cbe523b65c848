/*
 * Writes a front end's values into the host's parameters and turns choice names into the numbers
 * its popups take.
 */
#include "effect_values.h"

#include "host.h"
#include "param_index.h"
#include "param_values.h"
#include "session_error.h"

namespace mv {
namespace headless {

void EffectValues::Apply(Host &host) const
{
    SetFloatValue(host, kParamDistortionPercentage, percentage);
    SetPointValue(host, kParamMeshOffset, offset_x, offset_y);
    SetPopupValue(host, kParamEdges, edges);
    SetPopupValue(host, kParamAntialiasing, antialiasing);
    SetPopupValue(host, kParamSampling, sampling);
}

// A name's position is its popup number, so reordering a list changes what each name selects.
// "normal" is second and gives 2, the default antialiasing.
const std::vector<std::string> kEdges{"transparent", "repeat"};
const std::vector<std::string> kAntialiasing{"off", "normal", "high"};
const std::vector<std::string> kSampling{"bicubic", "bilinear"};

A_long ChoiceNumber(const std::string &text, const std::string &what, const std::vector<std::string> &choices)
{
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (text == choices[i])
            return static_cast<A_long>(i + 1);
    // Joins the choices for the message, as in "bicubic|bilinear".
    std::string all;
    for (const auto &c : choices)
        all += (all.empty() ? "" : "|") + c;
    throw ChoiceError(what + " must be " + all + ", not '" + text + "'");
}

}  // namespace headless
}  // namespace mv
