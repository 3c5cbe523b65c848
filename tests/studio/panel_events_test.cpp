// Pointer and keys in a panel become the host's event sequence: the click,
// drags while the effect asks for them, the last drag at the release, cursor
// moves, leaving the panel and key presses, with Ctrl, Alt and Shift.
#include <QTest>

#include <string>
#include <vector>

#include "panel_events.h"
#include "panel_view.h"
#include "studio_fixture.h"

namespace {

using mv::studio::PanelEvents;
using mv::studio::PanelView;

// One event as the panel delivered it. Equality covers all four fields, so a whole log is checked
// against an expected list in one comparison. What an event does not carry stays at a null point,
// PF_Mod_NONE or code 0.
struct Recorded {
    std::string what;  // click, drag, last, move, leave, key
    QPointF at;
    PF_Modifiers modifiers = PF_Mod_NONE;
    int code = 0;
    bool operator==(const Recorded &o) const
    {
        return what == o.what && at == o.at && modifiers == o.modifiers && code == o.code;
    }
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stay in
// the namespace of Recorded.
void PrintTo(const Recorded &r, std::ostream *os)
{
    *os << r.what << "(" << r.at.x() << "," << r.at.y() << " mods " << r.modifiers << " code " << r.code << ")";
}

// Stands in for the effect: it logs what the view sends and answers with two settings a test can
// change. wants_drags is the answer to a click, and cursor is the answer to a move.
class RecordingEvents : public PanelEvents {
public:
    bool Click(QPointF panel, PF_Modifiers modifiers, int) override
    {
        log.push_back({"click", panel, modifiers, 0});
        return wants_drags;
    }
    void Drag(QPointF panel, PF_Modifiers modifiers, bool last) override
    {
        log.push_back({last ? "last" : "drag", panel, modifiers, 0});
    }
    PF_CursorType Move(QPointF panel, PF_Modifiers modifiers) override
    {
        log.push_back({"move", panel, modifiers, 0});
        return cursor;
    }
    void Leave() override { log.push_back({"leave", {}, PF_Mod_NONE, 0}); }
    bool Key(int char_code, PF_Modifiers modifiers) override
    {
        log.push_back({"key", {}, modifiers, char_code});
        return true;
    }
    bool wants_drags = true;
    PF_CursorType cursor = 0;
    std::vector<Recorded> log;
};

class PanelEventsTest : public mvtest::StudioTest {
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        doc().SetLayer(PatternLayer(64, 48));
        view_ = std::make_unique<PanelView>(doc(), PF_Window_COMP);
        view_->SetEvents(&events_);
        mvtest::ShowAt(*view_, 300, 200);
        // Drops whatever showing the panel may have logged, so the exact comparisons in the tests
        // start from an empty log.
        events_.log.clear();
    }
    void TearDown() override
    {
        // The view was built on the document, so it goes before the base class drops the document.
        view_.reset();
        StudioTest::TearDown();
    }
    // Declared before view_ and so destroyed after it: the view can still send a last drag while
    // it is being destroyed.
    RecordingEvents events_;
    std::unique_ptr<PanelView> view_;
};

TEST(Modifiers, QtModifiersMapToTheHostsBits)
{
    const struct {
        Qt::KeyboardModifiers qt;
        PF_Modifiers host;
    } cases[] = {
        {Qt::NoModifier, PF_Mod_NONE},
        {Qt::ControlModifier, PF_Mod_CMD_CTRL_KEY},
        {Qt::AltModifier, PF_Mod_OPT_ALT_KEY},
        {Qt::ShiftModifier, PF_Mod_SHIFT_KEY},
        {Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier,
         PF_Mod_CMD_CTRL_KEY | PF_Mod_SHIFT_KEY | PF_Mod_OPT_ALT_KEY},
    };
    // The combined case proves that the bits are joined, not that the first matching key wins.
    for (const auto &c : cases)
        EXPECT_EQ(mv::studio::ModifiersFromQt(c.qt), c.host) << c.qt;
}

TEST_F(PanelEventsTest, ADragIsAClickDragsAndTheLastDragAtTheRelease)
{
    const Qt::KeyboardModifiers qt_mods[] = {Qt::NoModifier, Qt::ControlModifier, Qt::AltModifier, Qt::ShiftModifier};
    for (Qt::KeyboardModifiers m : qt_mods) {
        events_.log.clear();
        const PF_Modifiers pf = mv::studio::ModifiersFromQt(m);
        // Points are widget pixels and are expected back unchanged: a press at (50, 60) is logged
        // as (50, 60), not as a layer position.
        QTest::mousePress(view_.get(), Qt::LeftButton, m, QPoint(50, 60));
        QTest::mouseMove(view_.get(), QPoint(70, 65));
        QTest::mouseMove(view_.get(), QPoint(90, 70));
        QTest::mouseRelease(view_.get(), Qt::LeftButton, m, QPoint(95, 72));
        const std::vector<Recorded> expected{
            {"click", {50, 60}, pf, 0},
            {"drag", {70, 65}, PF_Mod_NONE, 0},
            {"drag", {90, 70}, PF_Mod_NONE, 0},
            {"last", {95, 72}, pf, 0},
        };
        // QTest moves carry no modifiers; the press and release carry them.
        EXPECT_EQ(events_.log, expected) << m;
    }
}

TEST_F(PanelEventsTest, WithoutSendDragMovesAreCursorMoves)
{
    // Click now answers false. The log then holds two entries for press, move and release: the
    // move counts as a cursor move although the button is down, and the release sends no last
    // drag.
    events_.wants_drags = false;
    QTest::mousePress(view_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(view_.get(), QPoint(20, 20));
    QTest::mouseRelease(view_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    ASSERT_EQ(events_.log.size(), 2u);
    EXPECT_EQ(events_.log[0].what, "click");
    EXPECT_EQ(events_.log[1].what, "move");
}

TEST_F(PanelEventsTest, CursorMovesShowTheCursorTheEffectAsks)
{
    events_.cursor = 22;
    QTest::mouseMove(view_.get(), QPoint(40, 40));
    ASSERT_FALSE(events_.log.empty());
    EXPECT_EQ(events_.log.back().what, "move");
    EXPECT_EQ(view_->cursor().shape(), Qt::SizeHorCursor);
    // The view learns the cursor only from the answer to Move, so the new number needs another
    // move before the widget's shape can follow.
    events_.cursor = 8;
    QTest::mouseMove(view_.get(), QPoint(41, 40));
    EXPECT_EQ(view_->cursor().shape(), Qt::CrossCursor);
}

TEST_F(PanelEventsTest, KeysAndLeavingThePanel)
{
    view_->setFocus();
    // The effect gets the character and not Qt's key number: Qt::Key_V has the value of 'V', yet
    // without Shift 'v' is expected. keyClick also sends a release, which must log nothing.
    QTest::keyClick(view_.get(), Qt::Key_V);
    QTest::keyClick(view_.get(), 'B', Qt::ShiftModifier);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view_.get(), &leave);
    const std::vector<Recorded> expected{
        {"key", {}, PF_Mod_NONE, 'v'},
        {"key", {}, PF_Mod_SHIFT_KEY, 'B'},
        {"leave", {}, PF_Mod_NONE, 0},
    };
    EXPECT_EQ(events_.log, expected);
}

TEST_F(PanelEventsTest, APanelClosedMidStrokeSendsTheLastDrag)
{
    QTest::mousePress(view_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    QTest::mouseMove(view_.get(), QPoint(35, 33));
    // No release ever comes, so destroying the view has to end the stroke. The log is click, drag,
    // last, with the last drag at the latest known position, (35, 33).
    view_.reset();
    ASSERT_EQ(events_.log.size(), 3u);
    EXPECT_EQ(events_.log.back().what, "last");
    EXPECT_EQ(events_.log.back().at, QPointF(35, 33));
}

TEST_F(PanelEventsTest, PanningSendsNothingToTheEffect)
{
    QTest::mousePress(view_.get(), Qt::MiddleButton, Qt::NoModifier, QPoint(30, 30));
    QTest::mouseMove(view_.get(), QPoint(60, 40));
    QTest::mouseRelease(view_.get(), Qt::MiddleButton, Qt::NoModifier, QPoint(60, 40));
    for (const Recorded &r : events_.log)
        EXPECT_NE(r.what, "click");
}

}  // namespace
