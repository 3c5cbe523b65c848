// CUDA entry: compiled to PTX at build time from the shared kernel text.
#include "mv_kernel.h"
