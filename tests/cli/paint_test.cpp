// merivane paint: stroke files played with a panel's rules give the meshes
// the brush engine gives when it is called with the same settings, and bad
// files are refused before anything is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "brush_stroke.h"
#include "cli_fixture.h"
#include "field_store.h"
#include "freeze_shape.h"
#include "mesh_format.h"

namespace {

namespace fs = std::filesystem;
using mv::test::CliTest;
using mv::test::Outcome;
using Bytes = std::vector<std::uint8_t>;

// One point of a stroke in the layer coordinates of the stroke file, with the seconds passed since
// the sample before it. SamplesJson writes the dt of the first sample too, but Layer::Paint
// doesn't pass it on, since a mouse down takes a position alone.
struct Sample {
    double x, y, dt;
};
using Samples = std::vector<Sample>;

// Seventeen significant digits are enough for a double to survive the trip through text unchanged.
// The program therefore reads the same values that the tests hand straight to the brush engine,
// which the byte-for-byte mesh comparisons depend on.
std::string Number(double v)
{
    // The longest text "%.17g" gives for a finite double is 24 characters, such as a negative
    // number with a three-digit exponent, so 40 leaves room for the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string SamplesJson(const Samples &samples)
{
    // Gives a key with its value and no braces around them, so that StrokeJson can put it after
    // other keys. A first sample of {60.5, 70.25, 0.0} becomes [60.5, 70.25, 0], and later ones
    // are preceded by a comma.
    std::string out = "\"samples\": [";
    for (std::size_t k = 0; k < samples.size(); ++k)
        out += (k ? ", [" : "[") + Number(samples[k].x) + ", " + Number(samples[k].y) + ", " +
               Number(samples[k].dt) + "]";
    return out + "]";
}

// A stroke object from its other keys (without braces) and its samples.
std::string StrokeJson(const std::string &keys, const Samples &samples)
{
    // With no other keys the comma is left out as well. The "no tool" case needs this: a stray
    // comma would make the file invalid JSON, and it would be refused before the missing tool is
    // noticed.
    return "{" + keys + (keys.empty() ? "" : ", ") + SamplesJson(samples) + "}";
}

// Layer, offset and single-precision field points of the files below.
struct Layer {
    // File writes these fields into the stroke file while Settings, Store and Paint compute from
    // them, so both sides of a comparison describe the same layer. A test that wants another layer
    // must change them before it calls any of these methods.
    int width = 200, height = 160;
    // Both values are exact in single precision. They are nonzero and differ from each other, so
    // leaving the offset out or swapping its axes would move the field points.
    double offset_x = 6.5, offset_y = -3.25;

    // Both operands are narrowed to float before the subtraction. Subtracting as doubles and
    // rounding once could give a different last bit, and the meshes are compared byte for byte.
    // With the default offset, x = 60.5 gives 54.
    float FieldX(double x) const { return static_cast<float>(x) - static_cast<float>(offset_x); }
    // Same order of rounding as FieldX. The negative offset adds here: y = 70.25 gives 73.5.
    float FieldY(double y) const { return static_cast<float>(y) - static_cast<float>(offset_y); }

    // Strokes are inserted as raw text without being checked, which lets the bad-file cases put
    // malformed objects into an otherwise good file.
    std::string File(const std::vector<std::string> &strokes) const
    {
        std::string out = "{\"format\": \"merivane-strokes\", \"version\": 1, \"layer\": [" +
                          std::to_string(width) + ", " + std::to_string(height) + "], \"offset\": [" +
                          Number(offset_x) + ", " + Number(offset_y) + "], \"strokes\": [";
        // The newline after the comma is plain JSON whitespace and puts each stroke on its own
        // line of the file.
        for (std::size_t k = 0; k < strokes.size(); ++k)
            out += (k ? ",\n" : "\n") + strokes[k];
        return out + "]}";
    }

    // Settings at the parameters' defaults, with this layer's mirror axes.
    mv::BrushSettings Settings(int tool) const
    {
        // Pressure, hardness and jitter are fractions here but percentages in the stroke file, so
        // 0.5 stands for "Brush Pressure": 50 and 0.7 for "Turbulent Jitter": 70. These values
        // must stay equal to the defaults the program fills in, because many tests leave the keys
        // out of the file and compare with these settings.
        mv::BrushSettings s;
        s.tool = tool;
        s.size = 64.0f;
        s.pressure = 0.5f;
        s.hardness = 0.0f;
        s.jitter = 0.7f;
        s.recon_mode = mv::kReconRevert;
        s.aligned = false;
        s.mirror_mode = mv::kMirrorOff;
        // The mirror axis is the layer's centre moved into field coordinates: 200 / 2 - 6.5 =
        // 93.5. Dividing by 2.0 keeps the half of an odd width, so 97 gives 48.5.
        s.axis_x = static_cast<float>(width / 2.0) - static_cast<float>(offset_x);
        // For the default layer this is 160 / 2 + 3.25 = 83.25.
        s.axis_y = static_cast<float>(height / 2.0) - static_cast<float>(offset_y);
        return s;
    }

    mv::FieldStore Store() const
    {
        mv::FieldStore store;
        // The spacing follows from the layer's size, so width and height have to be final before
        // the store is made. A different spacing from the program's would make the meshes differ
        // even with identical strokes.
        store.spacing = mv::DefaultSpacing(width, height);
        return store;
    }

    // One stroke straight on the brush engine: mouse down at the first
    // sample, a drag per later sample, mouse up.
    void Paint(mv::FieldStore &store, const mv::BrushSettings &settings, const Samples &samples,
               std::uint32_t number, mv::CloneSource *clone = nullptr, const mv::FreezeShape *freeze = nullptr,
               const float *line_from = nullptr) const
    {
        // Stands in when the caller passes no clone source, so the stroke gets a valid pointer
        // either way. It is declared before the stroke and therefore outlives it. A caller that
        // wants the source and its aligned offset kept between strokes passes its own object to
        // each call.
        mv::CloneSource none;
        mv::BrushStroke stroke(store, settings, freeze, clone ? clone : &none, number);
        const float x0 = FieldX(samples[0].x), y0 = FieldY(samples[0].y);
        // For a Shift line the button goes down at the given field point and the first sample
        // becomes a drag with no time passed. Without one, the first sample is the mouse down
        // itself. Note that line_from is already in field coordinates, unlike the samples.
        if (line_from) {
            stroke.Begin(line_from[0], line_from[1]);
            stroke.DragTo(x0, y0, 0.0);
        } else {
            stroke.Begin(x0, y0);
        }
        // Starts at 1 because sample 0 was used above, so samples must hold at least one entry. A
        // single sample gives a press and release with no drag.
        for (std::size_t k = 1; k < samples.size(); ++k)
            stroke.DragTo(FieldX(samples[k].x), FieldY(samples[k].y), samples[k].dt);
        stroke.Finish();
    }
};

// Samples a few milliseconds apart: the whole stroke is shorter than the
// shortest live-commit interval, so the panel stores the mesh at the end.
const Samples kDrag{{60.5, 70.25, 0.0}, {66.0, 72.0, 0.004}, {73.5, 74.0, 0.004}, {80.0, 77.5, 0.004}};
// Moves just 2 pixels across and 1.5 down in 12 ms, for tools such as Twirl and Turbulence that
// are tested nearly in place.
const Samples kHold{{120.0, 60.0, 0.0}, {121.0, 60.0, 0.004}, {122.0, 61.0, 0.004}, {122.0, 61.5, 0.004}};
// Runs inside the area kDrag crosses, so after a Warp along kDrag there is distortion here for
// Reconstruction and Clone to work on.
const Samples kAcross{{70.0, 72.0, 0.0}, {74.0, 73.0, 0.005}, {78.0, 75.0, 0.005}};

// The tests build a stroke file with layer_, run the program on it through PaintFile, and compare
// the resulting mesh with one painted directly by Layer::Paint. GoogleTest makes a new fixture
// object for each test, so a test may change layer_ without affecting the next.
class PaintTest : public CliTest {
protected:
    // Paints `file_text`; the mesh it wrote, or empty on failure.
    Bytes PaintFile(const std::string &file_text, const std::string &extra = std::string(), Outcome *outcome = nullptr)
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the program opens it.
        std::ofstream(Path("strokes.json")) << file_text;
        // Removes the mesh of an earlier call in the same test. Otherwise a run that wrote nothing
        // would hand back the old mesh and could pass a comparison.
        fs::remove(Path("out.mvdm"));
        const Outcome r = Merivane("paint " + Path("strokes.json") + " -o " + Path("out.mvdm") + extra);
        if (outcome)
            *outcome = r;
        // A fatal ASSERT can't be used in a function that returns a value, so a failure is
        // recorded here and the empty result goes back to the caller.
        EXPECT_EQ(r.code, 0) << r.err;
        return r.code == 0 ? Read(Path("out.mvdm")) : Bytes();
    }

    // A file that can't be opened reads as an empty vector, the same as an empty file.
    static Bytes Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Gives 0 both for a header that can't be read and for a mesh without tiles. Callers check
    // that the count is above some number, which rules out both.
    static std::uint32_t Tiles(const Bytes &mesh)
    {
        mv::MeshInfo info;
        return mv::ReadMeshHeader(mesh.data(), mesh.size(), info, nullptr) ? info.tile_count : 0;
    }

    Layer layer_;
};

TEST_F(PaintTest, PaintedMeshIsTheBrushEnginesWithTheSameSettings)
{
    const std::string file = layer_.File({
        StrokeJson(R"("Tool": "Warp", "Brush Size": 48, "Brush Pressure": 35, "Brush Hardness": 20,
                      "Mirror Painting": "Left and Right")",
                   kDrag),
        StrokeJson(R"("Tool": "Turbulence", "Brush Size": 40, "Turbulent Jitter": 30, "Mirror Painting": "All Four")",
                   kHold),
        StrokeJson(R"("Tool": "Reconstruction", "Brush Size": 50, "Reconstruction Mode": "Amplitwist",
                      "Mirror Painting": "Top and Bottom")",
                   kAcross),
    });
    // The strokes go into one store in file order with numbers 1, 2 and 3, as the program counts
    // them. Reconstruction comes last because it needs the distortion left by the earlier two.
    mv::FieldStore store = layer_.Store();
    mv::BrushSettings warp = layer_.Settings(mv::kToolWarp);
    warp.size = 48.0f;
    // The file says 35 percent, the engine takes the fraction 0.35.
    warp.pressure = 0.35f;
    warp.hardness = 0.2f;
    warp.mirror_mode = mv::kMirrorLeftRight;
    layer_.Paint(store, warp, kDrag, 1);
    mv::BrushSettings turbulence = layer_.Settings(mv::kToolTurbulence);
    turbulence.size = 40.0f;
    turbulence.jitter = 0.3f;
    turbulence.mirror_mode = mv::kMirrorAllFour;
    layer_.Paint(store, turbulence, kHold, 2);
    mv::BrushSettings reconstruction = layer_.Settings(mv::kToolReconstruction);
    reconstruction.size = 50.0f;
    reconstruction.recon_mode = mv::kReconAmplitwist;
    reconstruction.mirror_mode = mv::kMirrorTopBottom;
    layer_.Paint(store, reconstruction, kAcross, 3);

    const Bytes painted = PaintFile(file);
    // Keeps the comparison below from passing on two meshes that are equal because little or
    // nothing was painted.
    EXPECT_GT(Tiles(painted), 4u);
    EXPECT_TRUE(painted == mv::WriteMesh(store));
}

