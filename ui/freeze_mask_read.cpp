/*
 * Finds the layer mask with a given ID at the event's time and turns its outline and settings into
 * FreezeMaskData. ReadFreezeMask acquires the host suites, walks the layer's masks by index and
 * hands the matching one to ReadMaskSettings, which reads the outline through ReadOutline and the
 * other values one stream at a time. MaskSuites carries the suite pointers, plugin ID and read
 * time to every helper. Host objects are held by scope classes, so early returns and continues
 * still give them back.
 */
#include "freeze_mask_read.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "suite_scope.h"

namespace mv {
namespace {

// Upper bound on the segment count accepted from the host, which also limits the vertex memory
// reserved in ReadOutline.
constexpr A_long kMaxOutlineSegments = 99999;

// Borrowed suite pointers: the SuiteScope objects in ReadFreezeMask own them and must outlive this
// struct.
struct MaskSuites {
    const AEGP_LayerMaskSuite7 *masks;
    const AEGP_MaskOutlineSuite5 *outlines;
    const AEGP_StreamSuite11 *streams;
    AEGP_PluginID plugin_id;
    A_Time time;
};

// One stream of a mask with its value at the read time; both are given back
// to the host when the scope ends.
class MaskStreamValue {
public:
    MaskStreamValue(const MaskSuites &suites, AEGP_MaskRefH mask, AEGP_MaskStream which) : suites_(suites)
    {
        const AEGP_StreamSuite11 *s = suites_.streams;
        if (!s->AEGP_GetNewMaskStream || !s->AEGP_GetNewStreamValue)
            return;
        // On an error the stream is set back to null, so the destructor doesn't dispose of a
        // reference that was never properly handed out.
        if (s->AEGP_GetNewMaskStream(suites_.plugin_id, mask, which, &stream_) != 0 || !stream_) {
            stream_ = nullptr;
            return;
        }
        // The 0 before the output asks for the value after expressions, so an animated or
        // expression-driven mask is read as the host shows it at that time.
        has_value_ = s->AEGP_GetNewStreamValue(suites_.plugin_id, stream_, AEGP_LTimeMode_LayerTime, &suites_.time,
                                               0, &value_) == 0;
    }
    ~MaskStreamValue()
    {
        // The value goes back before the stream it was read from.
        const AEGP_StreamSuite11 *s = suites_.streams;
        if (has_value_ && s->AEGP_DisposeStreamValue)
            s->AEGP_DisposeStreamValue(&value_);
        if (stream_ && s->AEGP_DisposeStream)
            s->AEGP_DisposeStream(stream_);
    }
    MaskStreamValue(const MaskStreamValue &) = delete;
    MaskStreamValue &operator=(const MaskStreamValue &) = delete;

