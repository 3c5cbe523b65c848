// The OpenFX plug-in under the standard's own host library: what it
// describes, and frames compared with the CPU renderer driven directly and
// with what `merivane render` makes of the same image, mesh and values.
// The Windows build runs these on the Win64 bundle under Wine, where the
// command line (a Linux program) cannot run: MV_OFX_TEST_COMMAND_LINE marks
// the tests that need it.
#include <gtest/gtest.h>
#if MV_OFX_TEST_COMMAND_LINE
#include <OpenImageIO/imageio.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "base64.h"
#if MV_OFX_TEST_COMMAND_LINE
#include "cli_fixture.h"
#endif
#include "field_store.h"
#include "frame_plan.h"
#include "keyframe_blend.h"
#include "mesh_format.h"
#include "ofx_test_host.h"
#include "ofx_test_meshes.h"
#include "ofxDrawSuite.h"
#include "ofxKeySyms.h"
#include "ofxParam.h"
#include "ofx_render.h"
#include "params.h"

namespace {

using mvofx::Pixels;
using mvofx::TestHostSession;
using mvofx::TestInstance;

// The layer size every frame test assumes. Image files and Picture count rows from the top, OpenFX
// images from the bottom, so file row y is OpenFX row kH - 1 - y: row 0 is row 71.
constexpr int kW = 96, kH = 72;
const char kMesh[] = "Distortion Mesh";

// Wraps mesh bytes as the custom parameter stores them. The prefix is six characters long, which
// is why the tests that decode a stored value skip it with substr(6).
std::string Text(const std::vector<std::uint8_t> &bytes) { return "mvdm1:" + mv::Base64Encode(bytes); }

// A swirl over the middle of the layer, strong enough to reach past it.
std::vector<std::uint8_t> SwirlMesh(float strength) { return mvofx::SwirlMesh(12, 9, strength, 12.0f); }

// An opaque picture whose neighbouring pixels differ: value of channel c at
// (x, y) counted from the top, in [0, 1].
double Picture(int x, int y, int c)
{
    // The masks keep v within 0 to 255. At (10, 20) the channels are 70 + 60 = 130, 130 ^ 100 =
    // 230 and 255 - 230 = 25.
    const int v = c == 0 ? (x * 7 + y * 3) & 255 : c == 1 ? ((x * 13) ^ (y * 5)) & 255 : 255 - ((x + y * 11) & 255);
    // Dividing by 255 makes each value a whole step at 8 bits and, as v * 257, at 16 bits, so
    // storing the picture in an integer depth costs no precision.
    return v / 255.0;
}

#if MV_OFX_TEST_COMMAND_LINE
using PluginTestBase = mv::test::CliTest;
#else
using PluginTestBase = ::testing::Test;
#endif

// The base class changes with the build: helpers such as Path, WriteBytes and Merivane are used
// only under MV_OFX_TEST_COMMAND_LINE, and a test that needs them has to stay inside that
// condition.
class OfxPluginTest : public PluginTestBase {
protected:
    // Makes an instance with the opaque test picture as its source, at render scale 1. The mesh
    // and all other parameters keep their defaults until the test sets them.
    std::unique_ptr<TestInstance> NewInstance(const std::string &depth, int w = kW, int h = kH)
    {
        auto instance = TestHostSession::Get().NewInstance();
        instance->depth = depth;
        // Comes after the depth is assigned, so the clip preferences are not asked for while the
        // instance still has its earlier depth.
        instance->getClipPreferences();
        // The region is in canonical units and the image bounds below are in pixels. At scale 1
        // the numbers agree; a test at another render scale has to replace this rectangle
        // afterwards.
        instance->source_rod = OfxRectD{0, 0, static_cast<double>(w), static_cast<double>(h)};
        instance->source = std::make_shared<Pixels>(depth, OfxRectI{0, 0, w, h});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Picture's y runs down and the image's runs up, hence the mirrored row.
                for (int c = 0; c < 3; ++c)
                    instance->source->Set(x, h - 1 - y, c, Picture(x, y, c));
                // With alpha 1, straight and premultiplied colour are the same numbers, so the
                // source can be compared with either kind.
                instance->source->Set(x, h - 1 - y, 3, 1.0);
            }
        return instance;
    }

    // Renders the whole output region into a fresh output image.
    OfxStatus RenderAll(TestInstance &instance, double time = 0.0)
    {
        // The plug-in is asked for its region first, because a field that pushes the picture
        // outwards makes the output larger than the layer. The casts drop fractions, so the window
        // matches the region when its edges are whole numbers.
        const OfxRectD rod = instance.RegionOfDefinition(time);
        const OfxRectI window{static_cast<int>(rod.x1), static_cast<int>(rod.y1), static_cast<int>(rod.x2),
                              static_cast<int>(rod.y2)};
        // Replaces the instance's previous output. A test that compares two renders of one
        // instance must copy the first Pixels before rendering again, since a reference to it
        // would not outlive this line.
        instance.output = std::make_shared<Pixels>(instance.depth, window);
        return instance.Render(time, window);
    }

#if MV_OFX_TEST_COMMAND_LINE
    // The source image written for the command line at `bits` (straight
    // colour, which for an opaque picture is the same numbers).
    void WriteSource(const std::string &name, int bits)
    {
        // Anything other than 8 or 16 becomes float, which serves the 32-bit case.
        const OIIO::TypeDesc type =
            bits == 8 ? OIIO::TypeDesc::UINT8 : bits == 16 ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::FLOAT;
        // Interleaved RGBA with the top row first, as the file wants it, so no row is mirrored
        // here. Channel 3 of pixel (2, 1) sits at (96 + 2) * 4 + 3 = 395.
        std::vector<float> px(static_cast<std::size_t>(kW) * kH * 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 4; ++c)
                    px[(static_cast<std::size_t>(y) * kW + x) * 4 + c] =
                        static_cast<float>(c == 3 ? 1.0 : Picture(x, y, c));
        // The spec holds the type stored in the file; the buffer handed to write_image stays float
        // and OpenImageIO converts it.
        OIIO::ImageSpec spec(kW, kH, 4, type);
        auto out = OIIO::ImageOutput::create(Path(name));
        // The && chain keeps the order open, write, close and stops at the first failure. A failed
        // ASSERT leaves this helper only, not the test that called it.
        ASSERT_TRUE(out && out->open(Path(name), spec) && out->write_image(OIIO::TypeDesc::FLOAT, px.data()) &&
                    out->close());
    }

