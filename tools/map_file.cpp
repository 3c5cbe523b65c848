/*
 * Converts between a ShiftMap in memory and its two picture forms. WriteMapFile encodes the
 * shifts, tags the image with its kind and origin, and puts it in place only once it is complete.
 * ReadMapFile goes the other way in a fixed order: it checks the image's size and windows, settles
 * the kind, picks two channels by name or position, then decodes and checks each pixel. The
 * "merivane:map" attribute links the two, since the reader takes the kind from it when the caller
 * gives none.
 */
#include "map_file.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "atomic_file.h"

namespace mvtool {

namespace {

// Stored in the image beside the kind, for people who open the map elsewhere; ReadMapFile does not
// look at this text, so the formulas here must be kept in step with the code by hand.
const char kStConvention[] =
    "ST map: red = (x + 0.5 + dx) / W, green = 1 - (y + 0.5 + dy) / H, blue 0, alpha 1; "
    "origin at the bottom left, pixel (x, y) counted from the top left";
const char kDisplacementConvention[] =
    "displacement: dx, dy in pixels, y down; pixel (x, y) shows the source at (x + 0.5 + dx, y + 0.5 + dy)";

// A source point more than this many layer sizes outside the layer is not a
// distortion but a map written in another convention (positions in pixels
// instead of 0..1).
constexpr double kFarOutside = 1.0;

// Larger shifts do not fit in a field node.
constexpr double kLargestShift = 1e6;

// Comma-separated names for error messages, with "?" for a channel that has no name.
std::string ChannelList(const OIIO::ImageSpec &spec)
{
    std::string names;
    for (int c = 0; c < spec.nchannels; ++c) {
        const std::string name = c < static_cast<int>(spec.channelnames.size()) ? spec.channelnames[c] : "?";
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

std::string Channels(int n)
{
    return std::to_string(n) + (n == 1 ? " channel" : " channels");
}

// Index of the first channel with exactly this name, or -1. Case counts: "r" does not match "R".
int ChannelNamed(const OIIO::ImageSpec &spec, const char *name)
{
    for (int c = 0; c < static_cast<int>(spec.channelnames.size()); ++c)
        if (spec.channelnames[c] == name)
            return c;
    return -1;
}

std::string Point(double x, double y)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%.6g, %.6g)", x, y);
    return text;
}

}  // namespace

const char *MapKindName(MapKind kind)
{
    return kind == MapKind::kStMap ? "stmap" : "displacement";
}

// Leaves `kind` untouched when the name is unknown, so the caller must choose one itself.
bool MapKindFromName(const std::string &name, MapKind &kind)
{
    if (name == "stmap")
        kind = MapKind::kStMap;
    else if (name == "displacement")
        kind = MapKind::kDisplacement;
    else
        return false;
    return true;
}

// Sets every shift to zero, also when the map is reused; EvaluateShiftMap skips pixels and relies
// on that. The sides are widened before multiplying, so the count is not computed in int.
void ShiftMap::Allocate(int w, int h)
{
    width = w;
    height = h;
    shift.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 2, 0.0f);
}