    bool ok() const { return has_value_; }
    // Meaningful only when ok(), and only during this object's lifetime: handles inside it, such
    // as the outline, are released with the value.
    const AEGP_StreamVal2 &value() const { return value_.val; }

private:
    const MaskSuites &suites_;
    AEGP_StreamRefH stream_ = nullptr;
    AEGP_StreamValue2 value_{};
    bool has_value_ = false;
};

// A mask reference from the host, disposed of when the scope ends.
class MaskRef {
public:
    MaskRef(const AEGP_LayerMaskSuite7 *suite, AEGP_MaskRefH mask) : suite_(suite), mask_(mask) {}
    ~MaskRef()
    {
        if (mask_ && suite_->AEGP_DisposeMask)
            suite_->AEGP_DisposeMask(mask_);
    }
    MaskRef(const MaskRef &) = delete;
    MaskRef &operator=(const MaskRef &) = delete;
    AEGP_MaskRefH get() const { return mask_; }

private:
    const AEGP_LayerMaskSuite7 *suite_;
    AEGP_MaskRefH mask_;
};

// The outline at the read time as a closed polygon; false when the outline
// is open, empty or yields fewer than three points.
bool ReadOutline(const MaskSuites &suites, AEGP_MaskRefH mask, Polygon &polygon)
{
    MaskStreamValue outline(suites, mask, AEGP_MaskStream_OUTLINE);
    if (!outline.ok() || !outline.value().mask)
        return false;
    const AEGP_MaskOutlineSuite5 *o = suites.outlines;
    AEGP_MaskOutlineValH shape = outline.value().mask;
    // Starts as open, so an outline counts as closed only once the host has said so.
    A_Boolean open = 1;
    A_long segments = 0;
    if (!o->AEGP_IsMaskOutlineOpen || o->AEGP_IsMaskOutlineOpen(shape, &open) != 0 || open)
        return false;
    if (!o->AEGP_GetMaskOutlineNumSegments || o->AEGP_GetMaskOutlineNumSegments(shape, &segments) != 0 ||
        segments < 1 || segments > kMaxOutlineSegments || !o->AEGP_GetMaskOutlineVertexInfo)
        return false;
    // A closed outline has as many vertices as segments.
    std::vector<MaskVertex> vertices;
    vertices.reserve(static_cast<std::size_t>(segments));
    for (A_long k = 0; k < segments; ++k) {
        AEGP_MaskVertex v{};
        // A vertex that can't be read is dropped and the outline joins its neighbours; the size
        // check at the end catches a polygon left too small.
        if (o->AEGP_GetMaskOutlineVertexInfo(shape, k, &v) != 0)
            continue;
        MaskVertex m;
        m.x = v.x;
        m.y = v.y;
        m.tan_in_x = v.tan_in_x;
        m.tan_in_y = v.tan_in_y;
        m.tan_out_x = v.tan_out_x;
        m.tan_out_y = v.tan_out_y;
        vertices.push_back(m);
    }
    polygon = FlattenMaskOutline(vertices, true);
    return polygon.size() >= 3;
}

void ReadMaskSettings(const MaskSuites &suites, AEGP_MaskRefH mask, FreezeMaskData &data)
{
    A_Boolean invert = 0;
    if (suites.masks->AEGP_GetMaskInvert && suites.masks->AEGP_GetMaskInvert(mask, &invert) == 0)
        data.inverted = invert != 0;

    Polygon polygon;
    // A failed outline adds nothing, and ReadFreezeMask takes the empty polygon list as its sign
    // of failure.
    if (ReadOutline(suites, mask, polygon))
        data.polygons.push_back(std::move(polygon));

    // Stays at fully opaque when the opacity stream can't be read.
    double opacity = 100.0;
    {
        MaskStreamValue stream(suites, mask, AEGP_MaskStream_OPACITY);
        if (stream.ok())
            opacity = stream.value().one_d;
    }
    data.opacity = MaskOpacity(opacity);

    {
        MaskStreamValue stream(suites, mask, AEGP_MaskStream_FEATHER);
        if (stream.ok()) {
            const AEGP_TwoDVal &f = stream.value().two_d;
            // The two axes are averaged into one radius: a feather of 10 by 20 gives 15. Besides
            // the lower bound, fmax turns a NaN into 0.
            data.feather = static_cast<float>(std::fmax((std::fabs(f.x) + std::fabs(f.y)) / 2.0, 0.0));
        }
    }
    {
        MaskStreamValue stream(suites, mask, AEGP_MaskStream_EXPANSION);
        if (stream.ok())
            data.expansion = static_cast<float>(stream.value().one_d);
    }
}

}  // namespace

bool ReadFreezeMask(const PF_InData *in_data, AEGP_PluginID plugin_id, A_u_long mask_id, FreezeMaskData &data,
                    std::string &reason)
{
    data = FreezeMaskData();
    // ID 0 stands for no selection, so the host isn't asked at all.
    if (mask_id == 0) {
        reason = "no mask chosen";
        return false;
    }
    SPBasicSuite *basic = in_data->pica_basicP;
    SuiteScope<AEGP_PFInterfaceSuite1> pf_interface(basic, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
    SuiteScope<AEGP_LayerMaskSuite7> masks(basic, kAEGPLayerMaskSuite, kAEGPLayerMaskSuiteVersion7);
    SuiteScope<AEGP_MaskOutlineSuite5> outlines(basic, kAEGPMaskOutlineSuite, kAEGPMaskOutlineSuiteVersion5);
    SuiteScope<AEGP_StreamSuite11> streams(basic, kAEGPStreamSuite, kAEGPStreamSuiteVersion11);
    if (!pf_interface || !masks || !outlines || !streams) {
        reason = "mask suites unavailable";
        return false;
    }
    AEGP_LayerH layer = nullptr;
    if (!pf_interface->AEGP_GetEffectLayer || pf_interface->AEGP_GetEffectLayer(in_data->effect_ref, &layer) != 0 ||
        !layer) {
        reason = "no layer";
        return false;
    }
    A_long count = 0;
    if (!masks->AEGP_GetLayerNumMasks || masks->AEGP_GetLayerNumMasks(layer, &count) != 0) {
        reason = "can't count masks";
        return false;
    }

    MaskSuites suites{masks.get(), outlines.get(), streams.get(), plugin_id, {}};
    suites.time.value = in_data->current_time;
    // The time is value / scale in seconds, for example 48 / 24 = 2 s; a zero scale becomes 1 to
    // keep the fraction valid.
    suites.time.scale = in_data->time_scale ? in_data->time_scale : 1;

    for (A_long index = 0; index < count; ++index) {
        AEGP_MaskRefH handle = nullptr;
        if (!masks->AEGP_GetLayerMaskByIndex || masks->AEGP_GetLayerMaskByIndex(layer, index, &handle) != 0 ||
            !handle)
            continue;
        // Takes ownership before the ID test, so masks that don't match are also disposed of at
        // each continue.
        MaskRef mask(masks.get(), handle);
        AEGP_MaskIDVal id = 0;
        if (!masks->AEGP_GetMaskID || masks->AEGP_GetMaskID(handle, &id) != 0 ||
            static_cast<A_u_long>(id) != mask_id)
            continue;
        ReadMaskSettings(suites, handle, data);
        // Opacity, feather and the other settings may already be filled in here; only the polygon
        // list is sure to be empty.
        if (data.polygons.empty()) {
            reason = "mask is open or empty";
            return false;
        }
        return true;
    }
    reason = "mask not found";
    return false;
}

}  // namespace mv