TEST_F(PaintTest, MissingKeysTakeTheParametersDefaults)
{
    // The values are JSON text, so choices carry their own quotes while numbers and booleans
    // don't. The tool is one whose result depends on the key.
    struct Case {
        const char *key;
        const char *dflt;
        const char *other;
        const char *tool;
    };
    const std::vector<Case> cases = {
        {"Brush Size", "64", "30", "Twirl Clockwise"},
        {"Brush Pressure", "50", "80", "Twirl Clockwise"},
        {"Brush Hardness", "0", "60", "Twirl Clockwise"},
        {"Turbulent Jitter", "70", "10", "Turbulence"},
        {"Mirror Painting", "\"Off\"", "\"All Four\"", "Twirl Clockwise"},
        {"Reconstruction Mode", "\"Revert\"", "\"Affine\"", "Reconstruction"},
        {"Clone Offset", "false", "true", "Clone"},
        {"alt", "false", "true", "Twirl Clockwise"},
        {"shift", "false", "true", "Warp"},
    };
    for (const Case &c : cases) {
        // Something to reconstruct and to clone, a source, and a second
        // stroke where the aligned clone offset and the Shift line matter.
        const auto file = [&](const std::string &value) {
            // An empty value leaves the key out altogether. For "Brush Size" and "30" this gives ,
            // "Brush Size": 30 to follow the tool.
            const std::string key = value.empty() ? "" : ", \"" + std::string(c.key) + "\": " + value;
            const std::string tool = "\"Tool\": \"" + std::string(c.tool) + "\"";
            return layer_.File({
                StrokeJson(R"("Tool": "Warp", "Brush Size": 90, "clone_source": [75, 75])", kDrag),
                StrokeJson(tool + key, kHold),
                StrokeJson(tool + key, kAcross),
            });
        };
        // Three runs per key: left out, written with its default, and written with another value.
        // The first two must match. The third must differ, which proves that the key affects this
        // tool and that the first match means something.
        const Bytes implicit = PaintFile(file(""));
        EXPECT_TRUE(PaintFile(file(c.dflt)) == implicit) << c.key;
        EXPECT_FALSE(PaintFile(file(c.other)) == implicit) << c.key;
    }
}

