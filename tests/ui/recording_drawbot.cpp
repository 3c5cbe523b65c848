/*
 * Stands in for the Drawbot suites with function tables whose callbacks record each drawing call
 * instead of rendering it. ProvideTo hands the tables to a broker. Code under test then asks for a
 * supplier and a surface, creates pens, brushes, fonts, images and paths as heap objects behind
 * made-up handles, and draws with them. A successful draw call looks its handles up and appends
 * plain values to lists such as strokes and strings, which stay readable after the handles are
 * released. The callbacks are static and reach their state through active_, so a live instance
 * must exist whenever one runs.
 */
#include "recording_drawbot.h"

#include <cstring>

namespace mv {
namespace testing {

namespace {

// Opaque markers that are compared or handed out but never dereferenced. Only kDrawRef is checked
// on the way in; callbacks that take a supplier or surface ignore that argument.
DRAWBOT_DrawRef const kDrawRef = reinterpret_cast<DRAWBOT_DrawRef>(0xD0);
DRAWBOT_SupplierRef const kSupplier = reinterpret_cast<DRAWBOT_SupplierRef>(0xD1);
DRAWBOT_SurfaceRef const kSurface = reinterpret_cast<DRAWBOT_SurfaceRef>(0xD2);

}  // namespace

// One struct backs all five handle types because they share a single map. The kind tag lets the
// draw calls reject, say, a brush passed as a pen; fields that a kind does not use keep their
// defaults.
struct RecordingDrawbot::Object {
    enum Kind { kPen, kBrush, kFont, kImage, kPath } kind;
    explicit Object(Kind k) : kind(k) {}
    DRAWBOT_ColorRGBA colour{};
    float size = 0.0f;  // pen width, font size
    std::vector<PathCommand> path;
    DrawnImage image;
};

// The C-style callbacks carry no user pointer, so this is their only way to the instance.
// Constructing a second recorder redirects every callback to it.
RecordingDrawbot *RecordingDrawbot::active_ = nullptr;

RecordingDrawbot::RecordingDrawbot()
{
    active_ = this;
    draw_.GetSupplier = GetSupplier;
    draw_.GetSurface = GetSurface;
    supplier_.NewPen = NewPen;
    supplier_.NewBrush = NewBrush;
    supplier_.SupportsText = SupportsText;
    supplier_.GetDefaultFontSize = GetDefaultFontSize;
    supplier_.NewDefaultFont = NewDefaultFont;
    supplier_.NewImageFromBuffer = NewImageFromBuffer;
    supplier_.NewPath = NewPath;
    supplier_.SupportsPixelLayoutBGRA = SupportsPixelLayoutBGRA;
    supplier_.ReleaseObject = ReleaseObject;
    // Generic because the two surface tables are distinct struct types that share these member
    // names.
    auto fill_surface = [](auto &s) {
        s.PushStateStack = PushStateStack;
        s.PopStateStack = PopStateStack;
        s.PaintRect = PaintRect;
        s.StrokePath = StrokePath;
        s.Clip = Clip;
        s.Transform = Transform;
        s.DrawString = DrawString;
        s.DrawImage = DrawImage;
    };
    fill_surface(surface1_);
    fill_surface(surface2_);
    // Only the version 2 surface table gets the screen scale query.
    surface2_.GetTransformToScreenScale = GetTransformToScreenScale;
    path_.MoveTo = MoveTo;
    path_.LineTo = LineTo;
    path_.AddArc = AddArc;
    custom_ui_.PF_GetDrawingReference = GetDrawingReference;
    theme_.PF_GetPreferredForegroundColor = ThemeForeground;
    theme_.PF_GetPreferredShadowColor = ThemeShadow;
    theme_.PF_StrokePath = ThemeStrokePath;
}

RecordingDrawbot::~RecordingDrawbot()
{
    // Frees whatever the code under test did not release; released objects have already left the
    // map, so nothing is deleted twice.
    for (auto &entry : objects_)
        delete entry.second;
    active_ = nullptr;
}

void RecordingDrawbot::ProvideTo(headless::SuiteBroker &broker)
{
    // The broker receives addresses of members, so this recorder must outlive any use of the
    // suites obtained through it.
    broker.Provide(kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1, &draw_);
    broker.Provide(kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1, &supplier_);
    broker.Provide(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version1, &surface1_);
    broker.Provide(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version2, &surface2_);
    broker.Provide(kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1, &path_);
    broker.Provide(kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1, &custom_ui_);
    broker.Provide(kPFEffectCustomUIOverlayThemeSuite, kPFEffectCustomUIOverlayThemeSuiteVersion1, &theme_);
}

// Resets only what was recorded. Live objects and the made_ count stay, so handles created before
// the call still work after it.
void RecordingDrawbot::ClearDrawing()
{
    strokes.clear();
    images.clear();
    strings.clear();
    rects.clear();
    transforms.clear();
    clips.clear();
    pushes = pops = 0;
}

// Gives null for a handle that was not made here or has been released, which callers turn into an
// error result.
RecordingDrawbot::Object *RecordingDrawbot::Find(DRAWBOT_ObjectRef ref)
{
    auto found = active_->objects_.find(ref);
    return found == active_->objects_.end() ? nullptr : found->second;
}

DRAWBOT_ObjectRef RecordingDrawbot::Add(Object *object)
{
    // The counter advances before use, so a counter at 0x100 yields the handle 0x110 and then
    // 0x120. The handle is only a map key, not the object's address, so a stale one is looked up
    // and not dereferenced.
    auto ref = reinterpret_cast<DRAWBOT_ObjectRef>(active_->next_ref_ += 16);
    active_->objects_[ref] = object;
    // Counts creations and is not lowered on release, unlike the size of objects_.
    ++active_->made_;
    return ref;
}

DRAWBOT_Err RecordingDrawbot::GetSupplier(DRAWBOT_DrawRef ref, DRAWBOT_SupplierRef *out)
{
    *out = ref == kDrawRef ? kSupplier : nullptr;
    return ref == kDrawRef ? 0 : 1;
}

DRAWBOT_Err RecordingDrawbot::GetSurface(DRAWBOT_DrawRef ref, DRAWBOT_SurfaceRef *out)
{
    *out = ref == kDrawRef ? kSurface : nullptr;
    return ref == kDrawRef ? 0 : 1;
}

DRAWBOT_Err RecordingDrawbot::NewPen(DRAWBOT_SupplierRef, const DRAWBOT_ColorRGBA *colour, float size,
                                     DRAWBOT_PenRef *out)
{
    Object *o = new Object(Object::kPen);
    o->colour = *colour;
    o->size = size;
    *out = Add(o);
    return 0;
}

DRAWBOT_Err RecordingDrawbot::NewBrush(DRAWBOT_SupplierRef, const DRAWBOT_ColorRGBA *colour, DRAWBOT_BrushRef *out)
{
    Object *o = new Object(Object::kBrush);
    o->colour = *colour;
    *out = Add(o);
    return 0;
}

DRAWBOT_Err RecordingDrawbot::SupportsText(DRAWBOT_SupplierRef, DRAWBOT_Boolean *out)
{
    *out = active_->supports_text;
    return 0;
}

DRAWBOT_Err RecordingDrawbot::GetDefaultFontSize(DRAWBOT_SupplierRef, float *out)
{
    *out = active_->default_font_size;
    return 0;
}

DRAWBOT_Err RecordingDrawbot::NewDefaultFont(DRAWBOT_SupplierRef, float size, DRAWBOT_FontRef *out)
{
    Object *o = new Object(Object::kFont);
    o->size = size;
    *out = Add(o);
    return 0;
}

DRAWBOT_Err RecordingDrawbot::NewImageFromBuffer(DRAWBOT_SupplierRef, int w, int h, int row_bytes,
                                                 DRAWBOT_PixelLayout layout, const void *data, DRAWBOT_ImageRef *out)
{
    Object *o = new Object(Object::kImage);
    o->image.w = w;
    o->image.h = h;
    o->image.row_bytes = row_bytes;
    o->image.layout = layout;
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    // Copies the whole buffer, padding included: 32 row bytes and a height of 4 store 128 bytes.
    // The caller may reuse its memory once this returns.
    o->image.pixels.assign(bytes, bytes + static_cast<std::size_t>(row_bytes) * h);
    *out = Add(o);
    return 0;
}

DRAWBOT_Err RecordingDrawbot::NewPath(DRAWBOT_SupplierRef, DRAWBOT_PathRef *out)
{
    *out = Add(new Object(Object::kPath));
    return 0;
}

DRAWBOT_Err RecordingDrawbot::SupportsPixelLayoutBGRA(DRAWBOT_SupplierRef, DRAWBOT_Boolean *out)
{
    *out = active_->supports_bgra;
    return 0;
}

// There is no reference count: one release destroys the object, and a second release of the same
// handle returns 1.
DRAWBOT_Err RecordingDrawbot::ReleaseObject(DRAWBOT_ObjectRef ref)
{
    Object *o = Find(ref);
    if (!o)
        return 1;
    delete o;
    active_->objects_.erase(ref);
    return 0;
}

DRAWBOT_Err RecordingDrawbot::PushStateStack(DRAWBOT_SurfaceRef)
{
    // Pushes and pops are only tallied, so a balanced drawing leaves the two counts equal; clips
    // and transforms are not restored by a pop.
    ++active_->pushes;
    return 0;
}

DRAWBOT_Err RecordingDrawbot::PopStateStack(DRAWBOT_SurfaceRef)
{
    ++active_->pops;
    return 0;
}

DRAWBOT_Err RecordingDrawbot::PaintRect(DRAWBOT_SurfaceRef, const DRAWBOT_ColorRGBA *colour,
                                        const DRAWBOT_RectF32 *rect)
{
    active_->rects.push_back({*colour, *rect});
    return 0;
}

DRAWBOT_Err RecordingDrawbot::StrokePath(DRAWBOT_SurfaceRef, DRAWBOT_PenRef pen, DRAWBOT_PathRef path)
{
    Object *p = Find(pen), *q = Find(path);
    // Both handles must be known and of the right kind, otherwise nothing is recorded.
    if (!p || !q || p->kind != Object::kPen || q->kind != Object::kPath)
        return 1;
    // The leading false marks an ordinary stroke, in contrast to those added by ThemeStrokePath.
    active_->strokes.push_back({false, p->colour, p->size, q->path});
    return 0;
}

DRAWBOT_Err RecordingDrawbot::Clip(DRAWBOT_SurfaceRef, DRAWBOT_SupplierRef, const DRAWBOT_Rect32 *rect)
{
    active_->clips.push_back(*rect);
    return 0;
}

DRAWBOT_Err RecordingDrawbot::Transform(DRAWBOT_SurfaceRef, const DRAWBOT_MatrixF32 *matrix)
{
    active_->transforms.push_back(*matrix);
    return 0;
}

DRAWBOT_Err RecordingDrawbot::DrawString(DRAWBOT_SurfaceRef, DRAWBOT_BrushRef brush, DRAWBOT_FontRef font,
                                         const DRAWBOT_UTF16Char *text, const DRAWBOT_PointF32 *origin,
                                         DRAWBOT_TextAlignment alignment, DRAWBOT_TextTruncation truncation,
                                         float truncation_width)
{
    Object *b = Find(brush), *f = Find(font);
    if (!b || !f || b->kind != Object::kBrush || f->kind != Object::kFont)
        return 1;
    DrawnString s;
    // The text must end in a zero unit, which is not stored. Units are taken one by one, so a
    // surrogate pair becomes two char16_t values.
    for (const DRAWBOT_UTF16Char *c = text; *c; ++c)
        s.text.push_back(static_cast<char16_t>(*c));
    s.origin = *origin;
    s.alignment = alignment;
    s.truncation = truncation;
    s.truncation_width = truncation_width;
    // Size and colour are taken from the font and brush now, because both may be released before
    // the record is read.
    s.font_size = f->size;
    s.colour = b->colour;
    active_->strings.push_back(s);
    return 0;
}

DRAWBOT_Err RecordingDrawbot::DrawImage(DRAWBOT_SurfaceRef, DRAWBOT_ImageRef image, const DRAWBOT_PointF32 *origin,
                                        float alpha)
{
    Object *o = Find(image);
    if (!o || o->kind != Object::kImage)
        return 1;
    // Works on a copy so that one image can be drawn several times, each record having its own
    // origin and alpha.
    DrawnImage drawn = o->image;
    drawn.origin = *origin;
    drawn.alpha = alpha;
    active_->images.push_back(std::move(drawn));
    return 0;
}

DRAWBOT_Err RecordingDrawbot::GetTransformToScreenScale(DRAWBOT_SurfaceRef, float *out)
{
    *out = active_->screen_scale;
    return 0;
}

DRAWBOT_Err RecordingDrawbot::MoveTo(DRAWBOT_PathRef path, float x, float y)
{
    Object *o = Find(path);
    if (!o)
        return 1;
    // Path commands collect on the path object and reach strokes only when the path is stroked.
    o->path.push_back({PathCommand::kMove, x, y});
    return 0;
}

DRAWBOT_Err RecordingDrawbot::LineTo(DRAWBOT_PathRef path, float x, float y)
{
    Object *o = Find(path);
    if (!o)
        return 1;
    o->path.push_back({PathCommand::kLine, x, y});
    return 0;
}

DRAWBOT_Err RecordingDrawbot::AddArc(DRAWBOT_PathRef path, const DRAWBOT_PointF32 *centre, float radius,
                                     float start, float sweep)
{
    Object *o = Find(path);
    if (!o)
        return 1;
    // For an arc, the first two numbers are the centre, not a start point; the angles are stored
    // just as passed.
    o->path.push_back({PathCommand::kArc, centre->x, centre->y, radius, start, sweep});
    return 0;
}

// A null context yields a null reference and an error, which lets the failure path be exercised.
PF_Err RecordingDrawbot::GetDrawingReference(const PF_ContextH context, DRAWBOT_DrawRef *out)
{
    *out = context ? kDrawRef : nullptr;
    return context ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err RecordingDrawbot::ThemeForeground(DRAWBOT_ColorRGBA *out)
{
    *out = active_->theme_foreground;
    return PF_Err_NONE;
}

PF_Err RecordingDrawbot::ThemeShadow(DRAWBOT_ColorRGBA *out)
{
    *out = active_->theme_shadow;
    return PF_Err_NONE;
}

PF_Err RecordingDrawbot::ThemeStrokePath(const DRAWBOT_DrawRef ref, const DRAWBOT_PathRef path, PF_Boolean shadow)
{
    Object *q = Find(path);
    if (ref != kDrawRef || !q || q->kind != Object::kPath)
        return PF_Err_BAD_CALLBACK_PARAM;
    Stroke s;
    s.theme = true;
    // Theme strokes are given no pen, so width carries the shadow flag instead: 1 for a shadow
    // stroke, 0 for a foreground one. The colour is not set here either.
    s.width = shadow ? 1.0f : 0.0f;
    s.path = q->path;
    active_->strokes.push_back(s);
    return PF_Err_NONE;
}

}  // namespace testing
}  // namespace mv
