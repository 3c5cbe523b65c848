/*
 * Joins the about message's pieces at compile time, so MV_VERSION and MV_SUPPORT_URL must be
 * string literals.
 */
#include "events.h"

namespace mv {

std::string AboutText()
{
    return std::string("Merivane " MV_VERSION " - paint-based distortion by Ardenfold.\n"
                       "Paint on the layer in the Composition or Layer panel; every stroke is one undo step.\n"
                       MV_SUPPORT_URL);
}

}  // namespace mv
