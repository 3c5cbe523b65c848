// Painting through the real module in the headless host's panels: strokes,
// undo steps, brush resizing, clone sources, modifiers, lost mouse ups,
// keys, closing panels, stored meshes, composition-space layers, views and
// the Freeze Area Mask. Where a stroke's result is checked, the oracle is the
// brush engine run directly with what the panel should have given it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "brush_stroke.h"
#include "coord_mapping.h"
#include "field_store.h"
#include "freeze_shape.h"
#include "host_fixture.h"
#include "mesh_format.h"
#include "params.h"

namespace {

using mv::headless::EventResult;
using mv::headless::LetterKey;
using mv::headless::Panel;

// The tests set and advance the host's clock themselves, so commit intervals do not depend on how
// fast a test runs.
constexpr double kStartClock = 1000.0;
constexpr double kStep = 0.05;  // seconds between drag events: every one commits

// One sample of a gesture: a panel point and the clock when it is sent.
struct Sample {
    A_long h, v;
};

// What the brush engine should have been given for one stroke.
struct DirectStroke {
    // points and times run in parallel and need at least one entry. freeze and clone are borrowed
    // and must outlive PaintDirect. clone is not const because an aligned stroke stores its offset
    // there for the next one.
    mv::BrushSettings settings;
    std::vector<std::pair<float, float>> points;  // field points, first is the mouse down
    std::vector<double> times;                    // clock at each point
    const mv::FreezeShape *freeze = nullptr;
    mv::CloneSource *clone = nullptr;
    bool line_from_last = false;  // Shift: Begin at `last`, DragTo the first point
    float last[2] = {0, 0};
};

// Gives the mesh bytes the panel should have stored after one stroke, by running the brush engine
// without panel or host. Begin, the drags and Finish must follow the panel's order, as the results
// are compared byte for byte.
std::vector<std::uint8_t> PaintDirect(const std::vector<std::uint8_t> &start, const DirectStroke &s)
{
    mv::FieldStore store;
    std::string error;
    // An empty or unreadable start paints on an empty field. A failed parse may leave part of the
    // mesh behind, so the store is cleared and its spacing zeroed, which makes the next check
    // choose the default.
    if (!mv::ParseMesh(start.data(), start.size(), store, &error)) {
        store.Clear();
        store.spacing = 0.0f;
    }
    // Written as a negated comparison, so that a NaN spacing is replaced as well as zero or a
    // negative one.
    if (!(store.spacing > 0.0f))
        store.spacing = mv::DefaultSpacing(1920, 1080);
    mv::BrushStroke brush(store, s.settings, s.freeze, s.clone, 1);
    // The first point is then the end of a line, not the start of a stroke: the brush begins at
    // last and is dragged there with a time step of zero.
    if (s.line_from_last) {
        brush.Begin(s.last[0], s.last[1]);
        brush.DragTo(s.points[0].first, s.points[0].second, 0.0);
    } else {
        brush.Begin(s.points[0].first, s.points[0].second);
    }
    // The engine takes the seconds since the previous sample, not the clock. Samples at 1000.00
    // and 1000.05 give about 0.05.
    for (std::size_t k = 1; k < s.points.size(); ++k)
        brush.DragTo(s.points[k].first, s.points[k].second, s.times[k] - s.times[k - 1]);
    brush.Finish();
    // A stroke that changes nothing stores nothing.
    if (brush.Changes() == 0)
        return start;
    return mv::WriteMesh(store);
}

// The settings a panel builds from the parameters' defaults.
mv::BrushSettings DefaultSettings(int tool)
{
    // These floats must equal the panel's exactly, because meshes are compared as bytes. A change
    // of a parameter's default has to be repeated here. The axis is the centre of 1920 x 1080.
    mv::BrushSettings s;
    s.tool = tool;
    s.size = 64.0f;
    s.pressure = static_cast<float>(50 / 100.0);
    s.hardness = 0.0f;
    s.jitter = static_cast<float>(70 / 100.0);
    s.recon_mode = 0;
    s.aligned = false;
    s.mirror_mode = 0;
    s.axis_x = 960.0f;
    s.axis_y = 540.0f;
    return s;
}

// A field with a smooth bump of shifts around (600, 600), spacing 4.
std::vector<std::uint8_t> BumpMesh()
{
    // Nodes 120 to 179 at spacing 4 cover 480 to 716 px. The default spacing is 2, so a stroke
    // that dropped the stored mesh and began a new one would also give different bytes.
    mv::FieldStore store;
    store.spacing = 4.0f;
    for (int j = 120; j < 180; ++j)
        for (int i = 120; i < 180; ++i) {
            const float a = static_cast<float>(std::sin((i - 120) * 0.1) * std::cos((j - 120) * 0.07));
            store.SetNode(i, j, 6.0f * a, -4.0f * a);
        }
    return mv::WriteMesh(store);
}

// A mask with this outline, fully opaque, no feather or expansion.
mv::headless::Mask MaskWith(const mv::headless::MaskOutline &outline)
{
    mv::headless::Mask mask;
    mask.outline = outline;
    return mask;
}

// Gives the tests parameter setters, whole gestures and the two things they compare, mesh bytes
// and the undo log. A test sets its parameters, opens a panel, paints and then compares Mesh()
// with PaintDirect.
class PaintTest : public mvtest::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        Apply();
        host_->SetClock(kStartClock);
    }
    void SetPopup(A_long index, A_long value)
    {
        // The whole definition is copied and written back with one member changed, so the
        // parameter's other members keep their values. The two setters below work the same way.
        PF_ParamDef d = host_->params()[index].def;
        d.u.pd.value = value;
        host_->SetValue(index, d);
    }
    void SetFloat(A_long index, double value)
    {
        PF_ParamDef d = host_->params()[index].def;
        d.u.fs_d.value = value;
        host_->SetValue(index, d);
    }
    void SetFreezeMask(AEGP_MaskIDVal id)
    {
        PF_ParamDef d = host_->params()[mv::kParamFreezeMask].def;
        // An ID of 0 chooses no mask.
        d.u.path_d.path_id = static_cast<A_u_long>(id);
        host_->SetValue(mv::kParamFreezeMask, d);
    }
    // Tool constants count from 0 and popup values from 1, so comparisons of the popup add one as
    // well.
    void SetTool(int tool) { SetPopup(mv::kParamTool, tool + 1); }
    double Value(A_long index) { return host_->params()[index].def.u.fs_d.value; }
    A_long PopupValue(A_long index) { return host_->params()[index].def.u.pd.value; }
    // Read at the host's current time, so a test that moves the time gets the mesh for the new
    // time.
    std::vector<std::uint8_t> Mesh() { return host_->ArbBytesAt(mv::kParamDistortionMesh, host_->time()); }

    // A full stroke: mouse down at the first sample, a drag event per
    // sample after it, the last one with the mouse up. Fills `direct` with
    // the field points and clock times the brush should have seen.
    void Stroke(Panel &panel, const std::vector<Sample> &samples, PF_Modifiers modifiers = PF_Mod_NONE,
                DirectStroke *direct = nullptr)
    {
        // Needs two samples or more: a single one sends the mouse down and no mouse up. A click
        // without motion is therefore written as the same point twice.
        for (std::size_t k = 0; k < samples.size(); ++k) {
            if (k > 0)
                host_->AdvanceClock(kStep);
            // Panel points are recorded as field points, which holds for an unmoved layer at zoom
            // 1 without a mesh offset. Tests with a placed layer or an offset correct direct
            // afterwards.
            if (direct) {
                direct->points.emplace_back(static_cast<float>(samples[k].h), static_cast<float>(samples[k].v));
                direct->times.push_back(host_->Clock());
            }
            if (k == 0)
                panel.Click(samples[k].h, samples[k].v, modifiers);
            else if (k + 1 < samples.size())
                panel.Drag(samples[k].h, samples[k].v, modifiers);
            else
                panel.Release(samples[k].h, samples[k].v, modifiers);
        }
        // Time passes after the mouse up too, so two strokes in a row are not at the same clock
        // time.
        host_->AdvanceClock(kStep);
    }

    std::vector<std::string> UndoLog() const { return host_->utility().undo_history(); }
};