    // Reads a four-channel image as floats, top row first. If the file cannot be opened, the
    // result is empty and w and h keep the caller's values; callers start them at 0 and assert the
    // size before they index the result.
    static std::vector<float> ReadFloats(const std::string &path, int &w, int &h)
    {
        auto in = OIIO::ImageInput::open(path);
        if (!in)
            return {};
        w = in->spec().width;
        h = in->spec().height;
        std::vector<float> px(static_cast<std::size_t>(w) * h * 4);
        // Subimage 0, mip level 0, channels 0 up to but not including 4, which is the amount px
        // was sized for.
        in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, px.data());
        return px;
    }
#endif
};

// ---- Description ----

TEST(OfxDescribe, EveryParameterFollowsTheModuleTable)
{
    // Walks the module's parameter table and looks each row up in the description by name, so a
    // row added to the table without an OpenFX counterpart fails here.
    OFX::Host::ImageEffect::ImageEffectPlugin *plugin = TestHostSession::Get().plugin();
    ASSERT_NE(plugin, nullptr) << "Merivane.ofx not found on OFX_PLUGIN_PATH";
    OFX::Host::ImageEffect::Descriptor *desc = plugin->getContext(kOfxImageEffectContextFilter);
    ASSERT_NE(desc, nullptr);
    const auto &params = desc->getParams();
    const mv::ParamSpec *table = mv::ParamTable();
    int described = 0;
    for (int k = 0; k < mv::kParamTableSize; ++k) {
        const mv::ParamSpec &row = table[k];
        // A checkbox row may leave its name empty and carry its wording in text; the description
        // then goes by that text. Other row types keep the name as it is.
        std::string name = row.name;
        if (row.type == PF_Param_CHECKBOX && name.empty())
            name = row.text;
        const auto found = params.find(name);
        // Row types without an OpenFX parameter. The assertion below works both ways: these rows
        // must be absent from the description and the others present.
        const bool expected = row.type != PF_Param_NO_DATA && row.type != PF_Param_GROUP_END &&
                              row.type != PF_Param_PATH;
        ASSERT_EQ(found != params.end(), expected) << name;
        if (!expected)
            continue;
        ++described;
        OFX::Host::Param::Descriptor &p = *found->second;
        // A button shows the row's text, the caption on it, while it is still looked up by the
        // row's name.
        EXPECT_EQ(p.getProperties().getStringProperty(kOfxPropLabel), row.type == PF_Param_BUTTON ? row.text : name);
        switch (row.type) {
        case PF_Param_POPUP: {
            EXPECT_EQ(p.getType(), kOfxParamTypeChoice);
            std::string choices;
            // Joins the options with "|" to rebuild the single string the table holds: options A,
            // B and C give "A|B|C". One comparison thus checks the count, order and wording of the
            // choices.
            for (int c = 0; c < p.getProperties().getDimension(kOfxParamPropChoiceOption); ++c)
                choices += (c ? "|" : "") + p.getProperties().getStringProperty(kOfxParamPropChoiceOption, c);
            EXPECT_EQ(choices, row.text) << name;
            // The table counts popup choices from 1 and OpenFX from 0, so a default of 1 in the
            // table is 0 here.
            EXPECT_EQ(p.getProperties().getIntProperty(kOfxParamPropDefault), static_cast<int>(row.dflt) - 1) << name;
            break;
        }
        case PF_Param_FLOAT_SLIDER:
            EXPECT_EQ(p.getType(), kOfxParamTypeDouble);
            EXPECT_EQ(p.getProperties().getDoubleProperty(kOfxParamPropDefault), row.dflt) << name;
            // The valid range limits what can be entered, the slider range only what the slider
            // spans. They are separate properties and are compared separately.
            EXPECT_EQ(p.getProperties().getDoubleProperty(kOfxParamPropMin), row.valid_min) << name;
            EXPECT_EQ(p.getProperties().getDoubleProperty(kOfxParamPropMax), row.valid_max) << name;
            EXPECT_EQ(p.getProperties().getDoubleProperty(kOfxParamPropDisplayMin), row.slider_min) << name;
            EXPECT_EQ(p.getProperties().getDoubleProperty(kOfxParamPropDisplayMax), row.slider_max) << name;
            break;
        case PF_Param_CHECKBOX:
            EXPECT_EQ(p.getType(), kOfxParamTypeBoolean);
            EXPECT_EQ(p.getProperties().getIntProperty(kOfxParamPropDefault), 0);
            break;
        case PF_Param_POINT:
            EXPECT_EQ(p.getType(), kOfxParamTypeDouble2D);
            break;
        case PF_Param_BUTTON:
            EXPECT_EQ(p.getType(), kOfxParamTypePushButton);
            break;
        case PF_Param_GROUP_START:
            EXPECT_EQ(p.getType(), kOfxParamTypeGroup);
            break;
        case PF_Param_ARBITRARY_DATA: {
            EXPECT_EQ(p.getType(), kOfxParamTypeCustom);
            // OpenFX has no way of its own to blend two custom strings, so an animated mesh
            // depends on this callback for the times between keys.
            EXPECT_NE(p.getProperties().getPointerProperty(kOfxParamPropCustomInterpCallbackV1), nullptr);
            std::vector<std::uint8_t> bytes;
            const std::string dflt = p.getProperties().getStringProperty(kOfxParamPropDefault);
            // rfind with position 0 matches at the start only, which makes this a prefix test. It
            // has to pass before substr(6) below means anything.
            ASSERT_EQ(dflt.rfind("mvdm1:", 0), 0u);
            ASSERT_TRUE(mv::Base64Decode(dflt.substr(6), bytes));
            // The default must decode to the module's own empty mesh, so that a freshly applied
            // effect starts unpainted.
            EXPECT_EQ(bytes, mv::EmptyMesh());
            break;
        }
        default:
            ADD_FAILURE() << "a row of a type OpenFX does not show: " << name;
        }
        // Values the module keeps still do not animate here either.
        if (row.type != PF_Param_GROUP_START && row.type != PF_Param_BUTTON) {
            // The flag says that a parameter cannot vary, the property that it can, hence the
            // swapped 0 and 1. Groups and buttons hold no value and are left out.
            EXPECT_EQ(p.getProperties().getIntProperty(kOfxParamPropAnimates), (row.flags & PF_ParamFlag_CANNOT_TIME_VARY) ? 0 : 1)
                << name;
        }
    }
    // Guards against a loop that passes because it met next to no rows to compare.
    EXPECT_GT(described, 20);
}

