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
    std::string mesh_size_option;   // --mesh-size as given; empty: not given
    std::string mesh_color_option;  // --mesh-color as given
    A_long mesh_size = 0;   // "Mesh Size" value; 0: the registered default
    A_long mesh_color = 0;  // "Mesh Color" value; 0: the registered default
};

// --zoom and --view-mesh, checked, and the words given to --mesh-size and
// --mesh-color.
OverlayOptions ReadOverlayOptions(const Args &args);

// The popup values of --mesh-size and --mesh-color among the choices the
// module registered with the host; a word that names none is a usage error.
void ChooseOverlayPopups(OverlayOptions &options, const mv::headless::Host &host);

// The picture with the last stroke's tool, size and mirroring, the pointer
// where it ended and the clone source the strokes left; the session has the
// painted mesh and the effect values already.
void WriteOverlay(Session &session, std::shared_ptr<const mv::headless::Image> layer, const StrokeFile &file,
                  const StrokePlayer &player, const OverlayOptions &options, const std::string &path);

}  // namespace mvtool
