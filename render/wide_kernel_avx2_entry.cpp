// The kernel for eight pixels at a time, compiled for AVX2 (without FMA).
#define MV_WIDE 8
#include "wide_rows.h"

mv::WideBlockFn mv::WideBlockAvx2(int depth) { return WideBlockOfDepth(depth); }
