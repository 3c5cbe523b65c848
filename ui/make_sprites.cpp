// Build-time generator of the Effect Controls pictures: the header's text
// masks and logo at scale 1 and 2 and the eleven tool icons at 24 and 48
// pixels, drawn here with Cairo and Pango (DejaVu Sans) and written as C++
// arrays that the module compiles in. With --sheet it also writes a PNG
// contact sheet of every picture, for looking at them. With --icon it writes
// the OpenFX plug-in's icon instead.
//
//   mv_make_sprites OUT.cpp VERSION WEB_ADDRESS [--sheet SHEET.png]
//   mv_make_sprites --icon=SIZE OUT.png
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sprite_table.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const char *const kFontFamily = "DejaVu Sans";
const char *const kEffectName = "Merivane";
const char *const kMakerLine = "by Ardenfold";

struct Picture {
    int w = 0, h = 0;
    bool bgra = false;
    std::vector<std::uint8_t> bytes;  // w * h coverage, or w * h * 4 BGRA premultiplied
};

// ---- Rendering surfaces ----

// Draws into an A8 surface (coverage) of w x h and returns its bytes.
Picture RenderMask(int w, int h, const std::function<void(cairo_t *)> &draw)
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Picture p;
    p.w = w, p.h = h;
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < h; ++y)
        p.bytes.insert(p.bytes.end(), data + y * stride, data + y * stride + w);
    cairo_surface_destroy(surface);
    return p;
}

// Draws into an ARGB32 surface; on little-endian machines its bytes are
// blue, green, red, alpha, premultiplied: the header's logo format.
Picture RenderBgra(int w, int h, const std::function<void(cairo_t *)> &draw)
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t *cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Picture p;
    p.w = w, p.h = h, p.bgra = true;
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const std::uint32_t *>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t px = row[x];  // alpha << 24 | red << 16 | green << 8 | blue
            p.bytes.push_back(static_cast<std::uint8_t>(px));
            p.bytes.push_back(static_cast<std::uint8_t>(px >> 8));
            p.bytes.push_back(static_cast<std::uint8_t>(px >> 16));
            p.bytes.push_back(static_cast<std::uint8_t>(px >> 24));
        }
    }
    cairo_surface_destroy(surface);
    return p;
}

// ---- Text ----

enum class Align { kLeft, kRight };

// Sets `text` in the box (x, y, w, h) at the largest size up to max_px whose
// line fits the box, vertically centred on the line's logical extent.
void DrawFittedText(cairo_t *cr, const std::string &text, bool bold, double x, double y, double w, double h,
                    double max_px, Align align)
{
    PangoLayout *layout = pango_cairo_create_layout(cr);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    pango_layout_context_changed(layout);
    cairo_font_options_destroy(options);

    PangoFontDescription *desc = pango_font_description_new();
    pango_font_description_set_family(desc, kFontFamily);
    pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_text(layout, text.c_str(), -1);
    PangoRectangle ink{}, logical{};
    for (double px = max_px; px >= 4.0; px -= 0.25) {
        pango_font_description_set_absolute_size(desc, px * PANGO_SCALE);
        pango_layout_set_font_description(layout, desc);
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        const double text_h = std::max(logical.height * 0.9, static_cast<double>(ink.y + ink.height - ink.y));
        if (logical.width <= w && text_h <= h)
            break;
    }
    const double tx = align == Align::kLeft ? x - logical.x : x + w - logical.width - logical.x;
    // Centre the ink box vertically (logical boxes carry the font's leading).
    const double ty = y + (h - ink.height) / 2.0 - ink.y;
    cairo_move_to(cr, std::round(tx), std::round(ty));
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
}

std::string DisplayAddress(const std::string &url)
{
    std::string s = url;
    const std::size_t scheme = s.find("://");
    if (scheme != std::string::npos)
        s = s.substr(scheme + 3);
    const std::size_t slash = s.find('/');
    if (slash != std::string::npos)
        s = s.substr(0, slash);
    return s;
}

// ---- Header sprites ----

