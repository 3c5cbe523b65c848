// The host's undo history: values the effect writes become undo steps, one
// per undo group, and undo and redo put them back byte for byte.
#include "host_fixture.h"

namespace mvtest {
namespace {

// Parameter indices: the mesh value that the tests write and compare, and the control whose change
// makes the effect clear it.
constexpr A_long kMesh = 21;
constexpr A_long kClear = 24;

// Opens and closes undo groups as the effect does, through the suite.
class Group {
public:
    // Acquires the suite and opens the group; the destructor closes it, so a pair of braces around
    // a Group marks exactly which writes belong together.
    Group(Host &host, const char *name) : host_(host)
    {
        const void *t = nullptr;
        EXPECT_EQ(host.broker().basic()->AcquireSuite(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13, &t), 0);
        table_ = static_cast<const AEGP_UtilitySuite13 *>(t);
        EXPECT_EQ(table_->AEGP_StartUndoGroup(name), 0);
    }
    ~Group()
    {
        // The group is ended before the release because table_ is only borrowed while the suite is
        // held.
        table_->AEGP_EndUndoGroup();
        host_.broker().basic()->ReleaseSuite(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13);
    }

private:
    Host &host_;
    const AEGP_UtilitySuite13 *table_ = nullptr;
};

// Each test starts with a painted mesh and an empty history, since SetArbBytes is the host's own
// change and is not recorded as a step.
class UndoTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        Apply();
        painted_ = PaintedMesh(4.0f, 2, 3.0f);
        host_->SetArbBytes(kMesh, painted_);
        empty_ = host_->ArbBytesAt(kMesh, 0);
        host_->SetArbBytes(kMesh, painted_);
    }

    // The effect's own write: "Clear Distortion" stores an empty mesh.
    void Clear() { ASSERT_EQ(host_->UserChangedParam(kClear), PF_Err_NONE); }

    std::vector<std::uint8_t> painted_, empty_;
};

TEST_F(UndoTest, AWriteOutsideAGroupIsAStepOfItsOwn)
{
    Clear();
    // Makes sure the clear really changed the mesh; otherwise the undo check below would pass
    // without undoing anything.
    ASSERT_NE(host_->ArbBytesAt(kMesh, 0), painted_);
    ASSERT_EQ(host_->undo().steps().size(), 1u);
    const auto &step = host_->undo().steps()[0];
    EXPECT_EQ(step.name, "Change Distortion Mesh");
    EXPECT_FALSE(step.grouped);
    ASSERT_EQ(step.writes.size(), 1u);
    EXPECT_EQ(*step.writes[0].before.bytes, painted_);

    // Kept so that redo can be compared with the exact bytes the effect wrote.
    const auto cleared = host_->ArbBytesAt(kMesh, 0);
    ASSERT_TRUE(host_->Undo());
    EXPECT_EQ(host_->ArbBytesAt(kMesh, 0), painted_);
    EXPECT_FALSE(host_->Undo()) << "nothing more to undo";
    ASSERT_TRUE(host_->Redo());
    EXPECT_EQ(host_->ArbBytesAt(kMesh, 0), cleared);
    // The single step has been redone, so the history is at its end and there is nothing further
    // to redo.
    EXPECT_FALSE(host_->Redo());
}

TEST_F(UndoTest, EveryWriteInsideAGroupIsOneStep)
{
    // Popup value of another parameter, compared after the undo to show that only the mesh is put
    // back.
    const PF_ParamDef before_tool = host_->params()[4].def;
    {
        Group g(*host_, "Merivane Stroke");
        Clear();
        // Gives the second Clear a painted mesh to work on, so the group really holds two changes
        // by the effect.
        host_->SetArbBytes(kMesh, painted_);  // the host's own change: not the effect's write
        Clear();
    }
    // Checked after the inner scope has ended, because the step is complete once the group is
    // closed.
    ASSERT_EQ(host_->undo().steps().size(), 1u);
    const auto &step = host_->undo().steps()[0];
    EXPECT_EQ(step.name, "Merivane Stroke");
    EXPECT_TRUE(step.grouped);
    ASSERT_EQ(step.writes.size(), 1u) << "two writes of one value are one entry";
    ASSERT_TRUE(host_->Undo());
    // Each clear started from the painted mesh, so undoing the merged entry brings back painted_
    // in one go.
    EXPECT_EQ(host_->ArbBytesAt(kMesh, 0), painted_);
    EXPECT_EQ(host_->params()[4].def.u.pd.value, before_tool.u.pd.value);
}

