// The module's code lives in its libraries (mv_module and below); this unit
// only gives the shared library a source of its own.
#include "entry_points.h"