Picture HeaderPicture(const mv::HeaderSprite &sprite, const std::string &version, const std::string &url)
{
    const double s = sprite.scale;
    const std::string name = sprite.name;
    if (name == "text") {
        return RenderMask(sprite.w, sprite.h, [&](cairo_t *cr) {
            DrawFittedText(cr, kEffectName, true, 0, 0, sprite.w, sprite.h, 13 * s, Align::kLeft);
        });
    }
    if (name == "dim") {
        // Fainter than the name: the version at the top right, beside the
        // name, and the maker's line at the bottom left, clear of the web
        // address (which starts 76 px to the right).
        return RenderMask(sprite.w, sprite.h, [&](cairo_t *cr) {
            cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
            DrawFittedText(cr, "Version " + version, false, sprite.w - 86 * s, 0, 85 * s, 12 * s, 9 * s,
                           Align::kRight);
            DrawFittedText(cr, kMakerLine, false, 1 * s, 14 * s, 72 * s, 12 * s, 9 * s, Align::kLeft);
        });
    }
    if (name == "link") {
        // The address over the web-address hot area, "About" over its own.
        return RenderMask(sprite.w, sprite.h, [&](cairo_t *cr) {
            DrawFittedText(cr, DisplayAddress(url), false, 0, 0, 72 * s, sprite.h, 9 * s, Align::kLeft);
            DrawFittedText(cr, "About", false, 80 * s, 0, 32 * s, sprite.h, 9 * s, Align::kLeft);
            cairo_set_line_width(cr, 1.0 * s);
            cairo_move_to(cr, 80 * s, sprite.h - 0.5 * s);
            cairo_line_to(cr, 80 * s + 28 * s, sprite.h - 0.5 * s);
            cairo_stroke(cr);
        });
    }
    // The maker's logo: two folded ridges over a sun, in a rounded tile.
    return RenderBgra(sprite.w, sprite.h, [&](cairo_t *cr) {
        cairo_scale(cr, sprite.w / 49.0, sprite.h / 28.0);
        const double r = 4.0;
        cairo_new_sub_path(cr);
        cairo_arc(cr, 49 - r, r, r, -kPi / 2, 0);
        cairo_arc(cr, 49 - r, 28 - r, r, 0, kPi / 2);
        cairo_arc(cr, r, 28 - r, r, kPi / 2, kPi);
        cairo_arc(cr, r, r, r, kPi, 3 * kPi / 2);
        cairo_close_path(cr);
        cairo_pattern_t *sky = cairo_pattern_create_linear(0, 0, 0, 28);
        cairo_pattern_add_color_stop_rgb(sky, 0, 0.13, 0.20, 0.33);
        cairo_pattern_add_color_stop_rgb(sky, 1, 0.06, 0.09, 0.16);
        cairo_set_source(cr, sky);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(sky);
        cairo_clip(cr);
        cairo_arc(cr, 33, 11, 5.0, 0, 2 * kPi);
        cairo_set_source_rgb(cr, 1.0, 0.72, 0.25);
        cairo_fill(cr);
        cairo_move_to(cr, -2, 28);
        cairo_line_to(cr, 14, 8);
        cairo_line_to(cr, 22, 17);
        cairo_line_to(cr, 27, 12);
        cairo_line_to(cr, 44, 28);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.16, 0.62, 0.58);
        cairo_fill(cr);
        cairo_move_to(cr, 10, 28);
        cairo_curve_to(cr, 20, 20, 30, 24, 38, 17);
        cairo_line_to(cr, 52, 28);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.93, 0.42, 0.24);
        cairo_fill(cr);
        cairo_move_to(cr, 14, 8);
        cairo_line_to(cr, 22, 17);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.75);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
    });
}

// ---- Tool icons, drawn on a 24-unit grid ----

void ArrowHead(cairo_t *cr, double x, double y, double angle, double size)
{
    const double spread = 0.5;
    cairo_move_to(cr, x + std::cos(angle) * size * 0.35, y + std::sin(angle) * size * 0.35);
    cairo_line_to(cr, x - std::cos(angle - spread) * size, y - std::sin(angle - spread) * size);
    cairo_line_to(cr, x - std::cos(angle + spread) * size, y - std::sin(angle + spread) * size);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A straight arrow from (x0, y0) to (x1, y1) with a filled head at the end.
void Arrow(cairo_t *cr, double x0, double y0, double x1, double y1, double head)
{
    const double a = std::atan2(y1 - y0, x1 - x0);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1 - std::cos(a) * head * 0.6, y1 - std::sin(a) * head * 0.6);
    cairo_stroke(cr);
    ArrowHead(cr, x1, y1, a, head);
}

// A spiral arrow turning clockwise (direction 1) or counterclockwise (-1) on screen.
void Spiral(cairo_t *cr, int direction)
{
    const double cx = 12, cy = 12;
    const double turns = 1.45, r0 = 1.5, r1 = 9.0;
    const int steps = 80;
    double x = 0, y = 0, px = 0, py = 0;
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double a = direction * t * turns * 2 * kPi - kPi / 2;
        const double r = r0 + (r1 - r0) * t;
        px = x, py = y;
        x = cx + r * std::cos(a), y = cy + r * std::sin(a);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else if (i < steps - 3)
            cairo_line_to(cr, x, y);
    }
    cairo_stroke(cr);
    ArrowHead(cr, x, y, std::atan2(y - py, x - px), 6.0);
}

