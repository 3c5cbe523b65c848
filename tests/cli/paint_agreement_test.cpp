// One mouse path painted twice: as panel events through the effect module
// in the headless host (Layer panel at zoom 1, integer panel points, the
// host's clock), and as a stroke file through merivane paint. The stored
// meshes must be identical after every stroke.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "host.h"
#include "input_state.h"
#include "module.h"
#include "params.h"
#include "render.h"
#include "param_values.h"

namespace {

using mv::headless::Host;
using mv::headless::HostOptions;
using mv::headless::Module;
using mv::headless::Panel;
using mv::test::CliTest;
using mv::test::Outcome;
using Bytes = std::vector<std::uint8_t>;

// One pointer sample in whole layer pixels. The first sample of a path has dt 0: Play never reads
// it, while the stroke file carries it as written.
struct Point {
    A_long h, v;
    double dt;  // seconds since the previous point; binary fractions, so clock sums are exact
};

// A freeze mask both ways: the layer's mask for the panel, the stroke
// file's "freeze" for the player.
struct FreezeMask {
    std::vector<AEGP_MaskVertex> vertices;
    AEGP_TwoDVal feather{0.0, 0.0};
    double expansion = 0.0;
    double opacity = 100.0;
    bool inverted = false;
};

// One stroke, the single source for both sides: SetControls and Play turn it into parameters, a
// mask and mouse events, and Json writes it out for the player. A field added here has to reach
// both routes, or the two meshes are painted from different settings.
struct Gesture {
    std::string tool;
    double size = 64.0, pressure = 50.0, hardness = 0.0, jitter = 70.0;
    std::string recon = "Revert", mirror = "Off";
    bool aligned = false, alt = false, shift = false;
    std::vector<Point> path = {};
    // Borrowed, not owned: the mask must outlive every gesture that points to it. Null means no
    // freeze mask, which becomes mask id 0 in the panel and a missing "freeze" key in the file.
    const FreezeMask *freeze = nullptr;
};

constexpr double kTick = 1.0 / 64.0;

// Yields steps + 1 points with both ends exact. The division is done in integers after the
// multiplication, so inner points are cut to whole pixels: 100 to 112 in 8 steps gives 100, 101,
// 103, 104, 106, 107, 109, 110, 112. A steps of 0 would divide by zero.
std::vector<Point> Line(A_long h0, A_long v0, A_long h1, A_long v1, int steps, double dt = kTick)
{
    std::vector<Point> out;
    for (int k = 0; k <= steps; ++k)
        out.push_back({h0 + (h1 - h0) * k / steps, v0 + (v1 - v0) * k / steps, k ? dt : 0.0});
    return out;
}

// The pointer held near one place, wandering a pixel, at uneven intervals.
std::vector<Point> Hold(A_long h, A_long v, int samples)
{
    // For h = 200, v = 120 the samples begin (199, 120), (200, 120), (201, 121), (199, 121), (200,
    // 120), with waits of 0, 1/64, 1/64, 3/128 and 1/64 s before them.
    std::vector<Point> out;
    for (int k = 0; k < samples; ++k)
        out.push_back({h + (k % 3) - 1, v + ((k / 2) % 2), k == 0 ? 0.0 : (k % 3 == 0 ? 3.0 / 128.0 : kTick)});
    return out;
}

// Seventeen significant digits bring a double back unchanged when it is parsed. Fewer could round
// a value in the file, and the player would then start from other input than the panel.
std::string Number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Strings go in unescaped, so tool and mode names must hold no quotes or backslashes. Each sample
// becomes [h, v, dt], and each mask vertex becomes position, incoming tangent, outgoing tangent.
std::string Json(const Gesture &g)
{
    std::string s = "{\"Tool\": \"" + g.tool + "\", \"Brush Size\": " + Number(g.size) +
                    ", \"Brush Pressure\": " + Number(g.pressure) + ", \"Brush Hardness\": " + Number(g.hardness) +
                    ", \"Turbulent Jitter\": " + Number(g.jitter) + ", \"Reconstruction Mode\": \"" + g.recon +
                    "\", \"Mirror Painting\": \"" + g.mirror + "\", \"Clone Offset\": " + (g.aligned ? "true" : "false") +
                    ", \"alt\": " + (g.alt ? "true" : "false") + ", \"shift\": " + (g.shift ? "true" : "false");
    if (g.freeze) {
        s += ", \"freeze\": {\"vertices\": [";
        for (std::size_t k = 0; k < g.freeze->vertices.size(); ++k) {
            const AEGP_MaskVertex &v = g.freeze->vertices[k];
            s += std::string(k ? ", [" : "[") + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.tan_in_x) + ", " +
                 Number(v.tan_in_y) + ", " + Number(v.tan_out_x) + ", " + Number(v.tan_out_y) + "]";
        }
        s += "], \"feather\": [" + Number(g.freeze->feather.x) + ", " + Number(g.freeze->feather.y) +
             "], \"expansion\": " + Number(g.freeze->expansion) + ", \"opacity\": " + Number(g.freeze->opacity) +
             ", \"inverted\": " + (g.freeze->inverted ? "true" : "false") + "}";
    }
    s += ", \"samples\": [";
    for (std::size_t k = 0; k < g.path.size(); ++k)
        s += std::string(k ? ", [" : "[") + std::to_string(g.path[k].h) + ", " + std::to_string(g.path[k].v) + ", " +
             Number(g.path[k].dt) + "]";
    return s + "]}";
}

