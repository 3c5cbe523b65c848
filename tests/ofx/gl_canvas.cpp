#include "gl_canvas.h"

#include "ofxDrawSuite.h"
#include "ofx_test_host.h"

#include <GL/osmesa.h>

#include <algorithm>

namespace mvofx {
namespace {

// The host's own drawing state while a draw runs (exact in OpenGL's floats).
constexpr GLfloat kHostColour[4] = {0.25f, 0.5f, 0.75f, 0.125f};
constexpr GLfloat kHostWidth = 3.0f;

}  // namespace

GlCanvas::GlCanvas(int w, int h, double scale)
    : w_(std::max(w, 1)), h_(std::max(h, 1)), scale_(scale),
      pixels_(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_) * 4, 0)
{
    // A compatibility context: overlays draw with OpenGL 1.1.
    const int attributes[] = {OSMESA_FORMAT, OSMESA_RGBA, OSMESA_DEPTH_BITS, 0, OSMESA_STENCIL_BITS, 0,
                              OSMESA_PROFILE, OSMESA_COMPAT_PROFILE, 0};
    context_ = OSMesaCreateContextAttribs(attributes, nullptr);
}

GlCanvas::~GlCanvas()
{
    if (context_)
        OSMesaDestroyContext(static_cast<OSMesaContext>(context_));
}

void GlCanvas::Begin()
{
    if (!context_)
        return;
    OSMesaMakeCurrent(static_cast<OSMesaContext>(context_), pixels_.data(), GL_UNSIGNED_BYTE, w_, h_);
    // Row 0 of the buffer is the bottom row.
    OSMesaPixelStore(OSMESA_Y_UP, 1);
    glViewport(0, 0, w_, h_);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, w_ * scale_, 0.0, h_ * scale_, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The context draws into a surface of its own that it copies to the
    // buffer when done: it starts as the buffer is.
    glRasterPos2d(0.0, 0.0);
    glDrawPixels(w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    glLineWidth(kHostWidth);
    glColor4f(kHostColour[0], kHostColour[1], kHostColour[2], kHostColour[3]);
}

void GlCanvas::End()
{
    if (!context_)
        return;
    glFinish();
    GLfloat colour[4] = {0, 0, 0, 0}, width = 0;
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetFloatv(GL_LINE_WIDTH, &width);
    kept_ = !glIsEnabled(GL_BLEND) && !glIsEnabled(GL_LINE_SMOOTH) && width == kHostWidth &&
            std::equal(colour, colour + 4, kHostColour);
    OSMesaMakeCurrent(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0);
}

// The overlay's OpenGL draw lives here, beside the canvas it draws on.
OfxStatus TestOverlay::DrawGl(double time, GlCanvas *canvas)
{
    if (_argProperties.fetchProperty(kOfxInteractPropDrawContext))
        _argProperties.setPointerProperty(kOfxInteractPropDrawContext, nullptr);
    if (canvas)
        canvas->Begin();
    const OfxStatus st = drawAction(time, OfxPointD{1.0, 1.0});
    if (canvas)
        canvas->End();
    return st;
}

void GlCanvas::Clear() { std::fill(pixels_.begin(), pixels_.end(), std::uint8_t{0}); }

}  // namespace mvofx
