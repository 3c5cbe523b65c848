// Painting through the real module as the host drives it: the panels'
// events, the host's undo history, the resolution's scaled points, the mask
// streams the effect reads and the Info panel.
#include "host_fixture.h"

namespace mvtest {
namespace {

using mv::headless::Mask;
using mv::headless::Panel;
using mv::headless::Resolution;
using mv::headless::View;

constexpr A_long kTool = 4;
constexpr A_long kBrushSize = 7;
constexpr A_long kFreezeMask = 10;
constexpr A_long kMesh = 21;
constexpr A_long kOffset = 22;
constexpr A_long kWarp = 1;

class PaintingTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        Apply();
        SetPopup(kTool, kWarp);
        host_->SetClock(100.0);
    }

    void SetPopup(A_long index, A_long value)
    {
        PF_ParamDef v = host_->params()[index].def;
        v.u.pd.value = value;
        host_->SetValue(index, v);
    }

    // A short horizontal stroke from (h, v), one drag event every 20 ms.
    void Stroke(Panel &panel, A_long h, A_long v, A_long steps = 4, A_long dx = 12)
    {
        ASSERT_TRUE(panel.Click(h, v).send_drag);
        for (A_long i = 1; i < steps; ++i) {
            host_->AdvanceClock(0.02);
            ASSERT_TRUE(panel.Drag(h + i * dx, v).sent);
        }
        host_->AdvanceClock(0.02);
        ASSERT_TRUE(panel.Release(h + steps * dx, v).sent);
    }

    std::vector<std::uint8_t> Mesh() { return host_->ArbBytesAt(kMesh, host_->time()); }
};

TEST_F(PaintingTest, AStrokeIsOneUndoStepThatUndoAndRedoPutBack)
{
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    const auto before = Mesh();
    Stroke(comp, 900, 500);
    const auto after = Mesh();
    ASSERT_NE(after, before);
    ASSERT_EQ(host_->undo().steps().size(), 1u);
    const auto &step = host_->undo().steps()[0];
    EXPECT_EQ(step.name, "Merivane Stroke");
    ASSERT_EQ(step.writes.size(), 1u);
    EXPECT_EQ(step.writes[0].index, kMesh);
    EXPECT_EQ(*step.writes[0].after.bytes, after);
    EXPECT_FALSE(host_->ButtonDown());

    ASSERT_TRUE(host_->Undo());
    EXPECT_EQ(Mesh(), before);
    ASSERT_TRUE(host_->Redo());
    EXPECT_EQ(Mesh(), after);
    // A second stroke on top, then both undone in turn.
    Stroke(comp, 900, 600);
    ASSERT_EQ(host_->undo().steps().size(), 2u);
    ASSERT_TRUE(host_->Undo());
    EXPECT_EQ(Mesh(), after);
    ASSERT_TRUE(host_->Undo());
    EXPECT_EQ(Mesh(), before);
}

TEST_F(PaintingTest, ThePanelsResolutionDoesNotMoveTheStroke)
{
    // The offset reaches the effect scaled to the panel's resolution and the
    // effect scales it back; the mapping stays in full-resolution pixels.
    PF_ParamDef offset = host_->params()[kOffset].def;
    offset.u.td.x_value = 120 * 65536;
    offset.u.td.y_value = -40 * 65536;
    host_->SetValue(kOffset, offset);
    View view;
    view.zoom = 0.5;
    view.scroll_h = 30;
    view.scroll_v = 10;
    Panel &comp = host_->OpenPanel(PF_Window_COMP, view);
    const auto before = Mesh();
    Stroke(comp, 400, 250);
    const auto full = Mesh();
    ASSERT_NE(full, before);
    for (Resolution res : {Resolution::kHalf, Resolution::kThird, Resolution::kQuarter}) {
        ASSERT_TRUE(host_->Undo());
        ASSERT_EQ(Mesh(), before);
        comp.view().resolution = res;
        Stroke(comp, 400, 250);
        EXPECT_EQ(Mesh(), full) << static_cast<int>(res);
    }
    EXPECT_EQ(host_->params()[kOffset].def.u.td.x_value, 120 * 65536) << "the delivered value is not taken back";
}

TEST_F(PaintingTest, ALostMouseUpEndsAtTheNextCursorEventWithTheGroupClosed)
{
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    Panel &layer = host_->OpenPanel(PF_Window_LAYER);
    ASSERT_TRUE(comp.Click(900, 500).send_drag);
    host_->AdvanceClock(0.1);
    ASSERT_TRUE(comp.Drag(950, 500).sent);
    host_->AdvanceClock(0.1);
    ASSERT_TRUE(comp.Drag(990, 500).sent);
    // The host never sends the last drag event; the button is up anyway.
    host_->SetButtonDown(false);
    const auto cursor = comp.Cursor(990, 500);
    EXPECT_TRUE(cursor.handled());
    EXPECT_EQ(host_->utility().OpenUndoGroups(), 0);
    EXPECT_EQ(host_->undo().steps().size(), 1u);
    EXPECT_TRUE(host_->undo().faults().empty());
    // The other panel on the layer has its own state.
    EXPECT_NE(layer.Slot(), nullptr);
    EXPECT_NE(layer.Slot(), comp.Slot());
}