// One mouse down, three drags and the mouse up, each 30 px to the right of the one before and 10
// px below it.
const std::vector<Sample> kPath = {{400, 300}, {430, 310}, {460, 320}, {490, 330}, {520, 340}};

// Starts from a stored bump, so undo has to bring back real content and not just an empty mesh.
TEST_F(PaintTest, StrokeIsOneUndoStepAndUndoRestoresTheMeshExactly)
{
    host_->SetArbBytes(mv::kParamDistortionMesh, BumpMesh());
    const std::vector<std::uint8_t> before = Mesh();
    SetTool(mv::kToolWarp);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    DirectStroke direct;
    direct.settings = DefaultSettings(mv::kToolWarp);
    Stroke(comp, kPath, PF_Mod_NONE, &direct);

    const std::vector<std::uint8_t> after = Mesh();
    EXPECT_EQ(after, PaintDirect(before, direct));
    // Without this the equality above could hold for a stroke that painted nothing, since
    // PaintDirect then returns its start.
    ASSERT_NE(after, before);
    ASSERT_EQ(host_->undo().steps().size(), 1u);
    EXPECT_EQ(host_->undo().steps()[0].name, "Merivane Stroke");
    EXPECT_TRUE(host_->undo().steps()[0].grouped);

    ASSERT_TRUE(host_->Undo());
    EXPECT_EQ(Mesh(), before);
    ASSERT_TRUE(host_->Redo());
    EXPECT_EQ(Mesh(), after);
}

// The group opens with the first change and stays open until the mouse up. Three drags and the
// release, which moves on from 460 to 480, give four writes but a single start and end in the log.
TEST_F(PaintTest, LiveCommitsAndTheFinalOneShareOneUndoGroup)
{
    SetTool(mv::kToolWarp);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    int writes = 0;
    // Warp changes nothing at the mouse down; each drag event moves it.
    EventResult r = comp.Click(400, 300);
    writes += r.Changed(mv::kParamDistortionMesh);
    for (int k = 1; k <= 3; ++k) {
        host_->AdvanceClock(kStep);
        r = comp.Drag(400 + 20 * k, 300);
        EXPECT_TRUE(r.Changed(mv::kParamDistortionMesh)) << k;
        writes += r.Changed(mv::kParamDistortionMesh);
    }
    host_->AdvanceClock(kStep);
    // The release carries 20 px of new motion, so the last commit has something to store.
    r = comp.Release(480, 300);
    EXPECT_TRUE(r.Changed(mv::kParamDistortionMesh));
    EXPECT_TRUE(r.refresh_ui());
    writes += r.Changed(mv::kParamDistortionMesh);
    EXPECT_EQ(writes, 4);
    EXPECT_EQ(UndoLog(), (std::vector<std::string>{"start Merivane Stroke", "end"}));
    EXPECT_EQ(host_->undo().steps().size(), 1u);
}

// The interval runs from the last commit, not from the last drag. At 0.01 s the change waits; at
// 0.02 s, past 1/60 = 0.0167, the next drag stores it along with its own.
TEST_F(PaintTest, LiveCommitsWaitForTheirInterval)
{
    SetTool(mv::kToolWarp);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    comp.Click(400, 300);
    host_->AdvanceClock(kStep);
    EXPECT_TRUE(comp.Drag(420, 300).Changed(mv::kParamDistortionMesh));
    // Under 1/60 s after the last commit: the change waits.
    host_->AdvanceClock(0.01);
    EXPECT_FALSE(comp.Drag(440, 300).Changed(mv::kParamDistortionMesh));
    host_->AdvanceClock(0.01);
    EXPECT_TRUE(comp.Drag(460, 300).Changed(mv::kParamDistortionMesh));
    comp.Release(460, 300);
}

TEST_F(PaintTest, StrokesThatChangeNothingOpenNoGroup)
{
    // A Warp click without motion, and a Twirl inside a fully frozen area.
    const AEGP_MaskIDVal id = host_->scene().AddMask(MaskWith(mv::headless::RectangleOutline(200, 100, 900, 700)));
    // Twirl paints even when the pointer stands still, so in the second row the freeze is what
    // stops it. The brush's radius of 32 around (500, 400) lies well inside the mask.
    const struct {
        int tool;
        AEGP_MaskIDVal freeze;
    } cases[] = {{mv::kToolWarp, 0}, {mv::kToolTwirlClockwise, id}};
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    const std::vector<std::uint8_t> before = Mesh();
    for (const auto &c : cases) {
        SetTool(c.tool);
        SetFreezeMask(c.freeze);
        Stroke(comp, {{500, 400}, {500, 400}});
        // The group is opened by the first change and not by the mouse down, so a gesture without
        // effect leaves no empty undo step.
        EXPECT_TRUE(UndoLog().empty()) << c.tool;
        EXPECT_TRUE(host_->undo().steps().empty()) << c.tool;
        EXPECT_EQ(Mesh(), before) << c.tool;
    }
}