// Keeps one module and one host alive for a whole test, so strokes build on the mesh left by the
// ones before. The size and offset constants feed both the host in SetUp and the header of the
// stroke file, which keeps the two sides on the same geometry.
class PaintAgreementTest : public CliTest {
protected:
    static constexpr A_long kWidth = 320, kHeight = 240;
    static constexpr double kOffsetX = 6.5, kOffsetY = -3.25;

    void SetUp() override
    {
        CliTest::SetUp();
        std::string error;
        // A fresh copy: its stroke counter starts at 1, as the player's does.
        module_ = Module::Load(mv::headless::ModulePath(MV_MODULE_PATH), true, &error);
        // A fatal failure here leaves host_ null, which is why TearDown tests it before use.
        ASSERT_TRUE(module_) << error;
        HostOptions options;
        options.width = kWidth;
        options.height = kHeight;
        host_ = std::make_unique<Host>(*module_, options);
        host_->scene().layer.source_width = kWidth;
        host_->scene().layer.source_height = kHeight;
        host_->scene().comp.width = kWidth;
        host_->scene().comp.height = kHeight;
        // Comes after the layer and comp sizes are set, since centring depends on them.
        host_->scene().CentreLayer();
        ASSERT_EQ(host_->GlobalSetup(), PF_Err_NONE);
        ASSERT_EQ(host_->ParamsSetup(), PF_Err_NONE);
        mv::headless::SetPointValue(*host_, mv::kParamMeshOffset, kOffsetX, kOffsetY);
    }

    void TearDown() override
    {
        // Close comes before the leak and fault lists are read, so that whatever it releases or
        // reports is counted. The host goes before the module because it was built on a reference
        // to it.
        if (host_) {
            host_->Close();
            for (const std::string &leak : host_->Leaks())
                ADD_FAILURE() << "host object leaked: " << leak;
            for (const std::string &fault : host_->Faults())
                ADD_FAILURE() << "host fault: " << fault;
            host_.reset();
        }
        mv::headless::ResetInputState();
        module_.reset();
        CliTest::TearDown();
    }

    // Turns a popup's label into its one-based choice by walking the text between bars. With
    // "A|B|C" and "B", the first piece "A" fails, start moves to 2, choice becomes 2 and "B"
    // matches. An unknown name records a test failure and falls back to 1.
    A_long ChoiceOf(A_long index, const std::string &name) const
    {
        const std::string &text = host_->params().at(index).text;
        A_long choice = 1;
        std::size_t start = 0;
        for (;;) {
            const std::size_t bar = text.find('|', start);
            // For the last label bar is npos, and substr clamps the huge length to the end of the
            // text.
            if (text.substr(start, bar - start) == name)
                return choice;
            if (bar == std::string::npos)
                break;
            start = bar + 1;
            ++choice;
        }
        ADD_FAILURE() << "no choice " << name;
        return 1;
    }

