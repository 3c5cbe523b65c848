/*
 * Draws the distortion mesh, the clone marker and the brush outline over a panel, in that order,
 * so the outline lies on top. DrawOverlays opens the drawing surface and builds one layer-to-panel
 * mapping; the drawers work out positions in layer coordinates and send them through it on their
 * way into a path. The marker and the outline are stroked by StrokeOverlayPath in the theme's
 * colours, while the mesh has its own pen. The paint state found through the event's context
 * supplies the clone point, the brush resize and the cached mesh lines.
 */
#include "overlays.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "events.h"
#include "mesh_view.h"
#include "overlay_shapes.h"
#include "params.h"
#include "paint_state.h"

namespace mv {
namespace {

constexpr int kCircleSegments = 48;

// A null array or entry gives the fallback, so drawing can go on without that parameter. Tool
// values count from 1, hence the + 1 beside the tool constants in DrawOverlays.
A_long PopupValue(PF_ParamDef *params[], A_long index, A_long fallback)
{
    return params && params[index] ? params[index]->u.pd.value : fallback;
}

double SliderValue(PF_ParamDef *params[], A_long index, double fallback)
{
    return params && params[index] ? params[index]->u.fs_d.value : fallback;
}

bool CheckboxOn(PF_ParamDef *params[], A_long index)
{
    return params && params[index] && params[index]->u.bd.value != 0;
}

// Adds mapped points to a path: a point that fails to map lifts the pen, the
// next one that maps starts a new subpath.
class PenPath {
public:
    // Suite and mapping are held by reference, so both must outlive the PenPath.
    PenPath(const DRAWBOT_PathSuite1 &suite, DRAWBOT_PathRef path, const PanelMapping &mapping)
        : suite_(suite), path_(path), mapping_(mapping)
    {
    }
    void LiftPen() { down_ = false; }
    void Add(double x, double y)
    {
        double h, v;
        if (!mapping_.Map(x, y, h, v)) {
            // If A and C map but B between them does not, the path gets MoveTo A and MoveTo C,
            // with no line bridging the gap.
            down_ = false;
            return;
        }
        if (down_)
            suite_.LineTo(path_, static_cast<float>(h), static_cast<float>(v));
        else
            suite_.MoveTo(path_, static_cast<float>(h), static_cast<float>(v));
        down_ = true;
    }

private:
    const DRAWBOT_PathSuite1 &suite_;
    DRAWBOT_PathRef path_;
    const PanelMapping &mapping_;
    bool down_ = false;
};

// The stored mesh bytes, read in place while the handle is locked.
class LockedMesh {
public:
    LockedMesh(SPBasicSuite *basic, PF_Handle handle)
        : suite_(basic, kPFHandleSuite, kPFHandleSuiteVersion2), handle_(handle)
    {
        // Returning here leaves the data null and the size 0, so callers see an empty mesh, and
        // the destructor unlocks nothing.
        if (!handle_ || !suite_ || !suite_->host_lock_handle || !suite_->host_unlock_handle ||
            !suite_->host_get_handle_size)
            return;
        size_ = static_cast<std::size_t>(suite_->host_get_handle_size(handle_));
        data_ = static_cast<const std::uint8_t *>(suite_->host_lock_handle(handle_));
        // Set even when the lock call gives null, so that each lock call is matched by one unlock.
        locked_ = true;
        if (!data_)
            size_ = 0;
    }
    ~LockedMesh()
    {
        if (locked_)
            suite_->host_unlock_handle(handle_);
    }
    // A copy would unlock the same handle a second time.
    LockedMesh(const LockedMesh &) = delete;
    LockedMesh &operator=(const LockedMesh &) = delete;