// Checks what a host sees before it makes an instance: identifier, version, the supported contexts
// and the clips each of them declares.
TEST(OfxDescribe, ContextsClipsAndIdentity)
{
    OFX::Host::ImageEffect::ImageEffectPlugin *plugin = TestHostSession::Get().plugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getIdentifier(), MV_OFX_PLUGIN_ID);
    EXPECT_EQ(plugin->getVersionMajor(), MV_VERSION_MAJOR_TEST);
    EXPECT_EQ(plugin->getVersionMinor(), MV_VERSION_MINOR_TEST);
    for (const char *context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
        OFX::Host::ImageEffect::Descriptor *desc = plugin->getContext(context);
        ASSERT_NE(desc, nullptr) << context;
        const auto &clips = desc->getClips();
        // The exact count makes an extra clip fail. Together with the name check below it also
        // makes the at() calls safe from throwing.
        ASSERT_EQ(clips.size(), 3u) << context;
        ASSERT_TRUE(clips.count("Source") && clips.count("Output") && clips.count("Freeze")) << context;
        EXPECT_TRUE(clips.at("Freeze")->isOptional());
        EXPECT_TRUE(clips.at("Freeze")->isMask());
        EXPECT_FALSE(clips.at("Source")->isOptional());
    }
    // A context the plug-in does not support has no descriptor; the effect needs a source, which a
    // generator has not.
    EXPECT_EQ(plugin->getContext(kOfxImageEffectContextGenerator), nullptr);
}

// ---- Frames ----

struct DepthCase {
    // One bit depth under test: the OpenFX depth name for the instance, and the bit count, file
    // type and tolerance for the comparison with the command line.
    const char *depth;
    int bits;
    const char *ext;
    // For 8 and 16 bits this counts integer steps, so 2.0 means two steps of 65535. For float,
    // whose full scale is 1, it is a plain difference.
    double tolerance;  // in the OpenFX image's own full scale
};

// The parameter comes in through WithParamInterface because the fixture already has a gtest base,
// and a second one through TestWithParam would clash.
class OfxRenderMatches : public OfxPluginTest, public ::testing::WithParamInterface<DepthCase> {};

// The values every frame comparison sets, on the instance and as the
// renderer's own settings.
void SetSwirlValues(TestInstance &instance, const std::vector<std::uint8_t> &mesh)
{
    // These values are written three times: here, in the Settings of the direct render and as
    // command line options. A change to one has to be made in all three, or the comparisons fail.
    instance.SetCustom(kMesh, Text(mesh));
    // Choices count from 0; this one corresponds to MV_EDGE_REPEAT and to "--edges repeat".
    instance.SetChoice("Edges", 1);
    instance.SetDouble("Distortion Percentage", 80.0);
    // Canonical y points up while the renderer and the command line count it down, so 2.0 here is
    // -2 in both of those.
    instance.SetDouble2D("Distortion Mesh Offset", 3.0, 2.0);  // y up
}

// Pixels the field moved away from the picture: a comparison of frames that
// barely differ from the source would prove little.
long MovedPixels(const Pixels &out)
{
    // Counts channel values rather than whole pixels, so one pixel adds up to 3 and the largest
    // result is 96 * 72 * 3 = 20736. The 0.05 threshold is about 13 steps of 8 bits, well above
    // rounding.
    long moved = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c)
                moved += std::fabs(out.At(x, kH - 1 - y, c) - Picture(x, y, c)) > 0.05;
    return moved;
}

// The bundle, loaded and driven through the host, gives the frame the CPU
// renderer gives when driven directly in this process with the same values,
// byte for byte: under Wine, where the command line cannot run, this holds
// the Win64 bundle to the renderer that the Windows render test holds to the
// Linux build in every depth.
TEST_P(OfxRenderMatches, CpuRendererDrivenDirectly)
{
    // Renders once through the host and once by calling RenderWindow with hand-built settings,
    // then compares the raw bytes of the two buffers.
    const DepthCase &dc = GetParam();
    const std::vector<std::uint8_t> mesh = SwirlMesh(6.0f);
    auto instance = NewInstance(dc.depth);
    SetSwirlValues(*instance, mesh);
    ASSERT_EQ(RenderAll(*instance), kOfxStatOK);
    const Pixels &got = *instance->output;
    // With repeated edges the output keeps the layer's rectangle. MovedPixels relies on that when
    // it indexes the result by layer coordinates.
    ASSERT_EQ(got.Width(), kW);
    ASSERT_EQ(got.Height(), kH);

    mv::Settings s;
    s.mesh = mesh;
    // The settings carry the mesh bytes and their parsed header, and both must come from the same
    // mesh. mesh_ok is set only once the header has been read.
    ASSERT_TRUE(mv::ReadMeshHeader(mesh.data(), mesh.size(), s.header, nullptr));
    s.mesh_ok = true;
    s.offset_x = 3.0;
    // Negated against SetSwirlValues, since the renderer's y runs down.
    s.offset_y = -2.0;
    // The percentage as a fraction: 80 / 100.
    s.amount = 0.8f;
    s.edge_mode = MV_EDGE_REPEAT;
    const mv::OfxDepth depth = dc.bits == 8 ? mv::OfxDepth::Byte : dc.bits == 16 ? mv::OfxDepth::Short
                                                                                 : mv::OfxDepth::Float;
    const mv::OfxPixelRect layer{0, 0, kW, kH};
    const mv::OfxPixelRect out_bounds{got.bounds.x1, got.bounds.y1, got.bounds.x2, got.bounds.y2};
    // Same depth and bounds as the plug-in's output, so the two byte buffers have the same size
    // and layout and can be compared whole.
    Pixels want(dc.depth, got.bounds);
    // The views are built from raw data pointers, so the images behind them have to stay alive and
    // unresized until RenderWindow returns.
    const mv::OfxImageView src{instance->source->bytes.data(), instance->source->rowbytes, layer, depth};
    const mv::OfxImageView dst{want.bytes.data(), want.rowbytes, out_bounds, depth};
    ASSERT_TRUE(mv::RenderWindow(s, 1.0, 1.0, layer, src, dst, out_bounds, {}, nullptr));
    EXPECT_TRUE(got.bytes == want.bytes) << "the bundle rendered another frame";
    // At least a tenth of the pixel count, 6912 / 10 = 691, must have moved; otherwise two copies
    // of the source would also count as a match.
    EXPECT_GT(MovedPixels(got), kW * kH / 10);
}

