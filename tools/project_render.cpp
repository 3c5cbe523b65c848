#include "project_render.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "contact_sheet.h"
#include "interrupt.h"
#include "cli_session.h"
#include "project_composition.h"
#include "render_options.h"
#include "scene_file.h"

namespace mvtool {

namespace fs = std::filesystem;
using mv::headless::Image;
using mv::headless::ProjectComposition;

bool IsProjectFile(const std::string &path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    return mv::headless::IsProjectText(std::string(bytes.begin(), bytes.end()));
}

int RenderProject(const Args &a)
{
    if (a.positional.size() != 1)
        throw UsageError("render takes one project file (or --image, --mesh and -o)");
    if (!a.Has("-o"))
        throw UsageError("render needs -o OUT_DIR");
    for (const char *image_only : {"--image", "--mesh", "--percentage", "--offset", "--edges", "--antialiasing",
                                   "--sampling", "--crop"})
        if (a.Has(image_only))
            throw UsageError(std::string(image_only) + " belongs to a single-image render; a project sets its values");
    const std::string path = a.positional[0];
    const std::string out_dir = a.Get("-o");
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    const std::string text(bytes.begin(), bytes.end());
    ProjectComposition comp;
    std::string why;
    if (!mv::headless::ReadComposition(text, path, comp, &why))
        throw UserError(why);
    SequencePattern pattern;
    if (comp.sequence) {
        why = ParseSequencePattern(comp.layer, pattern);
        if (!why.empty())
            throw UserError(path + ": the layer's sequence " + why);
    }
    auto layer_file = [&](int frame) { return comp.sequence ? pattern.Name(comp.first + frame) : comp.layer; };

    int first_frame = comp.start, last_frame = comp.end;
    if (a.Has("--frames")) {
        const std::string r = a.Get("--frames");
        const std::size_t dash = r.find('-', 1);
        first_frame = ParseInt(dash == std::string::npos ? r : r.substr(0, dash), "--frames");
        last_frame = dash == std::string::npos ? first_frame : ParseInt(r.substr(dash + 1), "--frames");
        if (first_frame < 0 || last_frame < first_frame)
            throw UsageError("--frames must be A-B with 0 <= A <= B");
    }
    const int n = Downsample(a);
    const Gpu gpu = GpuOf(a);

    // Everything the frames need is checked before the first one is written.
    RequireOutputFolder(out_dir);
    if (a.Has("--contact-sheet"))
        RequireOutputImage(a.Get("--contact-sheet"));
    const std::string probe = layer_file(first_frame);
    RequireLayerSize(probe, n, MaxMegapixels(a));
    if (comp.sequence)
        for (int f = first_frame; f <= last_frame; ++f)
            RequireInputFile(layer_file(f));
    const mv::PixelDepth depth = DepthFor(a, gpu, probe);
    std::string ext = a.Get("--ext");
    if (ext.empty())
        ext = depth == mv::Depth32f ? "exr" : "png";
    if (ext != "png" && ext != "tif" && ext != "tiff" && ext != "exr")
        throw UsageError("--ext must be png, tif or exr");

    InterruptScope interrupts;
    Session session(comp.fps, gpu);
    if (!session.host().LoadProjectText(text, &why))
        throw UserError(path + ": " + why);
    std::shared_ptr<const Image> still;
    if (!comp.sequence)
        still = LoadLayer(comp.layer, depth);
    session.renderer().SetLayer([&](A_long frame) {
        return still ? still : LoadLayer(layer_file(static_cast<int>(frame)), depth);
    });

    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (ec)
        throw UserError(out_dir + ": cannot create the directory: " + ec.message());
    const bool tty = isatty(fileno(stderr)) != 0;
    std::vector<std::string> written;
    auto cancelled = [&]() {
        if (tty)
            std::fprintf(stderr, "\n");
        return CancelledError(written.empty() ? std::string("no frame was written")
                                              : std::to_string(written.size()) + " frames kept in " + out_dir);
    };
    for (int f = first_frame; f <= last_frame; ++f) {
        if (Interrupted())
            throw cancelled();
        if (tty)
            std::fprintf(stderr, "\rrendering frame %d (%d of %d)", f, f - first_frame + 1,
                         last_frame - first_frame + 1);
        mv::headless::RenderSpec spec;
        spec.time = f;
        spec.downsample_x = spec.downsample_y = PF_RationalScale{1, static_cast<A_u_long>(n)};
        spec.what_gpu = session.what_gpu();
        Image result;
        Render(session.renderer(), spec, result, path + " frame " + std::to_string(f));
        char name[64];
        std::snprintf(name, sizeof name, "frame_%04d.%s", f, ext.c_str());
        const std::string out = (fs::path(out_dir) / name).string();
        if (Interrupted())
            throw cancelled();
        try {
            WriteResult(out, result, 0, 0, false, false, true);
        } catch (const CancelledError &) {
            throw cancelled();
        }
        written.push_back(out);
    }
    if (tty)
        std::fprintf(stderr, "\n");
    std::printf("wrote %d frames to %s (frame_%04d.%s to frame_%04d.%s)\n", last_frame - first_frame + 1,
                out_dir.c_str(), first_frame, ext.c_str(), last_frame, ext.c_str());
    if (a.Has("--contact-sheet")) {
        const std::string sheet = a.Get("--contact-sheet");
        if (!WriteContactSheet(written, sheet, 12, 256, why))
            throw UserError(sheet + ": cannot write the contact sheet: " + why);
        std::printf("wrote contact sheet %s\n", sheet.c_str());
    }
    return 0;
}

}  // namespace mvtool
