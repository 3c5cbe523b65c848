/*
 * Reads popup choices, ranges and defaults from the parameters the effect module registered with
 * the host. StrokeParamsOf copies a fixed set of them into the records ParseStrokeFile checks
 * against, while PopupOptionNames gives one popup's choices in command line spelling. Both split
 * the popup text with SplitChoices, so a choice has the same position in either list.
 */
#include "stroke_params.h"

#include <cctype>
#include <stdexcept>
#include <string>

#include "param_index.h"

namespace mvtool {
namespace {

// Empty pieces are kept so that positions still match the popup's values: "A||B" gives "A", "" and
// "B".
std::vector<std::string> SplitChoices(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find('|', start);
        // For the last piece bar is npos, and substr stops at the end of the text.
        out.push_back(text.substr(start, bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return out;
}

}  // namespace

std::vector<std::string> PopupChoices(const mv::headless::Host &host, A_long index)
{
    // at() throws for an index past the list, and for a negative one, which the cast makes huge.
    const mv::headless::Param &p = host.params().at(static_cast<std::size_t>(index));
    if (p.def.param_type != PF_Param_POPUP)
        throw std::runtime_error("the effect module's parameter " + std::to_string(index) + " is not a popup");
    return SplitChoices(p.text);
}

std::string OptionName(const std::string &choice)
{
    // Without " (" find returns npos, and the whole choice is kept.
    std::string words = choice.substr(0, choice.find(" ("));
    std::string out;
    for (char c : words)
        out += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string> PopupOptionNames(const mv::headless::Host &host, A_long index)
{
    std::vector<std::string> out;
    for (const std::string &choice : PopupChoices(host, index))
        out.push_back(OptionName(choice));
    return out;
}

std::vector<StrokeParam> StrokeParamsOf(const mv::headless::Host &host)
{
    // The tool must stay first, because ParseStrokeFile refuses a list that does not start with a
    // popup and ReadStroke treats the first entry as the tool.
    const A_long indices[] = {mv::kParamTool,          mv::kParamBrushSize,       mv::kParamBrushPressure,
                              mv::kParamBrushHardness, mv::kParamTurbulentJitter, mv::kParamCloneOffset,
                              mv::kParamReconstructionMode, mv::kParamMirrorPainting};
    std::vector<StrokeParam> out;
    for (A_long index : indices) {
        const mv::headless::Param &p = host.params().at(static_cast<std::size_t>(index));
        StrokeParam s;
        s.index = index;
        s.name = p.def.name;
        s.type = p.def.param_type;
        switch (s.type) {
        case PF_Param_POPUP:
            s.choices = SplitChoices(p.text);
            s.dflt = p.def.u.pd.dephault;
            break;
        case PF_Param_FLOAT_SLIDER:
            s.valid_min = p.def.u.fs_d.valid_min;
            s.valid_max = p.def.u.fs_d.valid_max;
            s.dflt = p.def.u.fs_d.dephault;
            break;
        case PF_Param_CHECKBOX:
            s.dflt = p.def.u.bd.dephault ? 1.0 : 0.0;
            break;
        default:
            throw std::runtime_error("the effect module's parameter " + std::to_string(index) +
                                     " is not one strokes set");
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace mvtool