TEST_F(PaintTest, EachWritesTheMeshAfterEveryStroke)
{
    const std::vector<std::string> strokes = {
        StrokeJson(R"("Tool": "Warp")", kDrag),
        StrokeJson(R"("Tool": "Clone", "alt": true)", {{90.0, 50.0, 0.0}}),
        StrokeJson(R"("Tool": "Twirl Counterclockwise")", kHold),
    };
    Outcome r;
    const Bytes last = PaintFile(layer_.File(strokes), " --each " + Path("each"), &r);
    EXPECT_NE(r.out.find(Path("each")), std::string::npos) << r.out;
    std::vector<std::string> names;
    // The order of directory iteration is unspecified, hence the sort before the names are
    // compared.
    for (const auto &e : fs::directory_iterator(Path("each")))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"stroke1.mvdm", "stroke2.mvdm", "stroke3.mvdm"}));
    const Bytes first = Read(Path("each/stroke1.mvdm"));
    // Runs without --each, so the files of the first run stay in place for the checks that follow.
    // It does replace out.mvdm, but the final mesh of that run is already held in last.
    EXPECT_TRUE(first == PaintFile(layer_.File({strokes[0]})));
    // Picking the clone source paints nothing.
    EXPECT_TRUE(Read(Path("each/stroke2.mvdm")) == first);
    EXPECT_TRUE(Read(Path("each/stroke3.mvdm")) == last);
    EXPECT_FALSE(last == first);
}

