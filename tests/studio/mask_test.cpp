// Drawing a mask in the Layer panel: clicks add vertices, a drag pulls the
// tangents, a click on the first vertex closes it; the Freeze Area Mask
// picker then lists it.
#include <QComboBox>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QTest>
#include <QToolButton>

#include "effect_controls_panel.h"
#include "layer_panel.h"
#include "param_index.h"
#include "studio_fixture.h"

namespace {

using mv::studio::LayerPanel;
using mv::studio::MaskPickerControl;

// These helpers return QPointF because its == allows for rounding error, which positions pick up
// on their way through the view's mapping.
QPointF Point(const AEGP_MaskVertex &v) { return QPointF(v.x, v.y); }
QPointF InTangent(const AEGP_MaskVertex &v) { return QPointF(v.tan_in_x, v.tan_in_y); }
QPointF OutTangent(const AEGP_MaskVertex &v) { return QPointF(v.tan_out_x, v.tan_out_y); }

class MaskTest : public mvtest::StudioTest {
protected:
    // The layer is set before the panel is built and shown, so At() has a layer and a laid-out
    // view to map through. The click on the draw button must leave the view in mask mode, since
    // the tests' clicks are meant to place vertices.
    void SetUp() override
    {
        StudioTest::SetUp();
        doc().SetLayer(PatternLayer(200, 150));
        panel_ = std::make_unique<LayerPanel>(doc());
        mvtest::ShowAt(*panel_, 900, 500);
        QTest::mouseClick(panel_->draw_mask(), Qt::LeftButton);
        ASSERT_TRUE(panel_->view()->mask_mode());
    }
    void TearDown() override
    {
        // The panel was built on doc(), so it goes before the base fixture is torn down.
        panel_.reset();
        StudioTest::TearDown();
    }
    // Rounds to a whole panel pixel, so the layer point under a click can differ a little from x,
    // y. Expected positions therefore come back through LayerAt() instead of reusing the numbers
    // given here.
    QPoint At(double x, double y) { return panel_->view()->view().LayerToPanel(QPointF(x, y)).toPoint(); }
    QPointF LayerAt(QPoint p) { return panel_->view()->view().PanelToLayer(p); }

    std::unique_ptr<LayerPanel> panel_;
};

TEST_F(MaskTest, ClicksAddVerticesAndTheFirstVertexCloses)
{
    const QPoint corners[] = {At(20, 20), At(150, 30), At(160, 120), At(30, 110)};
    for (const QPoint &p : corners)
        QTest::mouseClick(panel_->view(), Qt::LeftButton, Qt::NoModifier, p);
    // Until it is closed the shape lives in the view's editor, and the document has no mask yet.
    EXPECT_EQ(panel_->view()->mask_editor().shape().vertices.size(), 4u);
    EXPECT_TRUE(doc().masks().empty());
    // A click a couple of pixels beside the first vertex closes the shape.
    QTest::mouseClick(panel_->view(), Qt::LeftButton, Qt::NoModifier, corners[0] + QPoint(2, -1));
    ASSERT_EQ(doc().masks().size(), 1u);
    const mv::headless::Mask m = doc().masks()[0];
    const mv::headless::MaskOutline &outline = m.outline.value;
    EXPECT_TRUE(outline.closed);
    EXPECT_EQ(m.name, "Mask 1");
    // Still four: the closing click joins the outline and adds no fifth vertex.
    ASSERT_EQ(outline.vertices.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Point(outline.vertices[i]), LayerAt(corners[i]));
        EXPECT_EQ(OutTangent(outline.vertices[i]), QPointF());
    }
    EXPECT_FALSE(panel_->view()->mask_editor().drawing());
}

TEST_F(MaskTest, DraggingAVertexPullsSymmetricTangents)
{
    const QPoint a = At(40, 40);
    QTest::mousePress(panel_->view(), Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(panel_->view(), a + QPoint(30, 10));
    QTest::mouseRelease(panel_->view(), Qt::LeftButton, Qt::NoModifier, a + QPoint(30, 10));
    const AEGP_MaskVertex &v = panel_->view()->mask_editor().shape().vertices.at(0);
    // Tangents are offsets from their vertex, in layer units. With the layer shown at twice its
    // size, this drag of (30, 10) pixels would give (15, 5).
    EXPECT_EQ(OutTangent(v), LayerAt(a + QPoint(30, 10)) - LayerAt(a));
    EXPECT_EQ(InTangent(v), -OutTangent(v));
}

TEST_F(MaskTest, NearTheFirstVertexWithFewerThanThreeAddsAVertex)
{
    QTest::mouseClick(panel_->view(), Qt::LeftButton, Qt::NoModifier, At(20, 20));
    QTest::mouseClick(panel_->view(), Qt::LeftButton, Qt::NoModifier, At(100, 20));
    // Two vertices exist when this click lands beside the first, too few to enclose an area, so it
    // becomes the third vertex instead of closing the shape.
    QTest::mouseClick(panel_->view(), Qt::LeftButton, Qt::NoModifier, At(20, 20) + QPoint(1, 1));
    EXPECT_TRUE(doc().masks().empty());
    EXPECT_EQ(panel_->view()->mask_editor().shape().vertices.size(), 3u);
}

TEST_F(MaskTest, PropertiesAndTheFreezeAreaMaskPicker)
{
    mv::studio::EffectControlsPanel controls(doc());
    auto *picker = qobject_cast<MaskPickerControl *>(controls.control(mv::kParamFreezeMask));
    ASSERT_TRUE(picker);
    // The test passes the masks on by hand. With the picker as context object, the connection ends
    // when the picker is destroyed.
    QObject::connect(&doc(), &mv::studio::Document::masksChanged, picker,
                     [&]() { picker->SetMasks(doc().masks()); });
    // The fourth point repeats the first and closes a mask of three vertices.
    for (QPoint p : {At(10, 10), At(90, 10), At(90, 90), At(10, 10)})
        QTest::mouseClick(panel_->view(), Qt::LeftButton, Qt::NoModifier, p);
    ASSERT_EQ(doc().masks().size(), 1u);

    panel_->feather()->setValue(12);
    panel_->expansion()->setValue(-3);
    panel_->opacity()->setValue(60);
    // A check box reacts to clicks on its indicator and label, so this aims near the left edge;
    // the centre of a wide box could miss both.
    QTest::mouseClick(panel_->inverted(), Qt::LeftButton, Qt::NoModifier, QPoint(4, panel_->inverted()->height() / 2));
    const mv::headless::Mask m = doc().masks()[0];
    // The one feather control sets both axes.
    EXPECT_EQ(m.feather.value.x, 12);
    EXPECT_EQ(m.feather.value.y, 12);
    EXPECT_EQ(m.expansion.value, -3);
    EXPECT_EQ(m.opacity.value, 60);
    EXPECT_TRUE(m.inverted);

    // Entry 0 stands for no mask chosen, so Mask 1 is entry 1 and one Down key reaches it.
    ASSERT_EQ(picker->combo()->count(), 2);
    EXPECT_EQ(picker->combo()->itemText(1), QStringLiteral("Mask 1"));
    picker->combo()->setFocus();
    QTest::keyClick(picker->combo(), Qt::Key_Down);
    // The parameter holds the mask's id, not its place in the list.
    EXPECT_EQ(doc().Param(mv::kParamFreezeMask).u.path_d.path_id, m.id);
}

}  // namespace
