// Planning one render, whatever host asks for it: the read margin around a
// request, how far the output may reach past the layer, and the frame record
// and field table of a render. Rectangles are in render pixels with y growing
// downwards from the layer's top left, as the field and the kernel count them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "field_table.h"
#include "mesh_format.h"
#include "mv_frame.h"

namespace mv {

// The render settings of one request, read from the parameters at its time.
struct Settings {
    std::vector<std::uint8_t> mesh;
    MeshInfo header;
    bool mesh_ok = false;
    double offset_x = 0.0;  // full-res px
    double offset_y = 0.0;
    float amount = 1.0f;
    std::int32_t edge_mode = MV_EDGE_TRANSPARENT;
    std::int32_t aa_max = 4;
    std::int32_t bicubic = 1;
};

// Left and top inclusive, right and bottom exclusive.
struct PixelRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

bool RectEmpty(const PixelRect &r);
PixelRect RectIntersect(const PixelRect &a, const PixelRect &b);
PixelRect RectUnion(const PixelRect &a, const PixelRect &b);
// Grows by `by` on every side; each coordinate stays where a request may go.
PixelRect RectGrow(const PixelRect &r, double by);

// Render pixels of input needed around an output pixel: the largest shift
// the field can make at `ds` render pixels per full-res pixel, plus the
// filter's reach.
double ReadMargin(const Settings &s, double ds);

// The largest output a layer whose own pixels are `own` can have: `own`
// grown by the painted footprint where edges are transparent, at most 29992
// pixels on a side around the layer's centre.
PixelRect MaxResultRect(const Settings &s, double ds_x, double ds_y, const PixelRect &own);

// The frame record of an output rectangle read from an input rectangle, with
// a table cut to the output's region in field coordinates. False (and an
// empty table, `error` saying why) when the stored mesh cannot be read.
bool PlanFrame(const Settings &s, double ds_x, double ds_y, std::int32_t out_x0, std::int32_t out_y0,
               std::int32_t out_w, std::int32_t out_h, std::int32_t src_x0, std::int32_t src_y0, std::int32_t src_w,
               std::int32_t src_h, MV_Frame &frame, FieldTable &table, std::string *error);

}  // namespace mv
