/*
 * Plays the host side of the DRAWBOT drawing suites for an effect and records its misuse as
 * faults. The constructor fills the suite tables with the static functions of DrawbotCalls and
 * offers them through the broker. Attach opens a draw event for a panel, after which the effect's
 * calls reach that event's Drawing until Detach. The handles given to the effect are the addresses
 * of records in objects_, and Find checks handles against that map before they are used. Released
 * records stay there for a time so that late use can be named.
 */
#include "drawbot_host.h"

#include <cmath>
#include <new>
#include <stdexcept>

#include "drawbot_text.h"

namespace mv {
namespace headless {
namespace {

// The suite functions are plain C calls with no room for a host pointer, so they find the host
// here. The constructor sets it and the destructor clears it.
DrawbotHost *g_drawbot = nullptr;

// The order matters: kPen and everything after it are made by the effect and must be released by
// it, while the first three belong to a draw event. Make, Find and Leaks test this with kind >=
// kPen. kAnyCreated is only a request to Find, not the kind of a record.
enum Kind { kDrawRef, kSupplier, kSurface, kPen, kBrush, kFont, kImage, kPath, kAnyCreated };

// The default text serves kAnyCreated, when Find explains what ReleaseObject accepts.
const char *KindName(int kind)
{
    switch (kind) {
    case kDrawRef: return "drawing reference";
    case kSupplier: return "supplier";
    case kSurface: return "surface";
    case kPen: return "pen";
    case kBrush: return "brush";
    case kFont: return "font";
    case kImage: return "image";
    case kPath: return "path";
    default: return "pen, brush, font, image or path";
    }
}

// Returned for every refused call, whether or not a fault was recorded with it.
constexpr DRAWBOT_Err kBad = PF_Err_BAD_CALLBACK_PARAM;
// Longest string DrawString reads without finding its terminator.
constexpr std::size_t kMaxStringUnits = 1 << 16;
// Also keeps w * 4 in NewImageFromBuffer well inside an int: 16384 x 4 = 65536.
constexpr int kMaxImageSide = 16384;

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

// One open draw event. It owns none of what it points to: the records live in objects_, and the
// drawing belongs to the caller of Attach and must last until Detach.
struct DrawbotHost::Session {
    PF_ContextH context = nullptr;
    Drawing *drawing = nullptr;
    Object *draw = nullptr;
    Object *supplier = nullptr;
    Object *surface = nullptr;
};

// One record type serves all kinds, and each kind uses only some fields: a pen has color and size,
// a brush color, a font size, a path its elements, an image its layout and pixels.
struct DrawbotHost::Object {
    int kind = 0;
    // Only the pointer is kept, so Make must be given a string that outlives the record, such as a
    // literal.
    const char *made_by = "";
    // Set instead of deleting the record, which lets Find tell a used-up handle from an unknown
    // one.
    bool released = false;
    Session *session = nullptr;  // drawing reference, supplier, surface
    DRAWBOT_ColorRGBA color{0, 0, 0, 0};
    float size = 0;
    std::vector<PathElement> path;
    DRAWBOT_PixelLayout layout = 0;
    // Shared, so releasing the object gives up this record's hold and not necessarily the pixels.
    std::shared_ptr<const ImagePixels> image;
};

// The C entry points of every suite. Each catches what it throws: no
// exception crosses back into the effect.
struct DrawbotCalls {
    using Object = DrawbotHost::Object;

    template <typename F>
    static DRAWBOT_Err Guard(F &&f)
    {
        // Reached when the effect kept a suite pointer and calls after the host is gone.
        if (!g_drawbot)
            return kBad;
        try {
            return f(*g_drawbot);
        } catch (const std::bad_alloc &) {
            return PF_Err_OUT_OF_MEMORY;
        } catch (...) {
            return PF_Err_INTERNAL_STRUCT_DAMAGED;
        }
    }

    // A null result means that Find has already recorded the fault, so callers just return kBad.
    static Drawing *SurfaceDrawing(DrawbotHost &h, DRAWBOT_SurfaceRef ref, const char *call)
    {
        Object *o = h.Find(ref, kSurface, call);
        return o ? o->session->drawing : nullptr;
    }

