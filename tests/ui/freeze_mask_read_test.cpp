// Reading the Freeze Area Mask through the host's mask and stream suites:
// every reason a read fails, what a successful read returns, the time the
// streams are read at, and that every mask, stream and value obtained is
// given back.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "freeze_mask_read.h"
#include "suites.h"

namespace {

// One mask of the fake layer. Opacity may change over time: opacity at
// time t (seconds) is opacity + opacity_per_second * t.
struct FakeMask {
    AEGP_MaskIDVal id = 0;
    bool inverted = false;
    bool open = false;
    // Each vertex holds its position followed by the incoming and outgoing tangents, both relative
    // to that position.
    std::vector<AEGP_MaskVertex> vertices;
    double opacity = 100.0;
    double opacity_per_second = 0.0;
    AEGP_TwoDVal feather{0.0, 0.0};
    double expansion = 0.0;
    bool fail_get = false;        // AEGP_GetLayerMaskByIndex fails for it
    bool fail_opacity = false;    // its opacity stream cannot be had
};

// What a stream handle points to. The mask is borrowed from FakeLayer::masks, so that vector must
// not change while a stream or mask handle is out.
struct FakeStream {
    const FakeMask *mask;
    AEGP_MaskStream which;
};

// The layer the effect sits on, with its masks, and the host's books on
// what the effect holds.
struct FakeLayer {
    bool has_layer = true;
    bool count_fails = false;
    std::vector<FakeMask> masks;
    // The getters raise these and the matching dispose functions lower them. Above zero means
    // something was kept, below zero that something was given back twice.
    long live_masks = 0, live_streams = 0, live_values = 0;
    // One entry for each stream value asked for, in step with value_modes.
    std::vector<A_Time> value_times;
    std::vector<AEGP_LTimeMode> value_modes;
    AEGP_PluginID seen_plugin = 0;
};

// The suite functions are plain function pointers without user data, so they find the current
// test's layer here. SetUp sets it and TearDown clears it.
FakeLayer *g_layer = nullptr;
// Only its address is used, as a layer handle that isn't null.
int g_layer_token = 0;

A_Err GetEffectLayer(PF_ProgPtr, AEGP_LayerH *layer)
{
    *layer = g_layer->has_layer ? reinterpret_cast<AEGP_LayerH>(&g_layer_token) : nullptr;
    return g_layer->has_layer ? 0 : 1;
}

A_Err GetLayerNumMasks(AEGP_LayerH, A_long *count)
{
    if (g_layer->count_fails)
        return 1;
    *count = static_cast<A_long>(g_layer->masks.size());
    return 0;
}

// Fails for an index out of range as well as for a mask marked fail_get, and counts a mask only
// when it is really handed out.
A_Err GetLayerMaskByIndex(AEGP_LayerH, A_long index, AEGP_MaskRefH *mask)
{
    if (index < 0 || index >= static_cast<A_long>(g_layer->masks.size()) || g_layer->masks[index].fail_get)
        return 1;
    // The handle is a small heap cell holding a pointer to the mask, so each call yields a handle
    // of its own that DisposeMask can delete, even when the same mask is asked for twice.
    ++g_layer->live_masks;
    *mask = reinterpret_cast<AEGP_MaskRefH>(new const FakeMask *(&g_layer->masks[index]));
    return 0;
}

const FakeMask &MaskOf(AEGP_MaskRefH h) { return **reinterpret_cast<const FakeMask **>(h); }

A_Err DisposeMask(AEGP_MaskRefH h)
{
    --g_layer->live_masks;
    delete reinterpret_cast<const FakeMask **>(h);
    return 0;
}

A_Err GetMaskInvert(AEGP_MaskRefH h, A_Boolean *inverted)
{
    *inverted = MaskOf(h).inverted;
    return 0;
}

A_Err GetMaskID(AEGP_MaskRefH h, AEGP_MaskIDVal *id)
{
    *id = MaskOf(h).id;
    return 0;
}

// Unlike a mask handle, an outline handle is the address of the FakeMask itself, with one level of
// indirection less. Nothing is allocated for it, so nothing has to be freed.
const FakeMask &OutlineOf(AEGP_MaskOutlineValH h) { return *reinterpret_cast<const FakeMask *>(h); }

A_Err IsMaskOutlineOpen(AEGP_MaskOutlineValH h, A_Boolean *open)
{
    *open = OutlineOf(h).open;
    return 0;
}

A_Err GetMaskOutlineNumSegments(AEGP_MaskOutlineValH h, A_long *segments)
{
    const FakeMask &m = OutlineOf(h);
    // A closed outline has a segment from the last vertex back to the first, an open one doesn't:
    // four vertices give 4 or 3. The lower limit keeps an open outline without vertices at 0
    // instead of -1.
    const A_long n = static_cast<A_long>(m.vertices.size());
    *segments = m.open ? std::max<A_long>(n - 1, 0) : n;
    return 0;
}

A_Err GetMaskOutlineVertexInfo(AEGP_MaskOutlineValH h, AEGP_VertexIndex which, AEGP_MaskVertex *vertex)
{
    const FakeMask &m = OutlineOf(h);
    if (which < 0 || which >= static_cast<A_long>(m.vertices.size()))
        return 1;
    *vertex = m.vertices[which];
    return 0;
}

A_Err GetNewMaskStream(AEGP_PluginID plugin, AEGP_MaskRefH mask, AEGP_MaskStream which, AEGP_StreamRefH *stream)
{
    // Noted before the failure check, so the plug-in id is known even when the opacity stream is
    // refused.
    g_layer->seen_plugin = plugin;
    if (which == AEGP_MaskStream_OPACITY && MaskOf(mask).fail_opacity)
        return 1;
    ++g_layer->live_streams;
    *stream = reinterpret_cast<AEGP_StreamRefH>(new FakeStream{&MaskOf(mask), which});
    return 0;
}

A_Err DisposeStream(AEGP_StreamRefH stream)
{
    --g_layer->live_streams;
    delete reinterpret_cast<FakeStream *>(stream);
    return 0;
}

// Records the time and mode of each request, then fills the union member that fits the stream: the
// outline handle, one number or a pair.
A_Err GetNewStreamValue(AEGP_PluginID, AEGP_StreamRefH stream, AEGP_LTimeMode mode, const A_Time *time, A_Boolean,
                        AEGP_StreamValue2 *value)
{
    const FakeStream &s = *reinterpret_cast<FakeStream *>(stream);
    g_layer->value_times.push_back(*time);
    g_layer->value_modes.push_back(mode);
    *value = AEGP_StreamValue2{};
    value->streamH = stream;
    // The time is a fraction, so 60 at a scale of 30 is 2 seconds. The scale must not be zero
    // here; the reader is expected to have replaced such a scale beforehand.
    const double seconds = static_cast<double>(time->value) / time->scale;
    switch (s.which) {
    case AEGP_MaskStream_OUTLINE:
        // The cast removes const only to fit the handle type. The mask is read back through
        // OutlineOf, which makes it const again.
        value->val.mask = reinterpret_cast<AEGP_MaskOutlineValH>(const_cast<FakeMask *>(s.mask));
        break;
    case AEGP_MaskStream_OPACITY:
        value->val.one_d = s.mask->opacity + s.mask->opacity_per_second * seconds;
        break;
    case AEGP_MaskStream_FEATHER:
        value->val.two_d = s.mask->feather;
        break;
    // Expansion is the only other stream these tests expect, so it takes the default branch.
    default:
        value->val.one_d = s.mask->expansion;
        break;
    }
    ++g_layer->live_values;
    return 0;
}

// A value owns no memory here, so lowering the count is all there is to release.
A_Err DisposeStreamValue(AEGP_StreamValue2 *)
{
    --g_layer->live_values;
    return 0;
}

class FreezeMaskReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_layer = &layer_;
        pf_interface_.AEGP_GetEffectLayer = GetEffectLayer;
        masks_.AEGP_GetLayerNumMasks = GetLayerNumMasks;
        masks_.AEGP_GetLayerMaskByIndex = GetLayerMaskByIndex;
        masks_.AEGP_DisposeMask = DisposeMask;
        masks_.AEGP_GetMaskInvert = GetMaskInvert;
        masks_.AEGP_GetMaskID = GetMaskID;
        outlines_.AEGP_IsMaskOutlineOpen = IsMaskOutlineOpen;
        outlines_.AEGP_GetMaskOutlineNumSegments = GetMaskOutlineNumSegments;
        outlines_.AEGP_GetMaskOutlineVertexInfo = GetMaskOutlineVertexInfo;
        streams_.AEGP_GetNewMaskStream = GetNewMaskStream;
        streams_.AEGP_DisposeStream = DisposeStream;
        streams_.AEGP_GetNewStreamValue = GetNewStreamValue;
        streams_.AEGP_DisposeStreamValue = DisposeStreamValue;
        // The broker is given the addresses of the member tables, so a test may still change an
        // entry after this point.
        broker_.Provide(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &pf_interface_);
        broker_.Provide(kAEGPLayerMaskSuite, kAEGPLayerMaskSuiteVersion7, &masks_);
        broker_.Provide(kAEGPMaskOutlineSuite, kAEGPMaskOutlineSuiteVersion5, &outlines_);
        broker_.Provide(kAEGPStreamSuite, kAEGPStreamSuiteVersion11, &streams_);
        in_data_.pica_basicP = broker_.basic();
        in_data_.current_time = 60;
        in_data_.time_scale = 30;
    }
    // Runs after every test, so a leak on a success path is caught without each test checking for
    // it.
    void TearDown() override
    {
        EXPECT_TRUE(broker_.Unbalanced().empty());
        EXPECT_EQ(layer_.live_masks, 0);
        EXPECT_EQ(layer_.live_streams, 0);
        EXPECT_EQ(layer_.live_values, 0);
        g_layer = nullptr;
    }

    // A 100 x 50 rectangle. All tangents are zero, so its sides are straight and flattening should
    // leave exactly these four corners.
    static FakeMask Rectangle(AEGP_MaskIDVal id)
    {
        FakeMask m;
        m.id = id;
        m.vertices = {{10, 20, 0, 0, 0, 0}, {110, 20, 0, 0, 0, 0}, {110, 70, 0, 0, 0, 0}, {10, 70, 0, 0, 0, 0}};
        return m;
    }

    // Starts from default data each time, so no setting carries over from an earlier read. The 7
    // is the plug-in id that a later test expects to find in the stream requests.
    bool Read(A_u_long id, std::string &reason)
    {
        data_ = mv::FreezeMaskData();
        data_.polygons.push_back({{1, 1}});  // a stale polygon must not survive
        return mv::ReadFreezeMask(&in_data_, 7, id, data_, reason);
    }

    mv::headless::SuiteBroker broker_;
    AEGP_PFInterfaceSuite1 pf_interface_{};
    AEGP_LayerMaskSuite7 masks_{};
    AEGP_MaskOutlineSuite5 outlines_{};
    AEGP_StreamSuite11 streams_{};
    PF_InData in_data_{};
    FakeLayer layer_;
    mv::FreezeMaskData data_;
};