bool WriteMapFile(const std::string &path, const ShiftMap &map, MapKind kind, const MapOrigin &origin,
                  const Progress &progress, std::string &error)
{
    const bool st = kind == MapKind::kStMap;
    const int channels = st ? 4 : 2;
    OIIO::ImageSpec spec(map.width, map.height, channels, OIIO::TypeDesc::FLOAT);
    if (st) {
        spec.channelnames = {"R", "G", "B", "A"};
        spec.alpha_channel = 3;
    } else {
        // Neither channel is colour or alpha. ReadMapFile looks for these exact names when the
        // kind attribute is absent or unknown.
        spec.channelnames = {"dx", "dy"};
        spec.alpha_channel = -1;
    }
    spec.attribute("merivane:map", MapKindName(kind));
    spec.attribute("merivane:convention", st ? kStConvention : kDisplacementConvention);
    const int layer_size[2] = {origin.layer_width, origin.layer_height};
    spec.attribute("merivane:layerSize", OIIO::TypeDesc(OIIO::TypeDesc::INT, OIIO::TypeDesc::VEC2), layer_size);
    spec.attribute("merivane:downsample", origin.downsample);
    spec.attribute("merivane:percentage", static_cast<float>(origin.percentage));
    const float offset[2] = {static_cast<float>(origin.offset_x), static_cast<float>(origin.offset_y)};
    spec.attribute("merivane:offset", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::VEC2), offset);

    // The cast on the first factor makes the whole product size_t, since pixels times channels can
    // pass the range of int.
    std::vector<float> pixels(static_cast<std::size_t>(map.width) * map.height * channels);
    const double w = map.width, h = map.height;
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            const float *d = map.At(x, y);
            float *p = &pixels[(static_cast<std::size_t>(y) * map.width + x) * channels];
            // The shift is already in pixels with y down, so it is stored unchanged.
            if (!st) {
                p[0] = d[0];
                p[1] = d[1];
                continue;
            }
            // The source point as the kernel forms it: centre plus shift, in
            // single precision.
            const float qx = (static_cast<float>(x) + 0.5f) + d[0];
            const float qy = (static_cast<float>(y) + 0.5f) + d[1];
            // In a 4 x 2 map, pixel (1, 0) with shift (0.5, 0.25) shows (2, 0.75), stored as red
            // 0.5 and green 1 - 0.375 = 0.625. ReadMapFile turns these back into the same shift.
            p[0] = static_cast<float>(static_cast<double>(qx) / w);
            p[1] = static_cast<float>(1.0 - static_cast<double>(qy) / h);
            p[2] = 0.0f;
            p[3] = 1.0f;
        }

    mv::platform::AtomicFile file(path);
    // The writer is chosen by format name, so neither the temporary name nor `path` needs an .exr
    // extension.
    auto out = OIIO::ImageOutput::create("openexr");
    if (!out) {
        error = "OpenImageIO cannot write OpenEXR";
        return false;
    }
    // Stops at the first failure. The close is part of the test because a file can still fail
    // while its last data is written out.
    const bool ok =
        out->open(file.temp_path(), spec) && out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) && out->close();
    if (!ok) {
        error = out->geterror();
        return false;
    }
    // The last point where a cancel can still keep the old file, as Commit replaces it.
    if (progress && !progress(1.0)) {
        error = "cancelled";
        return false;
    }
    if (!file.Commit()) {
        error = "cannot replace " + path;
        return false;
    }
    return true;
}