    // ---- Draw suite ----
    static DRAWBOT_Err GetSupplier(DRAWBOT_DrawRef ref, DRAWBOT_SupplierRef *out)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            // Find accepts only a drawing reference here, and Attach has set the session of each
            // of those.
            Object *o = h.Find(ref, kDrawRef, "GetSupplier");
            if (!o || !out)
                return kBad;
            *out = reinterpret_cast<DRAWBOT_SupplierRef>(o->session->supplier);
            return 0;
        });
    }
    static DRAWBOT_Err GetSurface(DRAWBOT_DrawRef ref, DRAWBOT_SurfaceRef *out)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            Object *o = h.Find(ref, kDrawRef, "GetSurface");
            if (!o || !out)
                return kBad;
            *out = reinterpret_cast<DRAWBOT_SurfaceRef>(o->session->surface);
            return 0;
        });
    }

    // ---- Supplier suite ----
    template <typename Out>
    static DRAWBOT_Err Hand(Object *o, Out *out)
    {
        *out = reinterpret_cast<Out>(o);
        return 0;
    }
    static DRAWBOT_Err NewPen(DRAWBOT_SupplierRef s, const DRAWBOT_ColorRGBA *color, float size, DRAWBOT_PenRef *out)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            if (!h.Find(s, kSupplier, "NewPen") || !color || !out)
                return kBad;
            // A width of 0 is accepted; negative, infinite and NaN widths are faults.
            if (!Finite(size) || size < 0) {
                h.Fault("NewPen: width not a finite size");
                return kBad;
            }
            // Made only after all checks have passed, so a refused call leaves nothing that would
            // count as a leak.
            Object *o = h.Make(kPen, "NewPen");
            o->color = *color;
            o->size = size;
            return Hand(o, out);
        });
    }
    static DRAWBOT_Err NewBrush(DRAWBOT_SupplierRef s, const DRAWBOT_ColorRGBA *color, DRAWBOT_BrushRef *out)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            if (!h.Find(s, kSupplier, "NewBrush") || !color || !out)
                return kBad;
            Object *o = h.Make(kBrush, "NewBrush");
            o->color = *color;
            return Hand(o, out);
        });
    }
    static DRAWBOT_Err SupportsText(DRAWBOT_SupplierRef s, DRAWBOT_Boolean *out)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            if (!h.Find(s, kSupplier, "SupportsText") || !out)
                return kBad;
            *out = h.supports_text_ ? 1 : 0;
            return 0;
        });
    }
    static DRAWBOT_Err GetDefaultFontSize(DRAWBOT_SupplierRef s, float *out)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            if (!h.Find(s, kSupplier, "GetDefaultFontSize") || !out)
                return kBad;
            *out = h.default_font_size_;
            return 0;
        });
    }
    static DRAWBOT_Err NewDefaultFont(DRAWBOT_SupplierRef s, float size, DRAWBOT_FontRef *out)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            if (!h.Find(s, kSupplier, "NewDefaultFont") || !out)
                return kBad;
            // Unlike a pen's width, a font size of 0 is refused.
            if (!Finite(size) || size <= 0) {
                h.Fault("NewDefaultFont: size not a positive number");
                return kBad;
            }
            Object *o = h.Make(kFont, "NewDefaultFont");
            o->size = size;
            return Hand(o, out);
        });
    }
    // Copies the pixels into a tightly packed B, G, R, A image before returning, so the effect may
    // free or reuse its buffer straight away.
    static DRAWBOT_Err NewImageFromBuffer(DRAWBOT_SupplierRef s, int w, int hgt, int row_bytes,
                                          DRAWBOT_PixelLayout layout, const void *data, DRAWBOT_ImageRef *out)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            if (!h.Find(s, kSupplier, "NewImageFromBuffer") || !out)
                return kBad;
            // Rows may be longer than their pixels but not shorter. The side limits are tested
            // first, so w * 4 is computed only for widths in range.
            if (!data || w <= 0 || hgt <= 0 || w > kMaxImageSide || hgt > kMaxImageSide || row_bytes < w * 4) {
                h.Fault("NewImageFromBuffer: bad size, row bytes or pixels");
                return kBad;
            }
            const bool bgra = layout == kDRAWBOT_PixelLayout_32BGRA_Premul;
            if (!bgra && layout != kDRAWBOT_PixelLayout_32ARGB_Premul) {
                h.Fault("NewImageFromBuffer: layout " + std::to_string(layout) + " not offered");
                return kBad;
            }
            // The effect is expected to ask SupportsPixelLayoutBGRA first; this catches one that
            // does not.
            if (bgra && !h.supports_bgra_) {
                h.Fault("NewImageFromBuffer: BGRA asked of a host that does not support it");
                return kBad;
            }
            auto pixels = std::make_shared<ImagePixels>();
            pixels->width = w;
            pixels->height = hgt;
            pixels->bgra.resize(static_cast<std::size_t>(w) * hgt * 4);
            bool premultiplied = true;
            for (int y = 0; y < hgt; ++y) {
                // Source rows are row_bytes apart, destination rows exactly w * 4: at w = 10 and
                // row_bytes = 64, row 1 is read from byte 64 and written to byte 40.
                const auto *src = static_cast<const std::uint8_t *>(data) + static_cast<std::size_t>(y) * row_bytes;
                std::uint8_t *dst = pixels->bgra.data() + static_cast<std::size_t>(y) * w * 4;
                for (int x = 0; x < w; ++x, src += 4, dst += 4) {
                    if (bgra) {
                        dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = src[3];
                    } else {
                        // ARGB bytes are the reverse of BGRA: 255, 10, 20, 30 becomes 30, 20, 10,
                        // 255.
                        dst[0] = src[3], dst[1] = src[2], dst[2] = src[1], dst[3] = src[0];
                    }
                    // A single pixel is enough, such as a colour of 200 with an alpha of 128. The
                    // image is still created; only a fault is recorded.
                    if (dst[0] > dst[3] || dst[1] > dst[3] || dst[2] > dst[3])
                        premultiplied = false;
                }
            }
            // A colour above its alpha is no premultiplied pixel: most often
            // the bytes are in another order than the layout says.
            if (!premultiplied)
                h.Fault("NewImageFromBuffer: colour above alpha in a premultiplied layout " + std::to_string(layout));
            Object *o = h.Make(kImage, "NewImageFromBuffer");
            // Records the layout the effect passed, although the stored pixels are B, G, R, A in
            // both cases.
            o->layout = layout;
            o->image = std::move(pixels);
            return Hand(o, out);
        });
    }
    static DRAWBOT_Err NewPath(DRAWBOT_SupplierRef s, DRAWBOT_PathRef *out)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            if (!h.Find(s, kSupplier, "NewPath") || !out)
                return kBad;
            return Hand(h.Make(kPath, "NewPath"), out);
        });
    }
    static DRAWBOT_Err SupportsPixelLayoutBGRA(DRAWBOT_SupplierRef s, DRAWBOT_Boolean *out)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            if (!h.Find(s, kSupplier, "SupportsPixelLayoutBGRA") || !out)
                return kBad;
            *out = h.supports_bgra_ ? 1 : 0;
            return 0;
        });
    }
    static DRAWBOT_Err ReleaseObject(DRAWBOT_ObjectRef ref)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            // The supplier, surface and drawing reference do not fit kAnyCreated, so an effect
            // that tries to release one gets a fault.
            Object *o = h.Find(ref, kAnyCreated, "ReleaseObject");
            if (!o)
                return kBad;
            // The record stays in objects_ as a marker while its contents are dropped at once. A
            // second release is then reported as use after release and does not count twice.
            o->released = true;
            o->image.reset();
            o->path.clear();
            // clear alone keeps the vector's capacity.
            o->path.shrink_to_fit();
            ++h.released_;
            return 0;
        });
    }

    // ---- Surface suite ----
    static DRAWBOT_Err PushStateStack(DRAWBOT_SurfaceRef s)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            Drawing *d = SurfaceDrawing(h, s, "PushStateStack");
            if (!d)
                return kBad;
            d->PushState();
            return 0;
        });
    }
    static DRAWBOT_Err PopStateStack(DRAWBOT_SurfaceRef s)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            Drawing *d = SurfaceDrawing(h, s, "PopStateStack");
            if (!d)
                return kBad;
            // More pops than pushes is a fault here; the opposite case is found by Detach.
            if (!d->PopState()) {
                h.Fault("PopStateStack: no state was pushed");
                return kBad;
            }
            return 0;
        });
    }
    static DRAWBOT_Err PaintRect(DRAWBOT_SurfaceRef s, const DRAWBOT_ColorRGBA *color, const DRAWBOT_RectF32 *rect)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            Drawing *d = SurfaceDrawing(h, s, "PaintRect");
            if (!d || !color || !rect)
                return kBad;
            d->PaintRect(*color, *rect);
            return 0;
        });
    }
    static DRAWBOT_Err StrokePath(DRAWBOT_SurfaceRef s, DRAWBOT_PenRef pen, DRAWBOT_PathRef path)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            Drawing *d = SurfaceDrawing(h, s, "StrokePath");
            // All three handles are looked up before any is tested, so one call reports every bad
            // handle.
            Object *p = h.Find(pen, kPen, "StrokePath");
            Object *q = h.Find(path, kPath, "StrokePath");
            if (!d || !p || !q)
                return kBad;
            d->StrokePath(q->path, p->color, p->size, false);
            return 0;
        });
    }
    static DRAWBOT_Err Clip(DRAWBOT_SurfaceRef s, DRAWBOT_SupplierRef supplier, const DRAWBOT_Rect32 *rect)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            Object *so = h.Find(s, kSurface, "Clip");
            Object *su = h.Find(supplier, kSupplier, "Clip");
            if (!so || !su || !rect)
                return kBad;
            // Two panels can have draw events open at once, so each handle can be valid by itself
            // and the pair still wrong.
            if (su->session != so->session) {
                h.Fault("Clip: the supplier belongs to another drawing");
                return kBad;
            }
            so->session->drawing->Clip(*rect);
            return 0;
        });
    }
    static DRAWBOT_Err Transform(DRAWBOT_SurfaceRef s, const DRAWBOT_MatrixF32 *m)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            Drawing *d = SurfaceDrawing(h, s, "Transform");
            if (!d || !m)
                return kBad;
            // The drawing itself judges the matrix, and a refusal becomes a fault here.
            if (!d->Transform(*m)) {
                h.Fault("Transform: not an invertible affine matrix");
                return kBad;
            }
            return 0;
        });
    }
    static DRAWBOT_Err DrawString(DRAWBOT_SurfaceRef s, DRAWBOT_BrushRef brush, DRAWBOT_FontRef font,
                                  const DRAWBOT_UTF16Char *text, const DRAWBOT_PointF32 *origin,
                                  DRAWBOT_TextAlignment alignment, DRAWBOT_TextTruncation truncation, float width)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            Drawing *d = SurfaceDrawing(h, s, "DrawString");
            Object *b = h.Find(brush, kBrush, "DrawString");
            Object *f = h.Find(font, kFont, "DrawString");
            if (!d || !b || !f || !text || !origin)
                return kBad;
            // These values come from the effect as plain numbers, so they are checked against the
            // first and last enumerator before being passed on.
            if (alignment < kDRAWBOT_TextAlignment_Left || alignment > kDRAWBOT_TextAlignment_Right ||
                truncation < kDRAWBOT_TextTruncation_None || truncation > kDRAWBOT_TextTruncation_EndEllipsis) {
                h.Fault("DrawString: unknown alignment or truncation");
                return kBad;
            }
            // The colour comes from the brush and the size from the font; the text is converted to
            // UTF-8 on the way.
            d->DrawString(Utf16ToUtf8(text, kMaxStringUnits), b->color, f->size, origin->x, origin->y, alignment,
                          truncation, width);
            return 0;
        });
    }
    static DRAWBOT_Err DrawImage(DRAWBOT_SurfaceRef s, DRAWBOT_ImageRef image, const DRAWBOT_PointF32 *origin,
                                 float alpha)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            Drawing *d = SurfaceDrawing(h, s, "DrawImage");
            Object *i = h.Find(image, kImage, "DrawImage");
            if (!d || !i || !origin)
                return kBad;
            d->DrawImage(i->image, i->layout, origin->x, origin->y, alpha);
            return 0;
        });
    }
    static DRAWBOT_Err GetTransformToScreenScale(DRAWBOT_SurfaceRef s, float *out)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            Drawing *d = SurfaceDrawing(h, s, "GetTransformToScreenScale");
            if (!d || !out)
                return kBad;
            *out = d->TransformToScreenScale();
            return 0;
        });
    }

    // ---- Path suite ----
    static DRAWBOT_Err AddElement(DRAWBOT_PathRef p, const PathElement &e, const char *call)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            Object *o = h.Find(p, kPath, call);
            if (!o)
                return kBad;
            // Shared check for all path calls, so an element with a NaN, an infinity or a negative
            // radius does not enter a path.
            if (!Finite(e.x) || !Finite(e.y) || !Finite(e.radius) || e.radius < 0 || !Finite(e.start_degrees) ||
                !Finite(e.sweep_degrees)) {
                h.Fault(std::string(call) + ": coordinates not finite");
                return kBad;
            }
            // Elements keep the order of the calls, and a path can still grow after it has been
            // stroked.
            o->path.push_back(e);
            return 0;
        });
    }
    static DRAWBOT_Err MoveTo(DRAWBOT_PathRef p, float x, float y)
    {
        PathElement e;
        e.kind = PathElement::kMoveTo;
        e.x = x, e.y = y;
        return AddElement(p, e, "MoveTo");
    }
    static DRAWBOT_Err LineTo(DRAWBOT_PathRef p, float x, float y)
    {
        PathElement e;
        e.kind = PathElement::kLineTo;
        e.x = x, e.y = y;
        return AddElement(p, e, "LineTo");
    }
    static DRAWBOT_Err AddArc(DRAWBOT_PathRef p, const DRAWBOT_PointF32 *centre, float radius, float start,
                              float sweep)
    {
        // Tested outside Guard because centre is read here, before AddElement runs.
        if (!centre)
            return kBad;
        PathElement e;
        e.kind = PathElement::kArc;
        e.x = centre->x, e.y = centre->y;
        e.radius = radius, e.start_degrees = start, e.sweep_degrees = sweep;
        return AddElement(p, e, "AddArc");
    }

    // ---- Custom UI suite ----
    static PF_Err GetDrawingReference(const PF_ContextH context, DRAWBOT_DrawRef *out)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            if (!out)
                return kBad;
            *out = nullptr;
            // The output is already null at this point, so a context without an open draw event
            // leaves the effect a null reference along with the error.
            auto it = h.sessions_.find(context);
            if (it == h.sessions_.end())
                return kBad;
            *out = reinterpret_cast<DRAWBOT_DrawRef>(it->second->draw);
            return 0;
        });
    }

    // ---- Overlay theme suite ----
    static PF_Err PreferredForeground(DRAWBOT_ColorRGBA *out)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            // With fail_theme_colors_ set, both colour calls refuse without recording a fault,
            // since the effect did nothing wrong.
            if (!out || h.fail_theme_colors_)
                return kBad;
            *out = h.theme_.overlay_foreground;
            return 0;
        });
    }
    static PF_Err PreferredShadow(DRAWBOT_ColorRGBA *out)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            if (!out || h.fail_theme_colors_)
                return kBad;
            *out = h.theme_.overlay_shadow;
            return 0;
        });
    }
    static PF_Err ThemeStrokePath(const DRAWBOT_DrawRef ref, const DRAWBOT_PathRef path, PF_Boolean shadow)
    {
        return Guard([&](DrawbotHost &h) -> DRAWBOT_Err {
            Object *d = h.Find(ref, kDrawRef, "PF_StrokePath");
            Object *p = h.Find(path, kPath, "PF_StrokePath");
            // The failure switch is tested after the lookups, so bad handles are reported even
            // while it is on.
            if (!d || !p || h.fail_theme_stroke_)
                return kBad;
            Drawing *drawing = d->session->drawing;
            // The shadow goes first and wider. The foreground, 1 wide, then covers the middle of
            // the 3 wide stroke and leaves a rim of 1 on either side.
            if (shadow)
                drawing->StrokePath(p->path, h.theme_.overlay_shadow, 3.0f, true);
            drawing->StrokePath(p->path, h.theme_.overlay_foreground, 1.0f, true);
            return 0;
        });
    }
};

