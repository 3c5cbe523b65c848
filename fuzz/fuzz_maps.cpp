// ST maps and displacement maps given to `merivane import` come from other
// applications. The header checks, the channel choice and the shift reading
// take or refuse every header and every pixel value with a message; a map
// taken is fitted by a field, and the field written as a mesh reads back.
// The input is read as a small header (size, channel names, the metadata's
// kind, the kind asked for, windows, spacing, value scale) followed by the
// pixels as 16-bit values, so that mutations stay near maps a file holds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "field_fit.h"
#include "field_store.h"
#include "map_file.h"
#include "mesh_format.h"

namespace {

void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_maps: %s\n", what);
        std::abort();
    }
}

class Input {
public:
    Input(const std::uint8_t *d, std::size_t n) : d_(d), n_(n) {}
    std::uint8_t Byte() { return pos_ < n_ ? d_[pos_++] : 0; }
    template <std::size_t N>
    const char *Pick(const char *const (&choices)[N])
    {
        return choices[Byte() % N];
    }

private:
    const std::uint8_t *d_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

const char *const kLayouts[] = {"R,G,B,A", "R,G", "dx,dy", "dy,dx", "A,B,G,R", "Y", "dx,dy,Z",
                                "R,G,B,A,dx,dy", "u,v", "R,G,B", "", "G,R,dx", "Z,dy,Y,dx,B"};
const char *const kSaidKinds[] = {"", "stmap", "displacement", "STMAP", "distortion"};
const float kSpacings[] = {0.0f, 0.0f, 4.0f, 8.0f, 16.5f, 1000.0f};
const double kScales[] = {1.0 / 16384.0, 1.0 / 1024.0, 1.0 / 64.0, 1.0, 1024.0};
const float kSpecial[] = {NAN, INFINITY, -INFINITY, 1e30f, -0.0f, 2e6f, 0.5f, 1.0f};

std::vector<std::string> Split(const std::string &list)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        names.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    mvtool::MapHeader header;
    header.width = in.Byte() % 40;  // 0 is refused
    header.height = in.Byte() % 40;
    header.channels = Split(in.Pick(kLayouts));
    header.said_kind = in.Pick(kSaidKinds);
    mvtool::MapRead how;
    const std::uint8_t asked = in.Byte();
    how.kind_given = asked % 3 != 0;
    how.kind = asked % 3 == 1 ? mvtool::MapKind::kStMap : mvtool::MapKind::kDisplacement;
    const std::uint8_t windows = in.Byte();
    header.full_width = header.width;
    header.full_height = header.height;
    if (windows % 8 == 1)
        header.x = 1;
    if (windows % 8 == 2)
        header.full_height = header.height + 1;
    if (windows % 8 == 3)
        header.depth = 2;
    if (windows % 8 == 4)
        header.width = header.full_width = 70000;
    const float spacing = kSpacings[in.Byte() % (sizeof kSpacings / sizeof kSpacings[0])];
    const double scale = kScales[in.Byte() % (sizeof kScales / sizeof kScales[0])];

    mvtool::MapChannels channels;
    std::string error;
    if (!mvtool::ChooseMapChannels(header, how, channels, error)) {
        Check(!error.empty(), "a refused header has no message");
        return 0;
    }
    Check(channels.count >= 1 && channels.first >= 0 &&
              channels.first + channels.count <= static_cast<int>(header.channels.size()),
          "the chosen channels are not the image's");
    Check(channels.x >= 0 && channels.x < channels.count && channels.y >= 0 && channels.y < channels.count &&
              channels.x != channels.y,
          "the shift channels are not two of those read");

    // Pixel values: mostly 16-bit numbers times the scale, now and then a
    // value no map should hold.
    std::vector<float> pixels(static_cast<std::size_t>(header.width) * header.height * channels.count);
    for (float &v : pixels) {
        const std::uint8_t hi = in.Byte(), lo = in.Byte();
        if (hi == 0xff)
            v = kSpecial[lo % (sizeof kSpecial / sizeof kSpecial[0])];
        else
            v = static_cast<float>(static_cast<std::int16_t>((hi << 8) | lo) * scale);
    }
    mvtool::ShiftMap map;
    if (!mvtool::ShiftsFromPixels(header, channels, pixels.data(), map, error)) {
        Check(!error.empty(), "refused pixels have no message");
        return 0;
    }
    Check(map.width == header.width && map.height == header.height, "the shifts are not the map's size");
    for (float s : map.shift)
        Check(std::isfinite(s) && std::fabs(s) <= 3e6f, "a shift taken is not finite or not bounded");

    mv::FieldStore field;
    const float used = spacing > 0.0f ? spacing : mv::DefaultSpacing(map.width, map.height);
    if (!mvtool::FitField(map, used, field, nullptr, error)) {
        Check(!error.empty(), "a refused fit has no message");
        return 0;
    }
    if (field.tiles.size() > mv::kMeshMaxTiles)
        return 0;
    mvtool::FitResidual residual;
    Check(mvtool::MeasureFit(field, map, residual, nullptr), "measuring a fit failed without a cancel");
    Check(!std::isnan(residual.largest) && !std::isnan(residual.mean), "the fit's residual is not a number");
    const std::vector<std::uint8_t> bytes = mv::WriteMesh(field);
    mv::FieldStore again;
    Check(mv::ParseMesh(bytes.data(), bytes.size(), again, &error), "a fitted field written does not read back");
    return 0;
}
