// Distortions out as ST and displacement maps and back in: round trips
// through the files, the renderer's own values in the exported maps, and
// maps that must be refused without writing anything.
#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "brush_stroke.h"
#include "field_store.h"
#include "map_export.h"
#include "map_file.h"
#include "map_import.h"
#include "mesh_format.h"

namespace {

namespace fs = std::filesystem;

// Takes distortion fields out to map files and back, partly through direct calls to the export and
// import functions and partly through the command line tool. Paint draws a field, an export turns
// it into an EXR, an import fits a new field to that, and LargestDifference measures how far the
// two are apart in pixels. Other tests start from maps made by WriteExrFile, either from a known
// formula or spoiled in one place. MapTest gives each test its own folder, and Files lists it
// before and after a command to show what was written. This layer size serves the tests that work
// on painted fields.
constexpr int kW = 256, kH = 192;

using PixelValue = std::function<float(int x, int y, int c)>;

// A float image of any channels, as another application would write it; the
// data window may sit elsewhere than the display window (w x h at 0, 0).
bool WriteExrFile(const std::string &path, int w, int h, const std::vector<std::string> &channels,
                  const PixelValue &value, int origin_x = 0, int origin_y = 0)
{
    OIIO::ImageSpec spec(w, h, static_cast<int>(channels.size()), OIIO::TypeDesc::FLOAT);
    spec.channelnames = channels;
    // Without this a fourth channel could be taken for alpha; the channels are meant as plain
    // numbers.
    spec.alpha_channel = -1;
    // The constructor has already set the display size to w x h, so only the origins are left to
    // set. An origin_x of 4 with w = 16 puts the data at columns 4 to 19 while the display stays
    // at 0 to 15.
    spec.x = origin_x;
    spec.y = origin_y;
    spec.full_x = 0;
    spec.full_y = 0;
    std::vector<float> px(static_cast<std::size_t>(w) * h * channels.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (std::size_t c = 0; c < channels.size(); ++c)
                px[(static_cast<std::size_t>(y) * w + x) * channels.size() + c] = value(x, y, static_cast<int>(c));
    // Closing belongs to the result, because a write can still fail when the last data goes out.
    // The chain ends at the first step that fails.
    auto out = OIIO::ImageOutput::create(path);
    return out && out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, px.data()) && out->close();
}

class MapTest : public ::testing::Test {
protected:
    // The folder name joins suite, test and process id, so tests running at the same time do not
    // share files.
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Names of parameterised tests contain slashes, as in "Painted/FieldRoundTrip", which
        // would otherwise turn into nested folders.
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = fs::temp_directory_path() / ("mv_map_" + name + "_" + std::to_string(::getpid()));
        // A run that was broken off may have left a folder of the same name, and its files would
        // upset the comparisons of Files.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    // Every file in the test's folder: a refused or cancelled command must
    // leave the folder as it found it.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        // The order of a directory listing is not defined, and the tests compare these lists as
        // vectors.
        std::sort(names.begin(), names.end());
        return names;
    }

