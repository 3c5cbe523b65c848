/*
 * Draws overlay lines and polygons through OpenGL functions looked up at run time in a library the
 * process has already loaded. LoadedGl finds the whole function table once and shares it between
 * threads, and CurrentGl adds the test for a current context. A GlPen built on that table saves
 * the host's state, sets up blended, smoothed lines, and restores the state when destroyed, so its
 * draws must happen within its lifetime and with the same context current.
 */
#include "overlay_gl.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform.h"

namespace mv {
namespace {

// The values OpenGL 1.1 gives these names.
constexpr unsigned kGlLines = 0x0001, kGlLineLoop = 0x0002, kGlLineStrip = 0x0003, kGlPolygon = 0x0009;
constexpr unsigned kGlBlend = 0x0BE2, kGlLineSmooth = 0x0B20, kGlDepthTest = 0x0B71, kGlTexture2d = 0x0DE1,
                   kGlLighting = 0x0B50;
constexpr unsigned kGlSrcAlpha = 0x0302, kGlOneMinusSrcAlpha = 0x0303;
constexpr unsigned kGlCurrentBit = 0x00000001, kGlLineBit = 0x00000004, kGlEnableBit = 0x00002000,
                   kGlColorBufferBit = 0x00004000;
constexpr unsigned kGlVersion = 0x1F02;

#if defined(_WIN32)
const char *const kGlLibraries[] = {"opengl32.dll"};
#else
// Tried in this order; the null name comes first.
const char *const kGlLibraries[] = {nullptr, "libGL.so.1", "libOpenGL.so.0"};
#endif

template <class F>
bool Find(void *library, const char *name, F &f)
{
    void *symbol = platform::FindSymbol(library, name);
    static_assert(sizeof symbol == sizeof f, "function and data pointers differ in size");
    // The bytes are copied because C++ does not guarantee a cast from a data pointer to a function
    // pointer. A missing symbol leaves `f` null.
    std::memcpy(&f, &symbol, sizeof f);
    return symbol != nullptr;
}

// Every function from the one library, or none.
bool Resolve(void *lib, GlFunctions &gl)
{
    return Find(lib, "glBegin", gl.begin) && Find(lib, "glEnd", gl.end) && Find(lib, "glVertex2d", gl.vertex2d) &&
           Find(lib, "glColor4f", gl.color4f) && Find(lib, "glLineWidth", gl.line_width) &&
           Find(lib, "glEnable", gl.enable) && Find(lib, "glDisable", gl.disable) &&
           Find(lib, "glBlendFunc", gl.blend_func) && Find(lib, "glPushAttrib", gl.push_attrib) &&
           Find(lib, "glPopAttrib", gl.pop_attrib) && Find(lib, "glGetString", gl.get_string);
}

}  // namespace

// Found once; until then looked for at every draw, for a host may load its
// OpenGL after the plug-in's first draw.
const GlFunctions *LoadedGl()
{
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the filled table.
    static std::atomic<const GlFunctions *> found{nullptr};
    if (const GlFunctions *gl = found.load(std::memory_order_acquire))
        return gl;
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    // Another thread may have finished the search while this one waited; the mutex already orders
    // the memory, so a relaxed load is enough.
    if (const GlFunctions *gl = found.load(std::memory_order_relaxed))
        return gl;
    static GlFunctions kept;
    for (const char *name : kGlLibraries) {
        void *lib = platform::LoadedLibrary(name);
        // A fresh table for each library, so a partial match never mixes with the next one or
        // reaches `kept`.
        GlFunctions gl{};
        if (lib && Resolve(lib, gl)) {
            kept = gl;
            found.store(&kept, std::memory_order_release);
            return &kept;
        }
    }
    // The failure is not remembered, which lets a later call search again.
    return nullptr;
}

const GlFunctions *CurrentGl()
{
    const GlFunctions *gl = LoadedGl();
    // Without a current context OpenGL answers no version.
    return gl && gl->get_string(kGlVersion) ? gl : nullptr;
}

GlPen::GlPen(const GlFunctions &gl) : gl_(gl)
{
    // Must come before any state change. The groups cover the current colour, line width, enable
    // flags and blend function, which are what the pen alters.
    gl_.push_attrib(kGlCurrentBit | kGlLineBit | kGlEnableBit | kGlColorBufferBit);
    gl_.disable(kGlDepthTest);
    gl_.disable(kGlTexture2d);
    gl_.disable(kGlLighting);
    gl_.enable(kGlBlend);
    gl_.blend_func(kGlSrcAlpha, kGlOneMinusSrcAlpha);
    gl_.enable(kGlLineSmooth);
}

// The attribute stack is last in, first out, so nested pens must end in reverse order.
GlPen::~GlPen() { gl_.pop_attrib(); }

void GlPen::Colour(const OfxRGBAColourF &c) { gl_.color4f(c.r, c.g, c.b, c.a); }

void GlPen::Width(float pixels) { gl_.line_width(pixels); }

void GlPen::Draw(OfxDrawPrimitive primitive, const OfxPointD *points, int count)
{
    unsigned mode = 0;
    switch (primitive) {
    case kOfxDrawPrimitiveLines:
        mode = kGlLines;
        break;
    case kOfxDrawPrimitiveLineStrip:
        mode = kGlLineStrip;
        break;
    case kOfxDrawPrimitiveLineLoop:
        mode = kGlLineLoop;
        break;
    case kOfxDrawPrimitivePolygon:
        mode = kGlPolygon;
        break;
    default:
        return;  // the overlay draws nothing else
    }
    // Only vertex calls run between begin and end; OpenGL rejects state changes such as line width
    // there.
    gl_.begin(mode);
    for (int i = 0; i < count; ++i)
        gl_.vertex2d(points[i].x, points[i].y);
    gl_.end();
}

}  // namespace mv
