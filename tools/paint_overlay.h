// merivane paint --overlay: the Layer panel after the last stroke, with the
// effect's overlays drawn over the result through the DRAWBOT host.
#pragma once

#include <memory>
#include <string>

#include "cli_args.h"
#include "cli_session.h"
#include "stroke_file.h"
#include "stroke_player.h"

namespace mvtool {

struct OverlayOptions {
    double zoom = 1.0;
    bool view_mesh = false;
    A_long mesh_size = 2;   // "Mesh Size": 1 small, 2 medium, 3 large
    A_long mesh_color = 1;  // "Mesh Color": 1 gray ... 9 black
};

// --zoom, --view-mesh, --mesh-size and --mesh-color, checked.
OverlayOptions ReadOverlayOptions(const Args &args);

// The picture with the last stroke's tool, size and mirroring, the pointer
// where it ended and the clone source the strokes left; the session has the
// painted mesh and the effect values already.
void WriteOverlay(Session &session, std::shared_ptr<const mv::headless::Image> layer, const StrokeFile &file,
                  const StrokePlayer &player, const OverlayOptions &options, const std::string &path);

}  // namespace mvtool