    // A file that cannot be opened gives an empty string and no failure, so a caller that needs
    // the file has to check for it separately.
    static std::string Slurp(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    struct Outcome {
        int code = -1;
        std::string out, err;
    };

    // The arguments go to the shell as they are, so callers put quotes around their paths. Output
    // and errors are caught in files beside the test's folder and not inside it, otherwise Files
    // would list them too.
    Outcome Merivane(const std::string &args) const
    {
        const std::string out = (dir_.parent_path() / (dir_.filename().string() + ".out")).string();
        const std::string err = (dir_.parent_path() / (dir_.filename().string() + ".err")).string();
        const std::string cmd = std::string("'") + MV_CLI_PATH + "' " + args + " >'" + out + "' 2>'" + err + "'";
        Outcome r;
        const int status = std::system(cmd.c_str());
        // What system returns is a wait status and not the exit code itself, so it has to be
        // unpacked; -1 stands for a process that did not exit normally.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = Slurp(out);
        r.err = Slurp(err);
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    void WriteMesh(const std::string &name, const mv::FieldStore &store) const
    {
        const std::vector<std::uint8_t> bytes = mv::WriteMesh(store);
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A mesh that does not parse is recorded as a failure, but the test goes on with whatever the
    // store then holds.
    mv::FieldStore ReadMesh(const std::string &name) const
    {
        const std::string bytes = Slurp(Path(name));
        mv::FieldStore store;
        std::string error;
        EXPECT_TRUE(mv::ParseMesh(bytes.data(), bytes.size(), store, &error)) << error;
        return store;
    }

    // A failed ASSERT leaves only this helper; the calling test carries on and will meet the
    // missing file in its next step.
    void WriteExr(const std::string &name, int w, int h, const std::vector<std::string> &channels,
                  const std::function<float(int x, int y, int c)> &value) const
    {
        ASSERT_TRUE(WriteExrFile(Path(name), w, h, channels, value));
    }

    // All channels of an image, and its spec.
    static std::vector<float> ReadExr(const std::string &path, OIIO::ImageSpec &spec)
    {
        auto in = OIIO::ImageInput::open(path);
        EXPECT_TRUE(in) << OIIO::geterror();
        if (!in)
            return {};
        // The spec is filled in only when the file could be opened. Callers index the pixels by
        // its width, height and channel count, so they assert those first where a wrong size would
        // lead outside the data.
        spec = in->spec();
        std::vector<float> px(static_cast<std::size_t>(spec.width) * spec.height * spec.nchannels);
        EXPECT_TRUE(in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, px.data()));
        return px;
    }

    fs::path dir_;
};

// ---- Fields to export ----

// One stroke of a tool on an empty field of the given spacing: held in place
// for the tools that grow with time, dragged for the others.
mv::FieldStore Paint(int tool, float spacing)
{
    mv::FieldStore store;
    // The spacing is set before the stroke is made, so the stroke works on a field that already
    // has its final grid.
    store.spacing = spacing;
    mv::BrushSettings settings;
    settings.tool = tool;
    settings.size = 150.0f;
    settings.pressure = 1.0f;
    settings.hardness = 0.0f;
    mv::BrushStroke stroke(store, settings, nullptr, nullptr, 11);
    // Warp and turbulence are given a path with turns in it.
    if (tool == mv::kToolWarp || tool == mv::kToolTurbulence) {
        stroke.Begin(70.0f, 80.0f);
        stroke.DragTo(130.0f, 100.0f, 0.1);
        stroke.DragTo(190.0f, 90.0f, 0.1);
        stroke.DragTo(150.0f, 130.0f, 0.1);
    } else {
        // Six steps of 0.1 creep from x = 120 to 125, so the brush stays nearly in place while its
        // effect builds up.
        stroke.Begin(120.0f, 90.0f);
        for (int k = 0; k < 6; ++k)
            stroke.DragTo(120.0f + k, 90.0f, 0.1);
    }
    stroke.Finish();
    return store;
}

// Largest distance between two fields' evaluations over the layer's pixel
// centres, as the renderer evaluates them.
double LargestDifference(const mv::FieldStore &a, const mv::FieldStore &b, int w, int h)
{
    double worst = 0.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A pixel's centre lies half a pixel in from its corner, so column 0 is evaluated at
            // 0.5.
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            const mv::FieldSample p = a.Evaluate(px, py), q = b.Evaluate(px, py);
            // The components are widened to double before they are subtracted, which keeps
            // rounding out of differences as small as the tolerances below.
            worst = std::max(worst, std::hypot(static_cast<double>(p.u[0]) - q.u[0],
                                               static_cast<double>(p.u[1]) - q.u[1]));
        }
    return worst;
}

// One tool, grid spacing and map kind to take through export and import; name becomes part of the
// test's name.
struct RoundTripCase {
    const char *name;
    int tool;
    float spacing;
    mvtool::MapKind kind;
    double tolerance;  // pixels
};

// GoogleTest calls this to show the parameter in its messages; otherwise it would print the bytes
// of the struct.
void PrintTo(const RoundTripCase &c, std::ostream *os) { *os << c.name; }

class FieldRoundTrip : public MapTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Export then import reproduces the painted field wherever it is rendered.
TEST_P(FieldRoundTrip, ReproducesTheFieldAtEveryPixelCentre)
{
    const RoundTripCase &c = GetParam();
    const mv::FieldStore painted = Paint(c.tool, c.spacing);
    // A field that hardly moves would survive the round trip however poor the fit was, so the
    // painted shift is checked first.
    ASSERT_GT(painted.MaxShift(), 3.0f) << "the stroke must paint a distortion worth checking";
    WriteMesh("painted.mvdm", painted);

    mvtool::ExportSettings settings;
    settings.layer_width = kW;
    settings.layer_height = kH;
    std::string error;
    ASSERT_TRUE(mvtool::ExportMapFile(Path("painted.mvdm"), settings, c.kind, Path("map.exr"), nullptr, error))
        << error;
    // The fit uses the spacing the field was painted with, so both fields describe the distortion
    // on grids of the same fineness. The map's kind is not stated, and the report shows whether
    // the import recognised it.
    mvtool::ImportSettings import;
    import.spacing = c.spacing;
    mvtool::ImportReport report;
    ASSERT_TRUE(mvtool::ImportMapFile(Path("map.exr"), import, Path("fitted.mvdm"), nullptr, report, error)) << error;
    EXPECT_EQ(report.kind, c.kind);

    const mv::FieldStore fitted = ReadMesh("fitted.mvdm");
    EXPECT_EQ(fitted.spacing, c.spacing);
    const double worst = LargestDifference(painted, fitted, kW, kH);
    EXPECT_LT(worst, c.tolerance);
    // The import knows only the map, while worst compares against the painted field. If the two
    // agree within a thousandth of a pixel, the figure shown to a user can be relied on as the
    // real error.
    EXPECT_NEAR(report.residual.largest, worst, 1e-3) << "the reported fit must be the field's own";
}

const RoundTripCase kRoundTrips[] = {
    {"TwirlSpacing2", mv::kToolTwirlClockwise, 2.0f, mvtool::MapKind::kStMap, 0.01},
    {"TwirlSpacing4", mv::kToolTwirlCounterclockwise, 4.0f, mvtool::MapKind::kStMap, 0.01},
    {"BulgeSpacing2", mv::kToolBloat, 2.0f, mvtool::MapKind::kDisplacement, 0.01},
    {"BulgeSpacing4", mv::kToolBloat, 4.0f, mvtool::MapKind::kStMap, 0.01},
    {"WarpSpacing2", mv::kToolWarp, 2.0f, mvtool::MapKind::kStMap, 0.01},
    {"WarpSpacing4", mv::kToolWarp, 4.0f, mvtool::MapKind::kDisplacement, 0.01},
    {"TurbulenceSpacing2", mv::kToolTurbulence, 2.0f, mvtool::MapKind::kStMap, 0.05},
    {"TurbulenceSpacing4", mv::kToolTurbulence, 4.0f, mvtool::MapKind::kDisplacement, 0.05},
};
// The case names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Painted, FieldRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTripCase> &i) { return i.param.name; });

// ---- Maps made elsewhere ----

// Barrel distortion about the centre: the source point is the pixel's
// radius scaled by 1 + k1 r^2 + k2 r^4, r over the half diagonal.
void LensSource(int w, int h, double x, double y, double &sx, double &sy)
{
    // Both axes are divided by the same half diagonal, which keeps the distortion round on a layer
    // that is not square. At a corner r is 1 and k is 1.11, so on 480 x 270, with a half diagonal
    // of about 275.4, the source lies some 30 pixels outside the layer.
    const double cx = w * 0.5, cy = h * 0.5, norm = std::hypot(cx, cy);
    const double rx = (x - cx) / norm, ry = (y - cy) / norm, r2 = rx * rx + ry * ry;
    const double k = 1.0 + 0.08 * r2 + 0.03 * r2 * r2;
    sx = cx + (x - cx) * k;
    sy = cy + (y - cy) * k;
}

struct LensCase {
    const char *name;
    float spacing;  // 0: the default for the map's size
};

void PrintTo(const LensCase &c, std::ostream *os) { *os << c.name; }

class LensRoundTrip : public MapTest, public ::testing::WithParamInterface<LensCase> {};

// Import then export of a lens grid's ST map gives the same map back.
TEST_P(LensRoundTrip, ReproducesTheStMap)
{
    const int w = 480, h = 270;
    // Red is the source column over the width. Green counts from the bottom, so the source row is
    // turned over with 1 - sy / h. The formula is evaluated at pixel centres, hence the added
    // halves.
    WriteExr("lens.exr", w, h, {"R", "G", "B"}, [&](int x, int y, int c) {
        double sx, sy;
        LensSource(w, h, x + 0.5, y + 0.5, sx, sy);
        return static_cast<float>(c == 0 ? sx / w : c == 1 ? 1.0 - sy / h : 0.0);
    });
    mvtool::ImportSettings import;
    import.spacing = GetParam().spacing;
    mvtool::ImportReport report;
    std::string error;
    ASSERT_TRUE(mvtool::ImportMapFile(Path("lens.exr"), import, Path("lens.mvdm"), nullptr, report, error)) << error;
    EXPECT_EQ(report.kind, mvtool::MapKind::kStMap);
    // A spacing of 0 asks for the default, and the report has to name the spacing actually used
    // and not the 0 that was passed in.
    EXPECT_EQ(report.spacing, import.spacing > 0.0f ? import.spacing : mv::DefaultSpacing(w, h));

    mvtool::ExportSettings settings;
    settings.layer_width = w;
    settings.layer_height = h;
    ASSERT_TRUE(mvtool::ExportMapFile(Path("lens.mvdm"), settings, mvtool::MapKind::kStMap, Path("back.exr"), nullptr,
                                      error))
        << error;
    OIIO::ImageSpec spec;
    const std::vector<float> back = ReadExr(Path("back.exr"), spec);
    // The loop below indexes back by w and h, so a map of another size has to end the test here.
    ASSERT_EQ(spec.width, w);
    ASSERT_EQ(spec.height, h);
    double worst = 0.0, largest_shift = 0.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sx, sy;
            LensSource(w, h, x + 0.5, y + 0.5, sx, sy);
            // The import had three channels, but an exported ST map has four, so the step is 4.
            const float *p = &back[(static_cast<std::size_t>(y) * w + x) * 4];
            // Undoes the map's convention, from fractions of the layer back to pixels and from
            // bottom up to top down, so the error comes out in pixels.
            worst = std::max(worst, std::hypot(p[0] * w - sx, (1.0 - p[1]) * h - sy));
            largest_shift = std::max(largest_shift, std::hypot(sx - x - 0.5, sy - y - 0.5));
        }
    // Guards the test itself: the lens has to move some point by more than 20 pixels, or a close
    // match would say little.
    ASSERT_GT(largest_shift, 20.0);
    EXPECT_LT(worst, 0.02);
    EXPECT_LT(report.residual.largest, 0.02);
}