TEST_F(PaintTest, ResizeDragChangesBrushSizeByTwiceTheDistance)
{
    // The new size is 64 + 2 * dx / zoom, kept within 1 and 4000. At zoom 0.5 a drag of -3 gives
    // 64 - 12 = 52; a drag of 3000 would give 6064 and stops at 4000; a drag of -200 would give
    // -336 and stops at 1.
    const struct {
        double zoom;
        A_long dx;
        double expected;
    } cases[] = {
        {1.0, 10, 84.0},    {1.0, -10, 44.0},   {2.0, 10, 74.0},     {0.5, -3, 52.0},
        {1.0, 3000, 4000.0}, {1.0, -200, 1.0},  {1.0, 0, 64.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dx);
        SetFloat(mv::kParamBrushSize, 64.0);
        host_->undo().Clear();
        mv::headless::View view;
        view.zoom = c.zoom;
        Panel &comp = host_->OpenPanel(PF_Window_COMP, view);
        // Entries of earlier cases are still in the log, so its length is noted here and the part
        // after it is compared.
        const std::size_t log_before = UndoLog().size();
        EventResult r = comp.Click(500, 400, PF_Mod_CMD_CTRL_KEY);
        EXPECT_TRUE(r.handled());
        EXPECT_TRUE(r.send_drag);
        host_->AdvanceClock(0.2);
        r = comp.Release(500 + c.dx, 400, PF_Mod_CMD_CTRL_KEY);
        EXPECT_EQ(Value(mv::kParamBrushSize), c.expected);
        const std::vector<std::string> all = UndoLog();
        const std::vector<std::string> log(all.begin() + static_cast<long>(log_before), all.end());
        // A resize that ends where it began writes nothing and opens no undo group.
        if (c.dx == 0) {
            EXPECT_TRUE(log.empty());
            EXPECT_FALSE(r.Changed(mv::kParamBrushSize));
        } else {
            EXPECT_EQ(log, (std::vector<std::string>{"start Merivane Brush Size", "end"}));
            ASSERT_FALSE(r.info.empty());
            EXPECT_EQ(r.info.back().title, "Merivane: resize brush");
        }
        // Each case opens a panel with its own zoom, so the old one is closed first.
        comp.Close();
    }
}

// Sizes are reckoned from the mouse down at 500, not from the last write. The drag to 515 is held
// back and the size stays 64 + 2 * 10 = 84; the release at 520 writes 64 + 2 * 20 = 104, however
// soon it comes.
TEST_F(PaintTest, ResizeWritesAreThrottledAndTheLastSizeIsWritten)
{
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    comp.Click(500, 400, PF_Mod_MAC_CONTROL_KEY);
    host_->AdvanceClock(0.1);
    EXPECT_TRUE(comp.Drag(510, 400).Changed(mv::kParamBrushSize));  // 1/10 s after the mouse down
    host_->AdvanceClock(0.01);
    EXPECT_FALSE(comp.Drag(515, 400).Changed(mv::kParamBrushSize));
    EXPECT_EQ(Value(mv::kParamBrushSize), 84.0);
    host_->AdvanceClock(0.01);
    EXPECT_TRUE(comp.Release(520, 400).Changed(mv::kParamBrushSize));
    EXPECT_EQ(Value(mv::kParamBrushSize), 104.0);
    ASSERT_EQ(host_->undo().steps().size(), 1u);
    EXPECT_EQ(host_->undo().steps()[0].name, "Merivane Brush Size");
    // One undo takes back both writes, so the user returns to the size before the gesture.
    ASSERT_TRUE(host_->Undo());
    EXPECT_EQ(Value(mv::kParamBrushSize), 64.0);
}

// The bump ends near 716 px and the path lies beyond 1200, where the field is flat. What appears
// there can only have been copied from the source at (600, 600).
TEST_F(PaintTest, CloneSourcePickedWithAltThenPainted)
{
    host_->SetArbBytes(mv::kParamDistortionMesh, BumpMesh());
    const std::vector<std::uint8_t> before = Mesh();
    SetTool(mv::kToolClone);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    const std::vector<Sample> path = {{1200, 600}, {1230, 600}, {1260, 610}};

    // Without a source the Clone tool paints nothing.
    Stroke(comp, path);
    EXPECT_EQ(Mesh(), before);
    EXPECT_TRUE(host_->undo().steps().empty());

    // A pick is finished with the mouse down: it is handled, but asks for no drag events, leaves
    // the mesh alone and opens no undo group.
    const EventResult pick = comp.Click(600, 600, PF_Mod_OPT_ALT_KEY);
    EXPECT_TRUE(pick.handled());
    EXPECT_FALSE(pick.send_drag);
    EXPECT_EQ(Mesh(), before);
    ASSERT_FALSE(pick.Changed(mv::kParamDistortionMesh));
    EXPECT_TRUE(UndoLog().empty());

    DirectStroke direct;
    direct.settings = DefaultSettings(mv::kToolClone);
    // Stands for the source the panel stored at the pick; the brush engine gets it through the
    // pointer in direct.
    mv::CloneSource source;
    source.set = 1;
    source.x = 600.0f;
    source.y = 600.0f;
    direct.clone = &source;
    Stroke(comp, path, PF_Mod_NONE, &direct);
    EXPECT_NE(Mesh(), before);
    EXPECT_EQ(Mesh(), PaintDirect(before, direct));
}

// The drag to 1230 is stored, while the one to 1240 comes 1 ms later and still waits. The pick
// must store that remainder and close the group before it sets the source, or the group would stay
// open with no stroke to end it.
TEST_F(PaintTest, CloneSourcePickAfterALostMouseUpEndsTheStroke)
{
    host_->SetArbBytes(mv::kParamDistortionMesh, BumpMesh());
    SetTool(mv::kToolClone);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    comp.Click(600, 600, PF_Mod_OPT_ALT_KEY);
    comp.Click(1200, 600);
    host_->AdvanceClock(kStep);
    ASSERT_TRUE(comp.Drag(1230, 600).Changed(mv::kParamDistortionMesh));
    host_->AdvanceClock(0.001);
    comp.Drag(1240, 600);
    // The mouse up never came; the next mouse down picks a new source.
    const EventResult r = comp.Click(700, 650, PF_Mod_OPT_ALT_KEY);
    EXPECT_FALSE(r.send_drag);
    EXPECT_TRUE(r.Changed(mv::kParamDistortionMesh));  // what the last drag painted
    EXPECT_FALSE(host_->undo().GroupOpen());
    EXPECT_EQ(UndoLog(), (std::vector<std::string>{"start Merivane Stroke", "end"}));
}

