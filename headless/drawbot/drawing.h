// One panel's picture for a draw event: a Cairo image surface at the panel's
// screen scale, and the list of every drawing operation the effect made on
// it, so tests read a drawing back without looking at pixels.
//
// Coordinates are panel points; the surface has scale x scale pixels per
// point. The host paints the panel's own content (background, the rendered
// frame over a checkerboard) before the effect draws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "merivane_sdk.h"

namespace mv {
namespace headless {

// A 2-D affine map: x' = xx x + xy y + x0, y' = yx x + yy y + y0.
struct Affine {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    void Apply(double &x, double &y) const
    {
        const double nx = xx * x + xy * y + x0;
        y = yx * x + yy * y + y0;
        x = nx;
    }
};

struct PathElement {
    enum Kind { kMoveTo, kLineTo, kArc };
    Kind kind = kMoveTo;
    float x = 0, y = 0;  // the point, or the arc's centre
    float radius = 0, start_degrees = 0, sweep_degrees = 0;
};

// A pixel block as a DRAWBOT image holds it: blue, green, red, alpha bytes,
// premultiplied, rows of 4 x width bytes.
struct ImagePixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
};

struct DrawOp {
    enum Kind { kStrokePath, kPaintRect, kDrawImage, kDrawString, kClip, kTransform, kPushState, kPopState };
    Kind kind = kStrokePath;
    // The effect's transform (its user space to panel points) when the op ran.
    Affine matrix;
    // Pen colour (stroke), brush colour (string), fill colour (rect).
    DRAWBOT_ColorRGBA color{0, 0, 0, 0};
    float pen_width = 0;
    // Stroked by the overlay theme's PF_StrokePath rather than a pen.
    bool theme = false;
    std::vector<PathElement> path;
    // PaintRect and Clip rectangles, user space.
    DRAWBOT_RectF32 rect{0, 0, 0, 0};
    // Image or string origin, user space.
    float x = 0, y = 0;
    float alpha = 1;
    // The image as created (layout 5 or 7) and its pixels in BGRA order.
    DRAWBOT_PixelLayout layout = 0;
    std::shared_ptr<const ImagePixels> image;
    // Strings: the text given, the text shown after truncation, the font
    // size and the host's alignment and truncation values.
    std::string text;
    std::string shown_text;
    float font_size = 0;
    DRAWBOT_TextAlignment alignment = 0;
    DRAWBOT_TextTruncation truncation = 0;
    float truncation_width = 0;
    // Transform: the matrix given.
    DRAWBOT_MatrixF32 given{};
};

class Drawing {
public:
    // A panel of width x height points drawn at `screen_scale` (1 or 2)
    // pixels per point, cleared to transparent.
    Drawing(int width, int height, int screen_scale);
    ~Drawing();
    Drawing(const Drawing &) = delete;
    Drawing &operator=(const Drawing &) = delete;

    int width() const;
    int height() const;
    int screen_scale() const;
    int pixel_width() const { return width() * screen_scale(); }
    int pixel_height() const { return height() * screen_scale(); }

    const std::vector<DrawOp> &ops() const { return ops_; }
    void ClearOps() { ops_.clear(); }
    // Ops of one kind, in order.
    std::vector<const DrawOp *> OpsOf(DrawOp::Kind kind) const;

    // ---- The host's own painting (no ops recorded) ----
    void Fill(const DRAWBOT_ColorRGBA &color);
    void FillRect(double x, double y, double w, double h, const DRAWBOT_ColorRGBA &color);
    // Grey squares of `cell` points, as a transparency grid under a frame.
    void Checkerboard(double x, double y, double w, double h, double cell);
    // Straight-colour 8-bit R, G, B, A pixels mapped by `image_to_panel`,
    // composited over what is there; clipped to `clip` in panel points.
    void DrawRgba(const std::uint8_t *rgba, int w, int h, std::size_t row_bytes, const Affine &image_to_panel,
                  double clip_x, double clip_y, double clip_w, double clip_h);

    // Host text (a parameter's name) in the default font, baseline at y.
    void HostText(const std::string &utf8, const DRAWBOT_ColorRGBA &color, float font_size, double x, double y);
    // Writes the picture as a PNG file; false and a reason on failure.
    bool WritePng(const std::string &path, std::string *error) const;

    // ---- The effect's drawing, called by the DRAWBOT suites ----
    void PushState();
    // False (and nothing changes) when no state is saved.
    bool PopState();
    int StateDepth() const;
    // Ends a draw event: unwinds states the effect left saved and returns
    // how many there were.
    int UnwindStates();
    void PaintRect(const DRAWBOT_ColorRGBA &color, const DRAWBOT_RectF32 &rect);
    void StrokePath(const std::vector<PathElement> &path, const DRAWBOT_ColorRGBA &color, float width, bool theme);
    void Clip(const DRAWBOT_Rect32 &rect);
    // False (nothing changes) for a matrix that is not an invertible affine map.
    bool Transform(const DRAWBOT_MatrixF32 &m);
    void DrawImage(std::shared_ptr<const ImagePixels> image, DRAWBOT_PixelLayout layout, float x, float y,
                   float alpha);
    // Draws through Pango at (x, y) = baseline origin; records the op.
    void DrawString(const std::string &utf8, const DRAWBOT_ColorRGBA &color, float font_size, float x, float y,
                    DRAWBOT_TextAlignment alignment, DRAWBOT_TextTruncation truncation, float truncation_width);
    // The scale from the effect's current user space to screen pixels.
    float TransformToScreenScale() const;
    // The effect's current transform (user space to panel points).
    Affine UserToPanel() const;

    // ---- Reading the picture ----
    // Straight-colour R, G, B, A bytes, pixel_width x pixel_height.
    std::vector<std::uint8_t> Rgba() const;
    // Premultiplied colour of one pixel as 0..1 (red, green, blue, alpha).
    DRAWBOT_ColorRGBA PixelAt(int px, int py) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<DrawOp> ops_;
    DrawOp Op(DrawOp::Kind kind) const;
};

// Reads a PNG file as straight-colour R, G, B, A bytes (as Rgba() gives
// them); false and a reason on failure.
bool ReadPngRgba(const std::string &path, int *width, int *height, std::vector<std::uint8_t> *rgba,
                 std::string *error);

}  // namespace headless
}  // namespace mv