const LensCase kLensCases[] = {{"DefaultSpacing", 0.0f}, {"Spacing4", 4.0f}};
INSTANTIATE_TEST_SUITE_P(Synthetic, LensRoundTrip, ::testing::ValuesIn(kLensCases),
                         [](const ::testing::TestParamInfo<LensCase> &i) { return i.param.name; });

// A map that is zero over most of the layer gives tiles only where it moves.
TEST_F(MapTest, ImportLeavesOutTilesWhereNothingMoves)
{
    const int w = 320, h = 320;
    // A bump of shift inside the top-left 48 x 48 pixels, zero elsewhere.
    WriteExr("bump.exr", w, h, {"dx", "dy"}, [](int x, int y, int c) {
        // The coordinates run from 0 to 1 across the 48 pixels; from there on the map is exactly
        // zero.
        const double u = (x + 0.5) / 48.0, v = (y + 0.5) / 48.0;
        if (u >= 1.0 || v >= 1.0)
            return 0.0f;
        // Squaring the sines brings the slope to zero at the border as well as the value, so the
        // bump meets the flat area without a kink that the grid could not follow. The peak is
        // close to 6 pixels across and 3 pixels up.
        const double b = std::pow(std::sin(u * M_PI) * std::sin(v * M_PI), 2.0);
        return static_cast<float>(c == 0 ? 6.0 * b : -3.0 * b);
    });
    mvtool::ImportSettings import;
    import.spacing = 2.0f;
    mvtool::ImportReport report;
    std::string error;
    ASSERT_TRUE(mvtool::ImportMapFile(Path("bump.exr"), import, Path("bump.mvdm"), nullptr, report, error)) << error;
    EXPECT_EQ(report.kind, mvtool::MapKind::kDisplacement);
    const mv::FieldStore field = ReadMesh("bump.mvdm");
    // The bump spans nodes 0..24: tiles 0 and 1 per axis (and the tile of
    // node -1, which reaches into the layer), out of the 12 x 12 the fit covers.
    ASSERT_FALSE(field.tiles.empty());
    const mv::TileBoundsRect b = field.TileBounds();
    // The allowance of one tile before the origin is for nodes just outside the layer that still
    // influence its first pixels.
    EXPECT_GE(b.x0, -1);
    EXPECT_GE(b.y0, -1);
    EXPECT_LE(b.x1, 1);
    EXPECT_LE(b.y1, 1);
    // Leaving tiles out must not cost accuracy: the fit is still held to a twentieth of a pixel.
    EXPECT_LT(report.residual.largest, 0.05);
}