    const std::uint8_t *data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    SuiteScope<PF_HandleSuite2> suite_;
    PF_Handle handle_;
    const std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
    bool locked_ = false;
};

// True only if the supplier offers NewPath, the call returns 0 and a path really came back;
// callers draw nothing otherwise.
bool NewPath(const DrawbotScope &scope, DrawbotObject &path)
{
    const DRAWBOT_SupplierSuite1 *supplier = scope.supplier_suite();
    return supplier->NewPath && supplier->NewPath(scope.supplier(), path.out()) == 0 && path;
}

void DrawMeshView(const DrawbotScope &scope, PF_InData *in_data, PF_ParamDef *params[], const LayerSpace &space,
                  float offset_x, float offset_y, const PanelMapping &mapping, MeshLines &cache)
{
    PF_Handle mesh_handle =
        params && params[kParamDistortionMesh] ? params[kParamDistortionMesh]->u.arb_d.value : nullptr;
    float amount = static_cast<float>(SliderValue(params, kParamDistortionPercentage, 100.0) / 100.0);
    // A NaN or infinite percentage would spread into every line point, so it counts as the full
    // amount, 1.
    if (!std::isfinite(amount))
        amount = 1.0f;

    {
        // The bytes may be read only while this block holds the lock. The drawing below needs just
        // the cached polylines, so the handle is released first.
        LockedMesh mesh(in_data->pica_basicP, mesh_handle);
        MeshViewInputs inputs;
        inputs.mesh = mesh.data();
        inputs.mesh_size_bytes = mesh.size();
        inputs.offset_x = offset_x;
        inputs.offset_y = offset_y;
        inputs.amount = amount;
        inputs.width = static_cast<float>(space.width);
        inputs.height = static_cast<float>(space.height);
        inputs.mesh_size = PopupValue(params, kParamMeshSize, 2);
        UpdateMeshLines(inputs, cache);
    }

    DrawbotObject path(scope);
    if (!NewPath(scope, path))
        return;
    PenPath pen_path(*scope.path_suite(), path.get(), mapping);
    for (const std::vector<PointF> &line : cache.polylines) {
        // Without this, the end of one grid line would be joined to the start of the next, since
        // all lines share one path.
        pen_path.LiftPen();
        for (const PointF &p : line)
            pen_path.Add(p.x, p.y);
    }
    const DRAWBOT_ColorRGBA colour = MeshColor(PopupValue(params, kParamMeshColor, 1));
    DrawbotObject pen(scope);
    const DRAWBOT_SupplierSuite1 *supplier = scope.supplier_suite();
    if (!supplier->NewPen || supplier->NewPen(scope.supplier(), &colour, 1.0f, pen.out()) != 0 || !pen)
        return;
    if (scope.surface_fns().StrokePath)
        scope.surface_fns().StrokePath(scope.surface(), pen.get(), path.get());
}

void DrawCloneMarker(const OverlayStyle &style, const PaintState &state, float offset_x, float offset_y,
                     const PanelMapping &mapping)
{
    // The clone point is stored without the mesh offset, which is added here before mapping.
    const float x = state.clone.x + offset_x;
    const float y = state.clone.y + offset_y;
    double hd, vd;
    if (!mapping.Map(x, y, hd, vd))
        return;
    const float h = static_cast<float>(hd), v = static_cast<float>(vd);
    DrawbotObject path(style.drawbot);
    if (!NewPath(style.drawbot, path))
        return;
    const DRAWBOT_PathSuite1 &ps = *style.drawbot.path_suite();
    // Only the centre was mapped; the arms and ring are measured in panel units, so the marker
    // keeps its size at any zoom.
    ps.MoveTo(path.get(), h - kCloneMarkerArm, v);
    ps.LineTo(path.get(), h + kCloneMarkerArm, v);
    ps.MoveTo(path.get(), h, v - kCloneMarkerArm);
    ps.LineTo(path.get(), h, v + kCloneMarkerArm);
    const DRAWBOT_PointF32 centre{h, v};
    if (ps.AddArc)
        ps.AddArc(path.get(), &centre, kCloneMarkerRing, 0.0f, 360.0f);
    StrokeOverlayPath(style, path.get(), 1.0f);
}

void DrawCircle(const OverlayStyle &style, const PanelMapping &mapping, double cx, double cy, double r, float alpha)
{
    DrawbotObject path(style.drawbot);
    if (!NewPath(style.drawbot, path))
        return;
    PenPath pen_path(*style.drawbot.path_suite(), path.get(), mapping);
    // Runs to 48 inclusive, giving 49 points: the last returns to the first and closes the outline
    // without a close call. Mapping each point separately lets the circle follow a perspective
    // view.
    for (int i = 0; i <= kCircleSegments; ++i) {
        double x, y;
        CirclePoint(cx, cy, r, i, kCircleSegments, x, y);
        pen_path.Add(x, y);
    }
    StrokeOverlayPath(style, path.get(), alpha);
}

void DrawBrushOutline(const OverlayStyle &style, PF_ParamDef *params[], const PaintState &state,
                      const LayerSpace &space, const PanelMapping &mapping)
{
    double cx, cy, diameter;
    // During a resize the outline stays at the anchor, already in layer coordinates, and shows the
    // size being dragged. Otherwise it follows the last cursor position, converted from screen to
    // layer, and is skipped if that fails.
    if (state.resize.active) {
        cx = state.resize.anchor[0];
        cy = state.resize.anchor[1];
        diameter = state.resize.size;
    } else {
        if (!ScreenToLayer(mapping.mapper, state.last_screen[0], state.last_screen[1], cx, cy))
            return;
        diameter = SliderValue(params, kParamBrushSize, 64.0);
    }
    // A diameter of 0.4 would give radius 0.2; the floor raises it to 0.5, so the outline stays at
    // least one layer pixel wide.
    const double r = std::max(diameter / 2.0, 0.5);
    // Room for four circles, which is the most BrushOutlineCircles may write.
    OutlineCircle circles[4];
    const int count = BrushOutlineCircles(static_cast<int>(PopupValue(params, kParamMirrorPainting, 1)), space.width,
                                          space.height, cx, cy, circles);
    for (int k = 0; k < count; ++k)
        DrawCircle(style, mapping, circles[k].x, circles[k].y, r, circles[k].alpha);
}

}  // namespace

OverlayStyle::OverlayStyle(SPBasicSuite *basic, const DrawbotScope &scope)
    : theme(basic, kPFEffectCustomUIOverlayThemeSuite, kPFEffectCustomUIOverlayThemeSuiteVersion1), drawbot(scope)
{
    if (!theme)
        return;
    // Each colour is copied only after its call succeeds, so a failed call leaves the member as it
    // was.
    DRAWBOT_ColorRGBA c;
    if (theme->PF_GetPreferredForegroundColor && theme->PF_GetPreferredForegroundColor(&c) == PF_Err_NONE)
        foreground = c;
    if (theme->PF_GetPreferredShadowColor && theme->PF_GetPreferredShadowColor(&c) == PF_Err_NONE)
        shadow = c;
}

void StrokeOverlayPath(const OverlayStyle &style, DRAWBOT_PathRef path, float alpha)
{
    // The theme's stroke call takes no opacity, so it serves only full alpha. Fainter paths, and
    // those the theme cannot stroke, go on to the two pens below.
    if (style.theme && alpha >= 1.0f && style.theme->PF_StrokePath &&
        style.theme->PF_StrokePath(style.drawbot.drawing_ref(), path, true) == PF_Err_NONE)
        return;
    const DrawbotScope &scope = style.drawbot;
    const DRAWBOT_SupplierSuite1 *supplier = scope.supplier_suite();
    if (!supplier->NewPen || !scope.surface_fns().StrokePath)
        return;
    // The wide shadow goes first and the foreground covers its middle, leaving a rim 1 unit wide
    // on each side that stands out on light and dark pictures.
    const struct {
        DRAWBOT_ColorRGBA colour;
        float width;
    } pens[2] = {{style.shadow, 3.0f}, {style.foreground, 1.0f}};
    for (const auto &p : pens) {
        DRAWBOT_ColorRGBA colour = p.colour;
        // Scales the colour's own alpha: 0.8 at a requested 0.5 gives 0.4.
        colour.alpha *= alpha;
        DrawbotObject pen(scope);
        if (supplier->NewPen(scope.supplier(), &colour, p.width, pen.out()) == 0 && pen)
            scope.surface_fns().StrokePath(scope.surface(), pen.get(), path);
    }
}

bool PanelMapping::Map(double x, double y, double &h, double &v) const
{
    // The fitted homography stands in for the mapper when there is one; otherwise each point goes
    // through the mapper itself. False means the point has no usable panel position.
    return fitted ? ApplyHomography(homography, x, y, h, v) : LayerToScreen(mapper, x, y, h, v);
}

void DrawOverlays(PF_InData *in_data, PF_ParamDef *params[], PF_EventExtra *event)
{
    if (!in_data || !event || !event->contextH || (event->evt_in_flags & PF_EI_DONT_DRAW))
        return;
    PaintState &state = ObtainPaintState(event->contextH);
    DrawbotScope scope = OpenDrawbot(in_data, event);
    if (!scope)
        return;

    const LayerSpace space = ReadLayerSpace(in_data);
    PanelMapping mapping;
    mapping.mapper = MakeViewMapper(in_data, event, space);
    // A layer without area has no corners to fit, so its points are left to the mapper.
    if (space.width > 0.0 && space.height > 0.0)
        mapping.fitted = FitHomography(mapping.mapper, space, mapping.homography);
    float offset_x = 0.0f, offset_y = 0.0f;
    MeshOffset(in_data, params, offset_x, offset_y);

    {
        // The style refers to the scope, so this block ends its life, and that of the theme suite
        // it holds, before the scope closes.
        OverlayStyle style(in_data->pica_basicP, scope);
        const A_long tool = PopupValue(params, kParamTool, 1);
        if (CheckboxOn(params, kParamViewMesh))
            DrawMeshView(scope, in_data, params, space, offset_x, offset_y, mapping, state.mesh_lines);
        if (tool == kToolClone + 1 && state.clone.set)
            DrawCloneMarker(style, state, offset_x, offset_y, mapping);
        // A running resize keeps the outline visible even when the cursor has left the view. Tools
        // numbered after Reconstruction have no brush and get none.
        if ((state.over_view || state.resize.active) && tool <= kToolReconstruction + 1)
            DrawBrushOutline(style, params, state, space, mapping);
    }
    // Reached even if no overlay was switched on; the early returns above leave the event
    // unhandled.
    event->evt_out_flags |= PF_EO_HANDLED_EVENT;
}

}  // namespace mv
