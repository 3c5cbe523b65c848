/* Everything of the host's effect interface the module uses. */
#ifndef MV_SDK_MERIVANE_SDK_H
#define MV_SDK_MERIVANE_SDK_H

#include "drawbot.h"
#include "pf_basic.h"
#include "pf_effect.h"
#include "pf_events.h"
#include "pf_params.h"
#include "pf_suites.h"
#include "pf_world.h"

#endif
