// The Effect Controls panel follows the effect's parameter definitions and
// writes values through the host model.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <cstring>

#include "effect_controls_panel.h"
#include "param_index.h"
#include "tool_numbers.h"
#include "studio_fixture.h"

namespace {

using mv::studio::ButtonControl;
using mv::studio::CheckboxControl;
using mv::studio::CustomRowControl;
using mv::studio::EffectControlsPanel;
using mv::studio::FloatSliderControl;
using mv::studio::MaskPickerControl;
using mv::studio::PointControl;
using mv::studio::PopupControl;

// Exercises the panel in two directions: controls are compared with the definitions the document
// reports, and edits made in the controls are read back from the document. SetUp builds a panel on
// the fixture's document and shows it, which the visibility checks and simulated clicks rely on.
// Tests then fetch a control by parameter index, cast it to the expected class, act on its inner
// Qt widget and read doc().Param() again. Loops start at 1 because index 0 is the input layer in
// the effect API. TearDown drops the panel first, as it was built on a document that the base
// fixture looks after.
class EffectControlsTest : public mvtest::StudioTest {
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        panel_ = std::make_unique<EffectControlsPanel>(doc());
        mvtest::ShowAt(*panel_, 460, 900);
    }
    void TearDown() override
    {
        panel_.reset();
        StudioTest::TearDown();
    }
    std::unique_ptr<EffectControlsPanel> panel_;
};

TEST_F(EffectControlsTest, EveryParameterGetsTheWidgetOfItsDefinition)
{
    // Counted separately so the final size check also catches a control the panel holds for
    // something that should have none.
    int expected_controls = 0;
    for (int i = 1; i < doc().ParamCount(); ++i) {
        const PF_ParamDef def = doc().Param(i);
        QWidget *c = panel_->control(i);
        SCOPED_TRACE(def.name);
        // Group markers bound a range of rows and hold no value, so a null control is the right
        // answer here. Their widgets are reached through group_toggle() and group_body().
        if (def.param_type == PF_Param_GROUP_START || def.param_type == PF_Param_GROUP_END) {
            EXPECT_EQ(c, nullptr);
            continue;
        }
        ++expected_controls;
        ASSERT_NE(c, nullptr);
        // Custom UI is tested before the type: a parameter that draws itself gets a
        // CustomRowControl of exactly the size it declares, whatever its param_type, and must not
        // reach the switch.
        if (def.ui_flags & PF_PUI_CONTROL) {
            EXPECT_TRUE(qobject_cast<CustomRowControl *>(c));
            EXPECT_EQ(c->size(), QSize(def.ui_width, def.ui_height));
            continue;
        }
        switch (def.param_type) {
        case PF_Param_POPUP: EXPECT_TRUE(qobject_cast<PopupControl *>(c)); break;
        case PF_Param_FLOAT_SLIDER: EXPECT_TRUE(qobject_cast<FloatSliderControl *>(c)); break;
        case PF_Param_CHECKBOX: EXPECT_TRUE(qobject_cast<CheckboxControl *>(c)); break;
        case PF_Param_POINT: EXPECT_TRUE(qobject_cast<PointControl *>(c)); break;
        case PF_Param_BUTTON: EXPECT_TRUE(qobject_cast<ButtonControl *>(c)); break;
        case PF_Param_PATH: EXPECT_TRUE(qobject_cast<MaskPickerControl *>(c)); break;
        // A parameter type without a case fails here, so adding one to the effect means naming its
        // widget in this switch.
        default: ADD_FAILURE() << "unexpected type " << def.param_type;
        }
    }
    EXPECT_EQ(static_cast<int>(panel_->controls().size()), expected_controls);
}

TEST_F(EffectControlsTest, PopupsListTheirChoicesAndShowTheValue)
{
    for (int i = 1; i < doc().ParamCount(); ++i) {
        auto *popup = qobject_cast<PopupControl *>(panel_->control(i));
        if (!popup)
            continue;
        const PF_ParamDef def = doc().Param(i);
        SCOPED_TRACE(def.name);
        QStringList items;
        for (int k = 0; k < popup->combo()->count(); ++k)
            items << popup->combo()->itemText(k);
        // Joining the items with the separator of the definition's own choice string checks text
        // and order in one comparison.
        EXPECT_EQ(items.join(QLatin1Char('|')).toStdString(), doc().PopupChoices(i));
        EXPECT_EQ(items.size(), def.u.pd.num_choices);
        // Popup values count from 1 and combo indexes from 0, so a stored value of 3 must show as
        // index 2.
        EXPECT_EQ(popup->combo()->currentIndex(), def.u.pd.value - 1);
    }
}