bool ReadMapFile(const std::string &path, const MapRead &how, ShiftMap &out, MapKind &kind, std::string &error)
{
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        // There is no input object to ask after a failed open, so the reason comes from the
        // library's global error.
        const std::string why = OIIO::geterror();
        error = "cannot read the image" + (why.empty() ? std::string() : ": " + why);
        return false;
    }
    const OIIO::ImageSpec &spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.depth != 1) {
        error = "not a two-dimensional image";
        return false;
    }
    // Checked before any pixel buffer is allocated, so an oversized header is refused cheaply.
    if (spec.width > kMaxMapSide || spec.height > kMaxMapSide ||
        static_cast<long long>(spec.width) * spec.height > kMaxMapPixels) {
        error = "a " + std::to_string(spec.width) + " x " + std::to_string(spec.height) +
                " map is larger than a map may be (" + std::to_string(kMaxMapSide) + " pixels on a side, " +
                std::to_string(kMaxMapPixels) + " in all)";
        return false;
    }
    // The decoding takes pixel (0, 0) as the layer's corner and the image size as W and H. A
    // cropped or overscanned image would break both and give shifted, wrongly scaled results.
    if (spec.x != spec.full_x || spec.y != spec.full_y || spec.width != spec.full_width ||
        spec.height != spec.full_height) {
        error = "the data window (" + std::to_string(spec.width) + " x " + std::to_string(spec.height) + " at " +
                std::to_string(spec.x) + "," + std::to_string(spec.y) + ") differs from the display window (" +
                std::to_string(spec.full_width) + " x " + std::to_string(spec.full_height) + " at " +
                std::to_string(spec.full_x) + "," + std::to_string(spec.full_y) +
                "); a map must cover exactly its layer";
        return false;
    }

    int cx = ChannelNamed(spec, "dx"), cy = ChannelNamed(spec, "dy");
    if (how.kind_given) {
        kind = how.kind;
    } else {
        // A missing or unknown attribute falls through to the channel names. `kind` is set from
        // here on, even if a later check fails.
        const std::string said = spec.get_string_attribute("merivane:map");
        if (!MapKindFromName(said, kind))
            kind = (cx >= 0 && cy >= 0) ? MapKind::kDisplacement : MapKind::kStMap;
    }
    if (kind == MapKind::kStMap) {
        cx = ChannelNamed(spec, "R");
        cy = ChannelNamed(spec, "G");
        if (cx < 0 || cy < 0) {
            // Without R and G, the first two of two to four channels are taken as red and green.
            // With more channels that guess would be too uncertain, and one is not enough.
            if (spec.nchannels < 2 || spec.nchannels > 4) {
                error = "an ST map needs red and green channels; this image has " + Channels(spec.nchannels) + " (" +
                        ChannelList(spec) + ")";
                return false;
            }
            cx = 0;
            cy = 1;
        }
    } else if (cx < 0 || cy < 0) {
        // Unnamed shifts are accepted by position only when there are exactly two channels, so an
        // RGB picture is not taken for a displacement map.
        if (spec.nchannels != 2) {
            error = "a displacement map needs two channels, dx and dy; this image has " + Channels(spec.nchannels) +
                    " (" + ChannelList(spec) + ")";
            return false;
        }
        cx = 0;
        cy = 1;
    }

    // Only the channels from the first to the last one used are read.
    const int ch0 = std::min(cx, cy), ch1 = std::max(cx, cy) + 1, n = ch1 - ch0;
    const std::size_t count = static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(spec.height);
    std::vector<float> pixels(count * static_cast<std::size_t>(n));
    if (!in->read_image(0, 0, ch0, ch1, OIIO::TypeDesc::FLOAT, pixels.data())) {
        error = "cannot read the pixels: " + in->geterror();
        return false;
    }
    in->close();

    ShiftMap map;
    map.Allocate(spec.width, spec.height);
    const double w = spec.width, h = spec.height;
    const bool st = kind == MapKind::kStMap;
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x) {
            const float *p = &pixels[(static_cast<std::size_t>(y) * spec.width + x) * n];
            const double a = p[cx - ch0], b = p[cy - ch0];
            // Must come before the range tests: comparisons with NaN are false, so NaN would pass
            // them.
            if (!std::isfinite(a) || !std::isfinite(b)) {
                error = "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                        ") holds a value that is not a finite number";
                return false;
            }
            double dx = a, dy = b;
            if (st) {
                // Undoes the normalization and the green flip. At width 1920, sx may run from
                // -1920 to 3840; a map holding pixel positions, say red 960.5, gives 1844160 and
                // is refused.
                const double sx = a * w, sy = (1.0 - b) * h;
                if (sx < -kFarOutside * w || sx > (1.0 + kFarOutside) * w || sy < -kFarOutside * h ||
                    sy > (1.0 + kFarOutside) * h) {
                    error = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") points to " + Point(sx, sy) +
                            ", far outside the " + std::to_string(spec.width) + " x " + std::to_string(spec.height) +
                            " layer; an ST map holds positions from 0 to 1 with the origin at the bottom left";
                    return false;
                }
                dx = sx - (x + 0.5);
                dy = sy - (y + 0.5);
            } else if (std::fabs(dx) > kLargestShift || std::fabs(dy) > kLargestShift) {
                error = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") shifts by " + Point(dx, dy) +
                        ", more than the 1000000 pixels a field can hold";
                return false;
            }
            float *d = map.At(x, y);
            d[0] = static_cast<float>(dx);
            d[1] = static_cast<float>(dy);
        }
    out = std::move(map);
    return true;
}

}  // namespace mvtool
