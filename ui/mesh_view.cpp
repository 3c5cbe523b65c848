/*
 * Copies the four channels of the looked-up mesh line colour into Drawbot's colour struct.
 */
#include "mesh_view.h"

namespace mv {

DRAWBOT_ColorRGBA MeshColor(A_long mesh_color)
{
    const MeshLineColour c = MeshLineColourOf(mesh_color);
    return DRAWBOT_ColorRGBA{c.red, c.green, c.blue, c.alpha};
}

}  // namespace mv
