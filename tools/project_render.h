// merivane render PROJECT.json: a project in the headless host's project
// format (as the studio saves it) rendered over its composition's frames,
// with its layer, frame rate and every parameter value and keyframe.
#pragma once

#include <functional>
#include <string>

#include "cli_args.h"
#include "cli_session.h"

namespace mvtool {

// True when the file is JSON whose "format" names the project format.
bool IsProjectFile(const std::string &path);

// The options the render command parsed for every kind of render.
struct ProjectRenderOptions {
    int downsample = 1;
    Gpu gpu = Gpu::kNone;
    double max_megapixels = kDefaultMaxMegapixels;
    // The bits per channel to render at, from --depth or the layer's file.
    std::function<mv::PixelDepth(const std::string &layer_file)> depth;
};

// Writes frame_NNNN.<ext> to -o for the project's frame range (or --frames).
int RenderProject(const Args &a, const ProjectRenderOptions &options);

}  // namespace mvtool
