// A map made elsewhere (an ST map or a displacement map) as a stored
// distortion: the map is read, fitted by a field, and the field written as a
// distortion mesh file.
#pragma once

#include <cstddef>
#include <string>

#include "field_fit.h"
#include "map_file.h"

namespace mvtool {

struct ImportSettings {
    MapRead how;
    float spacing = 0.0f;  // 0: the spacing the effect chooses for a layer of the map's size
};

struct ImportReport {
    MapKind kind = MapKind::kStMap;
    int width = 0, height = 0;
    float spacing = 0.0f;
    std::size_t tiles = 0;
    FitResidual residual;
};

// Nothing is written when any step fails or the progress callback cancels.
bool ImportMapFile(const std::string &map_path, const ImportSettings &settings, const std::string &mesh_path,
                   const Progress &progress, ImportReport &report, std::string &error);

}  // namespace mvtool