TEST_F(PaintingTest, AGroupLeftOpenAfterAGestureIsReported)
{
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    const void *t = nullptr;
    ASSERT_EQ(host_->broker().basic()->AcquireSuite(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13, &t), 0);
    auto *utility = static_cast<const AEGP_UtilitySuite13 *>(t);
    utility->AEGP_StartUndoGroup("Stray");
    comp.Cursor(10, 10);
    ASSERT_EQ(host_->undo().faults().size(), 1u);
    EXPECT_EQ(host_->undo().faults()[0], "undo group \"Stray\" still open after a cursor event with the button up");
    utility->AEGP_EndUndoGroup();
    host_->broker().basic()->ReleaseSuite(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13);
    host_->undo().ClearFaults();
}

TEST_F(PaintingTest, TheFreezeMaskIsReadAtTheEventsTimeAndEverythingIsGivenBack)
{
    Mask m;
    m.outline = mv::headless::RectangleOutline(800, 400, 1100, 700);
    m.opacity.SetKey(0.0, 100.0);
    m.opacity.SetKey(2.0, 0.0);
    const AEGP_MaskIDVal id = host_->scene().AddMask(m);
    PF_ParamDef path = host_->params()[kFreezeMask].def;
    path.u.path_d.path_id = static_cast<A_u_long>(id);
    host_->SetValue(kFreezeMask, path);
    host_->SetTime(45);  // 1.5 s at 30 units a second
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    Stroke(comp, 900, 500);
    const auto &reads = host_->masks().value_reads();
    ASSERT_FALSE(reads.empty());
    for (const auto &r : reads) {
        EXPECT_EQ(static_cast<double>(r.time.value) / r.time.scale, 1.5);
        EXPECT_EQ(r.mode, AEGP_LTimeMode_LayerTime);
    }
    EXPECT_TRUE(host_->Leaks().empty());
    EXPECT_GT(host_->masks().Calls("AEGP_DisposeStreamValue"), 0);
}

TEST_F(PaintingTest, CursorEventsShowTheToolInTheInfoPanelAndAskForARedraw)
{
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    const auto r = comp.Cursor(300, 300);
    EXPECT_TRUE(r.handled());
    ASSERT_EQ(r.info.size(), 1u);
    EXPECT_EQ(r.info[0].title, "Merivane: Warp");
    EXPECT_EQ(comp.info().size(), 1u);
    EXPECT_GE(r.invalidations, 1);
    EXPECT_TRUE(r.update_now());
    // The brush size written by a resize drag is one undo step too.
    const double size = host_->params()[kBrushSize].def.u.fs_d.value;
    ASSERT_TRUE(comp.Click(300, 300, PF_Mod_CMD_CTRL_KEY).send_drag);
    host_->AdvanceClock(0.2);
    comp.Drag(310, 300, PF_Mod_CMD_CTRL_KEY);
    host_->AdvanceClock(0.2);
    comp.Release(310, 300, PF_Mod_CMD_CTRL_KEY);
    EXPECT_EQ(host_->params()[kBrushSize].def.u.fs_d.value, size + 20.0);
    ASSERT_EQ(host_->undo().steps().size(), 1u);
    EXPECT_EQ(host_->undo().steps()[0].name, "Merivane Brush Size");
    ASSERT_TRUE(host_->Undo());
    EXPECT_EQ(host_->params()[kBrushSize].def.u.fs_d.value, size);
}

TEST_F(PaintingTest, ARefreshAskedForByAnEventUpdatesTheControls)
{
    SetPopup(kTool, 9);  // Clone: its Clone Offset checkbox is enabled
    ASSERT_EQ(host_->UpdateParamsUI(), PF_Err_NONE);
    host_->param_utils().ClearUpdates();
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    const auto r = comp.Key(mv::headless::LetterKey('V'));
    ASSERT_TRUE(r.handled());
    EXPECT_TRUE(r.Changed(kTool));
    EXPECT_TRUE(r.refresh_ui());
    EXPECT_TRUE(r.params_ui_updated);
    EXPECT_EQ(host_->params()[kTool].def.u.pd.value, 11);
    // The Selection tool disables the Clone Offset checkbox again.
    ASSERT_EQ(host_->param_utils().updates().size(), 1u);
    EXPECT_EQ(host_->param_utils().updates()[0].index, 12);
    EXPECT_NE(host_->params()[12].def.ui_flags & PF_PUI_DISABLED, 0);
    // The tool change is an undo step of its own.
    ASSERT_EQ(host_->undo().steps().size(), 1u);
    EXPECT_EQ(host_->undo().steps()[0].name, "Change Tool");
    ASSERT_TRUE(host_->Undo());
    EXPECT_EQ(host_->params()[kTool].def.u.pd.value, 9);
    // A cursor event asks for no refresh, so the controls are left alone.
    host_->param_utils().ClearUpdates();
    EXPECT_FALSE(comp.Cursor(10, 10).params_ui_updated);
    EXPECT_TRUE(host_->param_utils().updates().empty());
}

}  // namespace
}  // namespace mvtest
