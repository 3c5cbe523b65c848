#include "map_import.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "mesh_format.h"

namespace mvtool {

namespace {

// Part of the whole a step takes, for one progress line over all steps.
Progress Step(const Progress &progress, double from, double to)
{
    if (!progress)
        return Progress();
    return [progress, from, to](double f) { return progress(from + (to - from) * f); };
}

bool WriteFileAtomically(const std::string &path, const std::vector<std::uint8_t> &bytes, const Progress &progress,
                         std::string &error)
{
    const std::string temp = path + ".partial";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            error = path + ": cannot write";
            return false;
        }
    }
    if (progress && !progress(1.0)) {
        std::remove(temp.c_str());
        error = "cancelled";
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        error = path + ": cannot replace the file";
        return false;
    }
    return true;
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
    return WriteFileAtomically(mesh_path, mv::WriteMesh(field), Step(progress, 0.99, 1.0), error);
}

}  // namespace mvtool
