// One stroke of the brush: cuts the mouse path into dabs and sub-steps and
// applies every tool's node rule to the field, mirrored and frozen as set.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brush_settings.h"
#include "clone_source.h"
#include "field_store.h"
#include "freeze_shape.h"

namespace mv {

class BandWorkers;
struct DabContext;

// Coverage cache entries of one stroke at most.
constexpr std::size_t kCoverageCacheCap = 0x400000;

// Sub-steps a dab of length dt takes with `copies` mirror copies.
int SubStepCount(const BrushSettings &settings, double dt, std::size_t copies);

// Threads that paint a dab of rows x cols nodes with `hardware_threads`
// hardware threads, each taking several row bands; 1 means the calling
// thread alone.
int BandCount(std::int64_t rows, std::int64_t cols, unsigned hardware_threads);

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
    std::size_t CoverageCacheSize() const { return coverage_cache_.size(); }
    // Threads the most recent copy dab ran on (1: calling thread only).
    int LastBandCount() const { return last_band_count_; }

    // Test hooks: the hardware thread count to plan bands for (0 asks the
    // system), a band that fails after computing its writes (-1: none), and
    // a smaller coverage cache cap.
    void SetHardwareThreads(unsigned count) { hardware_threads_ = count; }
    void SetFailingBand(int band) { failing_band_ = band; }
    void SetCoverageCacheCap(std::size_t cap) { coverage_cap_ = cap; }
    // Test hook: node rules read the store directly instead of through a
    // window of tiles gathered per dab (the results are the same).
    void SetPlainReads(bool plain) { plain_reads_ = plain; }

private:
    struct BandJob;

    void Dab(float x, float y, float mx, float my, double dt);
    void CopyDab(const MirrorCopy &copy, float x, float y, float mx, float my, double dt);
    void GatherWindow(const DabContext &dab);
    void UpdateRows(const DabContext &dab, std::int32_t i0, std::int32_t i1, std::int32_t ja, std::int32_t jb,
                    std::vector<NodeWrite> &writes, std::vector<std::pair<std::uint64_t, float>> *coverage_out);
    std::vector<NodeWrite> &TakeWriteList();
    bool MergeWrites();
    bool MergeCombinedWrites();
    bool HasWrites() const;
    void StoreWrites(const std::vector<NodeWrite> &writes);
    static void RunBand(void *job, int band) noexcept;

    FieldStore *store_;
    BrushSettings settings_;
    const FreezeShape *freeze_;
    CloneSource *clone_source_;
    std::uint32_t seed_;
    std::vector<MirrorCopy> copies_;
    std::vector<std::size_t> copy_first_list_;  // write lists of copy k: [first[k], first[k + 1])
    std::vector<NodeWrite> merged_;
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
    std::unordered_map<std::uint64_t, float> coverage_cache_;
    std::vector<std::vector<std::pair<std::uint64_t, float>>> coverage_lists_;
    std::unique_ptr<BandWorkers> workers_;
    unsigned hardware_threads_ = 0;
    int failing_band_ = -1;
    std::size_t coverage_cap_ = kCoverageCacheCap;
    int last_band_count_ = 0;
    FieldWindow window_;
    bool plain_reads_ = false;
    // Tiles the windows of this sub-step's copies covered, for the merge's
    // reads: x0 > x1 when none.
    TileBoundsRect copy_tiles_;
};

}  // namespace mv