DrawbotHost::DrawbotHost(Host &host, ThemeKind theme) : host_(host), broker_(host.broker())
{
    // Throwing before g_drawbot is set leaves the first host active, because the destructor does
    // not run for an object whose constructor threw.
    if (g_drawbot)
        throw std::logic_error("only one DRAWBOT host may be active at a time");
    g_drawbot = this;
    using C = DrawbotCalls;
    draw_suite_.GetSupplier = &C::GetSupplier;
    draw_suite_.GetSurface = &C::GetSurface;

    supplier_suite_.NewPen = &C::NewPen;
    supplier_suite_.NewBrush = &C::NewBrush;
    supplier_suite_.SupportsText = &C::SupportsText;
    supplier_suite_.GetDefaultFontSize = &C::GetDefaultFontSize;
    supplier_suite_.NewDefaultFont = &C::NewDefaultFont;
    supplier_suite_.NewImageFromBuffer = &C::NewImageFromBuffer;
    supplier_suite_.NewPath = &C::NewPath;
    supplier_suite_.SupportsPixelLayoutBGRA = &C::SupportsPixelLayoutBGRA;
    supplier_suite_.ReleaseObject = &C::ReleaseObject;

    // The two surface versions are filled by one generic lambda, so a call common to both is added
    // here once. The screen scale call is set for version 2 only.
    auto fill_surface = [](auto &s) {
        s.PushStateStack = &C::PushStateStack;
        s.PopStateStack = &C::PopStateStack;
        s.PaintRect = &C::PaintRect;
        s.StrokePath = &C::StrokePath;
        s.Clip = &C::Clip;
        s.Transform = &C::Transform;
        s.DrawString = &C::DrawString;
        s.DrawImage = &C::DrawImage;
    };
    fill_surface(surface_suite1_);
    fill_surface(surface_suite2_);
    surface_suite2_.GetTransformToScreenScale = &C::GetTransformToScreenScale;

    path_suite_.MoveTo = &C::MoveTo;
    path_suite_.LineTo = &C::LineTo;
    path_suite_.AddArc = &C::AddArc;

    custom_ui_suite_.PF_GetDrawingReference = &C::GetDrawingReference;
    theme_suite_.PF_GetPreferredForegroundColor = &C::PreferredForeground;
    theme_suite_.PF_GetPreferredShadowColor = &C::PreferredShadow;
    theme_suite_.PF_StrokePath = &C::ThemeStrokePath;

    // The broker is given the addresses of members, so this object must not move and has to
    // withdraw every suite before it goes.
    broker_.Provide(kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1, &draw_suite_);
    broker_.Provide(kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1, &supplier_suite_);
    broker_.Provide(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version1, &surface_suite1_);
    broker_.Provide(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version2, &surface_suite2_);
    broker_.Provide(kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1, &path_suite_);
    broker_.Provide(kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1, &custom_ui_suite_);
    broker_.Provide(kPFEffectCustomUIOverlayThemeSuite, kPFEffectCustomUIOverlayThemeSuiteVersion1, &theme_suite_);
    SetTheme(theme);
}