// Both parameterised tests run once per row here. The integer depths go through PNG and float
// through EXR, as PNG cannot hold float samples.
INSTANTIATE_TEST_SUITE_P(Depths, OfxRenderMatches,
                         ::testing::Values(DepthCase{kOfxBitDepthByte, 8, "png", 1.0},
                                           DepthCase{kOfxBitDepthShort, 16, "png", 2.0},
                                           DepthCase{kOfxBitDepthFloat, 32, "exr", 1e-6}),
                         [](const auto &info) { return std::to_string(info.param.bits) + "bit"; });

#if MV_OFX_TEST_COMMAND_LINE

// The command line's host keeps 16-bit channels at full scale 32768 and
// OpenFX at 65535: the input is rounded once more on that side, hence two
// steps; 8-bit frames differ only where rounding straight and premultiplied
// colour of an alpha a hair under 1 falls differently.
TEST_P(OfxRenderMatches, CommandLineRenderOfTheSameImageMeshAndValues)
{
    // Gives the same picture, mesh and values to the command line and to the plug-in, then
    // compares every channel on the OpenFX scale.
    const DepthCase &dc = GetParam();
    const std::vector<std::uint8_t> mesh = SwirlMesh(6.0f);
    WriteBytes("m.mvdm", mesh);
    WriteSource(std::string("in.") + dc.ext, dc.bits);
    // Percentage, edges and offset repeat SetSwirlValues, with the offset's y already counted
    // down. The output is written at the depth under test so that it is rounded as the plug-in's
    // image is.
    const mv::test::Outcome o = Merivane("render --image '" + Path(std::string("in.") + dc.ext) + "' --mesh '" +
                                         Path("m.mvdm") + "' --edges repeat --percentage 80 --offset 3,-2 -o '" +
                                         Path(std::string("out.") + dc.ext) + "' --depth " + std::to_string(dc.bits));
    ASSERT_EQ(o.code, 0) << o.err;
    int w = 0, h = 0;
    // A missing or wrongly sized output stops the test at the two size checks, before the loops
    // index this vector.
    const std::vector<float> expected = ReadFloats(Path(std::string("out.") + dc.ext), w, h);
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);

    auto instance = NewInstance(dc.depth);
    SetSwirlValues(*instance, mesh);
    ASSERT_EQ(RenderAll(*instance), kOfxStatOK);
    ASSERT_EQ(instance->output->bounds.x2 - instance->output->bounds.x1, kW);
    // The factor from 0..1 to the depth's own steps; with it, worst and the tolerance are in the
    // same unit.
    const double full = dc.bits == 8 ? 255.0 : dc.bits == 16 ? 65535.0 : 1.0;
    double worst = 0.0;
    long exact = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 4; ++c) {
                // The four floats of one pixel in the file, top row first; the OpenFX image is
                // read at the mirrored row below.
                const float *e = &expected[(static_cast<std::size_t>(y) * kW + x) * 4];
                // Straight to premultiplied, then the OpenFX scale; whole
                // steps for the integer depths.
                double want = (c == 3 ? e[3] : e[c] * e[3]) * full;
                // The plug-in's integer images hold whole steps only, so the expected value is
                // rounded before the two are compared. A float frame must not be rounded, or its
                // differences would vanish.
                if (dc.bits != 32)
                    want = std::round(want);
                const double got = instance->output->At(x, kH - 1 - y, c) * full;
                worst = std::max(worst, std::fabs(got - want));
                // The small allowance absorbs the error of scaling a stored step to 0..1 and back,
                // which can leave 130 a hair off 130.
                exact += got == want || std::fabs(got - want) < 1e-9;
            }
    EXPECT_LE(worst, dc.tolerance);
    if (dc.bits == 8) {
        // Of 96 * 72 * 4 = 27648 channel values, 27371 must agree exactly, so at most 277 may be a
        // step off. The tolerance alone would let a whole frame be one step off.
        EXPECT_GE(exact, kW * kH * 4 * 99 / 100);
    }
    EXPECT_GT(MovedPixels(*instance->output), kW * kH / 10);
}

// At render scale 1/2 the host hands a half-size source; a picture of 2 x 2
// blocks has the same half-size image whichever way a host shrinks it.
TEST_F(OfxPluginTest, RenderScaleIsTheDownsample)
{
    const std::vector<std::uint8_t> mesh = SwirlMesh(6.0f);
    WriteBytes("m.mvdm", mesh);
    {
        // Each 2 x 2 block holds one colour: pixels (4, 6), (5, 6), (4, 7) and (5, 7) all take
        // Picture(2, 3). Averaging a block or picking one of its pixels gives the same half-size
        // image.
        std::vector<float> px(static_cast<std::size_t>(kW) * kH * 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 4; ++c)
                    px[(static_cast<std::size_t>(y) * kW + x) * 4 + c] =
                        static_cast<float>(c == 3 ? 1.0 : Picture(x / 2, y / 2, c));
        OIIO::ImageSpec spec(kW, kH, 4, OIIO::TypeDesc::FLOAT);
        auto out = OIIO::ImageOutput::create(Path("in.exr"));
        ASSERT_TRUE(out && out->open(Path("in.exr"), spec) &&
                    out->write_image(OIIO::TypeDesc::FLOAT, px.data()) && out->close());
    }
    // Neither percentage nor offset is given, and the instance below leaves both at their defaults
    // too.
    const mv::test::Outcome o = Merivane("render --image '" + Path("in.exr") + "' --mesh '" + Path("m.mvdm") +
                                         "' --edges repeat --downsample 2 -o '" + Path("out.exr") + "'");
    ASSERT_EQ(o.code, 0) << o.err;
    int w = 0, h = 0;
    const std::vector<float> expected = ReadFloats(Path("out.exr"), w, h);
    ASSERT_EQ(w, kW / 2);
    ASSERT_EQ(h, kH / 2);

    // NewInstance fills this 48 x 36 source with Picture(x, y), which is exactly the colour of
    // block (x, y) in the full-size file.
    auto instance = NewInstance(kOfxBitDepthFloat, kW / 2, kH / 2);
    // Has to follow NewInstance, which set the region to the half-size image. Canonical
    // coordinates do not shrink with the render scale.
    instance->source_rod = OfxRectD{0, 0, kW, kH};  // canonical: the full-size layer
    instance->SetCustom(kMesh, Text(mesh));
    instance->SetChoice("Edges", 1);
    const OfxPointD half{0.5, 0.5};
    // The region of definition is canonical as well, so it stays 96 x 72 at half scale.
    const OfxRectD rod = instance->RegionOfDefinition(0.0, half);
    EXPECT_EQ(rod.x2, kW);
    EXPECT_EQ(rod.y2, kH);
    // The render window is in pixels of the scaled image: 96 * 0.5 by 72 * 0.5.
    const OfxRectI window{0, 0, kW / 2, kH / 2};
    instance->output = std::make_shared<Pixels>(kOfxBitDepthFloat, window);
    ASSERT_EQ(instance->Render(0.0, window, half), kOfxStatOK);
    double worst = 0.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                const float *e = &expected[(static_cast<std::size_t>(y) * w + x) * 4];
                const double want = c == 3 ? e[3] : e[c] * e[3];
                worst = std::max(worst, std::fabs(instance->output->At(x, h - 1 - y, c) - want));
            }
    EXPECT_LE(worst, 1e-6);
}
#endif  // MV_OFX_TEST_COMMAND_LINE

