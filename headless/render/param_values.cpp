/*
 * Each setter copies a parameter's definition, overwrites only its value and hands the copy to
 * Host::SetValue, so the other fields keep what they held.
 */
#include "param_values.h"

#include <cmath>

namespace mv {
namespace headless {

void SetPopupValue(Host &host, A_long index, A_long value)
{
    PF_ParamDef v = host.params().at(index).def;
    v.u.pd.value = value;
    host.SetValue(index, v);
}

void SetFloatValue(Host &host, A_long index, double value)
{
    PF_ParamDef v = host.params().at(index).def;
    v.u.fs_d.value = value;
    host.SetValue(index, v);
}

void SetPointValue(Host &host, A_long index, double x, double y)
{
    PF_ParamDef v = host.params().at(index).def;
    // Fixed point in steps of 1/65536, rounded to nearest: 1.5 becomes 98304.
    v.u.td.x_value = static_cast<PF_Fixed>(std::lround(x * 65536.0));
    v.u.td.y_value = static_cast<PF_Fixed>(std::lround(y * 65536.0));
    host.SetValue(index, v);
}

}  // namespace headless
}  // namespace mv
