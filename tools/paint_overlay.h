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
    A_long mesh_size = 0;   // "Mesh Size" value; 0: the registered default
    A_long mesh_color = 0;  // "Mesh Color" value; 0: the registered default
};

// --zoom, --view-mesh, --mesh-size and --mesh-color, checked; the popups'
// choices are the ones the module registered with the host.
OverlayOptions ReadOverlayOptions(const Args &args, const mv::headless::Host &host);

// The picture with the last stroke's tool, size and mirroring, the pointer
// where it ended and the clone source the strokes left; the session has the
// painted mesh and the effect values already.
void WriteOverlay(Session &session, std::shared_ptr<const mv::headless::Image> layer, const StrokeFile &file,
                  const StrokePlayer &player, const OverlayOptions &options, const std::string &path);

}  // namespace mvtool