    // Every control is written for every gesture, defaults included, because the host keeps its
    // values between strokes and a setting left from the previous one would not be in the file.
    void SetControls(const Gesture &g, AEGP_MaskIDVal mask_id)
    {
        Host &host = *host_;
        mv::headless::SetPopupValue(host, mv::kParamTool, ChoiceOf(mv::kParamTool, g.tool));
        mv::headless::SetFloatValue(host, mv::kParamBrushSize, g.size);
        mv::headless::SetFloatValue(host, mv::kParamBrushPressure, g.pressure);
        mv::headless::SetFloatValue(host, mv::kParamBrushHardness, g.hardness);
        mv::headless::SetFloatValue(host, mv::kParamTurbulentJitter, g.jitter);
        mv::headless::SetPopupValue(host, mv::kParamReconstructionMode, ChoiceOf(mv::kParamReconstructionMode, g.recon));
        mv::headless::SetPopupValue(host, mv::kParamMirrorPainting, ChoiceOf(mv::kParamMirrorPainting, g.mirror));
        // The checkbox and the mask parameter are changed in a copy of their current definition,
        // so the other fields go back as they were.
        PF_ParamDef aligned = host.params().at(mv::kParamCloneOffset).def;
        aligned.u.bd.value = g.aligned ? 1 : 0;
        host.SetValue(mv::kParamCloneOffset, aligned);
        PF_ParamDef freeze = host.params().at(mv::kParamFreezeMask).def;
        freeze.u.path_d.path_id = mask_id;
        host.SetValue(mv::kParamFreezeMask, freeze);
    }

    // Plays the gesture as the host delivers a mouse drag.
    void Play(Panel &panel, const Gesture &g)
    {
        // The mask is added first because SetControls needs the id that the scene hands out.
        AEGP_MaskIDVal mask_id = 0;
        if (g.freeze) {
            mv::headless::Mask mask;
            mask.outline.value.vertices = g.freeze->vertices;
            mask.outline.value.closed = true;
            mask.feather = g.freeze->feather;
            mask.expansion = g.freeze->expansion;
            mask.opacity = g.freeze->opacity;
            mask.inverted = g.freeze->inverted;
            mask_id = host_->scene().AddMask(mask);
        }
        SetControls(g, mask_id);
        const PF_Modifiers mods =
            static_cast<PF_Modifiers>((g.alt ? PF_Mod_OPT_ALT_KEY : 0) | (g.shift ? PF_Mod_SHIFT_KEY : 0));
        // Separates this stroke from the last one by half a second. The pause isn't written to the
        // stroke file, so the stored mesh must not depend on it.
        host_->AdvanceClock(0.5);
        // The path must have at least one point. The first is the click, the last is the release,
        // and those between are drags; the clock moves before each event so that it arrives at its
        // own time.
        panel.Click(g.path[0].h, g.path[0].v, mods);
        for (std::size_t k = 1; k < g.path.size(); ++k) {
            host_->AdvanceClock(g.path[k].dt);
            if (k + 1 < g.path.size())
                panel.Drag(g.path[k].h, g.path[k].v, mods);
            else
                panel.Release(g.path[k].h, g.path[k].v, mods);
        }
        // A one-point path never enters the loop, so the button goes up where it went down, with
        // no time passed.
        if (g.path.size() == 1)
            panel.Release(g.path[0].h, g.path[0].v, mods);
        EXPECT_FALSE(panel.dragging()) << g.tool;
    }

    std::unique_ptr<Module> module_;
    std::unique_ptr<Host> host_;
};

