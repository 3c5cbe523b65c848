// Draw events of the painting UI against a DRAWBOT host that only counts:
// the Composition panel's mesh view over a painted 4K field, from the cached
// lines and rebuilt, and the Effect Controls header. The cached draw is the
// floor of the rebuilt one (same mapping and stroking, no field evaluation),
// and the cache key's hash the floor of the cached one.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "events.h"
#include "field_store.h"
#include "mesh_format.h"
#include "mesh_view.h"
#include "paint_state.h"
#include "params.h"
#include "suites.h"

namespace {

// Hands out object references and counts the path points it is given.
struct CountingDrawbot {
    // Vertices passed to MoveTo and LineTo since the last reset. Arcs are not counted. The counter
    // is static, so it runs on across panels until a benchmark sets it to zero.
    static inline long points = 0;
    static inline long live = 0;
    // Fake references are never dereferenced here. They count up from above the fixed 0x10, 0x20
    // and 0x30 used for the supplier, surface and drawing references, so none of them can be
    // mistaken for those.
    static inline std::uintptr_t next = 0x1000;

    static DRAWBOT_ObjectRef Make()
    {
        ++live;
        // Steps before returning, so the first object is 0x1010 and the next 0x1020: distinct and
        // non-null, as a caller checking for a failed creation expects.
        return reinterpret_cast<DRAWBOT_ObjectRef>(next += 16);
    }
    static DRAWBOT_Err GetSupplier(DRAWBOT_DrawRef, DRAWBOT_SupplierRef *out)
    {
        *out = reinterpret_cast<DRAWBOT_SupplierRef>(0x10);
        return 0;
    }
    static DRAWBOT_Err GetSurface(DRAWBOT_DrawRef, DRAWBOT_SurfaceRef *out)
    {
        *out = reinterpret_cast<DRAWBOT_SurfaceRef>(0x20);
        return 0;
    }
    static DRAWBOT_Err NewPen(DRAWBOT_SupplierRef, const DRAWBOT_ColorRGBA *, float, DRAWBOT_PenRef *out)
    {
        *out = Make();
        return 0;
    }
    static DRAWBOT_Err NewPath(DRAWBOT_SupplierRef, DRAWBOT_PathRef *out)
    {
        *out = Make();
        return 0;
    }
    static DRAWBOT_Err NewImage(DRAWBOT_SupplierRef, int, int, int, DRAWBOT_PixelLayout, const void *,
                                DRAWBOT_ImageRef *out)
    {
        *out = Make();
        return 0;
    }
    static DRAWBOT_Err Yes(DRAWBOT_SupplierRef, DRAWBOT_Boolean *out)
    {
        *out = 1;
        return 0;
    }
    static DRAWBOT_Err Release(DRAWBOT_ObjectRef)
    {
        --live;
        return 0;
    }
    static DRAWBOT_Err SurfaceCall(DRAWBOT_SurfaceRef) { return 0; }
    static DRAWBOT_Err Stroke(DRAWBOT_SurfaceRef, DRAWBOT_PenRef, DRAWBOT_PathRef) { return 0; }
    static DRAWBOT_Err Clip(DRAWBOT_SurfaceRef, DRAWBOT_SupplierRef, const DRAWBOT_Rect32 *) { return 0; }
    static DRAWBOT_Err DrawImage(DRAWBOT_SurfaceRef, DRAWBOT_ImageRef, const DRAWBOT_PointF32 *, float) { return 0; }
    static DRAWBOT_Err Scale(DRAWBOT_SurfaceRef, float *out)
    {
        *out = 1.0f;
        return 0;
    }
    // Stands in for both MoveTo and LineTo, which share this signature, so a polyline of n
    // vertices adds n to the count.
    static DRAWBOT_Err Point(DRAWBOT_PathRef, float, float)
    {
        ++points;
        return 0;
    }
    static DRAWBOT_Err Arc(DRAWBOT_PathRef, const DRAWBOT_PointF32 *, float, float, float) { return 0; }
    static PF_Err DrawingRef(const PF_ContextH, DRAWBOT_DrawRef *out)
    {
        *out = reinterpret_cast<DRAWBOT_DrawRef>(0x30);
        return PF_Err_NONE;
    }
};

// Layer to panel: a quarter-size view panned by (20, 10); the composition
// is the layer.
PF_Err ToFrame(void *, PF_ContextH, PF_FixedPoint *pt)
{
    // Coordinates are 16.16 fixed point, so 20 << 16 is 20.0. Layer x 400 becomes 400 / 4 + 20 =
    // 120, and the whole 3840x2160 layer lands on 20..980 by 10..550.
    pt->x = pt->x / 4 + (20 << 16);
    pt->y = pt->y / 4 + (10 << 16);
    return PF_Err_NONE;
}
PF_Err ToSource(void *, PF_ContextH, PF_FixedPoint *pt)
{
    // Inverse of ToFrame, so the pan comes off before scaling: (120 - 20) * 4 = 400. The division
    // there drops the two lowest bits, so a round trip can differ by up to 3/65536 of a pixel.
    // Change both functions together.
    pt->x = (pt->x - (20 << 16)) * 4;
    pt->y = (pt->y - (10 << 16)) * 4;
    return PF_Err_NONE;
}
PF_Err Same(void *, PF_ContextH, A_long, A_long, PF_FixedPoint *) { return PF_Err_NONE; }

// A host, one effect instance and one panel in a single object, ready to draw once constructed.
// Its members point at each other (ptrs_ into defs_, event_ at context_), so a copied or moved
// Panel would still refer to the original.
class Panel {
public:
    explicit Panel(PF_WindowType window)
    {
        // The suite tables start zeroed and only the entries assigned here can be called. Drawing
        // code that begins to use another suite function needs a stub here first, or it calls
        // through a null pointer.
        draw_.GetSupplier = CountingDrawbot::GetSupplier;
        draw_.GetSurface = CountingDrawbot::GetSurface;
        supplier_.NewPen = CountingDrawbot::NewPen;
        supplier_.NewPath = CountingDrawbot::NewPath;
        supplier_.NewImageFromBuffer = CountingDrawbot::NewImage;
        supplier_.SupportsPixelLayoutBGRA = CountingDrawbot::Yes;
        supplier_.ReleaseObject = CountingDrawbot::Release;
        surface_.PushStateStack = CountingDrawbot::SurfaceCall;
        surface_.PopStateStack = CountingDrawbot::SurfaceCall;
        surface_.StrokePath = CountingDrawbot::Stroke;
        surface_.Clip = CountingDrawbot::Clip;
        surface_.DrawImage = CountingDrawbot::DrawImage;
        surface_.GetTransformToScreenScale = CountingDrawbot::Scale;
        path_.MoveTo = CountingDrawbot::Point;
        path_.LineTo = CountingDrawbot::Point;
        path_.AddArc = CountingDrawbot::Arc;
        custom_ui_.PF_GetDrawingReference = CountingDrawbot::DrawingRef;
        broker_.Provide(kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1, &draw_);
        broker_.Provide(kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1, &supplier_);
        broker_.Provide(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version2, &surface_);
        broker_.Provide(kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1, &path_);
        broker_.Provide(kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1, &custom_ui_);
        broker_.Provide(kPFHandleSuite, kPFHandleSuiteVersion2, handles_.table());

        in_data_.pica_basicP = broker_.basic();
        in_data_.width = 3840;
        in_data_.height = 2160;
        // A ratio of 1/1 means full resolution, so layer coordinates and the field's need no
        // downsample correction.
        in_data_.downsample_x = {1, 1};
        in_data_.downsample_y = {1, 1};
        in_data_.time_scale = 30;
        for (int i = 0; i < mv::kParamCount; ++i)
            ptrs_[i] = &defs_[i];
        // Popup values count from 1, so 1 picks the first entry of each menu.
        defs_[mv::kParamTool].u.pd.value = 1;
        defs_[mv::kParamViewMesh].u.bd.value = 1;
        defs_[mv::kParamMeshSize].u.pd.value = 1;
        defs_[mv::kParamMeshColor].u.pd.value = 1;
        defs_[mv::kParamDistortionPercentage].u.fs_d.value = 100.0;

        // A painted field: a swirl over the middle half of the frame, at the
        // default spacing of a 4K layer.
        mv::FieldStore field;
        field.spacing = 4.0f;
        // With 4 px spacing, nodes 240..719 by 135..404 cover x 960..2876 and y 540..1616. That
        // makes 480 * 270 = 129,600 painted nodes.
        for (int j = 135; j < 405; ++j)
            for (int i = 240; i < 720; ++i)
                field.SetNode(i, j, 12.0f * std::sin(j * 0.05f), 12.0f * std::cos(i * 0.04f));
        mesh_bytes_ = mv::WriteMesh(field);
        mesh_ = handles_.table()->host_new_handle(mesh_bytes_.size());
        // The bytes go in between lock and unlock, as host handles require. The vector is kept as
        // well, so that the key benchmark can hash the same mesh without going through the handle.
        std::memcpy(handles_.table()->host_lock_handle(mesh_), mesh_bytes_.data(), mesh_bytes_.size());
        handles_.table()->host_unlock_handle(mesh_);
        // The parameter only borrows the handle; mesh_ remains the owner and the destructor
        // disposes of it.
        defs_[mv::kParamDistortionMesh].u.arb_d.value = mesh_;

        context_.w_type = window;
        event_.contextH = &context_;
        event_.e_type = PF_Event_DRAW;
        event_.cbs.source_to_frame = ToFrame;
        event_.cbs.frame_to_source = ToSource;
        event_.cbs.layer_to_comp = Same;
        event_.cbs.comp_to_layer = Same;
        event_.effect_win.area = PF_EA_CONTROL;
        event_.effect_win.index = mv::kParamHeader;
        // Left, top, right, bottom: a control 262 px wide and 46 px high.
        event_.effect_win.current_frame = {10, 100, 272, 146};
    }
    ~Panel()
    {
        // The close event goes out while the parameters, suites and mesh handle still exist, since
        // HandleEvent receives them all. Disposing of the mesh first would leave the parameter
        // with a dead handle during that call.
        event_.e_type = PF_Event_CLOSE_CONTEXT;
        Send();
        handles_.table()->host_dispose_handle(mesh_);
    }

