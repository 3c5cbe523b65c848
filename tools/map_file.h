// Distortions as pictures other compositing applications read: ST maps and
// displacement maps in 32-bit float OpenEXR, and the per-pixel shift both
// describe.
//
// ST map: for the output pixel (x, y) of a W x H layer, whose centre is
// (x + 0.5, y + 0.5) with y growing downwards, the source point it shows is
// (x + 0.5 + dx, y + 0.5 + dy), and the map stores
//   red   = (x + 0.5 + dx) / W
//   green = 1 - (y + 0.5 + dy) / H
// (normalized, origin at the bottom left), blue 0, alpha 1.
// Displacement map: channels "dx" and "dy" hold the shift itself in pixels,
// y growing downwards as in the layer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace mvtool {

enum class MapKind { kStMap, kDisplacement };

// Largest map: on a side, and in all.
constexpr int kMaxMapSide = 65536;
constexpr long long kMaxMapPixels = 1LL << 28;

// "stmap" or "displacement".
const char *MapKindName(MapKind kind);
bool MapKindFromName(const std::string &name, MapKind &kind);

// Called now and then with the fraction of the work done; returning false
// cancels the work.
using Progress = std::function<bool(double fraction)>;

// For every pixel of a width x height grid, the shift (dx, dy) from its centre
// to the source point it shows, in that grid's pixels.
struct ShiftMap {
    int width = 0;
    int height = 0;
    std::vector<float> shift;  // dx, dy per pixel, rows top to bottom

    void Allocate(int w, int h);
    float *At(int x, int y) { return &shift[(static_cast<std::size_t>(y) * width + x) * 2]; }
    const float *At(int x, int y) const { return &shift[(static_cast<std::size_t>(y) * width + x) * 2]; }
};

// How an exported map was made, stored in its metadata.
struct MapOrigin {
    int layer_width = 0;   // full-resolution layer
    int layer_height = 0;
    int downsample = 1;    // the map holds the layer at 1/downsample
    double percentage = 100.0;
    double offset_x = 0.0, offset_y = 0.0;
};

// Writes the map through a temporary name and renames it when complete, so a
// failure never leaves a partial file. The progress callback is asked once,
// before the rename, whether to go on; a cancel leaves nothing behind.
bool WriteMapFile(const std::string &path, const ShiftMap &map, MapKind kind, const MapOrigin &origin,
                  const Progress &progress, std::string &error);

struct MapRead {
    bool kind_given = false;  // use `kind` instead of what the file says
    MapKind kind = MapKind::kStMap;
};

// What a map image says of itself in its header.
struct MapHeader {
    int width = 0, height = 0, depth = 1;
    int x = 0, y = 0;  // the data window's corner
    int full_x = 0, full_y = 0, full_width = 0, full_height = 0;  // the display window
    std::vector<std::string> channels;  // names, one per channel
    std::string said_kind;              // the "merivane:map" metadata, if any
};

// The channels a map's shifts come from: `x` and `y` among the `count`
// channels read, which start at the image's channel `first`.
struct MapChannels {
    MapKind kind = MapKind::kStMap;
    int first = 0, count = 0;
    int x = 0, y = 0;
};

// Checks a map's header and chooses its kind and channels (see ReadMapFile).
bool ChooseMapChannels(const MapHeader &header, const MapRead &how, MapChannels &out, std::string &error);

// Shifts from the chosen channels' pixels (`channels.count` floats a pixel,
// rows top to bottom), refusing values that are not finite numbers, ST map
// positions far outside the layer and shifts larger than a field holds.
bool ShiftsFromPixels(const MapHeader &header, const MapChannels &channels, const float *pixels, ShiftMap &out,
                      std::string &error);

// Reads an ST map or displacement map into shifts in the map's pixels.
// Without a given kind, the file's own metadata decides, then channels named
// dx and dy (displacement), else it is an ST map. Refuses, with a message
// naming the fault, a map of the wrong channels, one holding a value that is
// not a finite number, and an ST map pointing more than a layer's size
// outside the layer.
bool ReadMapFile(const std::string &path, const MapRead &how, ShiftMap &out, MapKind &kind, std::string &error);

}  // namespace mvtool