// ---- The renderer's values ----

// The exported shifts are where the renderer samples: a layer whose colour is
// its own pixel coordinate, rendered through the mesh with Catmull-Rom
// sampling (which reproduces a linear ramp), shows at every pixel the
// exported source position. With offset, percentage and downsampling.
TEST_F(MapTest, ExportedShiftsAreWhereTheRendererSamples)
{
    const mv::FieldStore painted = Paint(mv::kToolTwirlClockwise, 4.0f);
    WriteMesh("twirl.mvdm", painted);
    // Red and green hold the pixel's own centre, so a rendered colour reads directly as the
    // position it was sampled from. Alpha is 1 throughout, which keeps transparency from changing
    // those numbers.
    WriteExr("ramp.exr", kW, kH, {"R", "G", "B", "A"}, [](int x, int y, int c) {
        return static_cast<float>(c == 0 ? x + 0.5 : c == 1 ? y + 0.5 : c == 2 ? 0.0 : 1.0);
    });
    struct Case {
        const char *options;
        int downsample;
    };
    // The cases cover the plain mesh, then offset and percentage together, and then both at half
    // resolution with a percentage above 100.
    for (const Case &c : {Case{"", 1}, Case{"--offset 10.25,-6.5 --percentage 70", 1},
                          Case{"--offset 3,4 --percentage 130", 2}}) {
        SCOPED_TRACE(std::string(c.options) + " at 1/" + std::to_string(c.downsample));
        const std::string ds = " --downsample " + std::to_string(c.downsample);
        // The same options go to both commands, since the map can only match the render if both
        // apply the same changes to the field.
        const std::string common = c.options;
        // Antialiasing is off so that a pixel comes from a single sample position, and depth 32
        // keeps colours up to 256 that whole-number formats would clip.
        const Outcome render =
            Merivane("render --image '" + Path("ramp.exr") + "' --mesh '" + Path("twirl.mvdm") + "' -o '" +
                     Path("render.exr") + "' --antialiasing off --sampling bicubic --crop layer --depth 32 " + common +
                     ds);
        ASSERT_EQ(render.code, 0) << render.err;
        const Outcome exported = Merivane("export '" + Path("twirl.mvdm") + "' --size " + std::to_string(kW) + "," +
                                          std::to_string(kH) + " --as displacement -o '" + Path("map.exr") + "' " +
                                          common + ds);
        ASSERT_EQ(exported.code, 0) << exported.err;

        OIIO::ImageSpec rs, ms;
        const std::vector<float> rendered = ReadExr(Path("render.exr"), rs);
        const std::vector<float> map = ReadExr(Path("map.exr"), ms);
        // Both sizes divide evenly by 1 and 2, so plain division gives the exact size; an uneven
        // layer would have to be rounded up.
        const int w = kW / c.downsample, h = kH / c.downsample, n = c.downsample;
        ASSERT_EQ(ms.width, w);
        ASSERT_EQ(ms.height, h);
        ASSERT_EQ(rs.width, w);
        ASSERT_EQ(rs.nchannels, 4);
        ASSERT_EQ(ms.nchannels, 2);
        int compared = 0, moved = 0;
        double worst = 0.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float *d = &map[(static_cast<std::size_t>(y) * w + x) * 2];
                // The shifts count pixels of the map's own resolution, so they are added to the
                // centre without scaling.
                const double qx = x + 0.5 + d[0], qy = y + 0.5 + d[1];
                // Where the Catmull-Rom support stays inside the layer.
                if (qx < 3.0 || qy < 3.0 || qx > w - 3.0 || qy > h - 3.0)
                    continue;
                const float *p = &rendered[(static_cast<std::size_t>(y) * w + x) * 4];
                // The downsampled layer's texel holds its centre in full-res pixels.
                worst = std::max(worst, std::hypot(p[0] / n - qx, p[1] / n - qy));
                ++compared;
                // A true comparison adds 1, so moved counts the pixels shifted by more than one
                // pixel.
                moved += std::hypot(d[0], d[1]) > 1.0;
            }
        // These two counts keep the comparison meaningful: more than half the pixels must have
        // been compared, and more than 500 of the compared ones must really have moved.
        EXPECT_GT(compared, w * h / 2);
        EXPECT_GT(moved, 500);
        EXPECT_LT(worst, 2e-3);
    }
}

