/*
 * Paints a panel into a Cairo ARGB32 image and keeps a list of what the effect drew on it. The
 * host's painting changes pixels only, while the effect's calls also append a DrawOp holding their
 * arguments and the matrix in force. Both go through one Cairo context, so a transform or clip set
 * by the effect also applies to host painting until its state is popped or unwound. Callers work
 * in panel units; the constructor's base scale turns these into pixels. Rgba, PixelAt and WritePng
 * read the finished image.
 */
#include "drawing.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "atomic_file.h"
#include "drawbot_text.h"

namespace mv {
namespace headless {
namespace {

// NaN and both infinities become 0, so a channel of +infinity is drawn as 0 and not as 1.
double Clamp01(double v) { return std::isfinite(v) ? std::min(std::max(v, 0.0), 1.0) : 0.0; }

void SetSource(cairo_t *cr, const DRAWBOT_ColorRGBA &c)
{
    cairo_set_source_rgba(cr, Clamp01(c.red), Clamp01(c.green), Clamp01(c.blue), Clamp01(c.alpha));
}

bool Finite(const DRAWBOT_RectF32 &r)
{
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Replaces the context's current path and leaves the new one for the caller to stroke. Coordinates
// pass through the matrix in force at this moment.
void AddPath(cairo_t *cr, const std::vector<PathElement> &path)
{
    constexpr double kDegrees = 3.14159265358979323846 / 180.0;
    cairo_new_path(cr);
    for (const PathElement &e : path) {
        switch (e.kind) {
        case PathElement::kMoveTo:
            cairo_move_to(cr, e.x, e.y);
            break;
        case PathElement::kLineTo:
            cairo_line_to(cr, e.x, e.y);
            break;
        case PathElement::kArc: {
            // An arc is its own figure: no line joins it to the pen's
            // position. Angles grow clockwise on the y-down panel.
            const double a0 = static_cast<double>(e.start_degrees) * kDegrees;
            // A start of 0 and a sweep of 90 run from (x + r, y) to (x, y + r), the lowest point
            // on the panel.
            const double a1 = a0 + static_cast<double>(e.sweep_degrees) * kDegrees;
            cairo_new_sub_path(cr);
            // The sign picks the function because cairo_arc raises the end angle by full turns
            // until it is not below the start: a sweep of -90 would come out as the other 270
            // degrees.
            if (e.sweep_degrees >= 0)
                cairo_arc(cr, e.x, e.y, e.radius, a0, a1);
            else
                cairo_arc_negative(cr, e.x, e.y, e.radius, a0, a1);
            break;
        }
        }
    }
}

}  // namespace

// `depth` counts the effect's pushes only. The host's painting methods pair their own save and
// restore and leave it alone.
struct Drawing::Impl {
    int width = 0, height = 0, scale = 1;
    int depth = 0;
    cairo_surface_t *surface = nullptr;
    cairo_t *cr = nullptr;

    ~Impl()
    {
        if (cr)
            cairo_destroy(cr);
        if (surface)
            cairo_surface_destroy(surface);
    }
};

Drawing::Drawing(int width, int height, int screen_scale) : impl_(new Impl)
{
    // The limits are in panel units; the image itself is up to twice as large in each direction.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        throw std::invalid_argument("panel size out of range");
    if (screen_scale != 1 && screen_scale != 2)
        throw std::invalid_argument("screen scale must be 1 or 2");
    impl_->width = width;
    impl_->height = height;
    impl_->scale = screen_scale;
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * screen_scale, height * screen_scale);
    impl_->cr = cairo_create(impl_->surface);
    // cairo_create on a failed surface returns a context that carries the error, so this one test
    // covers both objects.
    if (cairo_status(impl_->cr) != CAIRO_STATUS_SUCCESS)
        throw std::bad_alloc();
    // The base transform under everything drawn later: at scale 2, x = 10 lands on pixel 20.
    // UserToPanel divides it out again, so nothing may reset the matrix to identity.
    cairo_scale(impl_->cr, screen_scale, screen_scale);
}

Drawing::~Drawing() = default;

int Drawing::width() const { return impl_->width; }
int Drawing::height() const { return impl_->height; }
int Drawing::screen_scale() const { return impl_->scale; }

// The pointers refer to the entries in ops_ and are not copies, so collect them after drawing and
// do not keep them across further calls.
std::vector<const DrawOp *> Drawing::OpsOf(DrawOp::Kind kind) const
{
    std::vector<const DrawOp *> out;
    for (const DrawOp &op : ops_)
        if (op.kind == kind)
            out.push_back(&op);
    return out;
}

// Captures the matrix at the moment of the call, so it matters whether a caller builds the record
// before or after it changes the context.
DrawOp Drawing::Op(DrawOp::Kind kind) const
{
    DrawOp op;
    op.kind = kind;
    op.matrix = UserToPanel();
    return op;
}

Affine Drawing::UserToPanel() const
{
    cairo_matrix_t m;
    cairo_get_matrix(impl_->cr, &m);
    // Removes the screen scale from the context's matrix. At scale 2 a translation by 5 is held as
    // xx = 2, x0 = 10 and is returned as xx = 1, x0 = 5.
    const double s = impl_->scale;
    Affine a;
    a.xx = m.xx / s;
    a.yx = m.yx / s;
    a.xy = m.xy / s;
    a.yy = m.yy / s;
    a.x0 = m.x0 / s;
    a.y0 = m.y0 / s;
    return a;
}

float Drawing::TransformToScreenScale() const
{
    cairo_matrix_t m;
    cairo_get_matrix(impl_->cr, &m);
    // The square root of the area factor, with the screen scale left in: a threefold zoom on a
    // scale 2 panel gives sqrt(36) = 6. Rotation does not change it, and uneven scales yield their
    // geometric mean.
    return static_cast<float>(std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx)));
}

