// The painting rules every front end shares: settings from parameter values,
// the live-commit spacing, and the order of the last prune and store.
#include <gtest/gtest.h>

#include <vector>

#include "brush_test_util.h"
#include "stroke_session.h"

namespace mv {
namespace {

TEST(StrokeSession, SettingsFromValuesLimitPopupsAndScaleSliders)
{
    struct Case {
        std::int32_t tool, recon, mirror;
        bool alt;
        int want_tool, want_recon, want_mirror;
        bool want_reverse;
    } const kCases[] = {
        {1, 1, 1, false, kToolWarp, kReconRevert, kMirrorOff, false},
        {1, 4, 4, true, kToolWarp, kReconAffine, kMirrorAllFour, true},
        {0, 0, 0, false, kToolWarp, kReconRevert, kMirrorOff, false},          // below the first choice
        {99, 9, 9, true, kToolSelection, kReconAffine, kMirrorAllFour, true},  // past the last
        {kToolClone + 1, 2, 2, true, kToolClone, kReconDisplace, kMirrorLeftRight, false},  // Clone never reverses
    };
    for (const Case &c : kCases) {
        PaintValues v;
        v.tool = c.tool;
        v.reconstruction_mode = c.recon;
        v.mirror_painting = c.mirror;
        v.brush_size = 120.0;
        v.brush_pressure = 25.0;
        v.brush_hardness = 40.0;
        v.turbulent_jitter = 90.0;
        v.clone_offset = true;
        const BrushSettings s = SettingsFromValues(v, 640.0, 480.0, 20.5f, -10.0f, c.alt);
        EXPECT_EQ(s.tool, c.want_tool) << c.tool;
        EXPECT_EQ(s.recon_mode, c.want_recon) << c.recon;
        EXPECT_EQ(s.mirror_mode, c.want_mirror) << c.mirror;
        EXPECT_EQ(s.reverse, c.want_reverse) << c.tool;
        EXPECT_EQ(s.size, 120.0f);
        EXPECT_FLOAT_EQ(s.pressure, 0.25f);
        EXPECT_FLOAT_EQ(s.hardness, 0.4f);
        EXPECT_FLOAT_EQ(s.jitter, 0.9f);
        EXPECT_TRUE(s.aligned);
        // The mirror axes are the layer's centre lines in field points.
        EXPECT_EQ(s.axis_x, 320.0f - 20.5f);
        EXPECT_EQ(s.axis_y, 240.0f + 10.0f);
    }
}

TEST(StrokeSession, LiveCommitsAreSpacedByTheStoredSize)
{
    EXPECT_DOUBLE_EQ(LiveCommitInterval(0), 1.0 / 60.0);
    EXPECT_DOUBLE_EQ(LiveCommitInterval(4800000), 0.1);
    EXPECT_DOUBLE_EQ(LiveCommitInterval(std::uint64_t(1) << 40), 0.25);
}

// Records what a stroke stored and when it was told of the prune.
class RecordingStorage : public StrokeStorage {
public:
    std::uint64_t Store(const FieldStore &field) override
    {
        events.push_back({'S', field.tiles.size()});
        return bytes_per_store;
    }
    void BeforePrune(const FieldStore &field) override { events.push_back({'P', field.tiles.size()}); }