TEST_F(MapTest, ExportRecordsTheLayerAndTheConvention)
{
    const mv::FieldStore painted = Paint(mv::kToolBloat, 2.0f);
    WriteMesh("bulge.mvdm", painted);
    struct Case {
        const char *as;
        int downsample;
        std::vector<std::string> channels;
    };
    // An odd size with a downsample of 3 exercises the rounding.
    for (const Case &c : {Case{"stmap", 1, {"R", "G", "B", "A"}}, Case{"displacement", 3, {"dx", "dy"}}}) {
        SCOPED_TRACE(c.as);
        const Outcome r = Merivane("export '" + Path("bulge.mvdm") + "' --size 101,67 --as " + c.as +
                                   " --downsample " + std::to_string(c.downsample) + " -o '" + Path("m.exr") + "'");
        ASSERT_EQ(r.code, 0) << r.err;
        OIIO::ImageSpec spec;
        const std::vector<float> px = ReadExr(Path("m.exr"), spec);
        // The data window is the layer at the render's resolution.
        EXPECT_EQ(spec.x, 0);
        EXPECT_EQ(spec.y, 0);
        // Sizes are rounded up: at 1/3, 101 becomes 103 / 3 = 34 and 67 becomes 69 / 3 = 23, so a
        // partly covered last column or row is kept.
        EXPECT_EQ(spec.width, (101 + c.downsample - 1) / c.downsample);
        EXPECT_EQ(spec.height, (67 + c.downsample - 1) / c.downsample);
        EXPECT_EQ(spec.full_width, spec.width);
        EXPECT_EQ(spec.full_height, spec.height);
        EXPECT_EQ(spec.format, OIIO::TypeDesc::FLOAT);
        EXPECT_EQ(spec.channelnames, c.channels);
        // The full layer size has to be stored with the map, since 34 x 23 at 1/3 could come from
        // several layer sizes.
        int size[2] = {0, 0};
        ASSERT_TRUE(spec.getattribute("merivane:layerSize", OIIO::TypeDesc(OIIO::TypeDesc::INT, OIIO::TypeDesc::VEC2),
                                      size));
        EXPECT_EQ(size[0], 101);
        EXPECT_EQ(size[1], 67);
        EXPECT_EQ(spec.get_string_attribute("merivane:map"), c.as);
        EXPECT_EQ(spec.get_int_attribute("merivane:downsample"), c.downsample);
        // Four channels mean the ST map, whose text has to say that it counts from the bottom
        // left; the displacement map has to say that y points down.
        EXPECT_NE(spec.get_string_attribute("merivane:convention").find(c.channels.size() == 4 ? "bottom left" : "y down"),
                  std::string::npos);
        if (c.channels.size() == 4) {
            // Blue 0, alpha 1; an unmoved corner pixel shows itself.
            for (std::size_t i = 0; i < px.size(); i += 4) {
                ASSERT_EQ(px[i + 2], 0.0f);
                ASSERT_EQ(px[i + 3], 1.0f);
            }
            // Index of the first pixel in the last row, the bottom left corner. Green counts from
            // the bottom, so an unmoved pixel there holds half a pixel in both directions: 0.5 /
            // 101 and 0.5 / 67.
            const std::size_t last = (static_cast<std::size_t>(spec.height) - 1) * spec.width * 4;
            EXPECT_FLOAT_EQ(px[last + 0], 0.5f / spec.width);
            EXPECT_FLOAT_EQ(px[last + 1], 0.5f / spec.height);
        }
    }
}

