// The kernel for sixteen pixels at a time, compiled for AVX-512 F, BW, DQ and
// VL (without FMA).
#define MV_WIDE 16
#include "wide_rows.h"

mv::WideBlockFn mv::WideBlockAvx512(int depth) { return WideBlockOfDepth(depth); }