void DrawIcon(cairo_t *cr, int tool)
{
    cairo_set_line_width(cr, 2.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    switch (tool) {
    case 0:  // Warp: a push arrow bending forward.
        cairo_move_to(cr, 3.5, 19);
        cairo_curve_to(cr, 8, 19, 10, 9, 16, 8.5);
        cairo_stroke(cr);
        ArrowHead(cr, 20.5, 8, -0.08, 7.0);
        cairo_arc(cr, 5, 19, 2.2, 0, 2 * kPi);
        cairo_fill(cr);
        break;
    case 1:  // Turbulence: two waves.
        for (double y : {8.5, 15.5}) {
            cairo_move_to(cr, 2.5, y);
            for (int i = 1; i <= 40; ++i) {
                const double x = 2.5 + 19.0 * i / 40.0;
                cairo_line_to(cr, x, y + 3.0 * std::sin((x - 2.5) / 19.0 * 2.0 * 2 * kPi));
            }
            cairo_stroke(cr);
        }
        break;
    case 2:  // Twirl Clockwise.
        Spiral(cr, 1);
        break;
    case 3:  // Twirl Counterclockwise.
        Spiral(cr, -1);
        break;
    case 4:  // Pucker: four arrows pointing in.
        Arrow(cr, 2.5, 2.5, 9.5, 9.5, 5.0);
        Arrow(cr, 21.5, 2.5, 14.5, 9.5, 5.0);
        Arrow(cr, 2.5, 21.5, 9.5, 14.5, 5.0);
        Arrow(cr, 21.5, 21.5, 14.5, 14.5, 5.0);
        break;
    case 5:  // Bloat: four arrows pointing out of a ring.
        Arrow(cr, 9.5, 9.5, 3, 3, 5.0);
        Arrow(cr, 14.5, 9.5, 21, 3, 5.0);
        Arrow(cr, 9.5, 14.5, 3, 21, 5.0);
        Arrow(cr, 14.5, 14.5, 21, 21, 5.0);
        cairo_set_line_width(cr, 1.5);
        cairo_arc(cr, 12, 12, 3.2, 0, 2 * kPi);
        cairo_stroke(cr);
        break;
    case 6:  // Shift Pixels: the stroke's path and a sideways shift.
        cairo_set_line_width(cr, 1.6);
        cairo_move_to(cr, 5, 2.5);
        cairo_line_to(cr, 5, 21.5);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 2.0);
        Arrow(cr, 8.5, 7.5, 21.5, 7.5, 6.0);
        Arrow(cr, 8.5, 16.5, 21.5, 16.5, 6.0);
        break;
    case 7: {  // Reflection: a mirror line between a shape and its image.
        const double dashes[2] = {2.5, 2.0};
        cairo_set_dash(cr, dashes, 2, 0);
        cairo_set_line_width(cr, 1.6);
        cairo_move_to(cr, 12, 1.5);
        cairo_line_to(cr, 12, 22.5);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_move_to(cr, 9.5, 5);
        cairo_line_to(cr, 9.5, 19);
        cairo_line_to(cr, 2.5, 19);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_set_line_width(cr, 1.6);
        cairo_move_to(cr, 14.5, 5);
        cairo_line_to(cr, 14.5, 19);
        cairo_line_to(cr, 21.5, 19);
        cairo_close_path(cr);
        cairo_stroke(cr);
        break;
    }
    case 8:  // Clone: a rubber stamp.
        cairo_arc(cr, 12, 5, 3.2, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_rectangle(cr, 10.2, 7, 3.6, 5);
        cairo_fill(cr);
        cairo_move_to(cr, 4, 12);
        cairo_line_to(cr, 20, 12);
        cairo_line_to(cr, 20, 16.5);
        cairo_line_to(cr, 4, 16.5);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_move_to(cr, 4, 20.5);
        cairo_line_to(cr, 20, 20.5);
        cairo_stroke(cr);
        break;
    case 9: {  // Reconstruction: a brush inside a rewinding (counterclockwise) arrow.
        const double end = -1.2 * kPi;
        cairo_arc_negative(cr, 12, 12, 9.0, 0.3 * kPi, end + 0.12 * kPi);
        cairo_stroke(cr);
        ArrowHead(cr, 12 + 9 * std::cos(end), 12 + 9 * std::sin(end), std::atan2(-std::cos(end), std::sin(end)), 5.5);
        cairo_set_line_width(cr, 2.2);
        cairo_move_to(cr, 16, 8);
        cairo_line_to(cr, 11.5, 12.5);
        cairo_stroke(cr);
        cairo_move_to(cr, 11.8, 11);
        cairo_line_to(cr, 13, 12.2);
        cairo_curve_to(cr, 11.5, 16.5, 9, 16.5, 7.5, 16.5);
        cairo_curve_to(cr, 8, 14, 9, 12, 11.8, 11);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    }
    default:  // Selection: the pointer.
        cairo_move_to(cr, 6, 2.5);
        cairo_line_to(cr, 6, 19);
        cairo_line_to(cr, 10, 15.5);
        cairo_line_to(cr, 13, 21.5);
        cairo_line_to(cr, 15.8, 20.2);
        cairo_line_to(cr, 12.9, 14.2);
        cairo_line_to(cr, 18, 14);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    }
}

Picture IconPicture(int tool, int size)
{
    return RenderMask(size, size, [&](cairo_t *cr) {
        cairo_scale(cr, size / 24.0, size / 24.0);
        DrawIcon(cr, tool);
    });
}

// ---- Output ----

void WriteArray(std::ofstream &out, const std::string &decl, const std::vector<std::uint8_t> &bytes)
{
    out << decl << " = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0)
            out << "\n   ";
        out << ' ' << static_cast<unsigned>(bytes[i]) << ',';
    }
    out << "\n};\n";
}