// ---- Bad input ----

struct BadMapCase {
    const char *name;
    const char *options;  // besides the map and -o
    // Creates the bad file at the path it is given and reports whether that worked, so a map that
    // could not be made is not mistaken for one that was refused.
    std::function<bool(const std::string &path)> write;
    const char *message;
};

void PrintTo(const BadMapCase &c, std::ostream *os) { *os << c.name; }

class BadMap : public MapTest, public ::testing::WithParamInterface<BadMapCase> {};

// A refused map gets a message naming the fault, exit code 1, and the mesh
// that was there before stays as it was.
TEST_P(BadMap, IsRefusedAndNothingIsWritten)
{
    const BadMapCase &c = GetParam();
    ASSERT_TRUE(c.write(Path("bad.exr")));
    // Any text will do, since the test only needs to see whether these bytes are still there
    // afterwards.
    std::ofstream(Path("out.mvdm")) << "earlier work";
    const std::vector<std::string> before = Files();
    const Outcome r = Merivane("import '" + Path("bad.exr") + "' -o '" + Path("out.mvdm") + "' " + c.options);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    // The list holds names only, so it catches added or vanished files; whether the old mesh kept
    // its contents is checked by the line after it.
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(Slurp(Path("out.mvdm")), "earlier work");
}

// An unmoved ST map of a w x h layer.
float Identity(int x, int y, int c, int w, int h)
{
    // For a 16 x 16 layer the top left pixel gives 0.03125 and 0.96875. Blue, and whatever channel
    // follows it, is 0.
    return static_cast<float>(c == 0 ? (x + 0.5) / w : c == 1 ? 1.0 - (y + 0.5) / h : 0.0);
}

