// The overlay through OpenGL, for hosts without the Draw Suite. Such a host
// has its OpenGL context current when it sends the draw action, set up for
// canonical coordinates. The plug-in links no OpenGL library: the few
// functions it draws with are looked up in the OpenGL the host has loaded (the program's own symbols, else libGL / libOpenGL on Linux,
// opengl32.dll on Windows).
#pragma once

#include "overlay_draw.h"

namespace mv {

// OpenGL 1.1 entry points, as the operating system's OpenGL exports them.
#if defined(_WIN32)
#define MV_GL_CALL __stdcall
#else
#define MV_GL_CALL
#endif
struct GlFunctions {
    void(MV_GL_CALL *begin)(unsigned mode);
    void(MV_GL_CALL *end)();
    void(MV_GL_CALL *vertex2d)(double x, double y);
    void(MV_GL_CALL *color4f)(float r, float g, float b, float a);
    void(MV_GL_CALL *line_width)(float width);
    void(MV_GL_CALL *enable)(unsigned cap);
    void(MV_GL_CALL *disable)(unsigned cap);
    void(MV_GL_CALL *blend_func)(unsigned src, unsigned dst);
    void(MV_GL_CALL *push_attrib)(unsigned mask);
    void(MV_GL_CALL *pop_attrib)();
    const unsigned char *(MV_GL_CALL *get_string)(unsigned name);
};

// The functions of the OpenGL the host has loaded, current context or
// not; null while none is loaded.
const GlFunctions *LoadedGl();
// The functions when the host has OpenGL loaded and a context is current on
// this thread, else null.
const GlFunctions *CurrentGl();

// Draws through the current context with blending on; the host's enable,
// colour, blend and line state is back as it was when the pen goes.
class GlPen : public OverlayPen {
public:
    explicit GlPen(const GlFunctions &gl);
    ~GlPen() override;
    GlPen(const GlPen &) = delete;
    GlPen &operator=(const GlPen &) = delete;
    void Colour(const OfxRGBAColourF &colour) override;
    void Width(float pixels) override;
    void Draw(OfxDrawPrimitive primitive, const OfxPointD *points, int count) override;

private:
    const GlFunctions &gl_;
};

}  // namespace mv