TEST_F(OfxPluginTest, TilesGiveTheWholeFrame)
{
    // Renders the frame in one go and again as four tiles into a single output image; a tile that
    // depended on its own window would show as a difference.
    auto instance = NewInstance(kOfxBitDepthFloat);
    instance->SetCustom(kMesh, Text(SwirlMesh(6.0f)));
    ASSERT_EQ(RenderAll(*instance), kOfxStatOK);
    // A copy, because the next line replaces the instance's output.
    const Pixels whole = *instance->output;
    instance->output = std::make_shared<Pixels>(whole.depth, whole.bounds);
    const OfxRectI b = whole.bounds;
    // The offsets move the seams off the centre and make the four tiles unequal. For a region of
    // exactly 96 x 72 they would meet at (51, 31).
    const int mx = (b.x1 + b.x2) / 2 + 3, my = (b.y1 + b.y2) / 2 - 5;
    // The upper bounds are exclusive, so neighbouring tiles share an edge value and still cover
    // each pixel exactly once.
    for (const OfxRectI &tile : {OfxRectI{b.x1, b.y1, mx, my}, OfxRectI{mx, b.y1, b.x2, my},
                                 OfxRectI{b.x1, my, mx, b.y2}, OfxRectI{mx, my, b.x2, b.y2}})
        ASSERT_EQ(instance->Render(0.0, tile), kOfxStatOK);
    EXPECT_EQ(instance->output->bytes, whole.bytes);
}

TEST_F(OfxPluginTest, RegionOfDefinitionGrowsWithTheFieldAndInterestFollowsIt)
{
    // Follows one mesh through three answers of the plug-in: how far the output reaches, how much
    // source it asks for, and how repeated edges change the first.
    auto instance = NewInstance(kOfxBitDepthFloat);
    const OfxRectD layer{0, 0, kW, kH};
    auto same = [](const OfxRectD &a, const OfxRectD &b) {
        return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
    };
    EXPECT_TRUE(same(instance->RegionOfDefinition(0.0), layer)) << "an empty mesh grows nothing";

    // A shift far to the left: the output reaches past the layer's left edge.
    mv::FieldStore store;
    // With nodes 8 pixels apart, rows 0 to 9 run down the layer's whole left edge, from y = 0 to y
    // = 72.
    store.spacing = 8.0f;
    for (int j = 0; j <= 9; ++j)
        store.SetNode(0, j, 30.0f, 0.0f);
    const std::vector<std::uint8_t> mesh = mv::WriteMesh(store);
    instance->SetCustom(kMesh, Text(mesh));
    const OfxRectD grown = instance->RegionOfDefinition(0.0);
    // The stored shift is positive, yet the output grows to the left: a shift says where an output
    // pixel reads from, so a pixel left of the layer finds picture to its right.
    EXPECT_LT(grown.x1, 0.0);
    EXPECT_LE(grown.y1, 0.0);
    EXPECT_GE(grown.x2, kW);

    mv::Settings s;
    s.mesh = mesh;
    ASSERT_TRUE(mv::ReadMeshHeader(mesh.data(), mesh.size(), s.header, nullptr));
    // Taken from the renderer's own function rather than a fixed number, so the test holds the
    // plug-in to the margin the renderer reads with.
    const double margin = mv::ReadMargin(s, 1.0);
    const OfxRectD roi{10, 12, 20, 30};
    const auto rois = instance->RegionsOfInterest(0.0, roi);
    ASSERT_TRUE(rois.count("Source"));
    // The requested rectangle is widened by the same margin on all four sides. It is not cut to
    // the layer here.
    EXPECT_TRUE(same(rois.at("Source"), OfxRectD{10 - margin, 12 - margin, 20 + margin, 30 + margin}));

    instance->SetChoice("Edges", 1);
    EXPECT_TRUE(same(instance->RegionOfDefinition(0.0), layer)) << "repeated edges keep the layer's rectangle";
}

TEST_F(OfxPluginTest, EmptyMeshOrZeroPercentageIsIdentity)
{
    // Identity lets the host skip the render and pass the named clip on.
    auto instance = NewInstance(kOfxBitDepthFloat);
    std::string clip;
    EXPECT_TRUE(instance->Identity(0.0, clip));
    EXPECT_EQ(clip, "Source");
    instance->SetCustom(kMesh, Text(SwirlMesh(6.0f)));
    // Shows that this mesh does change the picture, so the identity found after the next line
    // comes from the percentage alone.
    EXPECT_FALSE(instance->Identity(0.0, clip));
    instance->SetDouble("Distortion Percentage", 0.0);
    EXPECT_TRUE(instance->Identity(0.0, clip));
}