TEST_F(PaintTest, StartMeshIsPaintedOnAndKeptWhenNothingChanges)
{
    mv::FieldStore start;
    start.spacing = 4.0f;
    for (int j = 5; j < 30; ++j)
        for (int i = 5; i < 30; ++i)
            start.SetNode(i, j, 3.0f, -1.5f);
    WriteBytes("start.mvdm", mv::WriteMesh(start));
    const std::string mesh = " --mesh " + Path("start.mvdm");

    // A Warp that never moves changes no node, so nothing is stored.
    const Bytes unchanged = PaintFile(layer_.File({StrokeJson(R"("Tool": "Warp")", {{50, 50, 0}, {50, 50, 0.1}})}), mesh);
    EXPECT_TRUE(unchanged == mv::WriteMesh(start));

    // Painting on a copy keeps start unchanged. Reconstruction on an empty store would have
    // nothing to undo, so this also shows that the program loaded the start mesh.
    mv::FieldStore store = start;
    layer_.Paint(store, layer_.Settings(mv::kToolReconstruction), kAcross, 1);
    EXPECT_TRUE(PaintFile(layer_.File({StrokeJson(R"("Tool": "Reconstruction")", kAcross)}), mesh) ==
                mv::WriteMesh(store));
}

TEST_F(PaintTest, AltReversesTheToolAndNeverClone)
{
    struct Pair {
        const char *with_alt;
        const char *same_as;
    };
    for (const Pair &p : {Pair{"Twirl Clockwise", "Twirl Counterclockwise"}, Pair{"Twirl Counterclockwise", "Twirl Clockwise"},
                          Pair{"Pucker", "Bloat"}, Pair{"Bloat", "Pucker"}}) {
        // Each pair is tried from both sides, so alt has to turn the tool into its counterpart
        // whichever of the two the file names.
        const Bytes alt = PaintFile(layer_.File({StrokeJson("\"Tool\": \"" + std::string(p.with_alt) + "\", \"alt\": true", kHold)}));
        EXPECT_TRUE(alt == PaintFile(layer_.File({StrokeJson("\"Tool\": \"" + std::string(p.same_as) + "\"", kHold)})))
            << p.with_alt;
    }
    // Shift Pixels is not compared with another tool name but with the engine's reverse flag,
    // which is what alt is expected to set.
    mv::FieldStore store = layer_.Store();
    mv::BrushSettings shift = layer_.Settings(mv::kToolShiftPixels);
    shift.reverse = true;
    layer_.Paint(store, shift, kDrag, 1);
    EXPECT_TRUE(PaintFile(layer_.File({StrokeJson(R"("Tool": "Shift Pixels", "alt": true)", kDrag)})) ==
                mv::WriteMesh(store));
}

TEST_F(PaintTest, AltClickWithClonePicksTheSourceKeptWithItsAlignedOffset)
{
    const Samples first{{70.0, 90.0, 0.0}, {74.0, 92.0, 0.004}, {78.0, 94.0, 0.004}};
    const Samples second{{120.0, 100.0, 0.0}, {123.0, 98.0, 0.004}, {126.0, 96.0, 0.004}};
    const Sample source{80.5, 60.25, 0.0};
    const std::string warp = StrokeJson(R"("Tool": "Warp", "Brush Size": 120, "Brush Pressure": 100)", kDrag);
    // Left without braces so that the clone_source key can be appended to it further down.
    const std::string clone = R"("Tool": "Clone", "Clone Offset": true, "Brush Pressure": 100)";

    mv::FieldStore store = layer_.Store();
    mv::BrushSettings warp_settings = layer_.Settings(mv::kToolWarp);
    warp_settings.size = 120.0f;
    warp_settings.pressure = 1.0f;
    layer_.Paint(store, warp_settings, kDrag, 1);
    mv::CloneSource picked;
    picked.set = 1;
    // The source must be in field coordinates like the stroke points: 80.5 - 6.5 = 74 across and
    // 60.25 + 3.25 = 63.5 down.
    picked.x = layer_.FieldX(source.x);
    picked.y = layer_.FieldY(source.y);
    mv::BrushSettings aligned = layer_.Settings(mv::kToolClone);
    aligned.pressure = 1.0f;
    aligned.aligned = true;
    // The pick takes no stroke number.
    layer_.Paint(store, aligned, first, 2, &picked);
    // Uses the same picked object as the stroke before it, so the aligned offset set by the first
    // clone stroke carries over to the second.
    layer_.Paint(store, aligned, second, 3, &picked);
    // If the first stroke had not fixed an offset, the second would not test that it is kept.
    ASSERT_EQ(picked.aligned_set, 1);
    const Bytes expected = mv::WriteMesh(store);

    const Bytes by_click = PaintFile(layer_.File({
        warp,
        StrokeJson(R"("Tool": "Clone", "alt": true)", {source}),
        StrokeJson(clone, first),
        StrokeJson(clone, second),
    }));
    EXPECT_TRUE(by_click == expected);
    // The source is given with the first clone stroke and not repeated, so the second has to find
    // it, and the aligned offset, kept from there.
    const Bytes by_key = PaintFile(layer_.File({
        warp,
        StrokeJson(clone + ", \"clone_source\": [" + Number(source.x) + ", " + Number(source.y) + "]", first),
        StrokeJson(clone, second),
    }));
    EXPECT_TRUE(by_key == expected);
}