bool WriteSource(const std::string &path, const std::vector<Picture> &header, const std::vector<Picture> &small,
                 const std::vector<Picture> &large)
{
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    out << "// Generated by mv_make_sprites; do not edit.\n#include \"sprite_table.h\"\n\nnamespace mv {\nnamespace {\n\n";
    for (std::size_t i = 0; i < header.size(); ++i) {
        const mv::HeaderSprite &s = mv::kHeaderSprites[i];
        out << "// \"" << s.name << "\" at scale " << s.scale << ", " << s.w << " x " << s.h << "\n";
        WriteArray(out,
                   "const std::uint8_t kSprite" + std::to_string(i) + "[" + std::to_string(header[i].bytes.size()) + "]",
                   header[i].bytes);
    }
    out << "\n}  // namespace\n\nconst std::uint8_t *const kHeaderSpritePixels[kHeaderSpriteCount] = {";
    for (std::size_t i = 0; i < header.size(); ++i)
        out << "kSprite" << i << (i + 1 < header.size() ? ", " : "");
    out << "};\n\n";
    std::vector<std::uint8_t> all;
    for (const Picture &p : small)
        all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    WriteArray(out, "const std::uint8_t kToolIcons24[kToolIconCount * kToolIconSmall * kToolIconSmall]", all);
    all.clear();
    for (const Picture &p : large)
        all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    WriteArray(out, "const std::uint8_t kToolIcons48[kToolIconCount * kToolIconLarge * kToolIconLarge]", all);
    out << "\n}  // namespace mv\n";
    return static_cast<bool>(out);
}

// Paints a coverage mask in `r, g, b` at (x, y), each pixel `zoom` wide.
void PaintMask(cairo_t *cr, const Picture &p, double x, double y, double r, double g, double b, int zoom)
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, p.w, p.h);
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    for (int row = 0; row < p.h; ++row)
        std::memcpy(data + row * stride, &p.bytes[static_cast<std::size_t>(row) * p.w], p.w);
    cairo_surface_mark_dirty(surface);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, zoom, zoom);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_pattern_t *mask = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

void PaintBgra(cairo_t *cr, const Picture &p, double x, double y)
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.w, p.h);
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    for (int row = 0; row < p.h; ++row) {
        auto *dst = reinterpret_cast<std::uint32_t *>(data + row * stride);
        for (int col = 0; col < p.w; ++col) {
            const std::uint8_t *s = &p.bytes[(static_cast<std::size_t>(row) * p.w + col) * 4];
            dst[col] = std::uint32_t(s[3]) << 24 | std::uint32_t(s[2]) << 16 | std::uint32_t(s[1]) << 8 | s[0];
        }
    }
    cairo_surface_mark_dirty(surface);
    cairo_set_source_surface(cr, surface, x, y);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
}