TEST_F(OfxPluginTest, InBetweenTimeIsTheModulesKeyframeBlend)
{
    // Two keys with swirls of opposite sign and different strength, so the blend equals neither of
    // them.
    const std::vector<std::uint8_t> a = SwirlMesh(6.0f), b = SwirlMesh(-3.0f);
    auto instance = NewInstance(kOfxBitDepthFloat);
    instance->KeyCustom(kMesh, 0.0, Text(a));
    instance->KeyCustom(kMesh, 10.0, Text(b));
    // Time 4 between keys at 0 and 10 is the fraction 4 / 10 = 0.4, the weight given to the
    // module's own blend.
    const std::vector<std::uint8_t> blend = mv::InterpolateMeshes(a.data(), a.size(), b.data(), b.size(), 0.4);
    EXPECT_EQ(instance->Custom(kMesh, 4.0), Text(blend));
    // On a key the stored text comes back unchanged, and after the last key its value holds.
    EXPECT_EQ(instance->Custom(kMesh, 0.0), Text(a));
    EXPECT_EQ(instance->Custom(kMesh, 12.0), Text(b));

    ASSERT_EQ(RenderAll(*instance, 4.0), kOfxStatOK);
    const Pixels between = *instance->output;
    // A second instance with the blended mesh as a constant, rendered at the same time. Equal
    // bytes show that the render reads the interpolated value and not a neighbouring key.
    auto still = NewInstance(kOfxBitDepthFloat);
    still->SetCustom(kMesh, Text(blend));
    ASSERT_EQ(RenderAll(*still, 4.0), kOfxStatOK);
    EXPECT_EQ(between.bytes, still->output->bytes);
}

TEST_F(OfxPluginTest, UnreadableMeshRendersTheUnpaintedFrameWithAMessage)
{
    // Valid at the front but short of its last 100 bytes, so checking the first bytes alone would
    // not catch it.
    std::vector<std::uint8_t> truncated = SwirlMesh(6.0f);
    truncated.resize(truncated.size() - 100);
    std::vector<std::uint8_t> bad_magic = SwirlMesh(6.0f);
    // The exclusive or with a nonzero value is certain to change the first byte, whatever it was.
    bad_magic[0] ^= 0x55;
    // The cases fail at different stages: no prefix, no data after it, characters outside Base64,
    // another prefix before good data, and good Base64 whose bytes are not a mesh.
    const std::string cases[] = {"not a mesh", "mvdm1:", "mvdm1:@@@@", "mvdm2:" + mv::Base64Encode(SwirlMesh(6.0f)),
                                 Text(truncated), Text(bad_magic), Text({1, 2, 3})};
    for (const std::string &value : cases) {
        // A new instance for each case, so that a message left by one value cannot satisfy the
        // check for the next.
        auto instance = NewInstance(kOfxBitDepthFloat);
        instance->SetCustom(kMesh, value);
        std::string clip;
        EXPECT_TRUE(instance->Identity(0.0, clip)) << value;
        EXPECT_NE(instance->persistent_message.find("Distortion Mesh cannot be read"), std::string::npos) << value;
        // A host that renders anyway gets the source as it is.
        ASSERT_EQ(RenderAll(*instance), kOfxStatOK) << value;
        // The buffers can only be equal if the output also has the source's bounds, so this covers
        // the region of definition too.
        EXPECT_EQ(instance->output->bytes, instance->source->bytes) << value;
        // A readable value takes the message away.
        instance->SetCustom(kMesh, Text(SwirlMesh(6.0f)));
        // The identity query comes before the look at the message, so the plug-in has met the new
        // value by then.
        EXPECT_FALSE(instance->Identity(0.0, clip));
        EXPECT_TRUE(instance->persistent_message.empty());
    }
}

TEST_F(OfxPluginTest, AbortStopsBetweenBands)
{
    // Much larger than the other frames, so that the work left after an early abort is plain to
    // see.
    auto instance = NewInstance(kOfxBitDepthFloat, 640, 960);
    instance->SetCustom(kMesh, Text(SwirlMesh(6.0f)));
    const OfxRectD rod = instance->RegionOfDefinition(0.0);
    const OfxRectI window{static_cast<int>(rod.x1), static_cast<int>(rod.y1), static_cast<int>(rod.x2),
                          static_cast<int>(rod.y2)};
    instance->output = std::make_shared<Pixels>(kOfxBitDepthFloat, window);
    // A marker the render does not produce: the source's alpha is 1 throughout, and alpha does not
    // go below 0. Rows that still hold it were not written.
    const float unset = -1.0f;
    // The image is a plain byte buffer, so each float is copied in as four bytes.
    for (std::size_t k = 0; k < instance->output->bytes.size(); k += 4)
        std::memcpy(&instance->output->bytes[k], &unset, 4);
    // Set just before the render, so the host reports an abort from the first time it is asked.
    instance->abort_after = 0;
    EXPECT_NE(instance->Render(0.0, window), kOfxStatOK);
    int untouched_rows = 0;
    // One sample per row, the alpha of its first pixel, is enough to tell whether the row was
    // written.
    for (int y = window.y1; y < window.y2; ++y)
        untouched_rows += instance->output->At(window.x1, y, 3) == unset;
    // Bounds how often the plug-in asks. A count that kept rising would mean that it went on with
    // further bands after the answer.
    EXPECT_LE(instance->abort_calls.load(), 2);
    EXPECT_GT(untouched_rows, (window.y2 - window.y1) / 2) << "the render went on after the abort";
}

// ---- Painting in the viewer ----

struct PaintedStroke {
    const char *tool;  // the "Tool" popup's choice
    double size;
    // Held from before the pen goes down until after it comes up, thus for the whole stroke.
    bool alt, shift;
    std::vector<std::array<double, 3>> samples;  // layer x, y (down), seconds since the previous
};