    struct Event {
        char kind;
        std::size_t tiles;
    };
    std::vector<Event> events;
    std::uint64_t bytes_per_store = 64;
};

// A field with one tile of zeros far from the brush: the stroke's prune
// removes it, so a store's tile count tells whether it came before or after.
FieldStore FieldWithAnEmptyTile()
{
    FieldStore field;
    field.spacing = 8.0f;
    field.TileFor(MakeTileKey(20, 20));
    return field;
}

TEST(StrokeSession, StoresAtTheFirstDabAtDueIntervalsAndAfterThePrune)
{
    PaintMemory memory;
    StrokeSession session(FieldWithAnEmptyTile(), test::Brush(kToolWarp, 40.0f), nullptr, memory, 1);
    RecordingStorage storage;
    session.Begin(100.0f, 100.0f, false);
    session.CommitFirstDab(0.0, storage);
    ASSERT_EQ(storage.events.size(), 0u) << "a Warp dab without motion moves nothing";

    session.DragTo(110.0f, 100.0f, 0.01);
    session.CommitIfDue(0.01, storage);  // the field changed, but 1/60 s has not passed
    EXPECT_EQ(storage.events.size(), 0u);
    session.CommitIfDue(0.02, storage);
    ASSERT_EQ(storage.events.size(), 1u);
    EXPECT_EQ(storage.events[0].kind, 'S');
    session.CommitIfDue(0.05, storage);  // nothing changed since
    EXPECT_EQ(storage.events.size(), 1u);

    session.DragTo(120.0f, 100.0f, 0.01);
    session.End(storage);
    ASSERT_EQ(storage.events.size(), 2u);
    EXPECT_EQ(storage.events[1].kind, 'S');
    EXPECT_EQ(storage.events[1].tiles + 1, storage.events[0].tiles) << "the last store comes after the prune";
    EXPECT_EQ(session.commits(), 2u);
    EXPECT_EQ(memory.last_end[0], 120.0f);
}

TEST(StrokeSession, AStrokeUnchangedSinceItsLastStoreIsToldBeforeThePrune)
{
    PaintMemory memory;
    StrokeSession session(FieldWithAnEmptyTile(), test::Brush(kToolWarp, 40.0f), nullptr, memory, 1);
    RecordingStorage storage;
    session.Begin(100.0f, 100.0f, false);
    session.CommitFirstDab(0.0, storage);
    session.DragTo(110.0f, 100.0f, 0.02);
    session.CommitIfDue(0.02, storage);
    ASSERT_EQ(storage.events.size(), 1u);
    session.End(storage);
    ASSERT_EQ(storage.events.size(), 2u);
    EXPECT_EQ(storage.events[1].kind, 'P');
    EXPECT_EQ(storage.events[1].tiles, storage.events[0].tiles);
    EXPECT_EQ(session.field().tiles.size() + 1, storage.events[0].tiles);
}

TEST(StrokeSession, ShiftDrawsALineFromThePreviousStrokesEnd)
{
    PaintMemory memory;
    FieldStore plain, lined;
    {
        StrokeSession first(FieldStore(), test::Brush(kToolPucker, 30.0f), nullptr, memory, 1);
        first.Begin(50.0f, 50.0f, false);
        first.DragTo(60.0f, 50.0f, 0.0);
    }
    EXPECT_TRUE(memory.last_end_valid);
    for (bool shift : {false, true}) {
        PaintMemory copy = memory;
        FieldStore field;
        field.spacing = 8.0f;
        StrokeSession s(field, test::Brush(kToolPucker, 30.0f), nullptr, copy, 2);
        s.Begin(200.0f, 50.0f, shift);
        (shift ? lined : plain) = s.field();
        EXPECT_EQ(copy.last_end[0], 200.0f);
    }
    // Pucker pulls nodes in at every dab: the line leaves a trail between
    // the two strokes, the plain click only a spot at its end.
    float dx = 0.0f, dy = 0.0f;
    plain.NodeAt(130 / 8, 50 / 8, dx, dy);
    EXPECT_EQ(dx, 0.0f);
    lined.NodeAt(130 / 8, 50 / 8, dx, dy);
    EXPECT_NE(dx, 0.0f);
}

TEST(StrokeSession, AltWithCloneOnlyPicksTheSource)
{
    EXPECT_TRUE(PicksCloneSource(kToolClone, true));
    EXPECT_FALSE(PicksCloneSource(kToolClone, false));
    EXPECT_FALSE(PicksCloneSource(kToolWarp, true));
    CloneSource clone;
    clone.aligned_set = 1;
    SetCloneSource(clone, 3.0f, 4.0f);
    EXPECT_EQ(clone.set, 1);
    EXPECT_EQ(clone.x, 3.0f);
    EXPECT_EQ(clone.y, 4.0f);
    EXPECT_EQ(clone.aligned_set, 0) << "a new source starts a new aligned offset";
}

}  // namespace
}  // namespace mv