TEST_F(PaintTest, AltReversesEveryToolButClone)
{
    host_->SetArbBytes(mv::kParamDistortionMesh, BumpMesh());
    const std::vector<std::uint8_t> before = Mesh();
    SetTool(mv::kToolPucker);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    DirectStroke direct;
    direct.settings = DefaultSettings(mv::kToolPucker);
    direct.settings.reverse = true;
    Stroke(comp, kPath, PF_Mod_OPT_ALT_KEY, &direct);
    const std::vector<std::uint8_t> reversed = Mesh();
    EXPECT_EQ(reversed, PaintDirect(before, direct));
    // The opposite setting is painted from the same start as well, to show that reversing makes a
    // difference with this brush and path.
    direct.settings.reverse = false;
    EXPECT_NE(reversed, PaintDirect(before, direct));
}

// The first Shift stroke has no earlier end to start from and paints normally. It ends at (320,
// 310), so the second one draws from there to (700, 500). Each of them is its own undo step.
TEST_F(PaintTest, ShiftDrawsALineFromThePreviousStrokesEnd)
{
    SetTool(mv::kToolTwirlClockwise);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    // Right after the panel opened there is no previous stroke: an ordinary stroke.
    DirectStroke first;
    first.settings = DefaultSettings(mv::kToolTwirlClockwise);
    Stroke(comp, {{300, 300}, {320, 310}}, PF_Mod_SHIFT_KEY, &first);
    const std::vector<std::uint8_t> after_first = Mesh();
    EXPECT_EQ(after_first, PaintDirect({}, first));

    DirectStroke line;
    line.settings = DefaultSettings(mv::kToolTwirlClockwise);
    line.line_from_last = true;
    // The point where the first stroke was released, not where it began.
    line.last[0] = 320.0f;
    line.last[1] = 310.0f;
    // The release repeats the mouse down's point, so the line is the stroke's whole motion.
    Stroke(comp, {{700, 500}, {700, 500}}, PF_Mod_SHIFT_KEY, &line);
    EXPECT_EQ(Mesh(), PaintDirect(after_first, line));
    EXPECT_EQ(host_->undo().steps().size(), 2u);
}

TEST_F(PaintTest, LostMouseUpEndsTheStrokeAtTheNextCursorOrExitEvent)
{
    // Mesh and undo steps are reset for each round, because both rounds expect a first and only
    // step.
    for (const bool by_exit : {false, true}) {
        SCOPED_TRACE(by_exit ? "exit" : "cursor");
        host_->SetArbBytes(mv::kParamDistortionMesh, {});
        host_->undo().Clear();
        SetTool(mv::kToolWarp);
        Panel &comp = host_->OpenPanel(PF_Window_COMP);
        comp.Click(400, 300);
        host_->AdvanceClock(kStep);
        comp.Drag(440, 300);
        // Too soon after the commit at 440, so this drag is still waiting when the stroke ends,
        // and the event that ends it has to store it.
        host_->AdvanceClock(0.001);
        comp.Drag(450, 300);  // not committed yet

        // The button still down: the stroke goes on.
        comp.Cursor(460, 300);
        EXPECT_TRUE(host_->undo().GroupOpen());

        // The button is up, but no mouse up event was sent: the effect can learn of it only from
        // the state it finds at the next event.
        host_->SetButtonDown(false);
        const EventResult r = by_exit ? comp.Exit() : comp.Cursor(460, 300);
        EXPECT_FALSE(host_->undo().GroupOpen());
        EXPECT_TRUE(r.Changed(mv::kParamDistortionMesh));
        ASSERT_EQ(host_->undo().steps().size(), 1u);
        EXPECT_EQ(host_->undo().steps()[0].name, "Merivane Stroke");
        // Nothing left to drag.
        host_->AdvanceClock(kStep);
        // With the stroke ended, a late drag must not go on painting or open a new group.
        EXPECT_FALSE(comp.Drag(470, 300).handled());
        comp.Close();
    }
}

TEST_F(PaintTest, KeyVEndsTheStrokeAndSelectsTheSelectionTool)
{
    SetTool(mv::kToolWarp);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    comp.Click(400, 300);
    host_->AdvanceClock(kStep);
    comp.Drag(440, 300);

    // With Shift held, V is not the effect's key: it goes to the host, and stroke and tool stay as
    // they are.
    EventResult r = comp.Key(LetterKey('V'), PF_Mod_SHIFT_KEY);
    EXPECT_FALSE(r.handled());
    EXPECT_EQ(PopupValue(mv::kParamTool), mv::kToolWarp + 1);
    EXPECT_TRUE(host_->undo().GroupOpen());

    // Plain V ends the stroke before the tool changes, so the mesh and the closed group belong to
    // Warp and the one log pair is complete.
    r = comp.Key(LetterKey('V'));
    EXPECT_TRUE(r.handled());
    EXPECT_TRUE(r.refresh_ui());
    EXPECT_TRUE(r.Changed(mv::kParamTool));
    EXPECT_EQ(PopupValue(mv::kParamTool), mv::kToolSelection + 1);
    EXPECT_FALSE(host_->undo().GroupOpen());
    EXPECT_EQ(UndoLog(), (std::vector<std::string>{"start Merivane Stroke", "end"}));

    // Already the Selection tool: left to the host.
    EXPECT_FALSE(comp.Key(LetterKey('V')).handled());
    // Finishes the simulated gesture; the stroke itself ended with the key.
    comp.Release(440, 300);
}

// Closing gives up the change that was still waiting, unlike a lost mouse up, which stores it. The
// group must be closed even so, or the host's undo would stay open after the panel is gone.
TEST_F(PaintTest, ClosingThePanelMidStrokeEndsTheGroupWithoutALastCommit)
{
    SetTool(mv::kToolWarp);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    comp.Click(400, 300);
    host_->AdvanceClock(kStep);
    ASSERT_TRUE(comp.Drag(440, 300).Changed(mv::kParamDistortionMesh));
    const std::vector<std::uint8_t> committed = Mesh();
    // 1 ms after a commit the next drag is held back, which leaves the unsaved change this test
    // needs.
    host_->AdvanceClock(0.001);
    ASSERT_FALSE(comp.Drag(480, 300).Changed(mv::kParamDistortionMesh));

    const EventResult r = comp.Close();
    EXPECT_FALSE(r.Changed(mv::kParamDistortionMesh));
    EXPECT_FALSE(host_->undo().GroupOpen());
    EXPECT_EQ(UndoLog(), (std::vector<std::string>{"start Merivane Stroke", "end"}));
    EXPECT_EQ(Mesh(), committed);
}