// Strokes played as pen events through the overlay store the same mesh as
// `merivane paint` plays from a stroke file, one edit block per stroke. The
// sample times are whole 1/64 s, so the host's clock differences are the
// file's times exactly. Where the command line cannot run (the Win64 bundle
// under Wine) the stored mesh is held to being readable and painted, and the
// edit blocks, the V key and the brush outline are checked as here.
TEST_F(OfxPluginTest, PenEventsPaintWhatMerivanePaintPaints)
{
    // The order matters for the two Clone entries: the Alt-click picks the source that the next
    // stroke copies from. Selection is there to show that a drag with it leaves the mesh alone.
    const std::vector<PaintedStroke> strokes = {
        {"Warp", 30, false, false, {{20, 30, 0}, {26, 31, 0.015625}, {33, 33, 0.015625}, {41, 36, 0.03125}}},
        {"Twirl Clockwise", 24, false, true, {{60, 40, 0}, {61, 41, 0.25}, {62, 41, 0.25}}},
        {"Bloat", 40, true, false, {{48, 20, 0}, {50, 22, 0.0625}, {53, 25, 0.015625}}},
        {"Clone", 20, true, false, {{10, 10, 0}}},
        {"Clone", 20, false, false, {{70, 50, 0}, {74, 52, 0.015625}, {78, 55, 0.015625}, {80, 57, 0.015625}}},
        {"Selection", 20, false, false, {{30, 30, 0}, {40, 40, 0.015625}}},
    };
#if MV_OFX_TEST_COMMAND_LINE
    // The stroke file for the command line.
    std::string json = R"({"format": "merivane-strokes", "version": 1, "layer": [96, 72], "strokes": [)";
    for (std::size_t k = 0; k < strokes.size(); ++k) {
        const PaintedStroke &st = strokes[k];
        // Left out of the file, so the expected mesh comes from the painting tools and the clone
        // pick only. The comma logic counts k and therefore needs the skipped stroke not to be
        // first.
        if (std::string(st.tool) == "Selection")
            continue;
        json += std::string(k ? "," : "") + R"({"Tool": ")" + st.tool + R"(", "Brush Size": )" +
                std::to_string(st.size) + R"(, "alt": )" + (st.alt ? "true" : "false") + R"(, "shift": )" +
                (st.shift ? "true" : "false") + R"(, "samples": [)";
        for (std::size_t j = 0; j < st.samples.size(); ++j) {
            char sample[96];
            // Seventeen significant digits bring a double back unchanged, so both sides paint from
            // identical positions and times.
            std::snprintf(sample, sizeof sample, "%s[%.17g, %.17g, %.17g]", j ? "," : "", st.samples[j][0],
                          st.samples[j][1], st.samples[j][2]);
            json += sample;
        }
        json += "]}";
    }
    json += "]}";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(Path("strokes.json")) << json;
    const mv::test::Outcome o = Merivane("paint '" + Path("strokes.json") + "' -o '" + Path("painted.mvdm") + "'");
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string expected = Slurp(Path("painted.mvdm"));
    // More than a bare header, so the comparison below is not between two meshes without content.
    ASSERT_GT(expected.size(), mv::kMeshHeaderSize);
#endif

    auto instance = NewInstance(kOfxBitDepthFloat);
    mvofx::TestOverlay overlay(*instance);
    // In the popup's order, since the position found here becomes the choice: Clone is 8 and
    // Selection 10, the numbers used further down.
    const std::vector<std::string> tools = {"Warp", "Turbulence", "Twirl Clockwise", "Twirl Counterclockwise",
                                            "Pucker", "Bloat", "Shift Pixels", "Reflection", "Clone",
                                            "Reconstruction", "Selection"};
    const OfxPointD scale{1.0, 1.0};
    // The starting time is arbitrary; strokes are timed by differences between clock values.
    double clock = 100.0;
    int painting = 0;
    for (const PaintedStroke &st : strokes) {
        const int tool = static_cast<int>(std::find(tools.begin(), tools.end(), st.tool) - tools.begin());
        instance->SetChoice("Tool", tool);
        instance->SetDouble("Brush Size", st.size);
        char alt[] = "", shift[] = "";
        if (st.alt)
            overlay.keyDownAction(0.0, scale, kOfxKey_Alt_L, alt);
        if (st.shift)
            overlay.keyDownAction(0.0, scale, kOfxKey_Shift_L, shift);
        for (std::size_t j = 0; j < st.samples.size(); ++j) {
            // Advanced before the event is sent, so the plug-in sees the pause that belongs to
            // this sample.
            clock += st.samples[j][2];
            mvofx::SetHostClock(clock);
            // A position mirrors about kH, not kH - 1 as a pixel row does: layer y 30 becomes 72 -
            // 30 = 42.
            const OfxPointD pos{st.samples[j][0], kH - st.samples[j][1]};  // canonical: y up
            const OfxPointI view{0, 0};
            if (j == 0)
                overlay.penDownAction(0.0, scale, pos, view, 1.0);
            else if (j + 1 < st.samples.size())
                overlay.penMotionAction(0.0, scale, pos, view, 1.0);
            // A separate test rather than a further else, because a stroke of one sample, such as
            // the clone pick, needs both pen down and pen up at the same point.
            if (j + 1 == st.samples.size())
                overlay.penUpAction(0.0, scale, pos, view, 1.0);
        }
        if (st.alt)
            overlay.keyUpAction(0.0, scale, kOfxKey_Alt_L, alt);
        if (st.shift)
            overlay.keyUpAction(0.0, scale, kOfxKey_Shift_L, shift);
        // Counts the strokes that should open an edit block: not Selection, and not the Alt-click
        // of Clone. Of the six strokes, four remain.
        painting += tool != 10 && !(tool == 8 && st.alt);
    }
    std::vector<std::uint8_t> painted;
    const std::string value = instance->Custom(kMesh, 0.0);
    ASSERT_EQ(value.rfind("mvdm1:", 0), 0u);
    ASSERT_TRUE(mv::Base64Decode(value.substr(6), painted));
#if MV_OFX_TEST_COMMAND_LINE
    // Compared byte for byte, header included.
    EXPECT_TRUE(std::string(painted.begin(), painted.end()) == expected) << "the overlay painted another mesh";
#else
    mv::FieldStore field;
    ASSERT_TRUE(mv::ParseMesh(painted.data(), painted.size(), field, nullptr));
    float largest = 0.0f;
    // Visits the nodes that lie on the layer and keeps the longest shift among them.
    for (int j = 0; j * field.spacing < kH; ++j)
        for (int i = 0; i * field.spacing < kW; ++i) {
            float dx = 0.0f, dy = 0.0f;
            field.NodeAt(i, j, dx, dy);
            largest = std::max(largest, std::hypot(dx, dy));
        }
    EXPECT_GT(largest, 1.0f) << "the strokes moved nothing";
#endif

    // One balanced edit block per painting stroke.
    for (std::size_t k = 0; k + 1 < instance->edit_log.size(); k += 2) {
        // Entries are taken in pairs, which also rules out one block opened inside another.
        EXPECT_EQ(instance->edit_log[k], "begin Merivane Stroke");
        EXPECT_EQ(instance->edit_log[k + 1], "end");
    }
    // The loop above would accept an empty log; the total, 4 * 2 = 8 entries, makes sure that
    // every painting stroke was recorded.
    EXPECT_EQ(instance->edit_log.size(), static_cast<std::size_t>(painting) * 2);

    // V picks Selection, which paints nothing.
    char v[] = "v";
    // Moves the tool away from Selection, where the last stroke left it, so the key has something
    // to change.
    instance->SetChoice("Tool", 0);
    EXPECT_EQ(overlay.keyDownAction(0.0, scale, kOfxKey_v, v), kOfxStatOK);
    EXPECT_EQ(instance->Choice("Tool"), 10);
    overlay.penDownAction(0.0, scale, OfxPointD{40, 40}, OfxPointI{0, 0}, 1.0);
    overlay.penUpAction(0.0, scale, OfxPointD{60, 40}, OfxPointI{0, 0}, 1.0);
    // The stored text and the length of the edit log are both as before the drag: no write, and no
    // empty edit block either.
    EXPECT_EQ(instance->Custom(kMesh, 0.0), value);
    EXPECT_EQ(instance->edit_log.size(), static_cast<std::size_t>(painting) * 2);

    // Selection draws no brush; a painting tool draws its outline at the pen
    // through the Draw Suite: one closed line of the brush's diameter.
    mvofx::DrawRecord none;
    // This hover also sets the place of the second drawing below, as no pen event comes between
    // the two.
    overlay.penMotionAction(0.0, scale, OfxPointD{30, 40}, OfxPointI{0, 0}, 1.0);
    overlay.Draw(0.0, none);
    EXPECT_TRUE(none.calls.empty());
    instance->SetChoice("Tool", 0);
    instance->SetDouble("Brush Size", 36.0);
    mvofx::DrawRecord outline;
    ASSERT_EQ(overlay.Draw(0.0, outline), kOfxStatOK);
    ASSERT_FALSE(outline.calls.empty());
    // The log entry names the primitive and its point count; as the last call, it is the stroke
    // itself, after any colour or width was set.
    EXPECT_EQ(outline.calls.back(), "draw " + std::to_string(kOfxDrawPrimitiveLineLoop) + " 64");
    ASSERT_EQ(outline.points.size(), 64u);
    for (const OfxPointD &p : outline.points)
        EXPECT_NEAR(std::hypot(p.x - 30.0, p.y - 40.0), 18.0, 1e-9);
}

