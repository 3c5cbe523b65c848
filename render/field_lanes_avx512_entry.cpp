// The field evaluation for sixteen points at a time, compiled for AVX-512 F,
// BW, DQ and VL (without FMA).
#define MV_WIDE 16
#include "field_lanes_text.h"

mv::FieldUFn mv::FieldUAvx512() { return FieldUOfPoints; }
