// Stored meshes the OpenFX tests paint with.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "field_store.h"
#include "mesh_format.h"

namespace mvofx {

// A swirl over nodes (0, 0) to (nx, ny), 8 pixels apart: each node turned
// about the middle by `strength`, fading with its squared distance in nodes
// over `spread`.
inline std::vector<std::uint8_t> SwirlMesh(int nx, int ny, float strength, float spread)
{
    mv::FieldStore store;
    store.spacing = 8.0f;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            const float dx = static_cast<float>(i) - static_cast<float>(nx) / 2.0f;
            const float dy = static_cast<float>(j) - static_cast<float>(ny) / 2.0f;
            const float fall = std::exp(-(dx * dx + dy * dy) / spread);
            store.SetNode(i, j, -dy * strength * fall, dx * strength * fall);
        }
    return mv::WriteMesh(store);
}

}  // namespace mvofx
