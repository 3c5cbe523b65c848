// The mesh view in the Composition and Layer panels: the grid lines of
// mesh_lines.h, cached per panel, stroked in the "Mesh Color".
#pragma once

#include "merivane_sdk.h"
#include "mesh_lines.h"

namespace mv {

// The stroke colour of a "Mesh Color" value (alpha 0.85); Gray for unknown values.
DRAWBOT_ColorRGBA MeshColor(A_long mesh_color);

}  // namespace mv