DrawbotHost::~DrawbotHost()
{
    broker_.Withdraw(kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1);
    broker_.Withdraw(kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1);
    broker_.Withdraw(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version1);
    // Version 2 may have been withdrawn already through OfferSurfaceVersion2(false), so Withdraw
    // has to accept a suite that is not on offer.
    broker_.Withdraw(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version2);
    broker_.Withdraw(kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1);
    broker_.Withdraw(kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1);
    broker_.Withdraw(kPFEffectCustomUIOverlayThemeSuite, kPFEffectCustomUIOverlayThemeSuiteVersion1);
    // From here on, Guard answers any late call with kBad.
    g_drawbot = nullptr;
}

// The theme suite reads theme_ at each call, so a switch shows from the next stroke or colour
// query; the application colours are passed to the host right away.
void DrawbotHost::SetTheme(ThemeKind kind)
{
    theme_ = MakeTheme(kind);
    for (const auto &entry : theme_.app_colors)
        host_.app().SetColor(entry.first, entry.second);
}

// Changes only what the broker offers. The table itself stays filled, so the version can be
// offered again at any time.
void DrawbotHost::OfferSurfaceVersion2(bool offer)
{
    if (offer)
        broker_.Provide(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version2, &surface_suite2_);
    else
        broker_.Withdraw(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version2);
}

