// The module's code lives in the host library; this unit only gives the
// shared library a source of its own.
#include "entry_points.h"