TEST_F(UndoTest, AnEmptyGroupLeavesNoStep)
{
    { Group g(*host_, "Merivane Brush Size"); }
    EXPECT_TRUE(host_->undo().steps().empty());
    EXPECT_FALSE(host_->Undo());
}

TEST_F(UndoTest, KeyframedValuesAreWrittenAndUndoneAtTheCurrentTime)
{
    // Sets up two keyframes, at times 0 and 10, with different meshes so that the value restored
    // at each can be told apart.
    host_->SetArbBytes(kMesh, painted_, true, 0);
    host_->SetArbBytes(kMesh, PaintedMesh(4.0f, 1, -2.0f), true, 10);
    // Between keyframes the write makes a new keyframe, which undo removes.
    host_->SetTime(5);
    Clear();
    // Time 5 has no keyframe, so the write adds one: 2 + 1 = 3. Undo takes the count back to 2 and
    // redo returns it to 3.
    ASSERT_EQ(host_->params()[kMesh].keys.size(), 3u);
    const auto cleared = host_->ArbBytesAt(kMesh, 5);
    ASSERT_TRUE(host_->Undo());
    EXPECT_EQ(host_->params()[kMesh].keys.size(), 2u);
    ASSERT_TRUE(host_->Redo());
    EXPECT_EQ(host_->ArbBytesAt(kMesh, 5), cleared);
    EXPECT_EQ(host_->params()[kMesh].keys.size(), 3u);
    // On a keyframe the write replaces it in place.
    host_->SetTime(10);
    // Read before the clear; undo has to restore this mesh, not the one from a neighbouring
    // keyframe.
    const auto at10 = host_->ArbBytesAt(kMesh, 10);
    Clear();
    EXPECT_EQ(host_->params()[kMesh].keys.size(), 3u);
    ASSERT_TRUE(host_->Undo());
    EXPECT_EQ(host_->ArbBytesAt(kMesh, 10), at10);
    // The keyframe at 0 has come through both writes and both undos unchanged.
    EXPECT_EQ(host_->ArbBytesAt(kMesh, 0), painted_);
}

TEST_F(UndoTest, UndoWaitsForAnOpenGroupToClose)
{
    // Puts a step in the history first, so the refusals below come from the open group and not
    // from having nothing to undo.
    Clear();
    {
        Group g(*host_, "Merivane Stroke");
        EXPECT_FALSE(host_->Undo());
        EXPECT_FALSE(host_->Redo());
    }
    // Asking for undo inside a group is refused quietly, without a fault. The group closes empty
    // and adds no step, so the next Undo reaches the Clear.
    EXPECT_TRUE(host_->undo().faults().empty());
    EXPECT_TRUE(host_->Undo());
    EXPECT_EQ(host_->ArbBytesAt(kMesh, 0), painted_);
}

TEST_F(UndoTest, AnEndWithoutAStartIsAFault)
{
    const void *t = nullptr;
    ASSERT_EQ(host_->broker().basic()->AcquireSuite(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13, &t), 0);
    // Called on the suite directly, since a Group would pair the end with a start.
    EXPECT_NE(static_cast<const AEGP_UtilitySuite13 *>(t)->AEGP_EndUndoGroup(), 0);
    host_->broker().basic()->ReleaseSuite(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13);
    ASSERT_EQ(host_->undo().faults().size(), 1u);
    EXPECT_EQ(host_->undo().faults()[0], "undo group ended without a start");
    host_->undo().ClearFaults();
    // The rejected end leaves the count at 0 rather than taking it to -1.
    EXPECT_EQ(host_->utility().OpenUndoGroups(), 0);
}

}  // namespace
}  // namespace mvtest