TEST_F(PaintTest, UnreadableStoredMeshPaintsOnAnEmptyFieldWithTheDefaultSpacing)
{
    std::vector<std::uint8_t> truncated = BumpMesh();
    // A mesh that starts well and then breaks off: a reader may already have taken its spacing or
    // some nodes before it fails.
    truncated.resize(truncated.size() - 100);
    const std::vector<std::vector<std::uint8_t>> stored = {{1, 2, 3, 4, 5}, truncated};
    SetTool(mv::kToolTwirlClockwise);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    for (const auto &bytes : stored) {
        host_->SetArbBytes(mv::kParamDistortionMesh, bytes);
        DirectStroke direct;
        direct.settings = DefaultSettings(mv::kToolTwirlClockwise);
        Stroke(comp, {{500, 400}, {510, 400}}, PF_Mod_NONE, &direct);
        const std::vector<std::uint8_t> painted = Mesh();
        mv::FieldStore store;
        std::string error;
        ASSERT_TRUE(mv::ParseMesh(painted.data(), painted.size(), store, &error)) << error;
        // 2 is the default for 1920 x 1080. A 4 here would show that the spacing of the broken
        // bump mesh had been kept.
        EXPECT_EQ(store.spacing, 2.0f);
        EXPECT_FALSE(store.tiles.empty());
        EXPECT_EQ(painted, PaintDirect({}, direct));
    }
}

// For a text layer the field is in composition pixels, so the panel points serve as field points
// unchanged although the layer sits at (500, 300). The mask, given in layer points, has to be
// moved instead.
TEST_F(PaintTest, TextLayerInTheCompositionPanelPaintsInCompositionPoints)
{
    mv::headless::Scene &scene = host_->scene();
    scene.layer.object_type = AEGP_ObjectType_TEXT;
    scene.layer.placement.position = {500, 300, 0};
    scene.layer.placement.anchor = {0, 0, 0};
    // The freeze rectangle sits at the layer's origin, in layer points: in
    // the composition it covers (500, 300) - (700, 500).
    const AEGP_MaskIDVal id = host_->scene().AddMask(MaskWith(mv::headless::RectangleOutline(0, 0, 200, 200)));
    SetFreezeMask(id);
    SetTool(mv::kToolWarp);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    DirectStroke direct;
    direct.settings = DefaultSettings(mv::kToolWarp);
    // The path starts left of the frozen rectangle, crosses it and ends to its right, so a mask in
    // the wrong place would change the result.
    const std::vector<Sample> path = {{450, 400}, {520, 400}, {600, 400}, {750, 400}};
    Stroke(comp, path, PF_Mod_NONE, &direct);
    // The click maps with frame_to_source alone; layer_to_comp moves the mask.
    EXPECT_EQ(comp.callback_counts().comp_to_layer, 0);
    EXPECT_GT(comp.callback_counts().layer_to_comp, 0);

    mv::FreezeMaskData mask;
    // The layer's corners (0, 0) and (200, 200) plus its position (500, 300).
    mask.polygons.push_back({{500, 300}, {700, 300}, {700, 500}, {500, 500}});
    mv::FreezeShape shape(std::move(mask));
    direct.freeze = &shape;
    EXPECT_EQ(Mesh(), PaintDirect({}, direct));
}

// The Layer panel shows layer points while the field is in composition pixels, so each point
// passes through the layer's transform: (100, 100) is painted at (600, 400).
TEST_F(PaintTest, TextLayerInTheLayerPanelGoesThroughTheLayerTransform)
{
    mv::headless::Scene &scene = host_->scene();
    scene.layer.object_type = AEGP_ObjectType_TEXT;
    scene.layer.placement.position = {500, 300, 0};
    scene.layer.placement.anchor = {0, 0, 0};
    SetTool(mv::kToolWarp);
    Panel &layer = host_->OpenPanel(PF_Window_LAYER);
    DirectStroke direct;
    direct.settings = DefaultSettings(mv::kToolWarp);
    Stroke(layer, {{100, 100}, {130, 100}, {160, 110}}, PF_Mod_NONE, &direct);
    EXPECT_GT(layer.callback_counts().layer_to_comp, 0);
    EXPECT_EQ(layer.callback_counts().comp_to_layer, 0);
    // The brush worked in composition points.
    for (auto &p : direct.points) {
        p.first += 500.0f;
        p.second += 300.0f;
    }
    EXPECT_EQ(Mesh(), PaintDirect({}, direct));
}

// The host's conversions of one panel, as the effect's mapper calls them.
struct PanelCallbacks {
    static PF_Err SourceToFrame(void *r, PF_ContextH, PF_FixedPoint *pt) { return Of(r).SourceToFrame(*pt); }
    static PF_Err FrameToSource(void *r, PF_ContextH, PF_FixedPoint *pt) { return Of(r).FrameToSource(*pt); }
    static PF_Err LayerToComp(void *r, PF_ContextH, A_long, A_long, PF_FixedPoint *pt)
    {
        return Of(r).LayerToComp(*pt);
    }
    static PF_Err CompToLayer(void *r, PF_ContextH, A_long, A_long, PF_FixedPoint *pt)
    {
        return Of(r).CompToLayer(*pt);
    }
    static Panel &Of(void *r) { return *static_cast<Panel *>(r); }
};