// The header as the panel shows it at each scale and on a dark and a light
// background, then the icons at 24 and 48 pixels and 24 enlarged four times.
bool WriteSheet(const std::string &path, const std::vector<Picture> &header, const std::vector<Picture> &small,
                const std::vector<Picture> &large)
{
    const int width = 1200, height = 560;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    struct Theme {
        double bg, text, link[3];
    } themes[2] = {{0.14, 0.8, {0.25, 0.6, 1.0}}, {0.86, 0.1, {0.05, 0.35, 0.8}}};
    for (int t = 0; t < 2; ++t) {
        const Theme &th = themes[t];
        const double x0 = 10 + t * 590;
        // Scale 1 and scale 2 headers.
        for (int scale = 1; scale <= 2; ++scale) {
            const double y0 = scale == 1 ? 10 : 70;
            cairo_rectangle(cr, x0, y0, 262 * scale, 46 * scale);
            cairo_set_source_rgb(cr, th.bg, th.bg, th.bg);
            cairo_fill(cr);
            for (int i = 0; i < mv::kHeaderSpriteCount; ++i) {
                const mv::HeaderSprite &s = mv::kHeaderSprites[i];
                if (s.scale != scale)
                    continue;
                if (s.bgra)
                    PaintBgra(cr, header[i], x0 + s.x, y0 + s.y);
                else if (std::strcmp(s.name, "link") == 0)
                    PaintMask(cr, header[i], x0 + s.x, y0 + s.y, th.link[0], th.link[1], th.link[2], 1);
                else
                    PaintMask(cr, header[i], x0 + s.x, y0 + s.y, th.text, th.text, th.text, 1);
            }
        }
        // Icons: 24 px, 48 px, and 24 px enlarged.
        const double yi = 180;
        cairo_rectangle(cr, x0, yi, 580, 370);
        cairo_set_source_rgb(cr, th.bg, th.bg, th.bg);
        cairo_fill(cr);
        for (int k = 0; k < mv::kToolIconCount; ++k) {
            const double c = k == 0 ? 1.0 : th.text;
            if (k == 0) {
                cairo_rectangle(cr, x0 + 8, yi + 8, 24, 24);
                cairo_set_source_rgb(cr, th.link[0], th.link[1], th.link[2]);
                cairo_fill(cr);
            }
            PaintMask(cr, small[k], x0 + 8 + k * 52, yi + 8, c, c, c, 1);
            PaintMask(cr, large[k], x0 + 8 + k * 52, yi + 44, th.text, th.text, th.text, 1);
            const int row = k / 6, col = k % 6;
            PaintMask(cr, small[k], x0 + 8 + col * 96, yi + 110 + row * 104, th.text, th.text, th.text, 4);
        }
    }
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// The plug-in icon compositors show beside the effect's name: the Warp
// tool's picture, white on a rounded dark-teal square, size x size pixels.
bool WriteIcon(const std::string &path, int size)
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t *cr = cairo_create(surface);
    const double r = size * 0.18, s = static_cast<double>(size);
    cairo_new_sub_path(cr);
    cairo_arc(cr, s - r, r, r, -kPi / 2, 0);
    cairo_arc(cr, s - r, s - r, r, 0, kPi / 2);
    cairo_arc(cr, r, s - r, r, kPi / 2, kPi);
    cairo_arc(cr, r, r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.07, 0.33, 0.38);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_translate(cr, s * 0.12, s * 0.12);
    cairo_scale(cr, s * 0.76 / 24.0, s * 0.76 / 24.0);
    DrawIcon(cr, 0);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strncmp(argv[1], "--icon=", 7) == 0) {
        if (!WriteIcon(argv[2], std::atoi(argv[1] + 7))) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc != 4 && !(argc == 6 && std::strcmp(argv[4], "--sheet") == 0)) {
        std::fprintf(stderr, "usage: %s OUT.cpp VERSION WEB_ADDRESS [--sheet SHEET.png] | --icon=SIZE OUT.png\n", argv[0]);
        return 2;
    }
    const std::string version = argv[2], url = argv[3];
    std::vector<Picture> header, small, large;
    for (const mv::HeaderSprite &s : mv::kHeaderSprites)
        header.push_back(HeaderPicture(s, version, url));
    for (int k = 0; k < mv::kToolIconCount; ++k) {
        small.push_back(IconPicture(k, mv::kToolIconSmall));
        large.push_back(IconPicture(k, mv::kToolIconLarge));
    }
    if (!WriteSource(argv[1], header, small, large)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 6 && !WriteSheet(argv[5], header, small, large)) {
        std::fprintf(stderr, "cannot write %s\n", argv[5]);
        return 1;
    }
    return 0;
}
