#include "project_render.h"

#include <filesystem>
#include <vector>

#include "cli_session.h"
#include "interrupt.h"
#include "project_composition.h"
#include "render_frames.h"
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
    FrameRange(a, first_frame, last_frame);
    const int n = Downsample(a);
    const Gpu gpu = GpuOf(a);

    // Everything the frames need is checked before the first one is written.
    RequireOutputFolder(a.Get("-o"));
    if (a.Has("--contact-sheet"))
        RequireOutputImage(a.Get("--contact-sheet"));
    const std::string probe = layer_file(first_frame);
    RequireLayerSize(probe, n, MaxMegapixels(a));
    if (comp.sequence)
        for (int f = first_frame; f <= last_frame; ++f)
            RequireInputFile(layer_file(f));
    const mv::PixelDepth depth = DepthFor(a, gpu, probe);
    const FrameOutput plan = PlanFrameOutput(a, path, first_frame, last_frame, depth);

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

    return RenderFrames(a, session, plan);
}

}  // namespace mvtool
