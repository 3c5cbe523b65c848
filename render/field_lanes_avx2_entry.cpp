// The field evaluation for eight points at a time, compiled for AVX2
// (without FMA).
#define MV_WIDE 8
#include "field_lanes_text.h"

mv::FieldUFn mv::FieldUAvx2() { return FieldUOfPoints; }
