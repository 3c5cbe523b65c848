// Writing a Host's static parameter values by their kind.
#pragma once

#include "host.h"

namespace mv {
namespace headless {

void SetPopupValue(Host &host, A_long index, A_long value);
void SetFloatValue(Host &host, A_long index, double value);
// Full-res layer pixels.
void SetPointValue(Host &host, A_long index, double x, double y);

}  // namespace headless
}  // namespace mv