DrawbotHost::Object *DrawbotHost::Make(int kind, const char *call)
{
    auto o = std::make_unique<Object>();
    o->kind = kind;
    o->made_by = call;
    // Taken before the move, which leaves o empty. This address is both the map key and the handle
    // the effect receives.
    Object *raw = o.get();
    objects_[raw] = std::move(o);
    // Draw event records are left out because Detach removes them; counting them would make
    // LiveObjects report them as unreleased.
    if (kind >= kPen)
        ++created_;
    return raw;
}

DrawbotHost::Object *DrawbotHost::Find(const void *ref, int kind, const char *call)
{
    // The pointer is only compared with known addresses and not followed until it is found, so a
    // stray handle gives a fault instead of a crash.
    auto it = objects_.find(ref);
    if (!ref || it == objects_.end()) {
        Fault(std::string(call) + ": " + (ref ? "not an object of this host" : "null object"));
        return nullptr;
    }
    Object *o = it->second.get();
    // Tested before the kind, so a released pen passed as a brush is reported as used after
    // release.
    if (o->released) {
        Fault(std::string(call) + ": " + KindName(o->kind) + " used after release");
        return nullptr;
    }
    // kAnyCreated accepts whatever the effect can create; any other request needs an exact match.
    const bool fits = kind == kAnyCreated ? o->kind >= kPen : o->kind == kind;
    if (!fits) {
        Fault(std::string(call) + ": given a " + KindName(o->kind) + " where a " + KindName(kind) + " belongs");
        return nullptr;
    }
    return o;
}

