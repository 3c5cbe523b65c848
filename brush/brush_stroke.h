// One stroke of the brush: cuts the mouse path into dabs and sub-steps and
// applies every tool's node rule to the field, mirrored and frozen as set.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "band_workers.h"
#include "brush_settings.h"
#include "clone_source.h"
#include "coverage_cache.h"
#include "dab_lanes.h"
#include "field_store.h"
#include "freeze_shape.h"
#include "lane_reads.h"
#include "mirror_merge.h"

namespace mv {

struct DabContext;
struct BrushStrokeTestAccess;

// Nodes of one band whose field reads wait to be evaluated together: each
// node's relaxing gain, value when the sub-step began, and the offset its
// rule reads U at (see ToolNodeValue).
struct PendingNodes {
    static constexpr int kCapacity = 128;
    int count = 0;
    std::int32_t i[kCapacity], j[kCapacity];
    float gain[kCapacity], cur_x[kCapacity], cur_y[kCapacity], ox[kCapacity], oy[kCapacity];
    float sx[kCapacity], sy[kCapacity];  // where U is read: the node moved by the offset
    float ux[kCapacity], uy[kCapacity];
    float *node[kCapacity];  // the node in the store, null where its tile is absent

    void Add(std::int32_t ni, std::int32_t nj, float *at, float g, float cx, float cy, float nx, float ny,
             float offx, float offy)
    {
        const int k = count++;
        node[k] = at;
        i[k] = ni;
        j[k] = nj;
        gain[k] = g;
        cur_x[k] = cx;
        cur_y[k] = cy;
        ox[k] = offx;
        oy[k] = offy;
        sx[k] = nx + offx;
        sy[k] = ny + offy;
    }
};

// Sub-steps a dab of length dt takes with `copies` mirror copies.
int SubStepCount(const BrushSettings &settings, double dt, std::size_t copies);

class BrushStroke {
public:
    // `store`, `freeze` and `clone_source` must outlive the stroke.
    BrushStroke(FieldStore &store, const BrushSettings &settings, const FreezeShape *freeze,
                CloneSource *clone_source, std::uint32_t stroke_number);
    ~BrushStroke();
    BrushStroke(const BrushStroke &) = delete;
    BrushStroke &operator=(const BrushStroke &) = delete;

    void Begin(float x, float y);
    // `elapsed`: seconds since the previous DragTo or Begin; 0 for a
    // programmatic line.
    void DragTo(float x, float y, double elapsed);
    void Finish();

    std::uint32_t Changes() const { return changes_; }
    bool Modified() const { return modified_; }
    const BrushSettings &Settings() const { return settings_; }

    // The hardware thread count large dabs plan their bands for; 0 (the
    // default) asks the system. The result does not depend on it.
    void SetHardwareThreads(unsigned count) { hardware_threads_ = count; }

private:
    // Tests reach the thread plan, the coverage cache and the read path.
    friend struct BrushStrokeTestAccess;

    void PrepareWindows();
    void Dab(float x, float y, float mx, float my, double dt);
    void CopyDab(const MirrorCopy &copy, float x, float y, float mx, float my, double dt);
    void GatherWindow(const DabContext &dab);
    void UpdateRows(const DabContext &dab, std::int32_t i0, std::int32_t i1, std::int32_t ja, std::int32_t jb,
                    std::vector<NodeWrite> &writes, std::vector<CoverageCache::Entry> *coverage_out,
                    std::int64_t *stored);
    void FinishPending(const DabContext &dab, PendingNodes &pending, std::vector<NodeWrite> &writes,
                       std::int64_t *stored) const;
    std::vector<NodeWrite> &TakeWriteList();
    bool MergeWrites();
    bool MergeCombinedWrites();
    bool HasWrites() const;
    CopyWrites AllCopyWrites() const;
    int CopyRowBands(std::int64_t &j_min, std::int64_t &j_max) const;

    FieldStore *store_;
    BrushSettings settings_;
    const FreezeShape *freeze_;
    CloneSource *clone_source_;
    std::uint32_t seed_;
    std::vector<MirrorCopy> copies_;
    std::vector<std::size_t> copy_first_list_;  // write lists of copy k: [first[k], first[k + 1])
    std::vector<NodeWrite> merged_;
    // Each row band's combined writes, or its writes left for new tiles.
    std::vector<std::vector<NodeWrite>> merged_bands_;
    float last_x_ = 0.0f, last_y_ = 0.0f;
    float dir_x_ = 0.0f, dir_y_ = 0.0f;
    bool dir_valid_ = false;
    float clone_off_x_ = 0.0f, clone_off_y_ = 0.0f;
    bool clone_active_ = false;
    double time_ = 0.0;
    bool modified_ = false;
    std::uint32_t changes_ = 0;
    std::vector<std::vector<NodeWrite>> write_lists_;
    std::size_t write_lists_used_ = 0;
    // Writes this sub-step's dab stored as it went (see CopyDab), and each
    // band's share of them.
    std::int64_t stored_in_place_ = 0;
    // Whether this sub-step's dab stored as it went: then every write left
    // for the merge needs a tile the store does not hold yet.
    bool dab_in_place_ = false;
    std::vector<std::int64_t> band_stored_;
    CoverageCache coverage_cache_;
    std::vector<std::vector<CoverageCache::Entry>> coverage_lists_;  // one per band
    std::unique_ptr<BandWorkers> workers_;
    unsigned hardware_threads_ = 0;
    // Threads the most recent copy dab ran on (1: calling thread only).
    int last_band_count_ = 0;
    FieldWindow window_;
    // The window's tiles copied for the node rules' reads in the kernel's
    // lanes; not ready: this dab's nodes read one by one.
    LaneReads lane_reads_;
    // Node rules read the store itself instead of a window of tiles gathered
    // per dab (the results are the same).
    bool plain_reads_ = false;
    // The form of the dab node arithmetic the CPU kernel choice ran when the
    // stroke began.
    DabRunFn dab_run_;
    // A band that throws after computing its writes (-1: none).
    int failing_band_ = -1;
    // Tiles the windows of this sub-step's copies covered, for the merge's
    // reads: x0 > x1 when none.
    TileBoundsRect copy_tiles_;
};

}  // namespace mv
