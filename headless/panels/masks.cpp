/*
 * Implements the layer mask, mask outline and stream suites over the scene's layer, and evaluates
 * the keyframed values they hand out. The suite entries are static functions with no context
 * argument, so the constructor publishes its instance in g_mask_suites and the callbacks fetch it
 * through Active(). A caller goes from layer to mask reference to stream to stream value. What is
 * handed out is entered in a set, and later calls look a handle up there before dereferencing it;
 * a miss is recorded in faults_. References carry a mask ID, not a pointer, so the mask itself is
 * looked up in the scene again when read.
 */
#include "masks.h"

#include <stdexcept>

#include "layer_model.h"

namespace mv {
namespace headless {
namespace {

// The one live instance, null when there is none; the callbacks answer kAegpError while it is
// null.
MaskSuites *g_mask_suites = nullptr;
// One code serves every failure here, so a caller cannot tell an injected error from a bad handle;
// faults_ makes that distinction.
constexpr A_Err kAegpError = 1;

// (seconds, value) keys around `t`: the index of the right key and the blend
// weight; -1 when `t` lies outside the keys.
template <typename T>
bool Between(const std::vector<std::pair<double, T>> &keys, double t, std::size_t &right, double &w)
{
    // The first key strictly later than t, so a t exactly on a key starts the interval to its
    // right. With keys at 0, 2 and 5, t = 2 gives right = 2 and w = 0.
    auto it = std::upper_bound(keys.begin(), keys.end(), t,
                               [](double s, const std::pair<double, T> &k) { return s < k.first; });
    // begin() means t lies before the first key; end() means there are no keys or t is at or past
    // the last one. `right` and `w` are then left untouched.
    if (it == keys.begin() || it == keys.end())
        return false;
    right = static_cast<std::size_t>(it - keys.begin());
    const double t0 = keys[right - 1].first, t1 = keys[right].first;
    // The search guarantees t0 <= t < t1, so the divisor is not zero and w stays below 1. Keys at
    // 1 and 3 with t = 1.5 give w = 0.25.
    w = (t - t0) / (t1 - t0);
    return true;
}

double Lerp(double a, double b, double w) { return a + (b - a) * w; }

// Reads front() and back(), so `keys` must not be empty; the At() functions return `value` before
// they get here. The result refers into `keys`, and At() copies it by returning by value.
template <typename T>
const T &Held(const std::vector<std::pair<double, T>> &keys, double t)
{
    if (t <= keys.front().first)
        return keys.front().second;
    if (t >= keys.back().first)
        return keys.back().second;
    auto it = std::upper_bound(keys.begin(), keys.end(), t,
                               [](double s, const std::pair<double, T> &k) { return s < k.first; });
    return (it - 1)->second;
}

}  // namespace

template <>
double Animated<double>::At(double t) const
{
    if (keys.empty())
        return value;
    std::size_t r = 0;
    double w = 0.0;
    if (!Between(keys, t, r, w))
        return Held(keys, t);
    return Lerp(keys[r - 1].second, keys[r].second, w);
}

template <>
AEGP_TwoDVal Animated<AEGP_TwoDVal>::At(double t) const
{
    // Must come before Held(), which needs at least one key.
    if (keys.empty())
        return value;
    std::size_t r = 0;
    double w = 0.0;
    if (!Between(keys, t, r, w))
        return Held(keys, t);
    const AEGP_TwoDVal &a = keys[r - 1].second, &b = keys[r].second;
    // Both axes share one weight: (0, 0) to (10, 20) at w = 0.5 gives (5, 10).
    return AEGP_TwoDVal{Lerp(a.x, b.x, w), Lerp(a.y, b.y, w)};
}

template <>
MaskOutline Animated<MaskOutline>::At(double t) const
{
    if (keys.empty())
        return value;
    std::size_t r = 0;
    double w = 0.0;
    if (!Between(keys, t, r, w))
        return Held(keys, t);
    const MaskOutline &a = keys[r - 1].second, &b = keys[r].second;
    // The loop below indexes both vertex lists with one counter, so unequal counts would read past
    // the shorter one. The earlier outline holds until t reaches the right key, where the shape
    // jumps.
    if (a.vertices.size() != b.vertices.size() || a.closed != b.closed)
        return a;
    // Starting from a copy brings along the closed flag and the vertex count; the loop then
    // overwrites each vertex.
    MaskOutline out = a;
    for (std::size_t i = 0; i < out.vertices.size(); ++i) {
        const AEGP_MaskVertex &p = a.vertices[i], &q = b.vertices[i];
        out.vertices[i] = AEGP_MaskVertex{Lerp(p.x, q.x, w),
                                          Lerp(p.y, q.y, w),
                                          Lerp(p.tan_in_x, q.tan_in_x, w),
                                          Lerp(p.tan_in_y, q.tan_in_y, w),
                                          Lerp(p.tan_out_x, q.tan_out_x, w),
                                          Lerp(p.tan_out_y, q.tan_out_y, w)};
    }
    return out;
}

A_long MaskOutline::Segments() const
{
    const A_long n = static_cast<A_long>(vertices.size());
    // Without this an open outline with no vertices would count -1 segments. Four vertices make 4
    // segments when closed and 3 when open; a single open vertex makes none.
    if (n == 0)
        return 0;
    return closed ? n : n - 1;
}

MaskOutline PolygonOutline(const std::vector<std::pair<double, double>> &points)
{
    MaskOutline o;
    // The four zeros are the in and out tangents, which makes the segments straight. An empty list
    // yields a closed outline with no segments.
    for (const auto &p : points)
        o.vertices.push_back(AEGP_MaskVertex{p.first, p.second, 0.0, 0.0, 0.0, 0.0});
    o.closed = true;
    return o;
}

MaskOutline RectangleOutline(double x0, double y0, double x1, double y1)
{
    // The corners are used as given, not sorted: swapping only x0 and x1 reverses the winding.
    return PolygonOutline({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// ---- MaskSuites ----

MaskSuites::MaskSuites(Scene &scene) : scene_(scene)
{
    // Thrown before the global is touched. The destructor does not run for a failed construction,
    // so the instance already active stays registered.
    if (g_mask_suites)
        throw std::logic_error("only one headless host may be active at a time");
    g_mask_suites = this;
    // Suite entries not assigned here stay null from the `{}` initialisers in the class.
    layer_mask_.AEGP_GetLayerNumMasks = &MaskSuites::GetLayerNumMasks;
    layer_mask_.AEGP_GetLayerMaskByIndex = &MaskSuites::GetLayerMaskByIndex;
    layer_mask_.AEGP_DisposeMask = &MaskSuites::DisposeMask;
    layer_mask_.AEGP_GetMaskInvert = &MaskSuites::GetMaskInvert;
    layer_mask_.AEGP_GetMaskID = &MaskSuites::GetMaskID;
    outline_.AEGP_IsMaskOutlineOpen = &MaskSuites::IsMaskOutlineOpen;
    outline_.AEGP_GetMaskOutlineNumSegments = &MaskSuites::GetMaskOutlineNumSegments;
    outline_.AEGP_GetMaskOutlineVertexInfo = &MaskSuites::GetMaskOutlineVertexInfo;
    stream_.AEGP_GetNewMaskStream = &MaskSuites::GetNewMaskStream;
    stream_.AEGP_DisposeStream = &MaskSuites::DisposeStream;
    stream_.AEGP_GetNewStreamValue = &MaskSuites::GetNewStreamValue;
    stream_.AEGP_DisposeStreamValue = &MaskSuites::DisposeStreamValue;
}

MaskSuites::~MaskSuites()
{
    // What the effect leaked is reported by Leaks(); the memory is the host's.
    for (MaskRef *m : masks_)
        delete m;
    for (StreamRef *s : streams_)
        delete s;
    // Snapshots need their own pass because values_ records only stream handles, not the outlines
    // made for them.
    for (OutlineVal *o : outlines_)
        delete o;
    // Lets the next instance be constructed.
    g_mask_suites = nullptr;
}

// Zero counts add no line, so an empty result means nothing is held. Outline snapshots are not
// listed apart, since each is created together with an entry in values_.
std::vector<std::string> MaskSuites::Leaks() const
{
    std::vector<std::string> out;
    auto count = [&out](std::size_t n, const char *one, const char *many) {
        if (n)
            out.push_back(std::to_string(n) + " " + (n == 1 ? one : many) + " not disposed");
    };
    count(masks_.size(), "mask", "masks");
    count(streams_.size(), "stream", "streams");
    count(values_.size(), "stream value", "stream values");
    return out;
}

void MaskSuites::Fail(const std::string &function, bool failing)
{
    if (failing)
        failing_.insert(function);
    else
        failing_.erase(function);
}

int MaskSuites::Calls(const std::string &function) const
{
    // Uses find() because operator[] would insert an entry and is not available on a const map.
    auto it = calls_.find(function);
    return it == calls_.end() ? 0 : it->second;
}

MaskSuites *MaskSuites::Active() { return g_mask_suites; }

// Counts the call before looking for an injected failure, so failed calls show up in Calls() too.
// Callers test their output pointers first, so a call with a null output is not counted.
bool MaskSuites::Enter(const char *function)
{
    ++calls_[function];
    return failing_.count(function) == 0;
}

// Returns null when the layer has no mask with this ID, which can happen while a reference to it
// is still held.
const Mask *MaskSuites::MaskOf(AEGP_MaskIDVal id) const
{
    const Mask *m = nullptr;
    return scene_.layer.Find(id, &m) ? m : nullptr;
}

A_Err MaskSuites::GetLayerNumMasks(AEGP_LayerH layer, A_long *count)
{
    MaskSuites *s = Active();
    if (!s || !count || !s->Enter("AEGP_GetLayerNumMasks") ||
        layer != reinterpret_cast<AEGP_LayerH>(&s->scene_.layer))
        return kAegpError;
    *count = static_cast<A_long>(s->scene_.layer.masks.size());
    return 0;
}

A_Err MaskSuites::GetLayerMaskByIndex(AEGP_LayerH layer, A_long index, AEGP_MaskRefH *mask)
{
    MaskSuites *s = Active();
    // A negative index is rejected before the cast to size_t, which would turn it into a huge
    // number.
    if (!s || !mask || !s->Enter("AEGP_GetLayerMaskByIndex") ||
        layer != reinterpret_cast<AEGP_LayerH>(&s->scene_.layer) || s->fail_index_.count(index) || index < 0 ||
        static_cast<std::size_t>(index) >= s->scene_.layer.masks.size())
        return kAegpError;
    // Each success makes a new reference, even for the same index, so two calls need two
    // disposals.
    MaskRef *ref = new MaskRef{s->scene_.layer.masks[static_cast<std::size_t>(index)].id};
    s->masks_.insert(ref);
    *mask = reinterpret_cast<AEGP_MaskRefH>(ref);
    return 0;
}

A_Err MaskSuites::DisposeMask(AEGP_MaskRefH mask)
{
    MaskSuites *s = Active();
    if (!s)
        return kAegpError;
    // Disposals count themselves instead of going through Enter(), so Fail() has no effect on
    // them.
    ++s->calls_["AEGP_DisposeMask"];
    auto *ref = reinterpret_cast<MaskRef *>(mask);
    // erase() compares the pointer only, so nothing is dereferenced until the handle is known to
    // be held. A null or repeated disposal ends up as a fault.
    if (!s->masks_.erase(ref)) {
        s->faults_.push_back("AEGP_DisposeMask: mask not held");
        return kAegpError;
    }
    delete ref;
    return 0;
}

A_Err MaskSuites::GetMaskInvert(AEGP_MaskRefH mask, A_Boolean *invert)
{
    MaskSuites *s = Active();
    if (!s || !invert || !s->Enter("AEGP_GetMaskInvert"))
        return kAegpError;
    auto *ref = reinterpret_cast<MaskRef *>(mask);
    if (!s->masks_.count(ref)) {
        s->faults_.push_back("AEGP_GetMaskInvert: mask not held");
        return kAegpError;
    }
    const Mask *m = s->MaskOf(ref->id);
    // The reference is held but its mask has left the layer: an error, not a fault of the caller.
    if (!m)
        return kAegpError;
    *invert = m->inverted ? 1 : 0;
    return 0;
}

// Answers from the reference alone, so unlike GetMaskInvert it works even if the mask is gone from
// the layer.
A_Err MaskSuites::GetMaskID(AEGP_MaskRefH mask, AEGP_MaskIDVal *id)
{
    MaskSuites *s = Active();
    if (!s || !id || !s->Enter("AEGP_GetMaskID"))
        return kAegpError;
    auto *ref = reinterpret_cast<MaskRef *>(mask);
    if (!s->masks_.count(ref)) {
        s->faults_.push_back("AEGP_GetMaskID: mask not held");
        return kAegpError;
    }
    *id = ref->id;
    return 0;
}

// The outline functions read the snapshot taken by GetNewStreamValue, so later changes to the mask
// do not show through this handle.
A_Err MaskSuites::IsMaskOutlineOpen(AEGP_MaskOutlineValH outline, A_Boolean *open)
{
    MaskSuites *s = Active();
    if (!s || !open || !s->Enter("AEGP_IsMaskOutlineOpen"))
        return kAegpError;
    auto *o = reinterpret_cast<OutlineVal *>(outline);
    if (!s->outlines_.count(o)) {
        s->faults_.push_back("AEGP_IsMaskOutlineOpen: outline not held");
        return kAegpError;
    }
    *open = o->outline.closed ? 0 : 1;
    return 0;
}

A_Err MaskSuites::GetMaskOutlineNumSegments(AEGP_MaskOutlineValH outline, A_long *segments)
{
    MaskSuites *s = Active();
    if (!s || !segments || !s->Enter("AEGP_GetMaskOutlineNumSegments"))
        return kAegpError;
    auto *o = reinterpret_cast<OutlineVal *>(outline);
    if (!s->outlines_.count(o)) {
        s->faults_.push_back("AEGP_GetMaskOutlineNumSegments: outline not held");
        return kAegpError;
    }
    *segments = o->outline.Segments();
    return 0;
}

A_Err MaskSuites::GetMaskOutlineVertexInfo(AEGP_MaskOutlineValH outline, AEGP_VertexIndex index,
                                           AEGP_MaskVertex *vertex)
{
    MaskSuites *s = Active();
    if (!s || !vertex || !s->Enter("AEGP_GetMaskOutlineVertexInfo"))
        return kAegpError;
    auto *o = reinterpret_cast<OutlineVal *>(outline);
    if (!s->outlines_.count(o)) {
        s->faults_.push_back("AEGP_GetMaskOutlineVertexInfo: outline not held");
        return kAegpError;
    }
    // The index runs over vertices, not segments: an open outline of 4 vertices has 3 segments but
    // accepts 0 to 3.
    if (index < 0 || static_cast<std::size_t>(index) >= o->outline.vertices.size())
        return kAegpError;
    *vertex = o->outline.vertices[static_cast<std::size_t>(index)];
    return 0;
}

A_Err MaskSuites::GetNewMaskStream(AEGP_PluginID, AEGP_MaskRefH mask, AEGP_MaskStream which,
                                   AEGP_StreamRefH *stream)
{
    MaskSuites *s = Active();
    if (!s || !stream || !s->Enter("AEGP_GetNewMaskStream"))
        return kAegpError;
    auto *ref = reinterpret_cast<MaskRef *>(mask);
    if (!s->masks_.count(ref)) {
        s->faults_.push_back("AEGP_GetNewMaskStream: mask not held");
        return kAegpError;
    }
    if (which < AEGP_MaskStream_OUTLINE || which > AEGP_MaskStream_EXPANSION)
        return kAegpError;
    // Copies the mask ID, so the stream stays usable after the mask reference is disposed.
    StreamRef *sr = new StreamRef{ref->id, which};
    s->streams_.insert(sr);
    *stream = reinterpret_cast<AEGP_StreamRefH>(sr);
    return 0;
}

// Values already read from the stream are not released here; each still needs DisposeStreamValue.
A_Err MaskSuites::DisposeStream(AEGP_StreamRefH stream)
{
    MaskSuites *s = Active();
    if (!s)
        return kAegpError;
    ++s->calls_["AEGP_DisposeStream"];
    auto *sr = reinterpret_cast<StreamRef *>(stream);
    if (!s->streams_.erase(sr)) {
        s->faults_.push_back("AEGP_DisposeStream: stream not held");
        return kAegpError;
    }
    delete sr;
    return 0;
}

A_Err MaskSuites::GetNewStreamValue(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_LTimeMode mode,
                                    const A_Time *time, A_Boolean pre_expression, AEGP_StreamValue2 *value)
{
    MaskSuites *s = Active();
    if (!s || !time || !value || !s->Enter("AEGP_GetNewStreamValue"))
        return kAegpError;
    auto *sr = reinterpret_cast<StreamRef *>(stream);
    if (!s->streams_.count(sr)) {
        s->faults_.push_back("AEGP_GetNewStreamValue: stream not held");
        return kAegpError;
    }
    // A zero scale would divide by zero below.
    if (time->scale == 0 || (mode != AEGP_LTimeMode_LayerTime && mode != AEGP_LTimeMode_CompTime))
        return kAegpError;
    const Mask *m = s->MaskOf(sr->id);
    if (!m)
        return kAegpError;
    // Logged only after the checks have passed, so rejected reads count in Calls() but do not
    // appear here.
    s->value_reads_.push_back({plugin_id, sr->which, mode, *time, pre_expression});
    double t = static_cast<double>(time->value) / static_cast<double>(time->scale);
    // Keys are in layer time. With a layer starting at 2 s, comp time 50/10 = 5 s reads the keys
    // at 3 s.
    if (mode == AEGP_LTimeMode_CompTime)
        t -= s->scene_.layer.start_seconds;
    *value = AEGP_StreamValue2{};
    // DisposeStreamValue finds its entry through this handle, so the caller must leave it in
    // place.
    value->streamH = stream;
    switch (sr->which) {
    case AEGP_MaskStream_OUTLINE: {
        OutlineVal *o = new OutlineVal{m->outline.At(t)};
        s->outlines_.insert(o);
        value->val.mask = reinterpret_cast<AEGP_MaskOutlineValH>(o);
        break;
    }
    case AEGP_MaskStream_OPACITY:
        value->val.one_d = m->opacity.At(t);
        break;
    case AEGP_MaskStream_FEATHER:
        value->val.two_d = m->feather.At(t);
        break;
    default:
        value->val.one_d = m->expansion.At(t);
        break;
    }
    // A multiset, because one stream may have several live values, each needing its own disposal.
    s->values_.insert(stream);
    return 0;
}

A_Err MaskSuites::DisposeStreamValue(AEGP_StreamValue2 *value)
{
    MaskSuites *s = Active();
    if (!s || !value)
        return kAegpError;
    ++s->calls_["AEGP_DisposeStreamValue"];
    auto it = s->values_.find(value->streamH);
    if (it == s->values_.end()) {
        s->faults_.push_back("AEGP_DisposeStreamValue: value not held");
        return kAegpError;
    }
    // An outline value owns its snapshot; the stream it came from says which.
    auto *sr = reinterpret_cast<StreamRef *>(value->streamH);
    // The stream may have been disposed before its value, so `sr` is dereferenced only if still
    // held; otherwise the set of snapshots decides.
    const bool outline = s->streams_.count(sr) ? sr->which == AEGP_MaskStream_OUTLINE
                                               : s->outlines_.count(reinterpret_cast<OutlineVal *>(value->val.mask));
    if (outline) {
        auto *o = reinterpret_cast<OutlineVal *>(value->val.mask);
        if (!s->outlines_.erase(o)) {
            s->faults_.push_back("AEGP_DisposeStreamValue: outline not held");
            return kAegpError;
        }
        delete o;
    }
    // Erasing by iterator drops one entry; erasing by key would drop every live value of this
    // stream.
    s->values_.erase(it);
    value->val.mask = nullptr;
    return 0;
}

}  // namespace headless
}  // namespace mv