TEST_F(PaintTest, ShiftDrawsALineFromThePreviousStrokesEnd)
{
    const Samples second{{130.0, 40.0, 0.0}, {134.0, 44.0, 0.004}};
    mv::FieldStore store = layer_.Store();
    layer_.Paint(store, layer_.Settings(mv::kToolWarp), kDrag, 1);
    // The last point of kDrag in field coordinates, (73.5, 80.75), where the line has to start.
    const float end[2] = {layer_.FieldX(kDrag.back().x), layer_.FieldY(kDrag.back().y)};
    layer_.Paint(store, layer_.Settings(mv::kToolWarp), second, 2, nullptr, nullptr, end);
    EXPECT_TRUE(PaintFile(layer_.File({StrokeJson(R"("Tool": "Warp")", kDrag),
                                       StrokeJson(R"("Tool": "Warp", "shift": true)", second)})) ==
                mv::WriteMesh(store));
    // With no stroke before it, Shift changes nothing.
    EXPECT_TRUE(PaintFile(layer_.File({StrokeJson(R"("Tool": "Warp", "shift": true)", kDrag)})) ==
                PaintFile(layer_.File({StrokeJson(R"("Tool": "Warp")", kDrag)})));
}

TEST_F(PaintTest, StrokeNumbersCountFromOneUnlessGiven)
{
    const Samples other{{60.0, 110.0, 0.0}, {61.0, 110.0, 0.004}, {61.0, 111.0, 0.004}};
    const auto expected = [&](std::uint32_t a, std::uint32_t b) {
        mv::FieldStore store = layer_.Store();
        layer_.Paint(store, layer_.Settings(mv::kToolTurbulence), kHold, a);
        layer_.Paint(store, layer_.Settings(mv::kToolTurbulence), other, b);
        return mv::WriteMesh(store);
    };
    EXPECT_TRUE(PaintFile(layer_.File({StrokeJson(R"("Tool": "Turbulence")", kHold),
                                       StrokeJson(R"("Tool": "Turbulence")", other)})) == expected(1, 2));
    // 4000000000 fits an unsigned 32-bit number but not a signed one, whose limit is 2147483647.
    // The next stroke is still number 2, not 4000000001: a given number replaces the count for its
    // own stroke and doesn't move it.
    EXPECT_TRUE(PaintFile(layer_.File({StrokeJson(R"("Tool": "Turbulence", "stroke_number": 4000000000)", kHold),
                                       StrokeJson(R"("Tool": "Turbulence")", other)})) == expected(4000000000u, 2));
    // Shows that the number changes what Turbulence paints. Otherwise the two checks above would
    // hold whatever number the program used.
    EXPECT_FALSE(expected(1, 2) == expected(3, 2));
}