TEST_F(EffectControlsTest, FloatSlidersUseValidAndSliderRangesAndPercent)
{
    for (int i = 1; i < doc().ParamCount(); ++i) {
        auto *fs = qobject_cast<FloatSliderControl *>(panel_->control(i));
        if (!fs)
            continue;
        const PF_ParamDef def = doc().Param(i);
        SCOPED_TRACE(def.name);
        // The spin box takes the valid range, which may be wider than the slider range used for
        // the slider's travel below.
        EXPECT_DOUBLE_EQ(fs->spin()->minimum(), def.u.fs_d.valid_min);
        EXPECT_DOUBLE_EQ(fs->spin()->maximum(), def.u.fs_d.valid_max);
        EXPECT_DOUBLE_EQ(fs->spin()->value(), def.u.fs_d.value);
        const bool percent = (def.u.fs_d.display_flags & PF_ValueDisplayFlag_PERCENT) != 0;
        EXPECT_EQ(fs->spin()->suffix().contains(QLatin1Char('%')), percent);
        // The slider's travel covers the slider range.
        const double t = (def.u.fs_d.value - def.u.fs_d.slider_min) / (def.u.fs_d.slider_max - def.u.fs_d.slider_min);
        // The slider holds whole steps, so rounding may put it up to one step away from the exact
        // position. A value a quarter of the way along the slider range gives t = 0.25 and belongs
        // near a quarter of kSliderSteps.
        EXPECT_NEAR(fs->slider()->value(), t * FloatSliderControl::kSliderSteps, 1.0);
    }
}

TEST_F(EffectControlsTest, SliderWritesInsideItsRangeAndTypedValuesReachTheValidRange)
{
    auto *size = qobject_cast<FloatSliderControl *>(panel_->control(mv::kParamBrushSize));
    ASSERT_TRUE(size);
    // Held by value from before the edits, so the limits used below do not move with the
    // parameter.
    const PF_ParamDef def = doc().Param(mv::kParamBrushSize);
    size->slider()->setValue(FloatSliderControl::kSliderSteps);
    EXPECT_DOUBLE_EQ(doc().Param(mv::kParamBrushSize).u.fs_d.value, def.u.fs_d.slider_max);
    // Past the slider's end but inside the valid range: typed in.
    const double typed = (def.u.fs_d.slider_max + def.u.fs_d.valid_max) / 2;
    // Halfway between the two upper limits: with a slider end of 100 and a valid end of 300 this
    // would type 200.
    size->spin()->setValue(typed);
    EXPECT_DOUBLE_EQ(doc().Param(mv::kParamBrushSize).u.fs_d.value, typed);
    // The slider stays at its last step while the document keeps the typed value. The check before
    // this one would fail if the pinned slider wrote its own maximum back.
    EXPECT_EQ(size->slider()->value(), FloatSliderControl::kSliderSteps);
    // Past the valid range: held at its end.
    size->spin()->setValue(def.u.fs_d.valid_max * 10);
    EXPECT_DOUBLE_EQ(doc().Param(mv::kParamBrushSize).u.fs_d.value, def.u.fs_d.valid_max);
}

TEST_F(EffectControlsTest, CheckboxesCarryTheirLabelsAndWriteTheirValue)
{
    auto *view_mesh = qobject_cast<CheckboxControl *>(panel_->control(mv::kParamViewMesh));
    auto *aligned = qobject_cast<CheckboxControl *>(panel_->control(mv::kParamCloneOffset));
    ASSERT_TRUE(view_mesh && aligned);
    EXPECT_EQ(view_mesh->box()->text(), QStringLiteral("View Mesh"));
    EXPECT_EQ(aligned->box()->text(), QStringLiteral("Aligned"));
    EXPECT_FALSE(view_mesh->box()->isChecked());
    // The click goes near the left edge at mid height, where the check indicator sits. The default
    // target is the centre of the widget, which can miss the indicator and label when the box is
    // stretched wide.
    QTest::mouseClick(view_mesh->box(), Qt::LeftButton, Qt::NoModifier, QPoint(4, view_mesh->box()->height() / 2));
    EXPECT_EQ(doc().Param(mv::kParamViewMesh).u.bd.value, 1);
}