// ---- The host's painting ----

void Drawing::Fill(const DRAWBOT_ColorRGBA &color) { FillRect(0, 0, impl_->width, impl_->height, color); }

void Drawing::FillRect(double x, double y, double w, double h, const DRAWBOT_ColorRGBA &color)
{
    cairo_t *cr = impl_->cr;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, w, h);
    SetSource(cr, color);
    // SOURCE replaces the pixels, alpha included, where the default operator would blend: a colour
    // with alpha 0 clears the rectangle.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_fill(cr);
    cairo_restore(cr);
}

void Drawing::Checkerboard(double x, double y, double w, double h, double cell)
{
    // Keeps the divisions below away from zero and limits the number of cells.
    cell = std::max(cell, 1.0);
    FillRect(x, y, w, h, DRAWBOT_ColorRGBA{0.8f, 0.8f, 0.8f, 1.0f});
    cairo_t *cr = impl_->cr;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    // Rounded up so that a partial cell is still drawn, with the clip cutting off the excess: a
    // width of 25 with cells of 10 gives 3 columns, the last one half visible.
    const int cols = static_cast<int>(std::ceil(w / cell));
    const int rows = static_cast<int>(std::ceil(h / cell));
    // Only the dark cells are added, over the light base. Odd rows start one cell later, which
    // makes the pattern; the top left cell is dark.
    for (int j = 0; j < rows; ++j)
        for (int i = (j & 1); i < cols; i += 2)
            cairo_rectangle(cr, x + i * cell, y + j * cell, cell, cell);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_fill(cr);
    cairo_restore(cr);
}

