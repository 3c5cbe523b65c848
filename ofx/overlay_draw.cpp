/*
 * Draws the mesh view, the clone marker and the brush outline through an abstract pen. DrawOverlay
 * decides from the frame which of them appear; each helper computes its shape, converts it to
 * canonical points and hands them to the pen. The helpers share `scratch`, which is cleared before
 * each shape, so a pen must be done with the points when Draw returns.
 */
#include "overlay_draw.h"

#include <algorithm>
#include <cmath>

#include "overlay_shapes.h"
#include "tool_numbers.h"

namespace mv {
namespace {

constexpr int kOutlineSegments = 64;
constexpr int kRingSegments = 48;
constexpr float kLineWidth = 1.5f;
const OfxRGBAColourF kForeground{1.0f, 1.0f, 1.0f, 0.9f};

void DrawMeshView(const OverlayFrame &f, const std::vector<std::uint8_t> &mesh, MeshLines &lines,
                  std::vector<OfxPointD> &scratch, OverlayPen &pen)
{
    MeshViewInputs in;
    // An empty mesh is passed as null with size 0.
    in.mesh = mesh.empty() ? nullptr : mesh.data();
    in.mesh_size_bytes = mesh.size();
    in.offset_x = f.layer.off_x;
    in.offset_y = f.layer.off_y;
    in.amount = std::isfinite(f.amount) ? f.amount : 1.0f;
    in.width = static_cast<float>(f.layer.width());
    in.height = static_cast<float>(f.layer.height());
    in.mesh_size = f.mesh_size;
    // Brings the cached polylines in line with these inputs; the loop below then draws from the
    // cache.
    UpdateMeshLines(in, lines);
    const MeshLineColour c = MeshLineColourOf(f.mesh_color);
    pen.Colour(OfxRGBAColourF{c.red, c.green, c.blue, c.alpha});
    pen.Width(1.0f);
    for (const std::vector<PointF> &line : lines.polylines) {
        scratch.clear();
        for (const PointF &p : line)
            scratch.push_back(f.layer.Canonical(p.x, p.y));
        // A strip needs two points to make a line.
        if (scratch.size() >= 2)
            pen.Draw(kOfxDrawPrimitiveLineStrip, scratch.data(), static_cast<int>(scratch.size()));
    }
}

// A cross of two arms and a ring, the same size in view pixels at any zoom.
void DrawCloneMarker(const OverlayFrame &f, std::vector<OfxPointD> &scratch, OverlayPen &pen)
{
    // The clone source is kept in field pixels; adding the mesh offset gives layer pixels.
    const OfxPointD c = f.layer.Canonical(static_cast<double>(f.clone_x + f.layer.off_x),
                                          static_cast<double>(f.clone_y + f.layer.off_y));
    // Canonical units per view pixel. At 0.5, an arm is drawn half as long in canonical units and
    // so keeps its length on screen.
    const double sx = f.pixel_scale.x, sy = f.pixel_scale.y;
    const OfxPointD arms[4] = {{c.x - kCloneMarkerArm * sx, c.y},
                               {c.x + kCloneMarkerArm * sx, c.y},
                               {c.x, c.y - kCloneMarkerArm * sy},
                               {c.x, c.y + kCloneMarkerArm * sy}};
    pen.Colour(kForeground);
    pen.Width(kLineWidth);
    // This primitive takes points in pairs, so four points make two separate arms.
    pen.Draw(kOfxDrawPrimitiveLines, arms, 4);
    scratch.clear();
    for (int i = 0; i < kRingSegments; ++i) {
        double x, y;
        CirclePoint(0.0, 0.0, kCloneMarkerRing, i, kRingSegments, x, y);
        scratch.push_back(OfxPointD{c.x + x * sx, c.y + y * sy});
    }
    // The loop joins the last point to the first, so the first isn't repeated.
    pen.Draw(kOfxDrawPrimitiveLineLoop, scratch.data(), kRingSegments);
}

// The brush's circle and its mirror copies, in layer pixels: under a pixel
// aspect ratio other than 1 a circle of the layer is an ellipse of the view.
void DrawBrushOutline(const OverlayFrame &f, std::vector<OfxPointD> &scratch, OverlayPen &pen)
{
    // Keeps the outline at least one layer pixel across: a size of 0.4 gives radius 0.5, not 0.2.
    const double r = std::max(f.brush_size / 2.0, 0.5);
    double x = 0.0, y = 0.0;
    f.layer.LayerPoint(f.brush_at, x, y);
    OutlineCircle circles[4];
    const int count = BrushOutlineCircles(f.mirror_mode, f.layer.width(), f.layer.height(), x, y, circles);
    pen.Width(kLineWidth);
    for (int k = 0; k < count; ++k) {
        OfxRGBAColourF colour = kForeground;
        // Works on a fresh copy for each circle, so one circle's fading doesn't carry over to the
        // next.
        colour.a *= circles[k].alpha;
        pen.Colour(colour);
        scratch.clear();
        for (int i = 0; i < kOutlineSegments; ++i) {
            double px, py;
            CirclePoint(circles[k].x, circles[k].y, r, i, kOutlineSegments, px, py);
            scratch.push_back(f.layer.Canonical(px, py));
        }
        pen.Draw(kOfxDrawPrimitiveLineLoop, scratch.data(), kOutlineSegments);
    }
}

}  // namespace

void DrawOverlay(const OverlayFrame &frame, const std::vector<std::uint8_t> &mesh, MeshLines &lines,
                 std::vector<OfxPointD> &scratch, OverlayPen &pen)
{
    // Later shapes are painted over earlier ones, so the brush outline ends up on top.
    if (frame.view_mesh)
        DrawMeshView(frame, mesh, lines, scratch, pen);
    if (frame.tool == kToolClone && frame.clone_set)
        DrawCloneMarker(frame, scratch, pen);
    // Tools numbered from kToolSelection up get no outline, even when `brush` is set.
    if (frame.brush && frame.tool < kToolSelection)
        DrawBrushOutline(frame, scratch, pen);
}

}  // namespace mv