const BadMapCase kBadMaps[] = {
    {"OneChannel", "",
     [](const std::string &path) { return WriteExrFile(path, 16, 16, {"Y"}, [](int, int, int) { return 0.5f; }); },
     "an ST map needs red and green channels; this image has 1 channel (Y)"},
    {"ThreeChannelDisplacement", "--as displacement",
     [](const std::string &path) {
         return WriteExrFile(path, 16, 16, {"R", "G", "B"}, [](int, int, int) { return 0.0f; });
     },
     "a displacement map needs two channels, dx and dy; this image has 3 channels (R, G, B)"},
    {"NotANumber", "",
     [](const std::string &path) {
         return WriteExrFile(path, 16, 16, {"R", "G", "B", "A"}, [](int x, int y, int c) {
             // One green value is spoiled and the rest is a sound map, so the message can be held
             // to the exact pixel.
             return x == 5 && y == 9 && c == 1 ? std::nanf("") : Identity(x, y, c, 16, 16);
         });
     },
     "pixel (5, 9) holds a value that is not a finite number"},
    {"InfiniteShift", "",
     [](const std::string &path) {
         return WriteExrFile(path, 16, 16, {"dx", "dy"}, [](int x, int y, int c) {
             return x == 15 && y == 0 && c == 0 ? INFINITY : 0.0f;
         });
     },
     "pixel (15, 0) holds a value that is not a finite number"},
    // Positions in pixels with the origin at the top: the usual mistake.
    {"StMapInPixels", "",
     [](const std::string &path) {
         return WriteExrFile(path, 40, 30, {"R", "G", "B"}, [](int x, int y, int c) {
             // Read as fractions, pixel (2, 0) holds 2.5 and 0.5, which means column 2.5 x 40 =
             // 100 and row (1 - 0.5) x 30 = 15. Pixel (1, 0) already points to column 60, past the
             // edge, but the message names (2, 0), so a source moderately outside the layer is let
             // through.
             return c == 0 ? x + 0.5f : c == 1 ? y + 0.5f : 0.0f;
         });
     },
     "pixel (2, 0) points to (100, 15), far outside the 40 x 30 layer"},
    {"StMapFarBelow", "--as stmap",
     [](const std::string &path) {
         return WriteExrFile(path, 16, 16, {"R", "G"}, [](int x, int y, int c) {
             // A green of -1.5 gives row (1 + 1.5) x 16 = 40, while red is left as it was and
             // still gives column 2.5.
             return x == 2 && y == 3 && c == 1 ? -1.5f : Identity(x, y, c, 16, 16);
         });
     },
     "pixel (2, 3) points to (2.5, 40), far outside the 16 x 16 layer"},
    {"HugeDisplacement", "",
     [](const std::string &path) {
         return WriteExrFile(path, 8, 8, {"dx", "dy"}, [](int x, int y, int c) {
             return x == 1 && y == 1 && c == 1 ? -3e6f : 0.0f;
         });
     },
     "pixel (1, 1) shifts by (0, -3e+06), more than the 1000000 pixels a field can hold"},
    {"DataWindowOffTheLayer", "",
     [](const std::string &path) {
         // The values are a sound ST map; only the origin of 4, which moves the data window
         // against the display, makes it unusable.
         return WriteExrFile(path, 16, 16, {"R", "G", "B"},
                             [](int x, int y, int c) { return Identity(x, y, c, 16, 16); }, 4, 0);
     },
     "differs from the display window"},
    // Larger maps would need gigabytes of memory.
    {"TooWide", "",
     [](const std::string &path) {
         // A single row keeps the file small while its width is over the limit for one side.
         return WriteExrFile(path, 70000, 1, {"dx", "dy"}, [](int, int, int) { return 0.0f; });
     },
     "a 70000 x 1 map is larger than a map may be (65536 pixels on a side"},
    {"NotAnImage", "",
     [](const std::string &path) { return static_cast<bool>(std::ofstream(path) << "this is not an image"); },
     "cannot read the image"},
};
INSTANTIATE_TEST_SUITE_P(Maps, BadMap, ::testing::ValuesIn(kBadMaps),
                         [](const ::testing::TestParamInfo<BadMapCase> &i) { return i.param.name; });

// Code 2 marks a command line that can be rejected by its options, code 1 a file or a size that
// fails once the command is under way. No case may change the folder, so one listing taken
// beforehand serves them all.
TEST_F(MapTest, ExportRefusesWhatItCannotDo)
{
    std::ofstream(Path("broken.mvdm")) << "not a mesh";
    // An empty field is a readable mesh, so in the cases that use it the fault lies in the options
    // or the size.
    WriteMesh("empty.mvdm", mv::FieldStore());
    struct Case {
        std::string args;
        int code;
        const char *message;
    };
    // In the last case each side is just within the 65536 allowed for --size, so the option
    // passes; it is the product, 2^32 pixels, that exceeds the limit of 2^28, and the code is
    // therefore 1 and not 2.
    const Case cases[] = {
        {"'" + Path("broken.mvdm") + "' --size 10,10 -o '" + Path("m.exr") + "'", 1,
         "not a readable distortion mesh: too small"},
        {"'" + Path("missing.mvdm") + "' --size 10,10 -o '" + Path("m.exr") + "'", 1, "cannot open"},
        {"'" + Path("empty.mvdm") + "' -o '" + Path("m.exr") + "'", 2, "export needs --size W,H"},
        {"'" + Path("empty.mvdm") + "' --size 0,10 -o '" + Path("m.exr") + "'", 2, "--size must be 1 to 65536"},
        {"'" + Path("empty.mvdm") + "' --size 10,10 -o '" + Path("m.png") + "'", 2, "give -o a name ending in .exr"},
        {"'" + Path("empty.mvdm") + "' --size 10,10 --as uv -o '" + Path("m.exr") + "'", 2,
         "--as must be stmap or displacement"},
        {"'" + Path("empty.mvdm") + "' --size 10,10 --downsample 0 -o '" + Path("m.exr") + "'", 2,
         "--downsample must be 1 to 64"},
        {"'" + Path("empty.mvdm") + "' --size 10,10 --percentage 250 -o '" + Path("m.exr") + "'", 2,
         "--percentage must be 0 to 200"},
        {"'" + Path("empty.mvdm") + "' --size 10,10 --offset 40000,0 -o '" + Path("m.exr") + "'", 2,
         "--offset must lie between -32768 and 32768"},
        // 2^28 pixels and more would need gigabytes.
        {"'" + Path("empty.mvdm") + "' --size 65536,65536 -o '" + Path("m.exr") + "'", 1,
         "more than the 268435456 pixels a map may hold"},
    };
    const std::vector<std::string> before = Files();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = Merivane("export " + c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Files(), before);
    }
}

