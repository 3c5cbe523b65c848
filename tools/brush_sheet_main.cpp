// Paints one recorded stroke per brush tool on the sample image, stores and
// renders each result, and lays them out on a labelled contact sheet with the
// mouse path drawn over each tile, so every tool can be judged by eye.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "brush_stroke.h"
#include "cpu_renderer.h"
#include "cpu_world_of.h"
#include "field_store.h"
#include "field_table.h"
#include "image_io.h"
#include "mesh_format.h"

namespace {

// Positions are in pixels of the sample image, the same space the strokes paint in and the overlay
// is drawn in.
struct Sample {
    float x, y;
    double dt;  // seconds since the previous sample
};

// A mouse path as an input device reports it: positions at 60 Hz.
using Path = std::vector<Sample>;

// Samples a straight drag. At least two steps are taken, so the divisions by n are valid for very
// short times. Line(170, 140, 290, 120, 0.5) gives n = 30 and 31 samples, each 1/60 s after the
// last; halfway, t and e are both 0.5, at (230, 130), while at t = 0.25 the eased e is only about
// 0.16.
Path Line(float x0, float y0, float x1, float y1, double seconds)
{
    Path p;
    int n = std::max(2, static_cast<int>(seconds * 60.0));
    for (int k = 0; k <= n; ++k) {
        float t = static_cast<float>(k) / static_cast<float>(n);
        // Hands accelerate and slow down: ease in and out.
        float e = t * t * (3.0f - 2.0f * t);
        p.push_back({x0 + (x1 - x0) * e, y0 + (y1 - y0) * e, k == 0 ? 0.0 : seconds / n});
    }
    return p;
}

// Keeps the pointer near one spot while time passes, for tools tried by holding rather than
// dragging. The two axes wobble at different rates, so the positions keep changing. The first
// sample is already off centre: cos(0) is 1, so Hold(225, 130, 0.5, 1.5) starts at (225, 131.5).
Path Hold(float x, float y, double seconds, float wobble)
{
    Path p;
    int n = static_cast<int>(seconds * 60.0);
    for (int k = 0; k <= n; ++k) {
        float a = static_cast<float>(k) * 0.7f;
        p.push_back({x + wobble * std::sin(a), y + wobble * std::cos(1.3f * a), k == 0 ? 0.0 : 1.0 / 60.0});
    }
    return p;
}

// Traces a figure of eight twice: the angle runs from 0 to two full turns, and y swings at double
// the rate of x and 0.6 of its height. It starts and ends at the centre.
Path Scribble(float x, float y, float r, double seconds)
{
    Path p;
    int n = static_cast<int>(seconds * 60.0);
    for (int k = 0; k <= n; ++k) {
        float a = 6.2831853f * 2.0f * static_cast<float>(k) / static_cast<float>(n);
        p.push_back({x + r * std::sin(a), y + 0.6f * r * std::sin(2.0f * a), k == 0 ? 0.0 : seconds / n});
    }
    return p;
}

struct Stroke {
    mv::BrushSettings settings;
    Path path;
};

// The strokes are painted in order into one field, so a later stroke works on what earlier ones
// left. The clone source belongs to the tile and is handed to each of its strokes, whatever their
// tool.
struct Tile {
    std::string label;
    std::vector<Stroke> strokes;
    mv::CloneSource clone;
};

// Fixes one low hardness for the whole sheet; settings not named here keep the defaults of
// BrushSettings, and a caller can change the returned copy, as the mirrored tile does.
mv::BrushSettings Brush(int tool, float size, float pressure)
{
    mv::BrushSettings s;
    s.tool = tool;
    s.size = size;
    s.pressure = pressure;
    s.hardness = 0.2f;
    return s;
}

// Replays the recorded samples into the store. Each path needs at least one sample, because Begin
// takes the first one; the drag loop therefore starts at 1, and the first sample's zero dt is
// never passed on. stroke_number is a reference so that numbering carries on from tile to tile and
// no two strokes on the sheet share a number.
void Paint(mv::FieldStore &store, Tile &tile, std::uint32_t &stroke_number)
{
    for (Stroke &st : tile.strokes) {
        mv::BrushStroke stroke(store, st.settings, nullptr, &tile.clone, stroke_number++);
        stroke.Begin(st.path[0].x, st.path[0].y);
        for (std::size_t k = 1; k < st.path.size(); ++k)
            stroke.DragTo(st.path[k].x, st.path[k].y, st.path[k].dt);
        stroke.Finish();
    }
}

// Renders the mesh bytes over src at full resolution, with dst allocated to the same size, so a
// position on a mouse path means the same pixel in both. False means the bytes could not be turned
// into a field table or RenderCpu reported failure; the error text is not passed on.
bool Render(const std::vector<std::uint8_t> &mesh, mv::headless::Image &src, mv::headless::Image &dst)
{
    mv::FieldTable table;
    std::string error;
    if (!mv::BuildFieldTable(mesh.data(), mesh.size(), 0, 0, src.width, src.height, table, &error))
        return false;
    MV_Frame F{};
    F.out_w = F.src_w = src.width;
    F.out_h = F.src_h = src.height;
    F.ds_x = F.ds_y = F.inv_ds_x = F.inv_ds_y = 1.0f;
    F.amount = 1.0f;
    F.edge_mode = MV_EDGE_REPEAT;
    F.aa_max = 4;
    F.bicubic = 1;
    mv::SetFrameTable(F, table);
    dst.Allocate(src.width, src.height, mv::headless::Depth8);
    return mv::RenderCpu(F, table, mvtool::CpuWorldOf(src), mvtool::CpuWorldOf(dst), {}, 0);
}

// Our pixels are alpha first with straight colour; Cairo wants native-endian
// premultiplied ARGB words.
cairo_surface_t *ToCairo(const mv::headless::Image &img)
{
    // The caller owns the surface and must destroy it. The image must be 8 bits per channel, since
    // pixels are stepped four bytes at a time. Source and destination rows are addressed by their
    // own strides, which may differ because of padding.
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width, img.height);
    unsigned char *data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const std::uint8_t *p = img.bytes.data() + y * img.rowbytes + x * 4;
            unsigned a = p[0];
            // Adding 127 before dividing rounds to the nearest value: colour 200 at alpha 128
            // gives 25727 / 255 = 100. Alpha 255 leaves the colour unchanged and alpha 0 gives 0.
            auto pm = [a](unsigned c) { return (c * a + 127) / 255; };
            reinterpret_cast<std::uint32_t *>(data + y * stride)[x] = (a << 24) | (pm(p[1]) << 16) | (pm(p[2]) << 8) | pm(p[3]);
        }
    // Cairo must be told that the pixels were written directly, or it may go on using what it had
    // cached.
    cairo_surface_mark_dirty(s);
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string out_dir = argc > 1 ? argv[1] : "out";
    std::string sample = std::string(MV_SAMPLE_DIR) + "/astronaut.png";
    mv::headless::Image src;
    std::string error;
    if (!mv::headless::ReadImage(sample, mv::headless::Depth8, src, error)) {
        std::fprintf(stderr, "cannot read %s: %s\n", sample.c_str(), error.c_str());
        return 1;
    }

    const float fx = 225.0f, fy = 130.0f;  // the face
    std::vector<Tile> tiles;
    tiles.push_back({"Original", {}, {}});
    tiles.push_back({"Warp", {{Brush(mv::kToolWarp, 120, 0.6f), Line(170, 140, 290, 120, 0.5)}}, {}});
    tiles.push_back({"Turbulence", {{Brush(mv::kToolTurbulence, 160, 0.5f), Scribble(fx, fy, 30, 1.0)}}, {}});
    tiles.push_back({"Twirl Clockwise", {{Brush(mv::kToolTwirlClockwise, 180, 0.25f), Hold(fx, fy, 0.5, 1.5f)}}, {}});
    tiles.push_back({"Twirl Counterclockwise", {{Brush(mv::kToolTwirlCounterclockwise, 180, 0.25f), Hold(fx, fy, 0.5, 1.5f)}}, {}});
    tiles.push_back({"Pucker", {{Brush(mv::kToolPucker, 200, 0.4f), Hold(fx, fy, 0.5, 1.0f)}}, {}});
    tiles.push_back({"Bloat", {{Brush(mv::kToolBloat, 160, 0.4f), Hold(fx, fy - 15, 0.5, 1.0f)}}, {}});
    tiles.push_back({"Shift Pixels", {{Brush(mv::kToolShiftPixels, 110, 1.0f), Line(fx, 40, fx, 230, 0.8)}}, {}});
    tiles.push_back({"Reflection", {{Brush(mv::kToolReflection, 200, 0.9f), Line(120, fy + 10, 330, fy + 10, 1.5)}}, {}});
    {
        // Clone copies a distortion, not pixels: twirl the patch, then clone it.
        Tile t{"Clone (patch twirl onto face)", {}, {}};
        t.strokes.push_back({Brush(mv::kToolTwirlClockwise, 140, 0.3f), Hold(195, 385, 0.6, 1.0f)});
        // The hold at the clone source above has to come first, so that there is a twirl at (195,
        // 385) for this stroke to copy. The source is set to that same centre.
        t.strokes.push_back({Brush(mv::kToolClone, 150, 1.0f), Hold(fx, fy, 1.5, 12.0f)});
        t.clone.set = 1;
        t.clone.x = 195;
        t.clone.y = 385;
        tiles.push_back(t);
    }
    {
        Tile t{"Reconstruction undoing a Warp", {}, {}};
        t.strokes.push_back({Brush(mv::kToolWarp, 120, 0.6f), Line(170, 140, 290, 120, 0.5)});
        // Held around (290, 130), close to where the warp drag ended, with a wide wobble so that
        // the brush covers more of the warped area.
        t.strokes.push_back({Brush(mv::kToolReconstruction, 140, 1.0f), Hold(290, 130, 1.5, 20.0f)});
        tiles.push_back(t);
    }
    {
        mv::BrushSettings s = Brush(mv::kToolTwirlClockwise, 150, 0.3f);
        s.mirror_mode = mv::kMirrorAllFour;
        s.axis_x = 256.0f;
        s.axis_y = 256.0f;
        tiles.push_back({"Twirl mirrored All Four", {{s, Hold(150, 150, 0.5, 1.0f)}}, {}});
    }

    const int cols = 4, tile_px = 256, label_px = 22;
    // Rounds up so that a partly filled last row gets its space: 12 tiles give 15 / 4 = 3 rows,
    // and a 13th would give 4.
    const int rows = static_cast<int>((tiles.size() + cols - 1) / cols);
    cairo_surface_t *sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cols * tile_px, rows * (tile_px + label_px));
    cairo_t *cr = cairo_create(sheet);
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.12);
    cairo_paint(cr);

    std::uint32_t stroke_number = 1;
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        Tile &tile = tiles[k];
        // A fresh store for each tile keeps one tool's distortion out of the next tile.
        mv::FieldStore store;
        store.spacing = mv::DefaultSpacing(src.width, src.height);
        Paint(store, tile, stroke_number);
        // The field goes through its stored form and is read back by Render, so the picture shows
        // what a saved mesh gives rather than the store in memory.
        std::vector<std::uint8_t> mesh = mv::WriteMesh(store);
        mv::headless::Image dst;
        if (!Render(mesh, src, dst)) {
            std::fprintf(stderr, "%s: stored mesh unreadable\n", tile.label.c_str());
            return 1;
        }
        std::printf("[%2zu/%zu] %-44s %5zu tiles, largest shift %6.1f px\n", k + 1, tiles.size(), tile.label.c_str(),
                    store.tiles.size(), static_cast<double>(store.MaxShift()));

        // Tiles fill the sheet row by row, each row taller than a tile by the label strip: k = 5
        // lands in column 1, row 1, at (256, 278).
        double ox = static_cast<double>(k % cols) * tile_px, oy = static_cast<double>(k / cols) * (tile_px + label_px);
        cairo_surface_t *img = ToCairo(dst);
        cairo_save(cr);
        cairo_translate(cr, ox, oy);
        // After this scale, drawing is in image pixels, so the recorded path can be used
        // unchanged. Line width and dot radius shrink with it. The save and restore around the
        // block return to sheet pixels for the label.
        cairo_scale(cr, static_cast<double>(tile_px) / dst.width, static_cast<double>(tile_px) / dst.height);
        cairo_set_source_surface(cr, img, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        // The mouse path of each stroke: where the pointer went.
        cairo_set_line_width(cr, 2.5);
        for (const Stroke &st : tile.strokes) {
            // Reconstruction strokes are green and the others yellow, which tells the undoing
            // stroke from the warp it crosses.
            cairo_set_source_rgba(cr, st.settings.tool == mv::kToolReconstruction ? 0.2 : 1.0, 0.9, 0.2, 0.85);
            cairo_move_to(cr, st.path[0].x, st.path[0].y);
            for (const Sample &s : st.path)
                cairo_line_to(cr, s.x, s.y);
            // Stroking also clears the current path, so the dot that marks the start is not joined
            // to the line.
            cairo_stroke(cr);
            cairo_arc(cr, st.path[0].x, st.path[0].y, 4.0, 0, 6.2831853);
            cairo_fill(cr);
        }
        cairo_restore(cr);
        cairo_surface_destroy(img);

        cairo_set_source_rgb(cr, 0.92, 0.92, 0.92);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 12.5);
        cairo_move_to(cr, ox + 6, oy + tile_px + 15);
        cairo_show_text(cr, tile.label.c_str());
    }
    cairo_destroy(cr);
    const std::string path = out_dir + "/brush_tools.png";
    mv::platform::AtomicFile file(path);
    // Commit runs only after the PNG was written in full to the temporary path, so a failed write
    // is never committed under the final name.
    if (cairo_surface_write_to_png(sheet, file.temp_path().c_str()) != CAIRO_STATUS_SUCCESS || !file.Commit()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        cairo_surface_destroy(sheet);
        return 1;
    }
    cairo_surface_destroy(sheet);
    std::printf("wrote %s\n", path.c_str());
    return 0;
}
