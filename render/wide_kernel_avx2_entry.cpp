// The kernel for eight pixels at a time, compiled for AVX2 (without FMA).
#define MV_WIDE 8
#include "wide_rows.h"

mv::WideRowFn mv::WideRowAvx2(int depth) { return WideRowOfDepth(depth); }