// A Freeze clip keeps the nodes under its alpha still, so the pixels they
// alone shape stay as they were; beside it the stroke moves the picture.
TEST_F(OfxPluginTest, FreezeClipKeepsThePixelsUnderIt)
{
    auto instance = NewInstance(kOfxBitDepthFloat);
    instance->freeze = std::make_shared<Pixels>(kOfxBitDepthFloat, OfxRectI{0, 0, kW, kH});
    // Sets only alpha, and only for x below 48, so the edge of the matte runs down the middle of
    // the layer.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW / 2; ++x)
            instance->freeze->Set(x, y, 3, 1.0);
    mvofx::TestOverlay overlay(*instance);
    instance->SetDouble("Brush Size", 40.0);  // reaches no node left of the layer
    const OfxPointD scale{1.0, 1.0};
    double clock = 5.0;
    mvofx::SetHostClock(clock);
    // The stroke starts inside the frozen half and crosses into the free one: the third motion is
    // at 38 + 3.5 * 3 = 48.5, past the edge at 48.
    overlay.penDownAction(0.0, scale, OfxPointD{38, 36}, OfxPointI{0, 0}, 1.0);
    for (int k = 1; k <= 12; ++k) {
        // Steps of 1/64 s are exact in binary, so the intervals do not drift.
        mvofx::SetHostClock(clock += 0.015625);
        overlay.penMotionAction(0.0, scale, OfxPointD{38.0 + 3.5 * k, 36.0 + k}, OfxPointI{0, 0}, 1.0);
    }
    overlay.penUpAction(0.0, scale, OfxPointD{80, 48}, OfxPointI{0, 0}, 1.0);

    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(mv::Base64Decode(instance->Custom(kMesh, 0.0).substr(6), bytes));
    mv::FieldStore field;
    ASSERT_TRUE(mv::ParseMesh(bytes.data(), bytes.size(), field, nullptr));
    int frozen_moved = 0, free_moved = 0;
    // Goes two nodes beyond the layer on each side, so that a shift stored just outside the frame
    // is counted too.
    for (int j = -2; j * field.spacing < kH + 2 * field.spacing; ++j)
        for (int i = -2; i * field.spacing < kW + 2 * field.spacing; ++i) {
            float dx = 0.0f, dy = 0.0f;
            field.NodeAt(i, j, dx, dy);
            // Compared with exactly zero: a frozen node must not move at all, not even by a
            // rounding error.
            const bool moved = dx != 0.0f || dy != 0.0f;
            (i * field.spacing < kW / 2 ? frozen_moved : free_moved) += moved;
        }
    EXPECT_EQ(frozen_moved, 0);
    // Without movement on the free side, the zero above would also hold for a stroke that painted
    // nothing.
    EXPECT_GT(free_moved, 0);

    ASSERT_EQ(RenderAll(*instance), kOfxStatOK);
    // Pixels two node spacings inside the matte read only frozen nodes.
    const int inside = static_cast<int>(kW / 2 - 2 * field.spacing) - 1;
    // Pixels from inside up to the matte's edge count for neither side, because they may blend
    // frozen and free nodes. With a node spacing of 8, inside would be 48 - 16 - 1 = 31.
    int changed_inside = 0, changed_outside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 4; ++c) {
                // Both images count y upwards, so no row is mirrored; equality is exact because
                // the untouched part must be the source itself.
                const bool same = instance->output->At(x, y, c) == instance->source->At(x, y, c);
                if (x < inside)
                    changed_inside += !same;
                else if (x >= kW / 2)
                    changed_outside += !same;
            }
    EXPECT_EQ(changed_inside, 0);
    EXPECT_GT(changed_outside, 0);
}

}  // namespace
