/*
 * Draws the Layer panel as it stands after the last stroke and saves it as a PNG.
 * ReadOverlayOptions checks the zoom but keeps the popup words as text, because
 * ChooseOverlayPopups can resolve them only against a host that has its popups registered.
 * WriteOverlay expects both steps done: it puts the last stroke's settings into the host's
 * parameters, gathers zoom, pointer and clone source in a view, and has a DRAWBOT host render the
 * two together.
 */
#include "paint_overlay.h"

#include <cmath>
#include <cstdio>

#include "drawbot_host.h"
#include "overlay_picture.h"
#include "param_index.h"
#include "stroke_params.h"

namespace mvtool {

OverlayOptions ReadOverlayOptions(const Args &a)
{
    OverlayOptions o;
    if (a.Has("--zoom")) {
        o.zoom = ParseNumber(a.Get("--zoom"), "--zoom");
        // The range is tested in the positive and then negated so that NaN, which fails every
        // comparison, is refused as well; 0.05 and 16 themselves pass.
        if (!(o.zoom >= 0.05 && o.zoom <= 16.0))
            throw UsageError("--zoom must be between 0.05 and 16");
    }
    o.view_mesh = a.flags.count("--view-mesh") != 0;
    o.mesh_size_option = a.Get("--mesh-size");
    o.mesh_color_option = a.Get("--mesh-color");
    return o;
}

void ChooseOverlayPopups(OverlayOptions &o, const mv::headless::Host &host)
{
    // An option that was not given keeps 0, which WriteOverlay reads as leaving the parameter
    // alone. Choice counts from 1, as popup values do, so a chosen entry is never mistaken for
    // that 0.
    if (!o.mesh_size_option.empty())
        o.mesh_size = Choice(o.mesh_size_option, "--mesh-size", PopupOptionNames(host, mv::kParamMeshSize));
    if (!o.mesh_color_option.empty())
        o.mesh_color = Choice(o.mesh_color_option, "--mesh-color", PopupOptionNames(host, mv::kParamMeshColor));
}

void WriteOverlay(Session &session, std::shared_ptr<const mv::headless::Image> layer, const StrokeFile &file,
                  const StrokePlayer &player, const OverlayOptions &o, const std::string &path)
{
    mv::headless::OverlayView view;
    view.zoom = o.zoom;
    session.With([&](mv::headless::Host &host) {
        auto set = [&](A_long index, auto &&change) {
            // Works on a copy of the host's definition, so whatever the change does not touch goes
            // back to the host as it was.
            PF_ParamDef v = host.params().at(index).def;
            change(v.u);
            host.SetValue(index, v);
        };
        set(mv::kParamViewMesh, [&](PF_ParamDefUnion &u) { u.bd.value = o.view_mesh ? 1 : 0; });
        if (o.mesh_size)
            set(mv::kParamMeshSize, [&](PF_ParamDefUnion &u) { u.pd.value = o.mesh_size; });
        if (o.mesh_color)
            set(mv::kParamMeshColor, [&](PF_ParamDefUnion &u) { u.pd.value = o.mesh_color; });

        if (!file.strokes.empty()) {
            const Stroke &last = file.strokes.back();
            set(mv::kParamTool,
                [&](PF_ParamDefUnion &u) { u.pd.value = static_cast<A_long>(last.Value(mv::kParamTool)); });
            set(mv::kParamBrushSize, [&](PF_ParamDefUnion &u) { u.fs_d.value = last.Value(mv::kParamBrushSize); });
            set(mv::kParamMirrorPainting,
                [&](PF_ParamDefUnion &u) { u.pd.value = static_cast<A_long>(last.Value(mv::kParamMirrorPainting)); });
            // A stroke without samples has no end point, so the view then gets no pointer.
            if (!last.samples.empty()) {
                view.pointer = true;
                view.pointer_x = last.samples.back().x;
                view.pointer_y = last.samples.back().y;
            }
        }
        if (player.clone().set) {
            // The clone source is kept in field coordinates.
            view.clone_source = true;
            // Adding the file's offset gives the view's coordinates: a source at x 40 with an
            // offset of -10 is drawn at 30.
            view.clone_x = player.clone().x + file.offset[0];
            view.clone_y = player.clone().y + file.offset[1];
        }
    });
    auto drawbot =
        session.With([](mv::headless::Host &host) { return std::make_unique<mv::headless::DrawbotHost>(host); });
    std::unique_ptr<mv::headless::Drawing> picture;
    try {
        picture = mv::headless::RenderOverlayPicture(session.renderer(), *drawbot, layer, view);
    } catch (const std::runtime_error &e) {
        // The option's name is put in front so that the user can tell an overlay failure from one
        // in the painting.
        throw UserError(std::string("--overlay: ") + e.what());
    }
    // Leaks and faults are reported on stderr but do not stop the picture from being written.
    for (const std::string &problem : drawbot->Leaks())
        std::fprintf(stderr, "merivane: DRAWBOT: %s\n", problem.c_str());
    for (const std::string &problem : drawbot->Faults())
        std::fprintf(stderr, "merivane: DRAWBOT: %s\n", problem.c_str());
    std::string error;
    if (!picture->WritePng(path, &error))
        throw UserError(error);
    std::printf("wrote %s (%d x %d)\n", path.c_str(), picture->pixel_width(), picture->pixel_height());
}

}  // namespace mvtool
