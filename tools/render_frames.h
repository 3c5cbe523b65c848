// The numbered frames of `merivane render` for a scene or a project: the
// output options read and checked before anything renders, then every frame
// of a range rendered through a session and written as frame_NNNN.<ext>.
#pragma once

#include <string>

#include "cli_args.h"
#include "cli_session.h"
#include "render_options.h"

namespace mvtool {

struct FrameOutput {
    std::string what;     // the scene or project file, for messages
    std::string out_dir;
    std::string ext;
    int first = 0, last = 0;
    int downsample = 1;
    Compression compression;
    int encoders = 0;
    bool skip_existing = false;
};

// -o, --ext (by default png, or exr at 32 bits), compression, writers and
// --skip-existing for frames `first` to `last`. The callers check the output
// folder and the contact sheet's file first, with their other inputs.
FrameOutput PlanFrameOutput(const Args &a, const std::string &what, int first, int last, mv::PixelDepth depth);
// Renders the planned frames through `session`, whose layer and values are
// set: files appear whole; Ctrl-C keeps the finished ones. Prints the summary.
int RenderFrames(const Args &a, Session &session, const FrameOutput &out);
// The frame range of --frames A-B (or A), or `first` to `last` without it.
void FrameRange(const Args &a, int &first, int &last);

}  // namespace mvtool