    // Sends event_ as it stands: a draw from construction on, until the destructor turns it into a
    // close.
    void Send() { mv::HandleEvent(&in_data_, &out_data_, ptrs_.data(), nullptr, &event_); }
    // Looked up by the context's address, the same one the events carry, so a change made here is
    // what the next Send finds.
    mv::PaintState &State() { return mv::ObtainPaintState(&context_); }
    const std::vector<std::uint8_t> &mesh_bytes() const { return mesh_bytes_; }

private:
    // Declared first and so destroyed last, after the tables and the handle suite registered with
    // it.
    mv::headless::SuiteBroker broker_;
    mv::headless::HandleSuite handles_;
    DRAWBOT_DrawbotSuite1 draw_{};
    DRAWBOT_SupplierSuite1 supplier_{};
    DRAWBOT_SurfaceSuite2 surface_{};
    DRAWBOT_PathSuite1 path_{};
    PFEffectCustomUISuite1 custom_ui_{};
    PF_InData in_data_{};
    PF_OutData out_data_{};
    std::array<PF_ParamDef, mv::kParamCount> defs_{};
    std::array<PF_ParamDef *, mv::kParamCount> ptrs_{};
    std::vector<std::uint8_t> mesh_bytes_;
    PF_Handle mesh_ = nullptr;
    PF_Context context_{};
    PF_EventExtra event_{};
};

void BM_UiMeshViewCached(benchmark::State &state)
{
    Panel panel(PF_Window_COMP);
    // One untimed draw fills the line cache. The counter is then reset, so that the points of this
    // draw do not raise the average.
    panel.Send();
    CountingDrawbot::points = 0;
    for (auto _ : state)
        panel.Send();
    // The count covers the whole loop, so dividing by the iterations gives points per draw.
    state.counters["points"] = static_cast<double>(CountingDrawbot::points) / state.iterations();
    state.counters["mesh_MB"] = panel.mesh_bytes().size() / 1e6;
}
BENCHMARK(BM_UiMeshViewCached)->Unit(benchmark::kMillisecond);

// The cache key alone: the hash of the stored mesh every draw event pays.
void BM_UiMeshViewKey(benchmark::State &state)
{
    Panel panel(PF_Window_COMP);
    // Only the mesh and the frame size are set, with the size matching the panel's layer; the
    // other inputs keep their defaults. No draw is sent before or during the timing.
    mv::MeshViewInputs inputs;
    inputs.mesh = panel.mesh_bytes().data();
    inputs.mesh_size_bytes = panel.mesh_bytes().size();
    inputs.width = 3840.0f;
    inputs.height = 2160.0f;
    for (auto _ : state)
        benchmark::DoNotOptimize(mv::MeshLinesKey(inputs));
}
BENCHMARK(BM_UiMeshViewKey)->Unit(benchmark::kMillisecond);

void BM_UiMeshViewRebuilt(benchmark::State &state)
{
    Panel panel(PF_Window_COMP);
    // Needs no warm-up draw, because the key is cleared in every pass. Without that, passes after
    // the first would measure the cached draw.
    for (auto _ : state) {
        panel.State().mesh_lines.key = 0;  // as after a change of the stored mesh
        panel.Send();
    }
}
BENCHMARK(BM_UiMeshViewRebuilt)->Unit(benchmark::kMillisecond);

void BM_UiHeaderDraw(benchmark::State &state)
{
    // The effect window makes the event a draw of the header control named in effect_win. The mesh
    // is still built, but in the constructor, outside the timed loop.
    Panel panel(PF_Window_EFFECT);
    for (auto _ : state)
        panel.Send();
}
BENCHMARK(BM_UiHeaderDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
