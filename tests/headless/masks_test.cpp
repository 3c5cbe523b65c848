// The layer's masks as the AEGP suites give them: IDs, outlines, streams
// keyframed over time, and the count of everything handed out.
#include "host_fixture.h"

namespace mvtest {
namespace {

using mv::headless::Mask;
using mv::headless::MaskOutline;

// Gives null when the broker refuses the suite, otherwise its function table. The cast is
// unchecked, so Table must be the struct that belongs to this name and version. Each table
// acquired has to be paired with a ReleaseSuite of the same name and version, because the
// fixture's TearDown fails the test on an unbalanced count.
template <typename Table>
const Table *Acquire(Host &host, const char *name, A_long version)
{
    const void *table = nullptr;
    if (host.broker().basic()->AcquireSuite(name, version, &table) != kSPNoError)
        return nullptr;
    return static_cast<const Table *>(table);
}

// The suites a mask reader holds, released at the end of the scope.
class MaskReader {
public:
    // A refused suite leaves its pointer null instead of failing here, so a test can check the
    // pointers before calling through them.
    explicit MaskReader(Host &host) : host_(host)
    {
        pf = Acquire<AEGP_PFInterfaceSuite1>(host, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
        masks = Acquire<AEGP_LayerMaskSuite7>(host, kAEGPLayerMaskSuite, kAEGPLayerMaskSuiteVersion7);
        outline = Acquire<AEGP_MaskOutlineSuite5>(host, kAEGPMaskOutlineSuite, kAEGPMaskOutlineSuiteVersion5);
        stream = Acquire<AEGP_StreamSuite11>(host, kAEGPStreamSuite, kAEGPStreamSuiteVersion11);
    }
    // A reader local to the test body releases its suites before TearDown looks at the broker.
    ~MaskReader()
    {
        SPBasicSuite *b = host_.broker().basic();
        b->ReleaseSuite(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
        b->ReleaseSuite(kAEGPLayerMaskSuite, kAEGPLayerMaskSuiteVersion7);
        b->ReleaseSuite(kAEGPMaskOutlineSuite, kAEGPMaskOutlineSuiteVersion5);
        b->ReleaseSuite(kAEGPStreamSuite, kAEGPStreamSuiteVersion11);
    }

    AEGP_LayerH Layer() const
    {
        AEGP_LayerH layer = nullptr;
        EXPECT_EQ(pf->AEGP_GetEffectLayer(host_.in_data().effect_ref, &layer), 0);
        return layer;
    }

    // Masks are handed out by index only, so this walks them and compares IDs. Every mask fetched
    // is held until disposed: those that don't match are given back on the way, and the match is
    // left for the caller to dispose. An index that fails to fetch holds nothing and is skipped.
    // Null means no readable mask has the ID.
    AEGP_MaskRefH MaskWithId(AEGP_MaskIDVal id) const
    {
        const AEGP_LayerH layer = Layer();
        A_long n = 0;
        EXPECT_EQ(masks->AEGP_GetLayerNumMasks(layer, &n), 0);
        for (A_long i = 0; i < n; ++i) {
            AEGP_MaskRefH m = nullptr;
            if (masks->AEGP_GetLayerMaskByIndex(layer, i, &m) != 0)
                continue;
            AEGP_MaskIDVal got = 0;
            EXPECT_EQ(masks->AEGP_GetMaskID(m, &got), 0);
            if (got == id)
                return m;
            masks->AEGP_DisposeMask(m);
        }
        return nullptr;
    }

    // The stream's value at `seconds` of layer time (30 units a second).
    AEGP_StreamValue2 ValueAt(AEGP_MaskRefH mask, AEGP_MaskStream which, double seconds, AEGP_StreamRefH &s) const
    {
        // The caller owns both the returned value and the stream left in s, and must dispose of
        // each.
        s = nullptr;
        EXPECT_EQ(stream->AEGP_GetNewMaskStream(7, mask, which, &s), 0);
        // The cast drops fractions of a unit: 1.5 s gives 45/30 exactly, but a time between units
        // moves towards zero.
        const A_Time t{static_cast<A_long>(seconds * 30.0), 30};
        AEGP_StreamValue2 v{};
        EXPECT_EQ(stream->AEGP_GetNewStreamValue(7, s, AEGP_LTimeMode_LayerTime, &t, 0, &v), 0);
        return v;
    }

    // For streams with a single number, such as opacity and expansion. The number is copied out
    // before value and stream are disposed of, so repeated calls leave nothing held.
    double OneD(AEGP_MaskRefH mask, AEGP_MaskStream which, double seconds) const
    {
        AEGP_StreamRefH s = nullptr;
        AEGP_StreamValue2 v = ValueAt(mask, which, seconds, s);
        const double out = v.val.one_d;
        EXPECT_EQ(stream->AEGP_DisposeStreamValue(&v), 0);
        EXPECT_EQ(stream->AEGP_DisposeStream(s), 0);
        return out;
    }

    const AEGP_PFInterfaceSuite1 *pf = nullptr;
    const AEGP_LayerMaskSuite7 *masks = nullptr;
    const AEGP_MaskOutlineSuite5 *outline = nullptr;
    const AEGP_StreamSuite11 *stream = nullptr;

private:
    // Used again in the destructor, so the host must outlive the reader; a Reopen while one is
    // alive would leave this dangling.
    Host &host_;
};

TEST_F(HostTest, MaskStreamsKeyframedOverTimeAreReadAtTheAskedTime)
{
    Mask m;
    m.outline.SetKey(1.0, mv::headless::RectangleOutline(0, 0, 100, 50));
    m.outline.SetKey(3.0, mv::headless::RectangleOutline(20, 10, 140, 90));
    m.opacity.SetKey(1.0, 100.0);
    m.opacity.SetKey(2.0, 20.0);
    m.feather.SetKey(0.0, AEGP_TwoDVal{0.0, 10.0});
    m.feather.SetKey(4.0, AEGP_TwoDVal{40.0, 30.0});
    m.expansion = -6.0;
    m.inverted = true;
    // With this mask in front, the wanted ID 2 sits at index 1, so a mix-up of index and ID would
    // show.
    host_->scene().AddMask(Mask());  // ID 1, ahead of the one we read
    const AEGP_MaskIDVal id = host_->scene().AddMask(m);
    EXPECT_EQ(id, 2);

    MaskReader r(*host_);
    ASSERT_TRUE(r.pf && r.masks && r.outline && r.stream);
    AEGP_MaskRefH mask = r.MaskWithId(id);
    ASSERT_NE(mask, nullptr);
    A_Boolean inverted = 0;
    ASSERT_EQ(r.masks->AEGP_GetMaskInvert(mask, &inverted), 0);
    EXPECT_EQ(inverted, 1);

    // Before the first key and after the last the nearest key's value holds. Between them it is
    // linear: 1.5 s is halfway from 100 to 20, which is 60.
    const struct {
        double seconds, opacity;
    } kOpacity[] = {{0.0, 100.0}, {1.0, 100.0}, {1.5, 60.0}, {2.0, 20.0}, {9.0, 20.0}};
    for (const auto &c : kOpacity)
        EXPECT_DOUBLE_EQ(r.OneD(mask, AEGP_MaskStream_OPACITY, c.seconds), c.opacity) << c.seconds;
    // Expansion was set without keys, so it reads the same at any time.
    EXPECT_DOUBLE_EQ(r.OneD(mask, AEGP_MaskStream_EXPANSION, 2.0), -6.0);

    AEGP_StreamRefH s = nullptr;
    // One second is a quarter of the way from key 0 to key 4: x is 0 + 40 / 4 = 10 and y is 10 +
    // 20 / 4 = 15.
    AEGP_StreamValue2 feather = r.ValueAt(mask, AEGP_MaskStream_FEATHER, 1.0, s);
    EXPECT_DOUBLE_EQ(feather.val.two_d.x, 10.0);
    EXPECT_DOUBLE_EQ(feather.val.two_d.y, 15.0);
    EXPECT_EQ(r.stream->AEGP_DisposeStreamValue(&feather), 0);
    EXPECT_EQ(r.stream->AEGP_DisposeStream(s), 0);

    // Halfway between the outline keys every vertex is halfway too.
    AEGP_StreamValue2 outline = r.ValueAt(mask, AEGP_MaskStream_OUTLINE, 2.0, s);
    // Starts as open, so the check below passes only if the call really writes the flag.
    A_Boolean open = 1;
    A_long segments = 0;
    ASSERT_EQ(r.outline->AEGP_IsMaskOutlineOpen(outline.val.mask, &open), 0);
    ASSERT_EQ(r.outline->AEGP_GetMaskOutlineNumSegments(outline.val.mask, &segments), 0);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(segments, 4);
    // Averages of the two rectangles' corners: left (0 + 20) / 2 = 10, top (0 + 10) / 2 = 5, right
    // (100 + 140) / 2 = 120, bottom (50 + 90) / 2 = 70.
    const double expect[4][2] = {{10, 5}, {120, 5}, {120, 70}, {10, 70}};
    for (A_long i = 0; i < 4; ++i) {
        AEGP_MaskVertex v{};
        ASSERT_EQ(r.outline->AEGP_GetMaskOutlineVertexInfo(outline.val.mask, i, &v), 0);
        EXPECT_DOUBLE_EQ(v.x, expect[i][0]) << i;
        EXPECT_DOUBLE_EQ(v.y, expect[i][1]) << i;
    }
    // Four vertices have indices 0 to 3, so index 4 must be refused.
    AEGP_MaskVertex past{};
    EXPECT_NE(r.outline->AEGP_GetMaskOutlineVertexInfo(outline.val.mask, 4, &past), 0);
    EXPECT_EQ(r.stream->AEGP_DisposeStreamValue(&outline), 0);
    EXPECT_EQ(r.stream->AEGP_DisposeStream(s), 0);
    EXPECT_EQ(r.masks->AEGP_DisposeMask(mask), 0);
    EXPECT_TRUE(host_->Leaks().empty());
}

// The number in a default name is the mask's place among all masks, named ones included, so the
// third is "Mask 3" although only two use default names.
TEST_F(HostTest, MasksAreNamedByTheirPlaceUnlessNamed)
{
    Mask named;
    named.name = "Helmet";
    host_->scene().AddMask(Mask());
    host_->scene().AddMask(named);
    host_->scene().AddMask(Mask());
    const auto &masks = host_->scene().layer.masks;
    ASSERT_EQ(masks.size(), 3u);
    EXPECT_EQ(masks[0].name, "Mask 1");
    EXPECT_EQ(masks[1].name, "Helmet");
    EXPECT_EQ(masks[2].name, "Mask 3");
    EXPECT_EQ(masks[2].id, 3);
}

// Four vertices make four segments when closed and three when open, as the closing side is
// missing; an outline without vertices has none.
TEST_F(HostTest, OpenOutlinesCountOneSegmentFewer)
{
    MaskOutline open = mv::headless::RectangleOutline(0, 0, 10, 10);
    open.closed = false;
    EXPECT_EQ(open.Segments(), 3);
    EXPECT_EQ(mv::headless::RectangleOutline(0, 0, 10, 10).Segments(), 4);
    EXPECT_EQ(MaskOutline().Segments(), 0);
    // Keys of different shapes do not blend: the earlier one holds.
    Mask m;
    m.outline.SetKey(0.0, open);
    m.outline.SetKey(1.0, mv::headless::RectangleOutline(5, 5, 20, 20));
    EXPECT_FALSE(m.outline.At(0.5).closed);
    EXPECT_TRUE(m.outline.At(1.0).closed);
}

TEST_F(HostTest, EverythingNotDisposedIsCountedAsALeak)
{
    host_->scene().AddMask(Mask());
    MaskReader r(*host_);
    AEGP_MaskRefH mask = r.MaskWithId(1);
    ASSERT_NE(mask, nullptr);
    AEGP_StreamRefH s = nullptr;
    AEGP_StreamValue2 v = r.ValueAt(mask, AEGP_MaskStream_OUTLINE, 0.0, s);
    // The suites the reader still holds are not in this list; the broker counts those separately.
    const std::vector<std::string> held = host_->Leaks();
    const std::vector<std::string> expected = {"1 mask not disposed", "1 stream not disposed",
                                               "1 stream value not disposed"};
    EXPECT_EQ(held, expected);

    // Disposing out of order still gives everything back.
    EXPECT_EQ(r.stream->AEGP_DisposeStream(s), 0);
    EXPECT_EQ(r.stream->AEGP_DisposeStreamValue(&v), 0);
    EXPECT_EQ(r.masks->AEGP_DisposeMask(mask), 0);
    EXPECT_TRUE(host_->Leaks().empty());
    // Twice is a fault the fixture would report; take it back out here.
    EXPECT_NE(r.masks->AEGP_DisposeMask(mask), 0);
    ASSERT_EQ(host_->masks().Faults().size(), 1u);
    EXPECT_EQ(host_->masks().Faults()[0], "AEGP_DisposeMask: mask not held");
    host_->masks().ClearFaults();
}

TEST_F(HostTest, MaskFailuresCanBeInjected)
{
    host_->scene().AddMask(Mask());
    host_->scene().AddMask(Mask());
    MaskReader r(*host_);
    host_->masks().FailMaskAt(0);
    AEGP_MaskRefH mask = r.MaskWithId(2);
    ASSERT_NE(mask, nullptr) << "the failing index is skipped";
    EXPECT_EQ(r.masks->AEGP_DisposeMask(mask), 0);
    // Index 0 still fails on this second walk, so ID 1 is never seen; the walk disposes of ID 2
    // and ends with null.
    EXPECT_EQ(r.MaskWithId(1), nullptr);
    host_->masks().Fail("AEGP_GetLayerNumMasks");
    A_long n = 0;
    EXPECT_NE(r.masks->AEGP_GetLayerNumMasks(r.Layer(), &n), 0);
    host_->layer_suites().SetNullLayer(true);
    // Starts non-null to prove that the call writes null. It still reports success, so a zero
    // error code alone does not mean there is a layer.
    AEGP_LayerH layer = reinterpret_cast<AEGP_LayerH>(1);
    EXPECT_EQ(r.pf->AEGP_GetEffectLayer(host_->in_data().effect_ref, &layer), 0);
    EXPECT_EQ(layer, nullptr);
}

}  // namespace
}  // namespace mvtest