// Paints all gestures through the panel first, keeping a copy of the mesh after each, then gives
// the same list to the command line in one run and compares stroke by stroke. The first mismatch
// therefore names the stroke where the two sides part.
TEST_F(PaintAgreementTest, PanelEventsAndTheStrokeFileStoreTheSameMeshes)
{
    // A 60-pixel square whose right side bows outwards through its tangents. Feather differs in x
    // and y, and expansion and opacity are off their defaults, so a swapped or dropped field has a
    // chance to show.
    FreezeMask freeze;
    freeze.vertices = {{130, 70, 0, 0, 0, 0}, {190, 70, 0, 0, 12, 10}, {190, 130, 12, -10, 0, 0}, {130, 130, 0, 0, 0, 0}};
    freeze.feather = {4.0, 8.0};
    freeze.expansion = 2.0;
    freeze.opacity = 80.0;

    std::vector<Gesture> gestures;
    auto add = [&](Gesture g) { gestures.push_back(std::move(g)); return &gestures.back(); };
    {
        Gesture g{"Warp"};
        g.size = 80;
        g.pressure = 60;
        g.hardness = 20;
        g.mirror = "Left and Right";
        g.path = Line(100, 100, 140, 112, 8);
        // The pointer rests before the button goes up: nothing changes after
        // the last live commit.
        g.path.push_back({140, 112, 1.0 / 32.0});
        g.path.push_back({140, 112, 1.0 / 32.0});
        add(g);
    }
    {
        Gesture g{"Twirl Clockwise"};
        g.size = 90;
        g.pressure = 40;
        g.alt = true;
        g.path = Hold(200, 120, 12);
        add(g);
    }
    {
        // The third gesture, index 2, is the one the last check expects to leave the mesh
        // unchanged. Inserting or moving gestures ahead of it means changing that index too.
        Gesture g{"Clone"};
        g.alt = true;
        g.path.push_back({110, 105, 0.0});
        add(g);
    }
    {
        // Relies on the pick made just before, so the clone gestures have to stay in this order.
        Gesture g{"Clone"};
        g.pressure = 100;
        g.aligned = true;
        g.path = Line(220, 60, 240, 70, 5);
        add(g);
    }
    {
        Gesture g{"Clone"};
        g.pressure = 100;
        g.aligned = true;
        g.shift = true;
        g.path = Line(60, 180, 70, 190, 3, 1.0 / 32.0);
        add(g);
    }
    {
        Gesture g{"Turbulence"};
        g.size = 70;
        g.jitter = 30;
        g.mirror = "All Four";
        g.path = Hold(160, 150, 9);
        add(g);
    }
    {
        Gesture g{"Pucker"};
        g.size = 100;
        g.pressure = 70;
        // The pointer is held around (150, 100), inside the mask outline, so the freeze bears on
        // this stroke.
        g.freeze = &freeze;
        g.path = Hold(150, 100, 7);
        add(g);
    }
    {
        Gesture g{"Reconstruction"};
        g.recon = "Amplitwist";
        g.path = Line(90, 100, 150, 110, 6);
        add(g);
    }
    {
        Gesture g{"Shift Pixels"};
        g.alt = true;
        g.path = Line(40, 40, 80, 60, 6);
        add(g);
    }
    {
        Gesture g{"Reflection"};
        g.size = 50;
        g.path = Line(200, 200, 260, 190, 7);
        add(g);
    }
    {
        Gesture g{"Bloat"};
        g.hardness = 50;
        g.mirror = "Top and Bottom";
        g.path = Hold(250, 60, 6);
        add(g);
    }
    {
        Gesture g{"Twirl Counterclockwise"};
        g.shift = true;
        g.path = Hold(80, 200, 5);
        add(g);
    }

    // With the half second added in Play, the first click falls at 100.5. Every wait is a multiple
    // of 1/128 s, so no rounding builds up in the clock.
    host_->SetClock(100.0);
    Panel &panel = host_->OpenPanel(PF_Window_LAYER);
    std::vector<Bytes> stored;
    for (const Gesture &g : gestures) {
        Play(panel, g);
        stored.push_back(host_->ArbBytesAt(mv::kParamDistortionMesh, 0));
    }
    panel.Close();

    std::string file = "{\"format\": \"merivane-strokes\", \"version\": 1, \"layer\": [" + std::to_string(kWidth) +
                       ", " + std::to_string(kHeight) + "], \"offset\": [" + Number(kOffsetX) + ", " +
                       Number(kOffsetY) + "], \"strokes\": [";
    for (std::size_t k = 0; k < gestures.size(); ++k)
        file += (k ? ",\n" : "\n") + Json(gestures[k]);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the command reads it.
    std::ofstream(Path("strokes.json")) << file << "]}";
    const Outcome r = Merivane("paint " + Path("strokes.json") + " -o " + Path("out.mvdm") + " --each " + Path("each"));
    // Fatal, because without a successful run there are no per-stroke files worth comparing.
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;

    // Starts from the empty mesh so that the first stroke, too, must change something. Without
    // this check, two sides that both painted nothing would agree.
    Bytes previous = mv::EmptyMesh();
    for (std::size_t k = 0; k < gestures.size(); ++k) {
        std::ifstream in(Path("each/stroke" + std::to_string(k + 1) + ".mvdm"), std::ios::binary);
        // The stream buffer iterators copy raw bytes, whitespace included. A file that can't be
        // opened gives an empty vector, which fails against any stored mesh that has bytes.
        const Bytes played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(played == stored[k]) << "after stroke " << k + 1 << " (" << gestures[k].tool << ")";
        // Every gesture but the clone pick paints.
        EXPECT_EQ(stored[k] == previous, k == 2) << "stroke " << k + 1;
        previous = stored[k];
    }
}

}  // namespace