// A flat layer seen in perspective is a homography, so four corners determine the mapping. Turned
// by 90 degrees about y it shrinks to a line and cannot be fitted. The anchor is the centre of the
// 800 x 600 layer, so it turns about its middle.
TEST_F(PaintTest, PerspectiveViewFitsExactlyAndAnEdgeOnViewDoesNot)
{
    mv::headless::Scene &scene = host_->scene();
    scene.layer.source_width = 800;
    scene.layer.source_height = 600;
    scene.layer.placement.three_d = true;
    scene.layer.placement.position = {960, 540, 0};
    scene.layer.placement.anchor = {400, 300, 0};
    const struct {
        double x_rotation, y_rotation;
        bool fits;
    } cases[] = {{0, 0, true}, {35, 20, true}, {-50, 10, true}, {0, 90, false}};
    mv::headless::View view;
    view.zoom = 0.75;
    view.scroll_h = 30;
    view.scroll_v = -12;
    Panel &comp = host_->OpenPanel(PF_Window_COMP, view);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.y_rotation);
        scene.layer.placement.x_rotation = c.x_rotation;
        scene.layer.placement.y_rotation = c.y_rotation;
        PF_EventExtra event{};
        event.contextH = comp.context();
        event.cbs.refcon = &comp;
        event.cbs.source_to_frame = PanelCallbacks::SourceToFrame;
        event.cbs.frame_to_source = PanelCallbacks::FrameToSource;
        event.cbs.layer_to_comp = PanelCallbacks::LayerToComp;
        event.cbs.comp_to_layer = PanelCallbacks::CompToLayer;
        const mv::LayerSpace space{false, 800.0, 600.0};
        const mv::ViewMapper mapper = mv::MakeViewMapper(&host_->in_data(), &event, space);
        mv::Homography hom;
        ASSERT_EQ(mv::FitHomography(mapper, space, hom), c.fits);
        if (!c.fits)
            continue;
        // None of these points is a corner of the layer. The corners are what the fit is made
        // from, so they would agree even if the rest did not.
        for (const auto &p : std::vector<std::pair<double, double>>{{400, 300}, {10, 590}, {777, 33}, {200, 450}}) {
            double fh = 0, fv = 0, h = 0, v = 0;
            ASSERT_TRUE(mv::ApplyHomography(hom, p.first, p.second, fh, fv));
            ASSERT_TRUE(mv::LayerToScreen(mapper, p.first, p.second, h, v));
            EXPECT_NEAR(fh, h, 2e-3);
            EXPECT_NEAR(fv, v, 2e-3);
        }
    }
}

// The masks meant to be found cover the whole frame, so a mask used in spite of the fault would
// freeze the stroke and the mesh would stay as it was. Each case paints on the mesh the one before
// left, which is why start moves on.
TEST_F(PaintTest, EachFreezeReasonIsLoggedAndTheStrokePaintsUnfrozen)
{
    mv::headless::Mask open_mask = MaskWith(mv::headless::RectangleOutline(0, 0, 1920, 1080));
    open_mask.outline.value.closed = false;
    // An outline opened and cut to two vertices encloses no area.
    open_mask.outline.value.vertices.resize(2);
    const AEGP_MaskIDVal open_id = host_->scene().AddMask(open_mask);
    const AEGP_MaskIDVal full_id = host_->scene().AddMask(MaskWith(mv::headless::RectangleOutline(0, 0, 1920, 1080)));
    struct Case {
        const char *reason;
        AEGP_MaskIDVal id;
        // Called with true before the stroke and false after it, so each fault is gone before the
        // next case.
        void (*arrange)(mv::headless::Host &, bool on);
    };
    const Case cases[] = {
        {"mask suites unavailable", full_id,
         [](mv::headless::Host &h, bool on) { h.broker().SetEnabled(kAEGPMaskOutlineSuite, !on); }},
        {"no layer", full_id, [](mv::headless::Host &h, bool on) { h.layer_suites().SetNullLayer(on); }},
        {"can't count masks", full_id,
         [](mv::headless::Host &h, bool on) { h.masks().Fail("AEGP_GetLayerNumMasks", on); }},
        {"mask not found", 77, [](mv::headless::Host &, bool) {}},
        {"mask is open or empty", open_id, [](mv::headless::Host &, bool) {}},
    };
    SetTool(mv::kToolTwirlClockwise);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    std::vector<std::uint8_t> start;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        SetFreezeMask(c.id);
        c.arrange(*host_, true);
        // No freeze is set here: an unreadable mask is treated as none, not as one that freezes
        // everything.
        DirectStroke direct;
        direct.settings = DefaultSettings(mv::kToolTwirlClockwise);
        Stroke(comp, {{500, 400}, {500, 400}}, PF_Mod_NONE, &direct);
        c.arrange(*host_, false);
        EXPECT_EQ(Mesh(), PaintDirect(start, direct));
        start = Mesh();
        const auto lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(Message(lines.back()), std::string("Freeze Area Mask not used: ") + c.reason);
    }
    // No mask chosen: the read is skipped and nothing is logged.
    const std::size_t logged = LogLines().size();
    SetFreezeMask(0);
    Stroke(comp, {{500, 400}, {500, 400}});
    EXPECT_EQ(LogLines().size(), logged);
    // The chosen full-frame mask freezes everything.
    SetFreezeMask(full_id);
    // The same mask freezes the stroke now that nothing is switched off, so the cases above failed
    // for the reason they named.
    const std::vector<std::uint8_t> before = Mesh();
    Stroke(comp, {{500, 400}, {500, 400}});
    EXPECT_EQ(Mesh(), before);
    EXPECT_EQ(LogLines().size(), logged);
}

TEST_F(PaintTest, KeyframedMaskIsReadAtTheEventsTime)
{
    // Opacity 0 % at 0 s, 100 % at 2 s; the mask covers the whole layer.
    mv::headless::Mask mask = MaskWith(mv::headless::RectangleOutline(0, 0, 1920, 1080));
    // Between the keys the opacity is linear: time 30 is 1 s, halfway between 0 % and 100 %, so
    // 0.5 is expected.
    mask.opacity.SetKey(0.0, 0.0);
    mask.opacity.SetKey(2.0, 100.0);
    SetFreezeMask(host_->scene().AddMask(mask));
    SetTool(mv::kToolTwirlClockwise);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    const struct {
        A_long time;  // 30 units per second
        float opacity;
    } cases[] = {{0, 0.0f}, {30, 0.5f}, {60, 1.0f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time);
        host_->SetTime(c.time);
        // Each time starts from an empty mesh, so the results do not add up. At full opacity
        // nothing is painted, and PaintDirect returns the empty start too.
        host_->SetArbBytes(mv::kParamDistortionMesh, {});
        DirectStroke direct;
        direct.settings = DefaultSettings(mv::kToolTwirlClockwise);
        mv::FreezeMaskData data;
        data.polygons.push_back({{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}});
        data.opacity = c.opacity;
        mv::FreezeShape shape(std::move(data));
        direct.freeze = &shape;
        Stroke(comp, {{500, 400}, {520, 400}}, PF_Mod_NONE, &direct);
        EXPECT_EQ(Mesh(), PaintDirect({}, direct));
    }
}

