// One render window of the OpenFX plug-in on the CPU renderer. OpenFX
// images are premultiplied red, green, blue, alpha with rows counted upwards;
// the field counts layer rows downwards from the layer's top. Everything
// here is in pixels at the render scale.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "frame_plan.h"

namespace mv {

enum class OfxDepth { Byte, Short, Float };

// Pixel rectangle, OpenFX's way: x1, y1 inclusive, x2, y2 exclusive, y up.
struct OfxPixelRect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// An image the host handed over: `data` is pixel (bounds.x1, bounds.y1).
struct OfxImageView {
    void *data = nullptr;
    std::int64_t rowbytes = 0;
    OfxPixelRect bounds;
    OfxDepth depth = OfxDepth::Float;
};

// Render pixels of the layer's own rectangle (the source clip's region of
// definition), the origin of the field's coordinates: x from `layer.x1`,
// y downwards from `layer.y2`.
// The settings' offsets are in full-resolution layer pixels, y down.

// The region the output can cover: the layer grown by the painted footprint
// (transparent edges), in OpenFX pixels.
OfxPixelRect OutputRegion(const Settings &s, double scale_x, double scale_y, const OfxPixelRect &layer);

// Source pixels a render of `window` reads.
OfxPixelRect SourceRegion(const Settings &s, double scale_x, double scale_y, const OfxPixelRect &window);

// What one render window writes: the part of the asked window the output
// image has, and the frame record and field table that render it from the
// source's pixels (`has_source` false: no source).
struct OfxWindowPlan {
    OfxPixelRect window;
    bool has_source = false;
    MV_Frame frame{};
    FieldTable table;
};

// False when the output has nothing of the asked window. `error` tells why
// an unreadable mesh plans no field.
bool PlanWindow(const Settings &s, double scale_x, double scale_y, const OfxPixelRect &layer,
                const OfxPixelRect *source, const OfxPixelRect &output, const OfxPixelRect &asked, OfxWindowPlan &plan,
                std::string *error);

// Renders `window` of `dst` from `src` (null data: no source); false when
// `abort` stopped it. `error` tells why an unreadable mesh rendered as none.
bool RenderWindow(const Settings &s, double scale_x, double scale_y, const OfxPixelRect &layer,
                  const OfxImageView &src, const OfxImageView &dst, const OfxPixelRect &window,
                  const std::function<bool()> &abort, std::string *error);

}  // namespace mv