void Drawing::DrawRgba(const std::uint8_t *rgba, int w, int h, std::size_t row_bytes, const Affine &image_to_panel,
                       double clip_x, double clip_y, double clip_w, double clip_h)
{
    if (!rgba || w <= 0 || h <= 0 || row_bytes < static_cast<std::size_t>(w) * 4)
        throw std::invalid_argument("bad frame pixels");
    // Cairo needs premultiplied pixels in its own layout, so the frame is converted into a
    // temporary image that lives for this call.
    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        throw std::bad_alloc();
    }
    // Cairo requires a flush before its pixels are accessed directly and a mark_dirty after they
    // are written.
    cairo_surface_flush(image);
    std::uint8_t *dst = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *s = rgba + static_cast<std::size_t>(y) * row_bytes;
        std::uint32_t *d = reinterpret_cast<std::uint32_t *>(dst + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < w; ++x, s += 4) {
            const unsigned a = s[3];
            // Premultiplies with rounding: c = 200 at a = 128 gives (25600 + 127) / 255 = 100.
            // Opaque pixels keep their value exactly.
            auto pm = [a](unsigned c) { return (c * a + 127) / 255; };
            // ARGB32 is a native-endian 32-bit word with alpha in the top byte, so it is built
            // with shifts and not byte by byte.
            d[x] = (a << 24) | (pm(s[0]) << 16) | (pm(s[1]) << 8) | pm(s[2]);
        }
    }
    cairo_surface_mark_dirty(image);

    cairo_t *cr = impl_->cr;
    cairo_save(cr);
    cairo_new_path(cr);
    // Clipped before the image matrix is applied, so the clip rectangle is in panel coordinates
    // and not in image pixels.
    cairo_rectangle(cr, clip_x, clip_y, clip_w, clip_h);
    cairo_clip(cr);
    cairo_matrix_t m;
    cairo_matrix_init(&m, image_to_panel.xx, image_to_panel.yx, image_to_panel.xy, image_to_panel.yy,
                      image_to_panel.x0, image_to_panel.y0);
    const double det = m.xx * m.yy - m.xy * m.yx;
    // A matrix that cannot be inverted would put the context into a lasting error state and stop
    // all later drawing, so such an image is left out.
    if (std::isfinite(det) && std::fabs(det) > 1e-12) {
        cairo_transform(cr, &m);
        // The filter below depends on how many screen pixels one image pixel covers: at half size
        // on a scale 2 panel that is 0.25 * 4 = 1, which still counts as zoomed in.
        cairo_set_source_surface(cr, image, 0, 0);
        // Zoomed in, the frame's pixels show as squares, as in a viewer.
        cairo_pattern_set_filter(cairo_get_source(cr),
                                 std::fabs(det) * impl_->scale * impl_->scale >= 1.0 ? CAIRO_FILTER_NEAREST
                                                                                     : CAIRO_FILTER_GOOD);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    cairo_surface_destroy(image);
}

void Drawing::HostText(const std::string &utf8, const DRAWBOT_ColorRGBA &color, float font_size, double x, double y)
{
    cairo_t *cr = impl_->cr;
    cairo_save(cr);
    SetSource(cr, color);
    ShowText(cr, utf8, font_size, static_cast<float>(x), static_cast<float>(y), kDRAWBOT_TextAlignment_Left);
    cairo_restore(cr);
}

bool Drawing::WritePng(const std::string &path, std::string *error) const
{
    cairo_surface_flush(impl_->surface);
    platform::AtomicFile file(path);
    const cairo_status_t status = cairo_surface_write_to_png(impl_->surface, file.temp_path().c_str());
    // Commit runs only after Cairo has written the temporary file, so a failed write is never
    // moved to `path`.
    if (status != CAIRO_STATUS_SUCCESS || !file.Commit()) {
        if (error)
            *error = path + ": cannot write (" +
                     (status != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(status) : "rename failed") + ")";
        return false;
    }
    return true;
}

// ---- The effect's drawing ----

void Drawing::PushState()
{
    cairo_save(impl_->cr);
    // Mirrors the depth of Cairo's state stack, which Cairo does not report; PopState and
    // UnwindStates rely on it.
    ++impl_->depth;
    ops_.push_back(Op(DrawOp::kPushState));
}

bool Drawing::PopState()
{
    // A restore without a matching save would leave the context in an error state for good, so it
    // is refused here, and no op is recorded.
    if (impl_->depth == 0)
        return false;
    cairo_restore(impl_->cr);
    --impl_->depth;
    // Recorded after the restore, so the op holds the matrix that is back in force.
    ops_.push_back(Op(DrawOp::kPopState));
    return true;
}

int Drawing::StateDepth() const { return impl_->depth; }

// Returns how many states were left pushed, 0 for balanced drawing. The restores made here add no
// ops, so the list shows only the effect's own pops.
int Drawing::UnwindStates()
{
    const int left = impl_->depth;
    while (impl_->depth > 0) {
        cairo_restore(impl_->cr);
        --impl_->depth;
    }
    return left;
}

void Drawing::PaintRect(const DRAWBOT_ColorRGBA &color, const DRAWBOT_RectF32 &rect)
{
    DrawOp op = Op(DrawOp::kPaintRect);
    op.color = color;
    op.rect = rect;
    // Recorded before the check below: a rectangle with a NaN or infinite side appears in the list
    // but paints nothing.
    ops_.push_back(op);
    if (!Finite(rect))
        return;
    cairo_t *cr = impl_->cr;
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.width, rect.height);
    SetSource(cr, color);
    // Blends over what is there, unlike the host's FillRect.
    cairo_fill(cr);
}

