// The sample strokes (samples/strokes.json) played as pen events through
// the viewer overlay store the same mesh as `merivane paint` stores from the
// file, byte for byte, with one balanced edit block per painting stroke.
//
// A host has no sample times, only its clock: the overlay measures a drag's
// time as the difference of two clock readings. The test's clock reads, at
// each sample, the time the player counts for it (0 at the pen down, then
// the running sum of the file's "dt"), so both see the same instants and
// the same commits.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base64.h"
#include "cli_fixture.h"
#include "mesh_format.h"
#include "ofxKeySyms.h"
#include "ofx_test_host.h"

namespace {

namespace H = OFX::Host;
using Json = nlohmann::json;

class OfxSampleStrokes : public mv::test::CliTest {};

// The brush values a stroke may set: every choice, double and boolean
// parameter of the plug-in that a stroke names, back to its default first.
void SetStrokeValues(mvofx::TestInstance &instance, const Json &stroke)
{
    static const std::vector<std::string> kBrush = {"Tool",           "Brush Size",   "Brush Pressure",
                                                    "Brush Hardness", "Turbulent Jitter", "Clone Offset",
                                                    "Reconstruction Mode", "Mirror Painting"};
    const auto &params = mvofx::TestHostSession::Get().plugin()->getContext(kOfxImageEffectContextFilter)->getParams();
    for (const std::string &name : kBrush) {
        const H::Property::Set &p = params.at(name)->getProperties();
        const std::string type = params.at(name)->getType();
        const bool given = stroke.contains(name);
        if (type == kOfxParamTypeChoice) {
            int value = p.getIntProperty(kOfxParamPropDefault);
            if (given) {
                value = -1;
                for (int c = 0; c < p.getDimension(kOfxParamPropChoiceOption); ++c)
                    if (p.getStringProperty(kOfxParamPropChoiceOption, c) == stroke[name].get<std::string>())
                        value = c;
                ASSERT_GE(value, 0) << name << ": " << stroke[name];
            }
            instance.SetChoice(name, value);
        } else if (type == kOfxParamTypeDouble) {
            instance.SetDouble(name, given ? stroke[name].get<double>() : p.getDoubleProperty(kOfxParamPropDefault));
        } else {
            instance.SetBool(name, given ? stroke[name].get<bool>() : p.getIntProperty(kOfxParamPropDefault) != 0);
        }
    }
}

TEST_F(OfxSampleStrokes, PenEventsStoreWhatMerivanePaintStores)
{
    const std::string file = std::string(MV_SAMPLE_DIR) + "/strokes.json";
    const mv::test::Outcome o = Merivane("paint '" + file + "' -o '" + Path("painted.mvdm") + "'");
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string expected = Slurp(Path("painted.mvdm"));
    ASSERT_GT(expected.size(), mv::kMeshHeaderSize);

    std::ifstream in(file);
    const Json doc = Json::parse(in);
    const double w = doc["layer"][0].get<double>(), h = doc["layer"][1].get<double>();
    auto instance = mvofx::TestHostSession::Get().NewInstance();
    instance->source_rod = OfxRectD{0.0, 0.0, w, h};
    const double ox = doc.contains("offset") ? doc["offset"][0].get<double>() : 0.0;
    const double oy = doc.contains("offset") ? doc["offset"][1].get<double>() : 0.0;
    instance->SetDouble2D("Distortion Mesh Offset", ox, -oy);  // canonical: y up
    mvofx::TestOverlay overlay(*instance);

    const OfxPointD scale{1.0, 1.0};
    const OfxPointI view{0, 0};
    const auto at = [h](const Json &p) { return OfxPointD{p[0].get<double>(), h - p[1].get<double>()}; };
    const auto key = [&](int symbol, bool down) {
        char text[] = "";
        down ? overlay.keyDownAction(0.0, scale, symbol, text) : overlay.keyUpAction(0.0, scale, symbol, text);
    };
    int painting = 0;
    for (const Json &stroke : doc["strokes"]) {
        ASSERT_FALSE(stroke.contains("freeze")) << "the overlay's Freeze is a clip, not a mask outline";
        ASSERT_FALSE(stroke.contains("stroke_number")) << "the overlay numbers its strokes itself";
        SetStrokeValues(*instance, stroke);
        const bool alt = stroke.value("alt", false), shift = stroke.value("shift", false);
        if (stroke.contains("clone_source")) {  // an Alt-click of the Clone tool
            key(kOfxKey_Alt_L, true);
            overlay.penDownAction(0.0, scale, at(stroke["clone_source"]), view, 1.0);
            overlay.penUpAction(0.0, scale, at(stroke["clone_source"]), view, 1.0);
            key(kOfxKey_Alt_L, false);
        }
        if (alt)
            key(kOfxKey_Alt_L, true);
        if (shift)
            key(kOfxKey_Shift_L, true);
        const Json &samples = stroke["samples"];
        double t = 0.0;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            if (k > 0)
                t += samples[k][2].get<double>();
            mvofx::SetHostClock(t);
            const OfxPointD p = at(samples[k]);
            if (k == 0)
                overlay.penDownAction(0.0, scale, p, view, 1.0);
            else if (k + 1 < samples.size())
                overlay.penMotionAction(0.0, scale, p, view, 1.0);
            if (k + 1 == samples.size())
                overlay.penUpAction(0.0, scale, p, view, 1.0);
        }
        if (alt)
            key(kOfxKey_Alt_L, false);
        if (shift)
            key(kOfxKey_Shift_L, false);
        const std::string tool = stroke["Tool"].get<std::string>();
        painting += tool != "Selection" && !(tool == "Clone" && alt);
    }
    ASSERT_GT(painting, 5);

    const std::string value = instance->Custom("Distortion Mesh", 0.0);
    ASSERT_EQ(value.rfind("mvdm1:", 0), 0u);
    std::vector<std::uint8_t> painted;
    ASSERT_TRUE(mv::Base64Decode(value.substr(6), painted));
    EXPECT_TRUE(std::string(painted.begin(), painted.end()) == expected) << "the overlay painted another mesh";
    ASSERT_EQ(instance->edit_log.size(), static_cast<std::size_t>(painting) * 2);
    for (std::size_t k = 0; k < instance->edit_log.size(); k += 2) {
        EXPECT_EQ(instance->edit_log[k], "begin Merivane Stroke");
        EXPECT_EQ(instance->edit_log[k + 1], "end");
    }
}

}  // namespace