// An error inside an event must not reach the host as a result code. It is logged, and the stroke
// keeps its field, so a later commit can still store what this one could not.
TEST_F(PaintTest, ExceptionsInsideAnEventAreLoggedAndNeverReturned)
{
    // No stored value: the first commit makes a handle, and that throws.
    PF_ParamDef empty = host_->params()[mv::kParamDistortionMesh].def;
    empty.u.arb_d.value = nullptr;
    host_->SetValue(mv::kParamDistortionMesh, empty);
    SetTool(mv::kToolTwirlClockwise);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    // The next new handle throws, and that one alone. Twirl changes the field at the mouse down,
    // so the click already tries to commit.
    host_->handles().ThrowOnNextNew(mv::headless::Throw::kStandard);
    const EventResult r = comp.Click(500, 400);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_FALSE(r.Changed(mv::kParamDistortionMesh));
    EXPECT_TRUE(r.send_drag);
    const auto lines = LogLines();
    ASSERT_FALSE(lines.empty());
    // rfind from position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(Message(lines.back()).rfind("event 2 failed: ", 0), 0u) << lines.back();
    // The gesture goes on: its mouse up stores the field and ends the group.
    host_->AdvanceClock(kStep);
    // This commit succeeds and carries the change the click could not store.
    EXPECT_TRUE(comp.Release(500, 400).Changed(mv::kParamDistortionMesh));
    EXPECT_FALSE(host_->undo().GroupOpen());
    EXPECT_FALSE(Mesh().empty());
}

}  // namespace

