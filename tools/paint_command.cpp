/*
 * Plays the strokes of a file one by one on a distortion mesh, writes the resulting mesh and,
 * given an image, renders that image through it. Paint checks options, paths, mesh, stroke file
 * and image first, so that a mistake in them is reported before any mesh is written. The session
 * opened for those checks supplies the parameters the stroke parser needs and later does the
 * rendering. The player carries the mesh from stroke to stroke, and its stored bytes feed the mesh
 * files and the final render alike. Failures leave as exceptions, which main turns into exit
 * codes.
 */
#include "paint_command.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "cli_session.h"
#include "field_store.h"
#include "require_not_input.h"
#include "mesh_format.h"
#include "paint_overlay.h"
#include "param_index.h"
#include "stroke_file.h"
#include "stroke_params.h"
#include "stroke_player.h"

namespace mvtool {

namespace fs = std::filesystem;

const CommandSpec kPaintCommand = {
    "paint",
    "play a stroke file on a distortion mesh",
    "merivane paint STROKES.json -o OUT.mvdm [--mesh START.mvdm] [--each DIR]\n"
    "               [--image IN --render OUT.png\n"
    "                [--overlay OUT.png [overlay options]]]",
    "Plays a stroke file (format \"merivane-strokes\", described in the README) on\n"
    "the brush engine with the rules of a Composition or Layer panel, and stores\n"
    "the resulting distortion mesh. Points are layer pixels, played exactly.",
    {
        {"options",
         {
             {"-o", "OUT.mvdm", "the mesh after the last stroke"},
             {"--mesh", "START.mvdm", "the mesh to paint on (default: an empty mesh)"},
             {"--each", "DIR", "also the mesh after every stroke:\n"
                               "DIR/stroke1.mvdm, DIR/stroke2.mvdm, ..."},
             {"--image", "IN", "the layer's image (its size must be the file's\n"
                              "\"layer\")"},
             {"--render", "OUT", "render the layer's rectangle through the painted mesh"},
             {"--overlay", "OUT.png", "with --image: the Layer panel as the painter sees\n"
                                      "it after the last stroke: the result with the\n"
                                      "effect's overlays drawn over it (brush outline and\n"
                                      "mirror copies where the stroke ended, clone marker)"},
         }},
        {"overlay options",
         {
             {"--zoom", "Z", "the panel's zoom for --overlay (default 1)"},
             {"--view-mesh", nullptr, "show the mesh view in --overlay"},
             {"--mesh-size", "small|medium|large", "(default medium)"},
             {"--mesh-color", "NAME", "gray, yellow, red, green, blue, cyan, magenta,\n"
                                      "white or black (default gray)"},
         }},
    },
    "The whole file is checked before anything is painted or written.",
};

namespace {

// Through a temporary name, so a failure leaves no partial file.
void WriteFileBytes(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::string why;
    if (!mv::platform::WriteFileAtomically(path, bytes.data(), bytes.size(), why))
        throw UserError(path + ": " + why);
}

}  // namespace

int Paint(const Args &a)
{
    if (a.positional.size() != 1)
        throw UsageError("paint takes one stroke file");
    if (!a.Has("-o"))
        throw UsageError("paint needs -o OUT.mvdm");
    // Each needs the other: an image without an output would be loaded for nothing, and a render
    // has no layer without an image. The test passes when both are given or both are missing.
    if (a.Has("--image") != a.Has("--render"))
        throw UsageError("--image and --render go together");
    if (a.Has("--overlay") && !a.Has("--image"))
        throw UsageError("--overlay needs --image");
    // Without --overlay there is no picture for them to change.
    if (!a.Has("--overlay"))
        for (const char *option : {"--zoom", "--mesh-size", "--mesh-color", "--view-mesh"})
            if (a.Has(option) || a.flags.count(option) != 0)
                throw UsageError(std::string(option) + " is an --overlay option; add --overlay OUT.png");
    // The words given to --mesh-size and --mesh-color are only carried along here. They can be
    // matched to popup values once a session exists, since the choices come from the host.
    OverlayOptions overlay = ReadOverlayOptions(a);
    const std::string path = a.positional[0];
    const std::string out_path = a.Get("-o");

    // Everything is read and checked before the first stroke is painted.
    // -o may name the --mesh it paints onto: that mesh is read whole before
    // the first stroke, and -o is written by replacing the file at the end.
    InputSet inputs;
    inputs.Add(path);
    if (a.Has("--image"))
        inputs.Add(a.Get("--image"));
    // Two sets, because the start mesh is a forbidden target for the pictures but not for -o. With
    // --mesh a.mvdm, -o a.mvdm passes while --render a.mvdm is checked against the mesh too.
    InputSet inputs_and_mesh = inputs;
    if (a.Has("--mesh"))
        inputs_and_mesh.Add(a.Get("--mesh"));
    for (const char *output : {"-o", "--render", "--overlay"}) {
        if (!a.Has(output))
            continue;
        RequireOutputFile(a.Get(output));
        RequireNotInput(std::string(output) == "-o" ? inputs : inputs_and_mesh, a.Get(output));
    }
    if (a.Has("--render"))
        RequireOutputImage(a.Get("--render"));
    const std::vector<std::uint8_t> text = ReadFile(path);
    std::vector<std::uint8_t> start = mv::EmptyMesh();
    if (a.Has("--mesh")) {
        const std::string mesh_path = a.Get("--mesh");
        start = ReadMeshFile(mesh_path);
        // Parsed only to prove that the bytes are a readable mesh and to name the file if they are
        // not. The parsed field is dropped; the player is given the raw bytes in `start`.
        mv::FieldStore check;
        std::string error;
        if (!mv::ParseMesh(start.data(), start.size(), check, &error))
            throw UserError(mesh_path + ": not a readable distortion mesh: " + error);
    }
    Session session(30);
    // Done before any painting, so a misspelt size or colour ends the command while nothing has
    // been written yet.
    session.With([&overlay](mv::headless::Host &host) { ChooseOverlayPopups(overlay, host); });
    StrokeFile file;
    std::string error;
    std::vector<StrokeParam> params;
    try {
        params = session.With([](mv::headless::Host &host) { return StrokeParamsOf(host); });
    } catch (const std::runtime_error &e) {
        throw UserError(e.what());
    }
    // The parser checks the file against the parameters the effect registered with the host, which
    // is why the session has to be opened before the file can be parsed.
    if (!ParseStrokeFile(std::string(text.begin(), text.end()), params, file, error))
        throw UserError(path + ": " + error);
    // A separate pass over all strokes, not a check inside the painting loop: a bad stroke 5 would
    // otherwise be found after --each had already written the meshes of strokes 1 to 4. Messages
    // count from 1, like the stroke file names.
    for (std::size_t k = 0; k < file.strokes.size(); ++k)
        if (!CheckStrokeRules(file.strokes[k], error))
            throw UserError(path + ": stroke " + std::to_string(k + 1) + ": " + error);
    std::shared_ptr<const mv::headless::Image> layer;
    if (a.Has("--image")) {
        const std::string image_path = a.Get("--image");
        if (!fs::exists(image_path))
            throw UserError(image_path + ": no such file");
        layer = LoadLayer(image_path, FileDepth(image_path));
        // Stroke points are layer pixels and are not rescaled here, so an image of another size
        // would show the distortion in the wrong place.
        if (layer->width != file.layer_width || layer->height != file.layer_height)
            throw UserError(image_path + ": the image is " + std::to_string(layer->width) + " x " +
                            std::to_string(layer->height) + " but " + path + " paints a layer of " +
                            std::to_string(file.layer_width) + " x " + std::to_string(file.layer_height));
    }
    if (a.Has("--each")) {
        // The names --each will write depend on the number of strokes, so this check has to wait
        // for the parsed file. With three strokes, the callback claims stroke1.mvdm to
        // stroke3.mvdm; an input called stroke4.mvdm in the same folder is no conflict. It comes
        // before the directory is created, so a refusal leaves no new folder.
        RequireNoneIn(inputs_and_mesh, a.Get("--each"), [&](const std::string &name) {
            for (std::size_t k = 0; k < file.strokes.size(); ++k)
                if (name == "stroke" + std::to_string(k + 1) + ".mvdm")
                    return true;
            return false;
        });
        std::error_code ec;
        fs::create_directories(a.Get("--each"), ec);
        if (ec)
            throw UserError(a.Get("--each") + ": cannot create the directory: " + ec.message());
    }

    StrokePlayer player(file, start);
    std::string note;
    for (std::size_t k = 0; k < file.strokes.size(); ++k) {
        player.Play(file.strokes[k], note);
        // A note is a message, not a failure: it goes to stderr with the stroke's number and
        // painting goes on.
        if (!note.empty())
            std::fprintf(stderr, "merivane: %s: stroke %zu: %s\n", path.c_str(), k + 1, note.c_str());
        if (a.Has("--each"))
            WriteFileBytes((fs::path(a.Get("--each")) / ("stroke" + std::to_string(k + 1) + ".mvdm")).string(),
                           player.stored());
    }
    // Written before the render, so the painted mesh is kept even if rendering or writing a
    // picture fails afterwards.
    WriteFileBytes(out_path, player.stored());
    std::printf("painted %zu strokes; wrote %s (%zu bytes)\n", file.strokes.size(), out_path.c_str(),
                player.stored().size());
    if (a.Has("--each"))
        std::printf("wrote the mesh after every stroke to %s\n", a.Get("--each").c_str());

    // `layer` is set only when --image was given, and the option check above then guarantees
    // --render as well. The mesh, the offset and the layer image must all be in the session before
    // Render. WriteOverlay relies on the same mesh and values, so it comes last.
    if (layer) {
        session.SetMesh(player.stored(), false, 0, out_path);
        EffectValues values;
        // The stroke file's own offset is used, so the picture shows the mesh shifted as the file
        // specifies; the other effect values keep their defaults.
        values.offset_x = file.offset[0];
        values.offset_y = file.offset[1];
        session.document().ApplyValues(values);
        session.renderer().SetLayerImage(layer);
        mv::headless::Image result;
        Render(session.renderer(), mv::headless::RenderSpec(), result, a.Get("--image"));
        WriteResult(a.Get("--render"), result, layer->width, layer->height, true, false, false);
        if (a.Has("--overlay"))
            WriteOverlay(session, layer, file, player, overlay, a.Get("--overlay"));
    }
    return 0;
}

}  // namespace mvtool
