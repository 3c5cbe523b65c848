// A stored distortion as a map: the field evaluated at every pixel centre of
// a layer exactly as the render kernel evaluates it, with the Distortion Mesh
// Offset, the Distortion Percentage and the render's downsampling.
#pragma once

#include <string>

#include "field_store.h"
#include "map_file.h"

namespace mvtool {

struct ExportSettings {
    int layer_width = 0;  // full-resolution layer
    int layer_height = 0;
    double percentage = 100.0;              // Distortion Percentage
    double offset_x = 0.0, offset_y = 0.0;  // Distortion Mesh Offset, full-resolution pixels
    int downsample = 1;                     // render at 1/downsample
};

// The shift of every pixel of the layer at 1/downsample, in those pixels:
// ceil(width / downsample) x ceil(height / downsample) pixels.
bool EvaluateShiftMap(const mv::FieldStore &field, const ExportSettings &settings, ShiftMap &out,
                      const Progress &progress, std::string &error);

// Reads a stored mesh file and writes its map; nothing is written when any
// step fails or the progress callback cancels.
bool ExportMapFile(const std::string &mesh_path, const ExportSettings &settings, MapKind kind,
                   const std::string &map_path, const Progress &progress, std::string &error);

}  // namespace mvtool