void Drawing::StrokePath(const std::vector<PathElement> &path, const DRAWBOT_ColorRGBA &color, float width, bool theme)
{
    DrawOp op = Op(DrawOp::kStrokePath);
    op.color = color;
    op.pen_width = width;
    op.theme = theme;
    op.path = path;
    ops_.push_back(std::move(op));
    cairo_t *cr = impl_->cr;
    AddPath(cr, path);
    // A zero, negative or non-finite width is drawn as 1, while the op keeps the width as given.
    // The width is in user units and grows with the transform.
    cairo_set_line_width(cr, std::isfinite(width) && width > 0 ? width : 1.0);
    SetSource(cr, color);
    cairo_stroke(cr);
}

void Drawing::Clip(const DRAWBOT_Rect32 &rect)
{
    DrawOp op = Op(DrawOp::kClip);
    op.rect = DRAWBOT_RectF32{static_cast<float>(rect.left), static_cast<float>(rect.top),
                              static_cast<float>(rect.width), static_cast<float>(rect.height)};
    ops_.push_back(op);
    cairo_t *cr = impl_->cr;
    cairo_new_path(cr);
    // A negative size becomes an empty rectangle, which hides all later drawing in this state; the
    // op keeps the size as given.
    cairo_rectangle(cr, rect.left, rect.top, std::max(rect.width, 0), std::max(rect.height, 0));
    // Cairo can only narrow a clip, so the former area comes back only when an enclosing pushed
    // state is restored.
    cairo_clip(cr);
}

bool Drawing::Transform(const DRAWBOT_MatrixF32 &g)
{
    // Row vectors: (x, y, 1) times the matrix; the last column must be (0, 0, 1).
    cairo_matrix_t m;
    // The third row holds the translation: (5, 7, 1) there moves the drawing 5 right and 7 down.
    cairo_matrix_init(&m, g.mat[0][0], g.mat[0][1], g.mat[1][0], g.mat[1][1], g.mat[2][0], g.mat[2][1]);
    const double det = m.xx * m.yy - m.xy * m.yx;
    // Refused matrices change neither the context nor the list. A singular one would otherwise put
    // Cairo into an error state.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12 || !std::isfinite(m.x0) || !std::isfinite(m.y0) ||
        g.mat[0][2] != 0 || g.mat[1][2] != 0 || g.mat[2][2] != 1)
        return false;
    // Built before the context changes, so `matrix` is the one in force before this transform and
    // `given` is the step added to it.
    DrawOp op = Op(DrawOp::kTransform);
    op.given = g;
    ops_.push_back(op);
    // Multiplied into the current matrix: points go through the new transform first, then through
    // the earlier ones.
    cairo_transform(impl_->cr, &m);
    return true;
}

void Drawing::DrawImage(std::shared_ptr<const ImagePixels> image, DRAWBOT_PixelLayout layout, float x, float y,
                        float alpha)
{
    DrawOp op = Op(DrawOp::kDrawImage);
    op.layout = layout;
    // The op shares ownership of the pixels, so the list can still be examined after the effect
    // has released its image.
    op.image = image;
    op.x = x;
    op.y = y;
    op.alpha = alpha;
    ops_.push_back(op);
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    // Cairo only reads a source surface.
    cairo_surface_t *s = cairo_image_surface_create_for_data(const_cast<std::uint8_t *>(image->bgra.data()),
                                                             CAIRO_FORMAT_ARGB32, image->width, image->height,
                                                             image->width * 4);
    cairo_t *cr = impl_->cr;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_set_source_surface(cr, s, x, y);
    cairo_rectangle(cr, x, y, image->width, image->height);
    // Clip and paint are used instead of a fill because cairo_paint_with_alpha is the call that
    // takes an overall opacity.
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, Clamp01(alpha));
    cairo_restore(cr);
    // The restore above has already dropped the context's reference to this surface, so no pointer
    // into the image's memory outlives the call.
    cairo_surface_destroy(s);
}