namespace {

TEST_F(PaintTest, PointerOverThePanelSetsTheCursorAndTheInfoText)
{
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    // A resize key replaces the size and pressure text with the resize hint, whatever the tool,
    // while Shift changes nothing. Clone shows how to pick a source as long as there is none.
    const struct {
        int tool;
        PF_Modifiers modifiers;
        PF_CursorType cursor;
        const char *title;
        const char *text;
    } cases[] = {
        {mv::kToolWarp, PF_Mod_NONE, 8, "Merivane: Warp", "Size 64  Pressure 50"},
        {mv::kToolBloat, PF_Mod_SHIFT_KEY, 8, "Merivane: Bloat", "Size 64  Pressure 50"},
        {mv::kToolWarp, PF_Mod_CMD_CTRL_KEY, 22, "Merivane: Warp", "Drag left / right to resize the brush (64 px)"},
        {mv::kToolPucker, PF_Mod_MAC_CONTROL_KEY, 22, "Merivane: Pucker",
         "Drag left / right to resize the brush (64 px)"},
        {mv::kToolClone, PF_Mod_NONE, 8, "Merivane: Clone", "Alt-click (Option-click) to set the clone source"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        SetTool(c.tool);
        const EventResult r = comp.Cursor(300, 200, c.modifiers);
        EXPECT_TRUE(r.handled());
        EXPECT_EQ(r.cursor, c.cursor);
        ASSERT_EQ(r.info.size(), 1u);
        EXPECT_EQ(r.info[0].title, c.title);
        EXPECT_EQ(r.info[0].text, c.text);
        // Each move over the panel asks for one redraw at once, since the brush outline follows
        // the pointer.
        EXPECT_EQ(r.invalidations, 1);
        EXPECT_TRUE(r.update_now());
    }
    // With a clone source the Clone tool shows size and pressure.
    comp.Click(50, 60, PF_Mod_OPT_ALT_KEY);
    EXPECT_EQ(comp.Cursor(300, 200).info.at(0).text, "Size 64  Pressure 50");

    // The Selection tool leaves the cursor to the host; leaving the painting
    // tools redraws once, to take the brush outline away.
    SetTool(mv::kToolSelection);
    EventResult r = comp.Cursor(300, 200);
    EXPECT_FALSE(r.handled());
    EXPECT_EQ(r.cursor, 0);
    EXPECT_TRUE(r.info.empty());
    EXPECT_EQ(r.invalidations, 1);
    // The outline is already gone by now, so another move over the panel asks for no redraw.
    r = comp.Cursor(310, 200);
    EXPECT_EQ(r.invalidations, 0);
    // A Selection click is the host's.
    r = comp.Click(310, 200);
    EXPECT_FALSE(r.handled());
    EXPECT_FALSE(r.send_drag);
    EXPECT_TRUE(UndoLog().empty());
}

// An immediate update makes sense only after the area was marked for redrawing. If the host
// refuses the mark, the cursor is still set but no update is requested.
TEST_F(PaintTest, RedrawIsRequestedNowOnlyWhenTheHostInvalidated)
{
    SetTool(mv::kToolWarp);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    EXPECT_TRUE(comp.Cursor(300, 200).update_now());
    host_->app().SetInvalidateResult(PF_Err_INTERNAL_STRUCT_DAMAGED);
    const EventResult r = comp.Cursor(300, 200);
    EXPECT_TRUE(r.handled());
    EXPECT_FALSE(r.update_now());
    // Without the suite nothing is asked and the cursor still works.
    host_->broker().SetEnabled(kPFAppSuite, false);
    EXPECT_EQ(comp.Cursor(300, 200).cursor, 8);
    host_->broker().SetEnabled(kPFAppSuite, true);
}

// The first exit has an outline to remove. The second finds none, so it asks for nothing and
// spares the host a redraw.
TEST_F(PaintTest, PointerLeavingThePanelRedrawsOnceAndIsNotHandled)
{
    SetTool(mv::kToolWarp);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    comp.Cursor(300, 200);
    EventResult r = comp.Exit();
    EXPECT_FALSE(r.handled());
    EXPECT_EQ(r.invalidations, 1);
    r = comp.Exit();
    EXPECT_EQ(r.invalidations, 0);
}

// The mesh is stored relative to its offset, so both points and mirror axis have it subtracted.
// The event's parameter holds 5.25 and 10 and must be doubled first. The click at (700, 500) then
// becomes (689.5, 480), and the axis is at 949.5.
TEST_F(PaintTest, MeshOffsetAtAReducedResolutionIsTakenInFullResolutionPixels)
{
    // 10.5, 20 full-resolution pixels; a half-resolution panel's events carry half.
    PF_ParamDef offset = host_->params()[mv::kParamMeshOffset].def;
    // The parameter is 16.16 fixed point, in which 10.5 can be held exactly.
    offset.u.td.x_value = static_cast<PF_Fixed>(10.5 * 65536);
    offset.u.td.y_value = 20 * 65536;
    host_->SetValue(mv::kParamMeshOffset, offset);
    SetTool(mv::kToolTwirlCounterclockwise);
    mv::headless::View view;
    view.resolution = mv::headless::Resolution::kHalf;
    Panel &comp = host_->OpenPanel(PF_Window_COMP, view);
    DirectStroke direct;
    direct.settings = DefaultSettings(mv::kToolTwirlCounterclockwise);
    direct.settings.axis_x = 960.0f - 10.5f;
    direct.settings.axis_y = 540.0f - 20.0f;
    Stroke(comp, {{700, 500}, {720, 510}, {760, 520}}, PF_Mod_NONE, &direct);
    for (auto &p : direct.points) {
        p.first -= 10.5f;
        p.second -= 20.0f;
    }
    EXPECT_EQ(Mesh(), PaintDirect({}, direct));
}

// The state hangs on the panel and not on the effect. The Effect Controls window gets none, as
// nothing is painted there.
TEST_F(PaintTest, SeveralPanelsKeepTheirOwnStateAndClosingFreesIt)
{
    SetTool(mv::kToolTwirlClockwise);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    Panel &layer = host_->OpenPanel(PF_Window_LAYER);
    Panel &controls = host_->OpenPanel(PF_Window_EFFECT);
    EXPECT_NE(comp.Slot(), nullptr);
    EXPECT_NE(layer.Slot(), nullptr);
    EXPECT_NE(comp.Slot(), layer.Slot());
    EXPECT_EQ(controls.Slot(), nullptr);
    Stroke(comp, {{300, 300}, {320, 300}});
    // The Layer panel has had no stroke: Shift paints an ordinary stroke there.
    const std::vector<std::uint8_t> before = Mesh();
    DirectStroke direct;
    direct.settings = DefaultSettings(mv::kToolTwirlClockwise);
    // If the panels shared one state, Shift would draw a line from the composition stroke's end at
    // (320, 300), and the bytes would differ.
    Stroke(layer, {{800, 600}, {800, 600}}, PF_Mod_SHIFT_KEY, &direct);
    EXPECT_EQ(Mesh(), PaintDirect(before, direct));
    comp.Close();
    // A slot that kept its pointer after closing would refer to state that has been given up.
    EXPECT_EQ(comp.Slot(), nullptr);
    layer.Close();
    EXPECT_EQ(layer.Slot(), nullptr);
}

}  // namespace

namespace {

// A point without a position on the layer must not start a stroke. In the middle of one it is
// skipped, but its time still counts as the last sample's, so the next dab is not given the time
// of two.
TEST_F(PaintTest, UnmappablePointsChangeNothingAndDragSamplesKeepTheirTime)
{
    host_->SetArbBytes(mv::kParamDistortionMesh, BumpMesh());
    const std::vector<std::uint8_t> before = Mesh();
    SetTool(mv::kToolWarp);
    // A reference to the live scene, so the scale can change between events while the panel stays
    // open.
    mv::headless::LayerPlacement &placement = host_->scene().layer.placement;
    Panel &comp = host_->OpenPanel(PF_Window_COMP);

    // A layer scaled to nothing has no layer point under the pointer.
    placement.scale = {0.0, 1.0, 1.0};
    EventResult r = comp.Click(500, 500);
    EXPECT_FALSE(r.handled());
    EXPECT_FALSE(r.send_drag);
    EXPECT_EQ(Mesh(), before);
    EXPECT_TRUE(UndoLog().empty());
    // The refused mouse down has no mouse up to follow, so the button is released by hand before
    // the real stroke.
    host_->SetButtonDown(false);

    placement.scale = {1.0, 1.0, 1.0};
    DirectStroke direct;
    direct.settings = DefaultSettings(mv::kToolWarp);
    const double t0 = host_->Clock();
    comp.Click(500, 500);
    host_->AdvanceClock(kStep);
    const double t1 = host_->Clock();
    comp.Drag(530, 500);
    // This sample cannot be mapped: no dab, but the next one's time is
    // counted from it.
    placement.scale = {0.0, 1.0, 1.0};
    host_->AdvanceClock(kStep);
    const double t2 = host_->Clock();
    // Still handled although it paints nothing: the gesture belongs to the effect and goes on.
    EXPECT_TRUE(comp.Drag(560, 520).handled());
    placement.scale = {1.0, 1.0, 1.0};
    host_->AdvanceClock(kStep);
    const double t3 = host_->Clock();
    comp.Release(590, 540);
    direct.points = {{500.0f, 500.0f}, {530.0f, 500.0f}, {590.0f, 540.0f}};
    // The third time is chosen so that the difference PaintDirect takes is t3 - t2, one step of
    // 0.05 s, instead of the 0.10 s since the last mapped drag. The sample at (560, 520) itself is
    // left out.
    direct.times = {t0, t1, t1 + (t3 - t2)};
    EXPECT_EQ(Mesh(), PaintDirect(before, direct));
}

// The first stroke fixes the offset from brush to source: 600 - 1100 = -500 across and none down.
// The second keeps it, so at (1150, 700) it copies from (650, 700) and does not start at (600,
// 600) again.
TEST_F(PaintTest, AlignedCloneOffsetCarriesFromStrokeToStroke)
{
    host_->SetArbBytes(mv::kParamDistortionMesh, BumpMesh());
    const std::vector<std::uint8_t> before = Mesh();
    SetTool(mv::kToolClone);
    SetPopup(mv::kParamCloneOffset, 1);
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    comp.Click(600, 600, PF_Mod_OPT_ALT_KEY);

    mv::CloneSource source;
    source.set = 1;
    source.x = 600.0f;
    source.y = 600.0f;
    DirectStroke first, second;
    first.settings = second.settings = DefaultSettings(mv::kToolClone);
    first.settings.aligned = second.settings.aligned = true;
    // Both strokes share one source on purpose: the first run of the engine writes the offset and
    // the second reads it.
    first.clone = second.clone = &source;
    Stroke(comp, {{1100, 600}, {1130, 610}}, PF_Mod_NONE, &first);
    // The second stroke starts elsewhere but keeps the first one's offset.
    Stroke(comp, {{1150, 700}, {1170, 700}}, PF_Mod_NONE, &second);
    // This has to run before the PaintDirect call below, which needs both its mesh and the offset
    // it leaves in source.
    const std::vector<std::uint8_t> after_first = PaintDirect(before, first);
    EXPECT_EQ(source.aligned_set, 1);
    EXPECT_EQ(source.off_x, -500.0f);
    EXPECT_EQ(Mesh(), PaintDirect(after_first, second));
}

}  // namespace
