// The host's DRAWBOT drawing services for one draw event: the suites, the
// event's drawing reference, its supplier and its surface.
#pragma once

#include <optional>

#include "merivane_sdk.h"
#include "suite_scope.h"

namespace mv {

// The surface functions the effect calls; surface suites 1 and 2 share them,
// and only version 2 has GetTransformToScreenScale (null otherwise).
struct DrawbotSurfaceFns {
    DRAWBOT_Err (*PushStateStack)(DRAWBOT_SurfaceRef) = nullptr;
    DRAWBOT_Err (*PopStateStack)(DRAWBOT_SurfaceRef) = nullptr;
    DRAWBOT_Err (*PaintRect)(DRAWBOT_SurfaceRef, const DRAWBOT_ColorRGBA *, const DRAWBOT_RectF32 *) = nullptr;
    DRAWBOT_Err (*StrokePath)(DRAWBOT_SurfaceRef, DRAWBOT_PenRef, DRAWBOT_PathRef) = nullptr;
    DRAWBOT_Err (*Clip)(DRAWBOT_SurfaceRef, DRAWBOT_SupplierRef, const DRAWBOT_Rect32 *) = nullptr;
    DRAWBOT_Err (*Transform)(DRAWBOT_SurfaceRef, const DRAWBOT_MatrixF32 *) = nullptr;
    DRAWBOT_Err (*DrawString)(DRAWBOT_SurfaceRef, DRAWBOT_BrushRef, DRAWBOT_FontRef, const DRAWBOT_UTF16Char *,
                              const DRAWBOT_PointF32 *, DRAWBOT_TextAlignment, DRAWBOT_TextTruncation,
                              float) = nullptr;
    DRAWBOT_Err (*DrawImage)(DRAWBOT_SurfaceRef, DRAWBOT_ImageRef, const DRAWBOT_PointF32 *, float) = nullptr;
    DRAWBOT_Err (*GetTransformToScreenScale)(DRAWBOT_SurfaceRef, float *) = nullptr;
};

// Suites are released in reverse order of acquisition when the scope ends.
class DrawbotScope {
public:
    DrawbotScope(PF_InData *in_data, PF_EventExtra *event);
    DrawbotScope(const DrawbotScope &) = delete;
    DrawbotScope &operator=(const DrawbotScope &) = delete;

    // Every suite, the drawing reference, the supplier and the surface are there.
    explicit operator bool() const { return ok_; }

    const DRAWBOT_SupplierSuite1 *supplier_suite() const { return supplier_.get(); }
    const DRAWBOT_PathSuite1 *path_suite() const { return path_ ? path_->get() : nullptr; }
    const DrawbotSurfaceFns &surface_fns() const { return surface_fns_; }
    bool surface_v2() const { return surface_v2_; }

    DRAWBOT_DrawRef drawing_ref() const { return drawing_ref_; }
    DRAWBOT_SupplierRef supplier() const { return supplier_ref_; }
    DRAWBOT_SurfaceRef surface() const { return surface_ref_; }

private:
    SuiteScope<DRAWBOT_DrawbotSuite1> draw_;
    SuiteScope<DRAWBOT_SupplierSuite1> supplier_;
    SuiteScope<DRAWBOT_SurfaceSuite2> surface2_;
    std::optional<SuiteScope<DRAWBOT_SurfaceSuite1>> surface1_;
    std::optional<SuiteScope<DRAWBOT_PathSuite1>> path_;
    DrawbotSurfaceFns surface_fns_;
    bool surface_v2_ = false;
    bool ok_ = false;
    DRAWBOT_DrawRef drawing_ref_ = nullptr;
    DRAWBOT_SupplierRef supplier_ref_ = nullptr;
    DRAWBOT_SurfaceRef surface_ref_ = nullptr;
};

// The scope of one draw event; test it before drawing.
DrawbotScope OpenDrawbot(PF_InData *in_data, PF_EventExtra *event);

// Releases a DRAWBOT object (pen, brush, path, font, image) when its scope ends.
class DrawbotObject {
public:
    DrawbotObject(const DrawbotScope &scope) : scope_(scope) {}
    ~DrawbotObject() { Reset(); }
    DrawbotObject(const DrawbotObject &) = delete;
    DrawbotObject &operator=(const DrawbotObject &) = delete;

    DRAWBOT_ObjectRef *out()
    {
        Reset();
        return &ref_;
    }
    DRAWBOT_ObjectRef get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    void Reset()
    {
        if (ref_ && scope_.supplier_suite()->ReleaseObject)
            scope_.supplier_suite()->ReleaseObject(ref_);
        ref_ = nullptr;
    }

private:
    const DrawbotScope &scope_;
    DRAWBOT_ObjectRef ref_ = nullptr;
};

}  // namespace mv