TEST_F(MapTest, ImportRefusesABadSpacing)
{
    WriteExr("m.exr", 8, 8, {"dx", "dy"}, [](int, int, int) { return 0.0f; });
    // One value too small, one too large and one that is not a number; all three are refused as
    // option errors.
    for (const char *spacing : {"0.5", "300", "two"}) {
        const Outcome r = Merivane("import '" + Path("m.exr") + "' --spacing " + spacing + " -o '" + Path("o.mvdm") + "'");
        EXPECT_EQ(r.code, 2) << spacing;
        EXPECT_NE(r.err.find("--spacing"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(Path("o.mvdm")));
}

// Cancelling (Ctrl-C reaches the work as a refusal of the progress
// callback) at any point leaves no file, partial or whole.
TEST_F(MapTest, CancelledWorkLeavesNoFile)
{
    WriteMesh("twirl.mvdm", Paint(mv::kToolTwirlClockwise, 2.0f));
    mvtool::ExportSettings settings;
    settings.layer_width = kW;
    settings.layer_height = kH;
    std::string error;
    // This export runs without a callback and gives the import below a complete map to read, so it
    // has to be made before the folder is listed.
    ASSERT_TRUE(mvtool::ExportMapFile(Path("twirl.mvdm"), settings, mvtool::MapKind::kStMap, Path("whole.exr"), nullptr,
                                      error));
    const std::vector<std::string> before = Files();

    // With 0 the very first question is refused, and the larger values stop later or, where fewer
    // questions are asked, not at all.
    for (int stop_at : {0, 1, 3, 1000}) {
        SCOPED_TRACE(stop_at);
        int calls = 0, export_calls = 0, import_calls = 0;
        // Makes a progress callback that agrees stop_at times and then refuses. With stop_at = 1
        // the first call sees 0 < 1 and goes on, the second sees 1 < 1 and stops. The total also
        // counts the refused call, and lives in the test so that it can be read after the work has
        // ended.
        auto counting = [&](int &total) {
            return [&, stop_at](double) { return ++total, calls++ < stop_at; };
        };
        calls = 0;
        const bool exported = mvtool::ExportMapFile(Path("twirl.mvdm"), settings, mvtool::MapKind::kStMap,
                                                    Path("map.exr"), counting(export_calls), error);
        // The two jobs share this counter, so it starts again from zero or the import would be
        // stopped too early.
        calls = 0;
        mvtool::ImportReport report;
        const bool imported = mvtool::ImportMapFile(Path("whole.exr"), mvtool::ImportSettings(), Path("field.mvdm"),
                                                    counting(import_calls), report, error);
        // The last chance to cancel comes after the file is complete, before
        // it takes its name.
        EXPECT_EQ(exported, stop_at >= export_calls);
        // The work succeeds exactly when no call was refused, which means that the number of calls
        // did not exceed stop_at. A job stopped at 3 has asked at least four times.
        EXPECT_EQ(imported, stop_at >= import_calls);
        if (!exported || !imported) {
            EXPECT_EQ(error, "cancelled");
        }
        std::vector<std::string> expected = before;
        if (exported)
            expected.push_back("map.exr");
        if (imported)
            expected.push_back("field.mvdm");
        // Files gives its names in sorted order, so the expected list has to be sorted after the
        // additions.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Files(), expected);
        // Finished results are removed so that the next round starts from the listing in before;
        // for a cancelled job there is nothing to remove.
        fs::remove(Path("map.exr"));
        fs::remove(Path("field.mvdm"));
    }
}

}  // namespace
