#include "stroke_params.h"

#include <stdexcept>
#include <string>

#include "params.h"

namespace mvtool {

std::vector<StrokeParam> StrokeParamsOf(const mv::headless::Host &host)
{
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
        case PF_Param_POPUP: {
            std::size_t start = 0;
            while (true) {
                const std::size_t bar = p.text.find('|', start);
                s.choices.push_back(p.text.substr(start, bar - start));
                if (bar == std::string::npos)
                    break;
                start = bar + 1;
            }
            s.dflt = p.def.u.pd.dephault;
            break;
        }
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
