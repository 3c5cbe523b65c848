/*
 * Runs an import as a chain: read the map, fit a field to it, measure the fit, then serialize the
 * field and write it in one atomic step. The report is filled along the way, so after a failure it
 * may be partly set.
 */
#include "map_import.h"

#include <cstdint>
#include <vector>

#include "atomic_file.h"
#include "mesh_format.h"

namespace mvtool {

namespace {

// Part of the whole a step takes, for one progress line over all steps.
Progress Step(const Progress &progress, double from, double to)
{
    // Wrapping an empty callback would give a non-empty one that throws when called.
    if (!progress)
        return Progress();
    // Halfway through a step from 0.7 to 0.99 reports 0.845.
    return [progress, from, to](double f) { return progress(from + (to - from) * f); };
}

}  // namespace

bool ImportMapFile(const std::string &map_path, const ImportSettings &settings, const std::string &mesh_path,
                   const Progress &progress, ImportReport &report, std::string &error)
{
    ShiftMap map;
    std::string why;
    if (!ReadMapFile(map_path, settings.how, map, report.kind, why)) {
        error = map_path + ": " + why;
        return false;
    }
    report.width = map.width;
    report.height = map.height;
    // Zero or less selects the default for the map's size.
    report.spacing = settings.spacing > 0.0f ? settings.spacing : mv::DefaultSpacing(map.width, map.height);

    mv::FieldStore field;
    if (!FitField(map, report.spacing, field, Step(progress, 0.0, 0.7), why)) {
        error = why == "cancelled" ? why : map_path + ": " + why;
        return false;
    }
    if (field.tiles.size() > mv::kMeshMaxTiles) {
        error = map_path + ": the field needs " + std::to_string(field.tiles.size()) +
                " tiles, more than a distortion mesh holds; choose a larger spacing";
        return false;
    }
    report.tiles = field.tiles.size();
    if (!MeasureFit(field, map, report.residual, Step(progress, 0.7, 0.99))) {
        error = "cancelled";
        return false;
    }
    const std::vector<std::uint8_t> bytes = mv::WriteMesh(field);
    // The last chance to cancel before the mesh file is replaced.
    if (progress && !progress(0.99)) {
        error = "cancelled";
        return false;
    }
    if (!mv::platform::WriteFileAtomically(mesh_path, bytes.data(), bytes.size(), why)) {
        error = mesh_path + ": " + why;
        return false;
    }
    // The file is already in place, so the answer is ignored.
    if (progress)
        progress(1.0);
    return true;
}

}  // namespace mvtool
