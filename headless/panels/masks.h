// The layer's masks and the AEGP suites that read them: "AEGP Layer Mask
// Suite" v7, "AEGP Mask Outline Suite" v5 and the mask streams of "AEGP
// Stream Suite" v11. Every mask, stream and stream value handed out must be
// disposed; the suites count them as the handle suite counts handles, and
// Leaks() names what is still held.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "merivane_sdk.h"

namespace mv {
namespace headless {

struct Scene;

// A value that may be keyframed over layer time: linear between keys, held
// before the first and after the last; `value` holds without keys.
template <typename T>
struct Animated {
    T value{};
    std::vector<std::pair<double, T>> keys;  // (seconds, value), sorted by time

    Animated() = default;
    Animated(T v) : value(std::move(v)) {}
    void SetKey(double seconds, T v)
    {
        auto it = std::lower_bound(keys.begin(), keys.end(), seconds,
                                   [](const std::pair<double, T> &k, double t) { return k.first < t; });
        if (it != keys.end() && it->first == seconds)
            it->second = std::move(v);
        else
            keys.insert(it, {seconds, std::move(v)});
    }
    T At(double seconds) const;
};

struct MaskOutline {
    // Vertices in layer pixels; tangents relative to their vertex.
    std::vector<AEGP_MaskVertex> vertices;
    bool closed = true;
    // Segments as the host counts them: one per vertex when closed, one
    // fewer when open.
    A_long Segments() const;
};

struct Mask {
    AEGP_MaskIDVal id = 0;
    std::string name;  // as the user sees it: "Mask 1", ...
    bool inverted = false;
    // Keyed outlines blend vertex by vertex when their shapes agree (count
    // and open/closed), else the earlier key holds.
    Animated<MaskOutline> outline;
    Animated<double> opacity{100.0};  // percent
    Animated<AEGP_TwoDVal> feather{AEGP_TwoDVal{0.0, 0.0}};
    Animated<double> expansion{0.0};
};

template <>
double Animated<double>::At(double seconds) const;
template <>
AEGP_TwoDVal Animated<AEGP_TwoDVal>::At(double seconds) const;
template <>
MaskOutline Animated<MaskOutline>::At(double seconds) const;

// A closed polygon of straight segments.
MaskOutline PolygonOutline(const std::vector<std::pair<double, double>> &points);
// A rectangle: four corners, no tangents, clockwise from (x0, y0).
MaskOutline RectangleOutline(double x0, double y0, double x1, double y1);

class MaskSuites {
public:
    MaskSuites(Scene &scene);
    ~MaskSuites();
    MaskSuites(const MaskSuites &) = delete;
    MaskSuites &operator=(const MaskSuites &) = delete;

    const AEGP_LayerMaskSuite7 *layer_mask() const { return &layer_mask_; }
    const AEGP_MaskOutlineSuite5 *outline() const { return &outline_; }
    const AEGP_StreamSuite11 *stream() const { return &stream_; }

    std::size_t LiveMasks() const { return masks_.size(); }
    std::size_t LiveStreams() const { return streams_.size(); }
    std::size_t LiveStreamValues() const { return values_.size(); }
    // What is still held: "2 masks", "1 stream", "1 stream value".
    std::vector<std::string> Leaks() const;
    // Disposals of things not held (twice, never obtained, foreign), and
    // calls on handles already disposed.
    const std::vector<std::string> &Faults() const { return faults_; }
    void ClearFaults() { faults_.clear(); }

    // The named function ("AEGP_GetLayerNumMasks") answers an error.
    void Fail(const std::string &function, bool failing = true);
    // AEGP_GetLayerMaskByIndex fails for this index.
    void FailMaskAt(A_long index) { fail_index_.insert(index); }
    int Calls(const std::string &function) const;
    // The plug-in IDs and times of every stream value read.
    struct ValueRead {
        AEGP_PluginID plugin_id;
        AEGP_MaskStream which;
        AEGP_LTimeMode mode;
        A_Time time;
        A_Boolean pre_expression;
    };
    const std::vector<ValueRead> &value_reads() const { return value_reads_; }

private:
    struct MaskRef {
        AEGP_MaskIDVal id;
    };
    struct StreamRef {
        AEGP_MaskIDVal id;
        AEGP_MaskStream which;
    };
    struct OutlineVal {
        MaskOutline outline;
    };

    static MaskSuites *Active();
    bool Enter(const char *function);
    const Mask *MaskOf(AEGP_MaskIDVal id) const;

    static A_Err GetLayerNumMasks(AEGP_LayerH layer, A_long *count);
    static A_Err GetLayerMaskByIndex(AEGP_LayerH layer, A_long index, AEGP_MaskRefH *mask);
    static A_Err DisposeMask(AEGP_MaskRefH mask);
    static A_Err GetMaskInvert(AEGP_MaskRefH mask, A_Boolean *invert);
    static A_Err GetMaskID(AEGP_MaskRefH mask, AEGP_MaskIDVal *id);
    static A_Err IsMaskOutlineOpen(AEGP_MaskOutlineValH outline, A_Boolean *open);
    static A_Err GetMaskOutlineNumSegments(AEGP_MaskOutlineValH outline, A_long *segments);
    static A_Err GetMaskOutlineVertexInfo(AEGP_MaskOutlineValH outline, AEGP_VertexIndex index,
                                          AEGP_MaskVertex *vertex);
    static A_Err GetNewMaskStream(AEGP_PluginID plugin_id, AEGP_MaskRefH mask, AEGP_MaskStream which,
                                  AEGP_StreamRefH *stream);
    static A_Err DisposeStream(AEGP_StreamRefH stream);
    static A_Err GetNewStreamValue(AEGP_PluginID plugin_id, AEGP_StreamRefH stream, AEGP_LTimeMode mode,
                                   const A_Time *time, A_Boolean pre_expression, AEGP_StreamValue2 *value);
    static A_Err DisposeStreamValue(AEGP_StreamValue2 *value);

    Scene &scene_;
    std::set<MaskRef *> masks_;
    std::set<StreamRef *> streams_;
    // Live stream values by their stream; outline values also own a snapshot.
    std::multiset<AEGP_StreamRefH> values_;
    std::set<OutlineVal *> outlines_;
    std::vector<std::string> faults_;
    std::set<std::string> failing_;
    std::set<A_long> fail_index_;
    std::map<std::string, int> calls_;
    std::vector<ValueRead> value_reads_;
    AEGP_LayerMaskSuite7 layer_mask_{};
    AEGP_MaskOutlineSuite5 outline_{};
    AEGP_StreamSuite11 stream_{};
};

}  // namespace headless
}  // namespace mv
