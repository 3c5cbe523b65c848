// A panel for drawing tests: the suite broker with the recording DRAWBOT,
// handles and application colours, the effect's parameters, a context and an
// event record whose view maps layer points to panel points through a
// projective matrix (a zoom and pan by default). Every test ends by closing
// the panel and checking that no DRAWBOT object and no suite was left behind.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "events.h"
#include "field_store.h"
#include "mesh_format.h"
#include "params.h"
#include "paint_state.h"
#include "recording_drawbot.h"
#include "suites.h"

namespace mv {
namespace testing {

// The host's application colours, by colour type.
class AppColors {
public:
    // The suite's functions take no user pointer, so they reach the colours through the static
    // active_. Only one AppColors can be in use at a time: a second one would take over the calls,
    // and the destructor of either clears the pointer.
    AppColors()
    {
        table_.PF_AppGetColor = GetColor;
        table_.PF_InvalidateRect = Invalidate;
        active_ = this;
    }
    ~AppColors() { active_ = nullptr; }
    const PFAppSuite1 *table() const { return &table_; }
    // Starts empty. A colour type that isn't listed answers an error, so a test chooses which
    // colours the host knows by adding them.
    std::map<PF_App_ColorType, PF_App_Color> colours;

private:
    static PF_Err GetColor(PF_App_ColorType type, PF_App_Color *out)
    {
        auto found = active_->colours.find(type);
        if (found == active_->colours.end())
            return PF_Err_BAD_CALLBACK_PARAM;
        *out = found->second;
        return PF_Err_NONE;
    }
    static PF_Err Invalidate(const PF_ContextH, const PF_Rect *) { return PF_Err_NONE; }
    static AppColors *active_;
    PFAppSuite1 table_{};
};
inline AppColors *AppColors::active_ = nullptr;

class DrawFixture : public ::testing::Test {
public:
    // The suites are provided before the broker is put into in_data, and the handle table has to
    // be ready before SetMesh allocates from it. The view comes last and only sets the default; a
    // test may replace it at any point before it sends an event.
    void SetUp() override
    {
        drawbot.ProvideTo(broker);
        broker.Provide(kPFHandleSuite, kPFHandleSuiteVersion2, handles.table());
        broker.Provide(kPFAppSuite, kPFAppSuiteVersion1, app.table());

        in_data.pica_basicP = broker.basic();
        in_data.width = 100;
        in_data.height = 100;
        in_data.downsample_x = {1, 1};
        in_data.downsample_y = {1, 1};
        in_data.time_scale = 30;

        // The event handler takes an array of pointers. They refer to param_defs, so later writes
        // through Popup and Slider are seen by the next event without further steps.
        for (int i = 0; i < kParamCount; ++i)
            param_ptrs[i] = &param_defs[i];
        // Popup values count from 1, so 1 selects the first entry.
        Popup(kParamTool) = 1;
        Slider(kParamBrushSize) = 20.0;
        Popup(kParamMirrorPainting) = 1;
        Popup(kParamMeshSize) = 2;
        Popup(kParamMeshColor) = 1;
        Slider(kParamDistortionPercentage) = 100.0;
        SetMesh(EmptyMesh());

        context.w_type = PF_Window_LAYER;
        event.contextH = &context;
        event.cbs.refcon = this;
        event.cbs.frame_to_source = FrameToSource;
        event.cbs.source_to_frame = SourceToFrame;
        SetZoom(1.0, 0.0, 0.0);
    }

    // The panel is closed first, because objects it still holds would otherwise be counted as
    // leaks. The mesh is disposed of last, since the parameter still refers to it while the close
    // event is handled.
    void TearDown() override
    {
        Send(PF_Event_CLOSE_CONTEXT);
        EXPECT_EQ(drawbot.LiveObjects(), 0u) << "DRAWBOT objects were not released";
        EXPECT_TRUE(broker.Unbalanced().empty());
        if (mesh_handle)
            handles.table()->host_dispose_handle(mesh_handle);
    }

    // Returns a reference into the parameter's union, for reading or assigning. The index must
    // belong to a popup, as that of Slider must to a float slider; nothing checks it.
    A_long &Popup(A_long index) { return param_defs[index].u.pd.value; }
    PF_FpLong &Slider(A_long index) { return param_defs[index].u.fs_d.value; }

    // The fixture owns the handle. The old one is disposed of before the new one is made, and the
    // parameter is pointed at the new one before returning, so it doesn't keep a stale handle.
    void SetMesh(const std::vector<std::uint8_t> &bytes)
    {
        if (mesh_handle)
            handles.table()->host_dispose_handle(mesh_handle);
        mesh_handle = handles.table()->host_new_handle(bytes.size());
        std::memcpy(handles.table()->host_lock_handle(mesh_handle), bytes.data(), bytes.size());
        handles.table()->host_unlock_handle(mesh_handle);
        param_defs[kParamDistortionMesh].u.arb_d.value = mesh_handle;
    }