TEST_F(PaintTest, FreezeMaskIsBuiltFromItsVerticesAsTheHostReadsThem)
{
    // A closed outline round the whole brush, its right side bulging out.
    const std::string outline = R"("vertices": [[80, 20, 0, 0, 0, 0], [165, 20, 0, 0, 20, 20],
                                                [165, 105, 20, -20, 0, 0], [80, 105, 0, 0, 0, 0]])";
    // The extra text goes inside the freeze object after the vertices, so it must be empty or
    // begin with a comma.
    const auto with = [&](const std::string &freeze) {
        return layer_.File({StrokeJson(R"("Tool": "Twirl Clockwise", "freeze": {)" + outline + freeze + "}", kHold)});
    };
    // Fully covered nodes never change: nothing is stored.
    EXPECT_TRUE(PaintFile(with("")) == mv::EmptyMesh());

    const std::vector<mv::MaskVertex> vertices = {
        {80, 20, 0, 0, 0, 0}, {165, 20, 0, 0, 20, 20}, {165, 105, 20, -20, 0, 0}, {80, 105, 0, 0, 0, 0}};
    mv::FreezeMaskData data;
    data.polygons.push_back(mv::FlattenMaskOutline(vertices, true));
    // The engine takes one feather where the file gives two; 9 is the mean of 6 and 12.
    data.feather = 9.0f;
    data.expansion = -4.0f;
    data.opacity = 0.6f;
    data.inverted = true;
    // Moves the mask into field coordinates, where the brush works. It has to come before the
    // shape is built, because that moves data away.
    mv::ConvertMaskToField(data, nullptr, static_cast<float>(layer_.offset_x), static_cast<float>(layer_.offset_y));
    const mv::FreezeShape shape(std::move(data));
    mv::FieldStore store = layer_.Store();
    layer_.Paint(store, layer_.Settings(mv::kToolTwirlClockwise), kHold, 1, nullptr, &shape);
    const Bytes soft =
        PaintFile(with(R"(, "feather": [6, 12], "expansion": -4, "opacity": 60, "inverted": true)"));
    EXPECT_GT(Tiles(soft), 0u);
    EXPECT_TRUE(soft == mv::WriteMesh(store));

    // An open outline freezes nothing, as the host's panel would log.
    Outcome r;
    // The message goes to the error output while the run still succeeds, as PaintFile expects exit
    // code 0. The stroke is then painted as if it had no freeze key.
    const Bytes open = PaintFile(with(R"(, "closed": false)"), "", &r);
    EXPECT_NE(r.err.find("stroke 1: \"freeze\": mask is open or empty"), std::string::npos) << r.err;
    EXPECT_TRUE(open == PaintFile(layer_.File({StrokeJson(R"("Tool": "Twirl Clockwise")", kHold)})));
}

TEST_F(PaintTest, StrokeWhoseLastDragsChangeNothingKeepsItsLastLiveCommit)
{
    // 20 ms apart, every drag that changes the field is stored at once. The
    // brush's rim just reaches tile column 0, whose nodes only get shifts
    // small enough for the end of the stroke to prune the tile: the panel
    // stores no more after the last change, so the tile stays stored.
    layer_.offset_x = layer_.offset_y = 0.0;
    // The last sample repeats the point before it, so its drag has no movement and a Warp changes
    // nothing there.
    const Samples samples{{49.99, 40.0, 0.0}, {49.99, 42.0, 0.02}, {49.99, 44.0, 0.02}, {49.99, 44.0, 0.02}};
    mv::BrushSettings warp = layer_.Settings(mv::kToolWarp);
    warp.size = 40.0f;
    mv::FieldStore store = layer_.Store();
    mv::CloneSource none;
    mv::BrushStroke stroke(store, warp, nullptr, &none, 1);
    stroke.Begin(layer_.FieldX(samples[0].x), layer_.FieldY(samples[0].y));
    // Stops one sample short, so live holds the field after the last drag that moved and before
    // the end of the stroke.
    for (std::size_t k = 1; k + 1 < samples.size(); ++k)
        stroke.DragTo(layer_.FieldX(samples[k].x), layer_.FieldY(samples[k].y), samples[k].dt);
    const Bytes live = mv::WriteMesh(store);
    stroke.DragTo(layer_.FieldX(samples.back().x), layer_.FieldY(samples.back().y), samples.back().dt);
    stroke.Finish();
    // If finishing the stroke pruned nothing, both meshes would be equal and the next check
    // couldn't tell which of them the program stored.
    ASSERT_FALSE(live == mv::WriteMesh(store)) << "the end of the stroke must prune a tile for this case";
    EXPECT_TRUE(PaintFile(layer_.File({StrokeJson(R"("Tool": "Warp", "Brush Size": 40)", samples)})) == live);
}

TEST_F(PaintTest, RenderIsMerivaneRenderOfThePaintedMesh)
{
    // Set before the file is built, because the program refuses an image whose size differs from
    // the layer's.
    layer_.width = 97;
    layer_.height = 61;
    WriteTestImage("in.png", 97, 61);
    const Bytes mesh = PaintFile(layer_.File({StrokeJson(R"("Tool": "Bloat", "Brush Size": 50)", {{40, 30, 0}, {40, 30, 0.1}})}),
                                 " --image " + Path("in.png") + " --render " + Path("painted.png"));
    ASSERT_GT(Tiles(mesh), 0u);
    // The render command has no stroke file to read the offset from, so it is passed by hand. A
    // different offset would sample the mesh at other points.
    const Outcome r = Merivane("render --image " + Path("in.png") + " --mesh " + Path("out.mvdm") + " --offset " +
                               Number(layer_.offset_x) + "," + Number(layer_.offset_y) + " --crop layer -o " +
                               Path("rendered.png"));
    ASSERT_EQ(r.code, 0) << r.err;
    int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    const auto painted = Pixels8(Path("painted.png"), w0, h0);
    const auto rendered = Pixels8(Path("rendered.png"), w1, h1);
    EXPECT_EQ(w0, 97);
    EXPECT_EQ(h0, 61);
    EXPECT_TRUE(painted == rendered);
    int wi = 0, hi = 0;
    // Without this, two renders that both ignored the mesh would pass as equal.
    EXPECT_FALSE(painted == Pixels8(Path("in.png"), wi, hi));
}