void Drawing::DrawString(const std::string &utf8, const DRAWBOT_ColorRGBA &color, float font_size, float x, float y,
                         DRAWBOT_TextAlignment alignment, DRAWBOT_TextTruncation truncation, float truncation_width)
{
    cairo_t *cr = impl_->cr;
    DrawOp op = Op(DrawOp::kDrawString);
    op.text = utf8;
    op.color = color;
    op.font_size = font_size;
    op.x = x;
    op.y = y;
    op.alignment = alignment;
    op.truncation = truncation;
    op.truncation_width = truncation_width;
    // With an unusable size or position nothing is drawn and `shown_text` stays empty, but the op
    // is still recorded.
    if (std::isfinite(font_size) && font_size > 0 && std::isfinite(x) && std::isfinite(y)) {
        // Cut before it is placed, so centre and right alignment use the width of the text
        // actually shown.
        op.shown_text = TruncateText(cr, utf8, font_size, truncation, truncation_width);
        SetSource(cr, color);
        ShowText(cr, op.shown_text, font_size, x, y, alignment);
    }
    // Appended last because `shown_text` is known only now.
    ops_.push_back(std::move(op));
}

// ---- Reading ----

namespace {

// Cairo's premultiplied 32-bit pixels as straight R, G, B, A bytes.
std::vector<std::uint8_t> StraightRgba(cairo_surface_t *surface)
{
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const std::uint8_t *data = cairo_image_surface_get_data(surface);
    // Rows are packed at w * 4 bytes, without the padding a Cairo stride may have.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const std::uint32_t *s = reinterpret_cast<const std::uint32_t *>(data + static_cast<std::size_t>(y) * stride);
        std::uint8_t *d = out.data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, d += 4) {
            const std::uint32_t p = s[x];
            const unsigned a = p >> 24;
            // Undoes the premultiplication with rounding. A stored 100 at alpha 128 gives (25500 +
            // 64) / 128 = 199, so a value that began as 200 may come back one lower. Alpha 0
            // yields 0 instead of a division by zero, and the minimum catches a channel larger
            // than its alpha.
            auto un = [a](unsigned c) { return a ? std::min(255u, (c * 255 + a / 2) / a) : 0u; };
            d[0] = static_cast<std::uint8_t>(un((p >> 16) & 0xFF));
            d[1] = static_cast<std::uint8_t>(un((p >> 8) & 0xFF));
            d[2] = static_cast<std::uint8_t>(un(p & 0xFF));
            d[3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> Drawing::Rgba() const { return StraightRgba(impl_->surface); }

bool ReadPngRgba(const std::string &path, int *width, int *height, std::vector<std::uint8_t> *rgba,
                 std::string *error)
{
    // On failure Cairo returns a surface that carries the error and not null, so the status is
    // tested and the surface is destroyed on both paths. The outputs are written only on success.
    cairo_surface_t *s = cairo_image_surface_create_from_png(path.c_str());
    const cairo_status_t status = cairo_surface_status(s);
    const bool ok = status == CAIRO_STATUS_SUCCESS;
    if (ok) {
        // Any PNG arrives as 32-bit pixels, or 24-bit for one without alpha.
        cairo_surface_t *argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                           cairo_image_surface_get_height(s));
        // Repainted into ARGB32 because StraightRgba reads that one format; SOURCE copies alpha as
        // it is, and an image without alpha becomes opaque.
        cairo_t *cr = cairo_create(argb);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        *width = cairo_image_surface_get_width(argb);
        *height = cairo_image_surface_get_height(argb);
        *rgba = StraightRgba(argb);
        cairo_surface_destroy(argb);
    } else if (error) {
        *error = path + ": " + cairo_status_to_string(status);
    }
    cairo_surface_destroy(s);
    return ok;
}

DRAWBOT_ColorRGBA Drawing::PixelAt(int px, int py) const
{
    // Coordinates are image pixels and not panel units: at scale 2, panel position (10, 10) starts
    // at pixel (20, 20). Outside the image the answer is transparent black.
    if (px < 0 || py < 0 || px >= pixel_width() || py >= pixel_height())
        return DRAWBOT_ColorRGBA{0, 0, 0, 0};
    cairo_surface_flush(impl_->surface);
    const int stride = cairo_image_surface_get_stride(impl_->surface);
    const std::uint8_t *data = cairo_image_surface_get_data(impl_->surface);
    const std::uint32_t p = reinterpret_cast<const std::uint32_t *>(data + static_cast<std::size_t>(py) * stride)[px];
    // The channels are returned as stored, still multiplied by alpha, unlike those from Rgba:
    // half-transparent white reads as about 0.5 in all four.
    return DRAWBOT_ColorRGBA{((p >> 16) & 0xFF) / 255.0f, ((p >> 8) & 0xFF) / 255.0f, (p & 0xFF) / 255.0f,
                             (p >> 24) / 255.0f};
}

}  // namespace headless
}  // namespace mv