    // A field pushed sideways in a band through the middle of the 100 x 100 layer.
    static std::vector<std::uint8_t> PaintedMesh(float shift)
    {
        // With nodes 10 apart, rows 4 to 6 lie at y = 40 to 60 and columns 0 to 10 span x = 0 to
        // 100. That makes 33 nodes, each moved by (shift, 0).
        FieldStore field;
        field.spacing = 10.0f;
        for (int j = 4; j <= 6; ++j)
            for (int i = 0; i <= 10; ++i)
                field.SetNode(i, j, shift, 0.0f);
        return WriteMesh(field);
    }

    // Layer point to panel point: (x, y, 1) times the rows of `view`.
    void SetView(const std::array<double, 9> &m) { view = m; }
    // With a zoom of 2 and a pan_h of 5, layer x = 10 appears at panel h = 25.
    void SetZoom(double zoom, double pan_h, double pan_v) { view = {zoom, 0, pan_h, 0, zoom, pan_v, 0, 0, 1}; }

    // Gives the unrounded position, so tests can compare drawn points with it. When the divisor
    // vanishes it returns false and leaves h and v as they were.
    bool LayerToPanel(double x, double y, double &h, double &v) const
    {
        const double d = view[6] * x + view[7] * y + view[8];
        if (std::fabs(d) < 1e-12)
            return false;
        h = (view[0] * x + view[1] * y + view[2]) / d;
        v = (view[3] * x + view[4] * y + view[5]) / d;
        return true;
    }

    // The output flags are cleared first, so whatever a test reads afterwards was set by this
    // event. The returned reference is the shared record, which the next Send overwrites; other
    // event fields have to be filled in before the call.
    PF_EventExtra &Send(PF_EventType type)
    {
        event.e_type = type;
        event.evt_out_flags = 0;
        HandleEvent(&in_data, &out_data, param_ptrs.data(), nullptr, &event);
        return event;
    }

    PaintState &State() { return ObtainPaintState(&context); }

    headless::SuiteBroker broker;
    headless::HandleSuite handles;
    RecordingDrawbot drawbot;
    AppColors app;
    PF_InData in_data{};
    PF_OutData out_data{};
    std::array<PF_ParamDef, kParamCount> param_defs{};
    std::array<PF_ParamDef *, kParamCount> param_ptrs{};
    PF_Handle mesh_handle = nullptr;
    PF_Context context{};
    PF_EventExtra event{};
    std::array<double, 9> view{};
    // Both counters go up on entry, so they include calls that end in an error.
    int frame_to_source_calls = 0;
    int source_to_frame_calls = 0;

private:
    static PF_Err SourceToFrame(void *refcon, PF_ContextH, PF_FixedPoint *pt)
    {
        auto *self = static_cast<DrawFixture *>(refcon);
        ++self->source_to_frame_calls;
        double h, v;
        if (!self->LayerToPanel(pt->x / 65536.0, pt->y / 65536.0, h, v))
            return PF_Err_BAD_CALLBACK_PARAM;
        pt->x = static_cast<PF_Fixed>(std::lround(h * 65536.0));
        pt->y = static_cast<PF_Fixed>(std::lround(v * 65536.0));
        return PF_Err_NONE;
    }

    // Inverse of the view by the adjugate; a singular view fails.
    static PF_Err FrameToSource(void *refcon, PF_ContextH, PF_FixedPoint *pt)
    {
        auto *self = static_cast<DrawFixture *>(refcon);
        ++self->frame_to_source_calls;
        const std::array<double, 9> &m = self->view;
        // The adjugate isn't divided by the determinant, because that factor cancels in the
        // quotient below. For a zoom of 2 and a pan_h of 5 the first row is 2, 0, -10 and the last
        // is 0, 0, 4, so h = 25 gives (50 - 10) / 4 = 10.
        const double inv[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                               m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                               m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
        const double det = m[0] * inv[0] + m[1] * inv[3] + m[2] * inv[6];
        const double h = pt->x / 65536.0, v = pt->y / 65536.0;
        const double d = inv[6] * h + inv[7] * v + inv[8];
        // Checked before the point is written, so a failed call leaves it unchanged. A zero det
        // means the view has no inverse; a zero d means this one panel point has no finite layer
        // point.
        if (std::fabs(det) < 1e-12 || std::fabs(d) < 1e-12)
            return PF_Err_BAD_CALLBACK_PARAM;
        pt->x = static_cast<PF_Fixed>(std::lround((inv[0] * h + inv[1] * v + inv[2]) / d * 65536.0));
        pt->y = static_cast<PF_Fixed>(std::lround((inv[3] * h + inv[4] * v + inv[5]) / d * 65536.0));
        return PF_Err_NONE;
    }
};

}  // namespace testing
}  // namespace mv