// Opens a draw event for a panel. The drawing is held by pointer, and a second event for the same
// context throws instead of replacing the first.
void DrawbotHost::Attach(PF_ContextH context, Drawing &drawing)
{
    if (sessions_.count(context))
        throw std::logic_error("a draw event is already open for this panel");
    auto s = std::make_unique<Session>();
    s->context = context;
    s->drawing = &drawing;
    s->draw = Make(kDrawRef, "draw event");
    s->supplier = Make(kSupplier, "draw event");
    s->surface = Make(kSurface, "draw event");
    // All three handles lead to the same session, which is how Clip can tell that a supplier and a
    // surface belong together.
    s->draw->session = s->supplier->session = s->surface->session = s.get();
    // Moving the unique_ptr does not move the Session, so the pointers just stored in the records
    // stay valid.
    sessions_[context] = std::move(s);
}

// Closes the draw event, and does nothing for a context that has none.
void DrawbotHost::Detach(PF_ContextH context)
{
    auto it = sessions_.find(context);
    if (it == sessions_.end())
        return;
    Session *s = it->second.get();
    // Pushes without a matching pop are undone here and reported as one fault with their number.
    const int left = s->drawing->UnwindStates();
    if (left > 0)
        Fault("draw event ended with " + std::to_string(left) + " pushed state(s)");
    // These records are erased rather than marked, so a surface kept after the event is reported
    // as not an object of this host. It has to happen before the session is erased, because s
    // points into it.
    for (Object *o : {s->draw, s->supplier, s->surface})
        objects_.erase(o);
    sessions_.erase(it);
    // Released records are cleared out only when no draw event is open, so use after release can
    // be named during any event. Unreleased ones stay for Leaks.
    if (sessions_.empty()) {
        for (auto o = objects_.begin(); o != objects_.end();)
            o = o->second->released ? objects_.erase(o) : std::next(o);
    }
}

// Works from the counters, so clearing out old records does not change it: 5 created and 3
// released give 2.
long DrawbotHost::LiveObjects() const { return created_ - released_; }

// Lists what the effect created and has not released, one line per object, such as "pen made by
// NewPen never released". Objects the effect means to keep between events also appear, so ask when
// everything should be gone.
std::vector<std::string> DrawbotHost::Leaks() const
{
    std::vector<std::string> out;
    for (const auto &entry : objects_) {
        const Object &o = *entry.second;
        if (o.kind >= kPen && !o.released)
            out.push_back(std::string(KindName(o.kind)) + " made by " + o.made_by + " never released");
    }
    return out;
}

}  // namespace headless
}  // namespace mv