TEST_F(FreezeMaskReadTest, EachFailureHasItsReason)
{
    struct Case {
        const char *reason;
        // A plain function pointer is enough because the lambdas capture nothing. The id is passed
        // by reference so that a case can change what is asked for, not only the layer or the
        // suites.
        void (*arrange)(mv::headless::SuiteBroker &, FakeLayer &, A_u_long &id);
    };
    const Case cases[] = {
        {"no mask chosen", [](mv::headless::SuiteBroker &, FakeLayer &, A_u_long &id) { id = 0; }},
        {"mask suites unavailable",
         [](mv::headless::SuiteBroker &b, FakeLayer &, A_u_long &) { b.SetEnabled(kAEGPStreamSuite, false); }},
        {"mask suites unavailable",
         [](mv::headless::SuiteBroker &b, FakeLayer &, A_u_long &) { b.SetEnabled(kAEGPPFInterfaceSuite, false); }},
        {"no layer", [](mv::headless::SuiteBroker &, FakeLayer &l, A_u_long &) { l.has_layer = false; }},
        {"can't count masks", [](mv::headless::SuiteBroker &, FakeLayer &l, A_u_long &) { l.count_fails = true; }},
        {"mask not found", [](mv::headless::SuiteBroker &, FakeLayer &, A_u_long &id) { id = 99; }},
        // The chosen mask cannot be had from the host.
        {"mask not found", [](mv::headless::SuiteBroker &, FakeLayer &l, A_u_long &) { l.masks[1].fail_get = true; }},
        {"mask is open or empty", [](mv::headless::SuiteBroker &, FakeLayer &l, A_u_long &) { l.masks[1].open = true; }},
        {"mask is open or empty",
         [](mv::headless::SuiteBroker &, FakeLayer &l, A_u_long &) { l.masks[1].vertices.resize(2); }},
        {"mask is open or empty", [](mv::headless::SuiteBroker &, FakeLayer &l, A_u_long &) { l.masks[1].vertices.clear(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case starts from a fresh layer with both suites enabled, because the previous case
        // may have damaged either. The chosen mask, id 5, sits at index 1, which is why the cases
        // change masks[1].
        layer_ = FakeLayer();
        layer_.masks = {Rectangle(3), Rectangle(5)};
        broker_.SetEnabled(kAEGPStreamSuite, true);
        broker_.SetEnabled(kAEGPPFInterfaceSuite, true);
        A_u_long id = 5;
        c.arrange(broker_, layer_, id);
        std::string reason;
        EXPECT_FALSE(Read(id, reason));
        EXPECT_EQ(reason, c.reason);
        // A failed read must also drop the stale polygon that Read planted, so a caller that
        // ignores the result can't use an old mask.
        EXPECT_TRUE(data_.polygons.empty());
        // The counts are checked inside the loop because the next case replaces layer_, which
        // would hide a leak from TearDown.
        EXPECT_EQ(layer_.live_masks, 0);
        EXPECT_EQ(layer_.live_streams, 0);
        EXPECT_EQ(layer_.live_values, 0);
    }
}

// The mask with id 5 is second in the list, after one with id 3, so finding it takes a search by
// id and not by position.
TEST_F(FreezeMaskReadTest, ReadsTheChosenMaskWithItsSettings)
{
    FakeMask chosen = Rectangle(5);
    chosen.inverted = true;
    chosen.opacity = 150.0;  // above 100: fully opaque
    // The two feather values become one: the mean of their sizes, (10 + 30) / 2 = 20. A plain mean
    // would give -10.
    chosen.feather = {10.0, -30.0};
    chosen.expansion = -4.5;
    layer_.masks = {Rectangle(3), chosen};
    std::string reason;
    ASSERT_TRUE(Read(5, reason));
    ASSERT_EQ(data_.polygons.size(), 1u);
    const std::vector<mv::PointF> expected = {{10, 20}, {110, 20}, {110, 70}, {10, 70}};
    ASSERT_EQ(data_.polygons[0].size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(data_.polygons[0][k].x, expected[k].x);
        EXPECT_EQ(data_.polygons[0][k].y, expected[k].y);
    }
    EXPECT_TRUE(data_.inverted);
    EXPECT_EQ(data_.opacity, 1.0f);
    EXPECT_EQ(data_.feather, 20.0f);
    EXPECT_EQ(data_.expansion, -4.5f);
    EXPECT_EQ(layer_.seen_plugin, 7);
}

// Percentages become fractions limited to 0 and 1, so 50 gives 0.5 and -20 gives 0. When the
// opacity stream can't be had the read still succeeds and the mask counts as fully opaque,
// whatever the 30 in that row says.
TEST_F(FreezeMaskReadTest, OpacityIsLimitedAndDefaultsWhenUnreadable)
{
    const struct {
        double opacity;
        bool fails;
        float expected;
    } cases[] = {{50, false, 0.5f}, {-20, false, 0.0f}, {250, false, 1.0f}, {30, true, 1.0f}};
    for (const auto &c : cases) {
        FakeMask m = Rectangle(5);
        m.opacity = c.opacity;
        m.fail_opacity = c.fails;
        layer_.masks = {m};
        std::string reason;
        ASSERT_TRUE(Read(5, reason));
        EXPECT_EQ(data_.opacity, c.expected) << c.opacity;
    }
}

TEST_F(FreezeMaskReadTest, CurvedOutlineIsFlattened)
{
    // Four quarter circles of radius 100 around the origin: 44 points each.
    FakeMask m;
    m.id = 9;
    // The tangents are offsets, so the first vertex (100, 0) with an outgoing (0, 55) has its
    // control point at (100, 55).
    m.vertices = {{100, 0, 0, -55, 0, 55}, {0, 100, 55, 0, -55, 0}, {-100, 0, 0, 55, 0, -55}, {0, -100, -55, 0, 55, 0}};
    layer_.masks = {m};
    std::string reason;
    ASSERT_TRUE(Read(9, reason));
    ASSERT_EQ(data_.polygons.size(), 1u);
    // 4 * 44 = 176, so a corner shared by two curves appears once and the first point isn't
    // repeated at the end.
    EXPECT_EQ(data_.polygons[0].size(), 176u);
}

// Opacity is the one setting here that changes with time, so its value reveals the moment that was
// actually read.
TEST_F(FreezeMaskReadTest, StreamsAreReadAtTheEventTimeInLayerTime)
{
    FakeMask m = Rectangle(5);
    m.opacity = 20.0;
    m.opacity_per_second = 10.0;  // keyframed: 20 at 0 s, 40 at 2 s
    layer_.masks = {m};
    // Opacity is 20 + 10 * seconds: 60 / 30 is 2 s and gives 0.4, 3 / 1 is 3 s and gives 0.5. In
    // the last row the scale of 0 has to be replaced by 1, so the time is 4 s and the result 0.6.
    const struct {
        A_long time;
        A_u_long scale;
        A_u_long seen_scale;
        float opacity;
    } cases[] = {{0, 30, 30, 0.2f}, {60, 30, 30, 0.4f}, {3, 1, 1, 0.5f}, {4, 0, 1, 0.6f}};
    for (const auto &c : cases) {
        in_data_.current_time = c.time;
        in_data_.time_scale = c.scale;
        // The fake only appends to these lists, so without clearing them the count of four would
        // fail from the second case on.
        layer_.value_times.clear();
        layer_.value_modes.clear();
        std::string reason;
        ASSERT_TRUE(Read(5, reason));
        EXPECT_FLOAT_EQ(data_.opacity, c.opacity);
        ASSERT_EQ(layer_.value_times.size(), 4u);  // outline, opacity, feather, expansion
        for (std::size_t k = 0; k < layer_.value_times.size(); ++k) {
            // The event's time value has to reach each stream as it is. Only a scale of zero may
            // be changed on the way.
            EXPECT_EQ(layer_.value_times[k].value, c.time);
            EXPECT_EQ(layer_.value_times[k].scale, c.seen_scale);
            EXPECT_EQ(layer_.value_modes[k], AEGP_LTimeMode_LayerTime);
        }
    }
}

}  // namespace