TEST_F(PaintTest, BadFilesNameTheStrokeAndTheFieldAndWriteNothing)
{
    // Deliberately not the layer's 200 x 160. The image is passed in every case, so the cases that
    // expect another message also check that their error is reported ahead of the size mismatch.
    WriteTestImage("in.png", 50, 40);
    WriteBytes("junk.mvdm", {'M', 'V', 'D', 'M', 1, 0});
    const std::string good = StrokeJson(R"("Tool": "Warp")", kDrag);
    // Puts the bad stroke after a good one, so the message has to count strokes from one and say
    // "stroke 2", and the good stroke must not leave any output behind.
    const auto second = [&](const std::string &stroke) { return layer_.File({good, stroke}); };
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::string> said;
        std::string extra = std::string();
        const char *named = "strokes.json";  // the message starts with this file
    };
    const std::vector<Case> cases = {
        {"not json", "{\"format\": ", {"not JSON"}},
        {"other format", R"({"format": "strokes", "version": 1, "layer": [9, 9], "strokes": []})", {"\"format\""}},
        {"newer version", R"({"format": "merivane-strokes", "version": 2, "layer": [9, 9], "strokes": []})",
         {"\"version\" 2 is newer"}},
        {"no layer", R"({"format": "merivane-strokes", "version": 1, "strokes": []})", {"\"layer\""}},
        {"fractional layer", R"({"format": "merivane-strokes", "version": 1, "layer": [9.5, 9], "strokes": []})",
         {"\"layer\""}},
        {"offset too far", R"({"format": "merivane-strokes", "version": 1, "layer": [9, 9], "offset": [0, 40000], "strokes": []})",
         {"\"offset\""}},
        {"size out of range", second(StrokeJson(R"("Tool": "Warp", "Brush Size": 5000)", kDrag)),
         {"stroke 2: \"Brush Size\": 5000 is outside 1 to 4000"}},
        {"pressure as text", second(StrokeJson(R"("Tool": "Warp", "Brush Pressure": "50")", kDrag)),
         {"stroke 2: \"Brush Pressure\""}},
        {"unknown tool", second(StrokeJson(R"("Tool": "Smudge")", kDrag)), {"stroke 2: \"Tool\"", "\"Smudge\""}},
        {"selection", second(StrokeJson(R"("Tool": "Selection")", kDrag)), {"stroke 2: \"Tool\"", "paints nothing"}},
        {"no tool", second(StrokeJson("", kDrag)), {"stroke 2: \"Tool\" is missing"}},
        {"mirror choice", second(StrokeJson(R"("Tool": "Warp", "Mirror Painting": "Left/Right")", kDrag)),
         {"stroke 2: \"Mirror Painting\""}},
        {"misspelt key", second(StrokeJson(R"("Tool": "Warp", "Brush Sise": 10)", kDrag)),
         {"stroke 2: unknown key \"Brush Sise\""}},
        {"no samples", second(R"({"Tool": "Warp"})"), {"stroke 2: \"samples\" is missing"}},
        {"short sample", second(R"({"Tool": "Warp", "samples": [[1, 2, 0], [3, 4, 0.1], [5, 6]]})"),
         {"stroke 2: \"samples\" 3"}},
        {"negative dt", second(StrokeJson(R"("Tool": "Warp")", {{1, 2, 0}, {3, 4, -0.01}})),
         {"stroke 2: \"samples\" 2", "negative"}},
        {"far point", second(StrokeJson(R"("Tool": "Warp")", {{1, 2, 0}, {3e7, 4, 0.01}})), {"stroke 2: \"samples\" 2"}},
        {"alt flag as number", second(StrokeJson(R"("Tool": "Warp", "alt": 1)", kDrag)), {"stroke 2: \"alt\""}},
        {"stroke number", second(StrokeJson(R"("Tool": "Warp", "stroke_number": -1)", kDrag)),
         {"stroke 2: \"stroke_number\""}},
        {"clone source", second(StrokeJson(R"("Tool": "Clone", "clone_source": [1])", kDrag)),
         {"stroke 2: \"clone_source\""}},
        {"freeze vertex", second(StrokeJson(R"("Tool": "Warp", "freeze": {"vertices": [[1, 2, 3, 4, 5]]})", kDrag)),
         {"stroke 2: \"freeze\": \"vertices\" 1"}},
        {"freeze opacity", second(StrokeJson(R"("Tool": "Warp", "freeze": {"vertices": [], "opacity": 101})", kDrag)),
         {"stroke 2: \"freeze\": \"opacity\""}},
        {"pick with drags", second(StrokeJson(R"("Tool": "Clone", "alt": true)", kDrag)),
         {"stroke 2: \"samples\"", "one sample"}},
        {"two sources", second(StrokeJson(R"("Tool": "Clone", "alt": true, "clone_source": [1, 2])", {{5, 5, 0}})),
         {"stroke 2: \"clone_source\""}},
        {"duplicate key", second(StrokeJson(R"("Tool": "Warp", "Brush Size": 10, "Brush Size": 20)", kDrag)),
         {"not JSON", "the key \"Brush Size\" appears twice"}},
        {"fractional stroke number", second(StrokeJson(R"("Tool": "Warp", "stroke_number": 2.5)", kDrag)),
         {"stroke 2: \"stroke_number\" must be a whole number"}},
        {"stroke number as text", second(StrokeJson(R"("Tool": "Warp", "stroke_number": "2")", kDrag)),
         {"stroke 2: \"stroke_number\""}},
        {"fractional version", R"({"format": "merivane-strokes", "version": 1.5, "layer": [9, 9], "strokes": []})",
         {"\"version\" must be a whole number"}},
        {"NaN sample", second(R"({"Tool": "Warp", "samples": [[1, 2, 0], [NaN, 4, 0.1]]})"), {"not JSON"}},
        {"overflowing sample", second(R"({"Tool": "Warp", "samples": [[1, 2, 0], [1e999, 4, 0.1]]})"),
         {"not JSON", "number overflow"}},
        {"trailing garbage", layer_.File({good}) + "]", {"not JSON", "end of input"}},
        {"nested past the limit", second(R"({"Tool": "Warp", "samples": )" + std::string(100, '[') + std::string(100, ']') + "}"),
         {"not JSON", "nesting deeper"}},
        {"unreadable start mesh", second(good), {"not a readable distortion mesh"}, " --mesh " + Path("junk.mvdm"),
         "junk.mvdm"},
        {"image of another size", second(good), {"50 x 40", "strokes.json", "200 x 160"}, "", "in.png"},
        {"output folder missing", layer_.File({good}), {"gone", "does not exist"}, " -o " + Path("gone/out.mvdm"),
         "gone/out.mvdm"},
    };
    for (const Case &c : cases) {
        std::ofstream(Path("strokes.json")) << c.text;
        // All three outputs are requested so that none can slip through. Extra arguments come
        // last: in the missing folder case the second -o is the one the message names.
        std::string args = "paint " + Path("strokes.json") + " -o " + Path("out.mvdm") + " --each " + Path("each") +
                           " --render " + Path("out.png") + " --image " + Path("in.png") + c.extra;
        const Outcome r = Merivane(args);
        EXPECT_EQ(r.code, 1) << c.name << ": " << r.err;
        // Position 0 means the message begins with the program and the file at fault, not merely
        // that it mentions them somewhere.
        EXPECT_EQ(r.err.find("merivane: " + Path(c.named) + ": "), 0u) << c.name << ": " << r.err;
        for (const std::string &piece : c.said)
            EXPECT_NE(r.err.find(piece), std::string::npos) << c.name << ": " << r.err;
        // Checked after each case, so a file left behind is reported under the name of the case
        // that wrote it.
        EXPECT_TRUE(NothingBut({"in.png", "junk.mvdm", "strokes.json"})) << c.name;
    }
}

TEST_F(PaintTest, BundledStrokeFilePaintsEveryToolOnTheSample)
{
    const std::string samples = MV_SAMPLE_DIR;
    const Outcome r = Merivane("paint " + samples + "/strokes.json -o " + Path("out.mvdm") + " --each " + Path("each") +
                               " --image " + samples + "/astronaut.png --render " + Path("painted.png"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // Every stroke changes the mesh.
    Bytes before = mv::EmptyMesh();
    // Each mesh is compared with the one before it, and the first with the empty mesh, so a stroke
    // that paints nothing is reported by its number.
    for (int k = 1; k <= 10; ++k) {
        const Bytes after = Read(Path("each/stroke" + std::to_string(k) + ".mvdm"));
        EXPECT_FALSE(after == before) << "stroke " << k;
        before = after;
    }
    // Together with the loop this fixes the sample at ten strokes. Adding one to the bundled file
    // means changing both numbers here.
    EXPECT_FALSE(fs::exists(Path("each/stroke11.mvdm")));
    int w = 0, h = 0;
    EXPECT_FALSE(Pixels8(Path("painted.png"), w, h).empty());
    EXPECT_EQ(w, 512);
}

}  // namespace
