// An off-screen OpenGL canvas on Mesa's OSMesa, as a compositor's viewer
// that draws overlays with OpenGL: a context over a buffer of w x h RGBA
// bytes (rows counted upwards, as OpenFX counts them),
// current while a draw runs, its projection mapping canonical coordinates
// (0, 0)-(w * scale, h * scale) onto the buffer.
#pragma once

#include <cstdint>
#include <vector>

namespace mvofx {

class GlCanvas {
public:
    GlCanvas(int w, int h, double scale = 1.0);
    ~GlCanvas();
    GlCanvas(const GlCanvas &) = delete;
    GlCanvas &operator=(const GlCanvas &) = delete;
    bool ok() const { return context_ != nullptr; }
    int width() const { return w_; }
    int height() const { return h_; }

    // Makes the context current over the buffer, starting from what the
    // buffer holds, and sets up the view and a state of the host's own
    // (a colour, a line width, no blending, no smooth lines).
    void Begin();
    // Waits for OpenGL to finish drawing and leaves no context current.
    void End();
    // Whether the host's state was as Begin left it when End came.
    bool HostStateKept() const { return kept_; }
    // Every pixel transparent black.
    void Clear();
    std::uint8_t *Pixel(int x, int y) { return &pixels_[(static_cast<std::size_t>(y) * w_ + x) * 4]; }
    const std::uint8_t *Pixel(int x, int y) const { return &pixels_[(static_cast<std::size_t>(y) * w_ + x) * 4]; }

private:
    int w_, h_;
    double scale_;
    void *context_ = nullptr;
    bool kept_ = true;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace mvofx
