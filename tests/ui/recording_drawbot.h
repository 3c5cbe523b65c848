// A DRAWBOT host for tests that records what the effect draws instead of
// drawing it: objects made and released, paths with their commands, strokes,
// images, rectangles, text and the surface state calls. Also the Custom UI
// suite (the drawing reference) and the Overlay Theme suite. The C entry
// points carry no context, so one recorder is active per process at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "merivane_sdk.h"
#include "suites.h"

namespace mv {
namespace testing {

struct PathCommand {
    enum Kind { kMove, kLine, kArc } kind;
    float x, y;
    float radius = 0.0f, start = 0.0f, sweep = 0.0f;
};

struct Stroke {
    bool theme = false;  // the theme's PF_StrokePath
    DRAWBOT_ColorRGBA colour{};
    float width = 0.0f;
    std::vector<PathCommand> path;
};

struct DrawnImage {
    int w = 0, h = 0, row_bytes = 0;
    DRAWBOT_PixelLayout layout = 0;
    std::vector<std::uint8_t> pixels;
    DRAWBOT_PointF32 origin{};
    float alpha = 0.0f;
};

struct DrawnString {
    std::u16string text;
    DRAWBOT_PointF32 origin{};
    DRAWBOT_TextAlignment alignment = 0;
    DRAWBOT_TextTruncation truncation = 0;
    float truncation_width = 0.0f;
    float font_size = 0.0f;
    DRAWBOT_ColorRGBA colour{};
};

struct PaintedRect {
    DRAWBOT_ColorRGBA colour{};
    DRAWBOT_RectF32 rect{};
};

class RecordingDrawbot {
public:
    RecordingDrawbot();
    ~RecordingDrawbot();
    RecordingDrawbot(const RecordingDrawbot &) = delete;
    RecordingDrawbot &operator=(const RecordingDrawbot &) = delete;

    // Offers the DRAWBOT suites (surface versions 1 and 2), the Custom UI
    // suite and the Overlay Theme suite.
    void ProvideTo(headless::SuiteBroker &broker);

    // What the host answers.
    float screen_scale = 1.0f;
    bool supports_bgra = true;
    bool supports_text = true;
    float default_font_size = 12.0f;
    DRAWBOT_ColorRGBA theme_foreground{0.9f, 0.8f, 0.2f, 1.0f};
    DRAWBOT_ColorRGBA theme_shadow{0.1f, 0.0f, 0.2f, 0.5f};

    // What was drawn.
    std::vector<Stroke> strokes;
    std::vector<DrawnImage> images;
    std::vector<DrawnString> strings;
    std::vector<PaintedRect> rects;
    std::vector<DRAWBOT_MatrixF32> transforms;
    std::vector<DRAWBOT_Rect32> clips;
    int pushes = 0, pops = 0;

    void ClearDrawing();
    // Objects made and not released.
    std::size_t LiveObjects() const { return objects_.size(); }
    long made() const { return made_; }

private:
    struct Object;
    static RecordingDrawbot *active_;
    static Object *Find(DRAWBOT_ObjectRef ref);
    static DRAWBOT_ObjectRef Add(Object *object);

    static DRAWBOT_Err GetSupplier(DRAWBOT_DrawRef, DRAWBOT_SupplierRef *);
    static DRAWBOT_Err GetSurface(DRAWBOT_DrawRef, DRAWBOT_SurfaceRef *);
    static DRAWBOT_Err NewPen(DRAWBOT_SupplierRef, const DRAWBOT_ColorRGBA *, float, DRAWBOT_PenRef *);
    static DRAWBOT_Err NewBrush(DRAWBOT_SupplierRef, const DRAWBOT_ColorRGBA *, DRAWBOT_BrushRef *);
    static DRAWBOT_Err SupportsText(DRAWBOT_SupplierRef, DRAWBOT_Boolean *);
    static DRAWBOT_Err GetDefaultFontSize(DRAWBOT_SupplierRef, float *);
    static DRAWBOT_Err NewDefaultFont(DRAWBOT_SupplierRef, float, DRAWBOT_FontRef *);
    static DRAWBOT_Err NewImageFromBuffer(DRAWBOT_SupplierRef, int, int, int, DRAWBOT_PixelLayout, const void *,
                                          DRAWBOT_ImageRef *);
    static DRAWBOT_Err NewPath(DRAWBOT_SupplierRef, DRAWBOT_PathRef *);
    static DRAWBOT_Err SupportsPixelLayoutBGRA(DRAWBOT_SupplierRef, DRAWBOT_Boolean *);
    static DRAWBOT_Err ReleaseObject(DRAWBOT_ObjectRef);
    static DRAWBOT_Err PushStateStack(DRAWBOT_SurfaceRef);
    static DRAWBOT_Err PopStateStack(DRAWBOT_SurfaceRef);
    static DRAWBOT_Err PaintRect(DRAWBOT_SurfaceRef, const DRAWBOT_ColorRGBA *, const DRAWBOT_RectF32 *);
    static DRAWBOT_Err StrokePath(DRAWBOT_SurfaceRef, DRAWBOT_PenRef, DRAWBOT_PathRef);
    static DRAWBOT_Err Clip(DRAWBOT_SurfaceRef, DRAWBOT_SupplierRef, const DRAWBOT_Rect32 *);
    static DRAWBOT_Err Transform(DRAWBOT_SurfaceRef, const DRAWBOT_MatrixF32 *);
    static DRAWBOT_Err DrawString(DRAWBOT_SurfaceRef, DRAWBOT_BrushRef, DRAWBOT_FontRef, const DRAWBOT_UTF16Char *,
                                  const DRAWBOT_PointF32 *, DRAWBOT_TextAlignment, DRAWBOT_TextTruncation, float);
    static DRAWBOT_Err DrawImage(DRAWBOT_SurfaceRef, DRAWBOT_ImageRef, const DRAWBOT_PointF32 *, float);
    static DRAWBOT_Err GetTransformToScreenScale(DRAWBOT_SurfaceRef, float *);
    static DRAWBOT_Err MoveTo(DRAWBOT_PathRef, float, float);
    static DRAWBOT_Err LineTo(DRAWBOT_PathRef, float, float);
    static DRAWBOT_Err AddArc(DRAWBOT_PathRef, const DRAWBOT_PointF32 *, float, float, float);
    static PF_Err GetDrawingReference(const PF_ContextH, DRAWBOT_DrawRef *);
    static PF_Err ThemeForeground(DRAWBOT_ColorRGBA *);
    static PF_Err ThemeShadow(DRAWBOT_ColorRGBA *);
    static PF_Err ThemeStrokePath(const DRAWBOT_DrawRef, const DRAWBOT_PathRef, PF_Boolean);

    DRAWBOT_DrawbotSuite1 draw_{};
    DRAWBOT_SupplierSuite1 supplier_{};
    DRAWBOT_SurfaceSuite1 surface1_{};
    DRAWBOT_SurfaceSuite2 surface2_{};
    DRAWBOT_PathSuite1 path_{};
    PFEffectCustomUISuite1 custom_ui_{};
    PFEffectCustomUIOverlayThemeSuite1 theme_{};
    std::map<DRAWBOT_ObjectRef, Object *> objects_;
    long made_ = 0;
    std::uintptr_t next_ref_ = 0x1000;
};

}  // namespace testing
}  // namespace mv
