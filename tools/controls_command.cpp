/*
 * Draws the panel's custom rows into a PNG. Controls checks the command line and files and fills a
 * ControlsPicture; RenderControlsPicture opens a session without a GPU, puts the mesh and tool
 * into it, lays out the rows and has the effect draw them. Mesh and tool must be set before the
 * drawing, since the rows show them.
 */
#include "controls_command.h"

#include <cstdio>

#include "cli_session.h"
#include "drawbot_host.h"
#include "require_not_input.h"
#include "effect_controls_panel.h"
#include "param_index.h"
#include "stroke_params.h"

namespace mvtool {

// An option added here is accepted by the parser but has no effect until Controls reads it. The
// tool names are help text alone; --tool is matched against the popup's own options.
const CommandSpec kControlsCommand = {
    "controls",
    "draw the Effect Controls panel's custom rows",
    "merivane controls -o OUT.png [--mesh M.mvdm] [--tool NAME]\n"
    "                  [--theme dark|light] [--scale 1|2]",
    "Draws the Effect Controls panel's custom rows (the header, the tool picker and\n"
    "the mesh info row) as the effect module draws them in the host.",
    {
        {"options",
         {
             {"-o", "OUT.png", "the picture"},
             {"--mesh", "M.mvdm", "the Distortion Mesh the info row describes\n"
                                "(default: empty)"},
             {"--tool", "NAME", "the current tool (default warp): warp, turbulence,\n"
                                "twirl-clockwise, twirl-counterclockwise, pucker,\n"
                                "bloat, shift-pixels, reflection, clone,\n"
                                "reconstruction, selection"},
             {"--theme", "dark|light", "the host's interface colours (default dark)"},
             {"--scale", "1|2", "screen pixels per panel point (default 1)"},
         }},
    },
    "",
};

std::unique_ptr<mv::headless::Drawing> RenderControlsPicture(const ControlsPicture &picture)
{
    Session session(30);
    // With no mesh given nothing is set, and the effect keeps its starting value.
    if (!picture.mesh.empty())
        session.SetMesh(picture.mesh, false, 0, "--mesh");
    return session.With([&picture](mv::headless::Host &host) {
        mv::headless::DrawbotHost drawbot(host, picture.theme);
        // Edits a copy of the current definition, so its other fields go back unchanged. The popup
        // value is 1-based, as Choice returns it: the first name gives 1.
        PF_ParamDef tool = host.params().at(mv::kParamTool).def;
        tool.u.pd.value = Choice(picture.tool, "--tool", PopupOptionNames(host, mv::kParamTool));
        host.SetValue(mv::kParamTool, tool);

        const mv::headless::EffectControlsLayout layout = mv::headless::LayoutEffectControls(host, true);
        if (layout.rows.size() != 3)
            throw UserError("the effect module registered " + std::to_string(layout.rows.size()) +
                            " custom rows, not the header, the tool picker and the info row");
        auto drawing = std::make_unique<mv::headless::Drawing>(layout.width, layout.height, picture.scale);
        mv::headless::Panel &panel = host.OpenPanel(PF_Window_EFFECT);
        // A row left unhandled without an error would be missing from the picture, so it fails the
        // command too.
        for (const auto &row : mv::headless::DrawEffectControls(panel, drawbot, *drawing, layout)) {
            if (row.err != PF_Err_NONE || !row.handled)
                throw UserError("the effect did not draw row " + std::to_string(row.index) + " (error " +
                                std::to_string(row.err) + ")");
        }
        // Leaks and faults are only reported; the picture is still returned.
        for (const std::string &leak : drawbot.Leaks())
            std::fprintf(stderr, "merivane: DRAWBOT: %s\n", leak.c_str());
        for (const std::string &fault : drawbot.Faults())
            std::fprintf(stderr, "merivane: DRAWBOT: %s\n", fault.c_str());
        return drawing;
    });
}

int Controls(const Args &a)
{
    if (!a.positional.empty())
        throw UsageError("controls takes no file names besides its options");
    if (!a.Has("-o"))
        throw UsageError("controls needs -o OUT.png");
    // Checked before the session opens, so a bad path costs no rendering.
    RequireOutputFile(a.Get("-o"));
    ControlsPicture picture;
    if (a.Has("--mesh")) {
        picture.mesh = ReadMeshFile(a.Get("--mesh"));
        InputSet inputs;
        inputs.Add(a.Get("--mesh"));
        RequireNotInput(inputs, a.Get("-o"));
    }
    picture.tool = a.Get("--tool", "warp");
    if (!mv::headless::ParseTheme(a.Get("--theme", "dark"), &picture.theme))
        throw UsageError("--theme must be dark|light, not '" + a.Get("--theme") + "'");
    // The choice's position doubles as the scale: 2 is second in the list and gives 2, so the list
    // must keep this order without gaps.
    picture.scale = static_cast<int>(Choice(a.Get("--scale", "1"), "--scale", {"1", "2"}));

    const auto drawing = RenderControlsPicture(picture);
    std::string error;
    if (!drawing->WritePng(a.Get("-o"), &error))
        throw UserError(error);
    std::printf("wrote %s (%d x %d)\n", a.Get("-o").c_str(), drawing->pixel_width(), drawing->pixel_height());
    return 0;
}

}  // namespace mvtool
