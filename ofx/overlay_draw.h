// What the viewer overlay draws, whichever way the host lets it draw: the
// mesh view, the clone marker and the brush outline with its mirror copies,
// in that order, with the shapes the Composition panel's overlay draws
// (overlay_shapes.h, mesh_lines.h). Points are canonical coordinates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh_lines.h"
#include "ofxCore.h"
#include "ofxDrawSuite.h"

namespace mv {

// A drawing path: the host's Draw Suite, or OpenGL.
class OverlayPen {
public:
    virtual ~OverlayPen() = default;
    virtual void Colour(const OfxRGBAColourF &colour) = 0;
    virtual void Width(float pixels) = 0;
    virtual void Draw(OfxDrawPrimitive primitive, const OfxPointD *points, int count) = 0;
};

// The layer in canonical coordinates and the mesh offset in layer pixels.
struct OverlayLayer {
    OfxRectD rod{0, 0, 0, 0};
    double par = 1.0;
    float off_x = 0.0f, off_y = 0.0f;
    double width() const { return (rod.x2 - rod.x1) / par; }
    double height() const { return rod.y2 - rod.y1; }
    // Layer pixels (y down) to canonical coordinates (y up) and back.
    OfxPointD Canonical(double x, double y) const { return OfxPointD{rod.x1 + x * par, rod.y2 - y}; }
    void LayerPoint(const OfxPointD &p, double &x, double &y) const
    {
        x = (p.x - rod.x1) / par;
        y = rod.y2 - p.y;
    }
};

// One draw's values.
struct OverlayFrame {
    OverlayLayer layer;
    OfxPointD pixel_scale{1.0, 1.0};  // canonical units per view pixel
    int tool = 0;                     // "Tool" choice, counted from 0
    int mirror_mode = 1;              // "Mirror Painting" value, counted from 1
    bool brush = false;               // draw the brush outline
    OfxPointD brush_at{0.0, 0.0};     // its centre, canonical
    double brush_size = 64.0;         // its diameter, layer pixels
    bool clone_set = false;           // the clone source, field pixels
    float clone_x = 0.0f, clone_y = 0.0f;
    bool view_mesh = false;
    int mesh_size = 2, mesh_color = 1;  // "Mesh Size" and "Mesh Color" values, counted from 1
    float amount = 1.0f;                // "Distortion Percentage" / 100
};

// Draws the overlay. `mesh` is the stored mesh's bytes; `lines` caches the
// mesh view between draws, `scratch` holds the points of one shape.
void DrawOverlay(const OverlayFrame &frame, const std::vector<std::uint8_t> &mesh, MeshLines &lines,
                 std::vector<OfxPointD> &scratch, OverlayPen &pen);

// The Draw Suite as a drawing path.
class DrawSuitePen : public OverlayPen {
public:
    DrawSuitePen(const OfxDrawSuiteV1 &suite, OfxDrawContextHandle context) : suite_(suite), context_(context) {}
    void Colour(const OfxRGBAColourF &colour) override { suite_.setColour(context_, &colour); }
    void Width(float pixels) override { suite_.setLineWidth(context_, pixels); }
    void Draw(OfxDrawPrimitive primitive, const OfxPointD *points, int count) override
    {
        suite_.draw(context_, primitive, points, count);
    }

private:
    const OfxDrawSuiteV1 &suite_;
    OfxDrawContextHandle context_;
};

}  // namespace mv