TEST_F(EffectControlsTest, PointWritesLayerPixelsInFixedPoint)
{
    auto *point = qobject_cast<PointControl *>(panel_->control(mv::kParamMeshOffset));
    ASSERT_TRUE(point);
    // The two spin boxes are set one after the other and the parameter is read once afterwards, so
    // writing y must also preserve the x already stored.
    point->x()->setValue(12.5);
    point->y()->setValue(-3.0);
    const PF_ParamDef def = doc().Param(mv::kParamMeshOffset);
    // Points are 16.16 fixed point: 12.5 becomes 786432 + 32768 = 819200, and -3 becomes -196608.
    // Both inputs are exact in that format, so no tolerance is needed.
    EXPECT_EQ(def.u.td.x_value, 12 * 65536 + 32768);
    EXPECT_EQ(def.u.td.y_value, -3 * 65536);
}

TEST_F(EffectControlsTest, GroupsStartAsTheDefinitionsSayAndCollapse)
{
    // isVisible() also takes hidden ancestors into account, so a control inside a collapsed group
    // reads as not visible without being hidden itself.
    EXPECT_FALSE(panel_->control(mv::kParamEdges)->isVisible());
    EXPECT_TRUE(panel_->control(mv::kParamBrushSize)->isVisible());
    for (int i = 1; i < doc().ParamCount(); ++i) {
        const PF_ParamDef def = doc().Param(i);
        if (def.param_type != PF_Param_GROUP_START)
            continue;
        SCOPED_TRACE(def.name);
        QToolButton *toggle = panel_->group_toggle(i);
        QWidget *body = panel_->group_body(i);
        ASSERT_TRUE(toggle && body);
        const bool collapsed = (def.flags & PF_ParamFlag_START_COLLAPSED) != 0;
        EXPECT_EQ(body->isVisible(), !collapsed);
        // One click must flip the state, whichever way the group started. The group is left
        // flipped, so one nested inside a group already closed here would read as hidden
        // regardless of its own flag.
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ(body->isVisible(), collapsed);
    }
}

TEST_F(EffectControlsTest, ToolSpecificControlsAreEnabledOnlyForTheirTool)
{
    auto *tool = qobject_cast<PopupControl *>(panel_->control(mv::kParamTool));
    ASSERT_TRUE(tool);
    struct Case {
        int tool;  // 0-based choice
        bool jitter, clone_offset, reconstruction;
    };
    // Each of the three dependent controls is enabled by one row and expected disabled again in a
    // later one, so a control that switches on and stays on is caught. The order of the rows
    // matters for that.
    const Case cases[] = {
        {mv::kToolWarp, false, false, false},
        {mv::kToolTurbulence, true, false, false},
        {mv::kToolClone, false, true, false},
        {mv::kToolReconstruction, false, false, true},
        {mv::kToolSelection, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        tool->combo()->setFocus();
        // Keys move the popup as a person would; each move is a choice.
        while (tool->combo()->currentIndex() < c.tool)
            QTest::keyClick(tool->combo(), Qt::Key_Down);
        // At most one of the two loops runs for a case, so the table need not follow the order of
        // the popup.
        while (tool->combo()->currentIndex() > c.tool)
            QTest::keyClick(tool->combo(), Qt::Key_Up);
        EXPECT_EQ(doc().Param(mv::kParamTool).u.pd.value, c.tool + 1);
        EXPECT_EQ(panel_->control(mv::kParamTurbulentJitter)->isEnabled(), c.jitter);
        EXPECT_EQ(panel_->control(mv::kParamCloneOffset)->isEnabled(), c.clone_offset);
        EXPECT_EQ(panel_->control(mv::kParamReconstructionMode)->isEnabled(), c.reconstruction);
        EXPECT_TRUE(panel_->control(mv::kParamBrushSize)->isEnabled());
    }
}

TEST_F(EffectControlsTest, ClearButtonStoresTheEmptyDistortion)
{
    const std::vector<std::uint8_t> empty = MeshBytes();
    // The empty bytes were taken before this load, and the check after it proves the mesh really
    // changed. Otherwise a Clear button that did nothing would pass.
    LoadMesh("twirl.mvdm");
    ASSERT_NE(MeshBytes(), empty);
    panel_->Refresh();
    auto *clear = qobject_cast<ButtonControl *>(panel_->control(mv::kParamClearDistortion));
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->button()->text(), QStringLiteral("Clear"));
    QTest::mouseClick(clear->button(), Qt::LeftButton);
    EXPECT_EQ(MeshBytes(), empty);
}

}  // namespace
