#include "brush_stroke.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "field_store.h"
#include "mirror.h"
#include "mirror_merge.h"
#include "platform.h"
#include "reconstruction.h"
#include "tool_rules.h"
#include "value_noise.h"

namespace mv {
namespace {

constexpr int kMaxSubSteps = 64;
constexpr int kMaxDabsPerMove = 4096;
constexpr double kBeginDabSeconds = 1.0 / 30.0;
constexpr float kPruneThreshold = 1e-4f;
// Write lists are sized for every node of their rows up front, up to this
// many entries: growing them write by write copied each list about twice.
constexpr std::int64_t kWriteListReserve = std::int64_t(1) << 20;
// A dab whose reads reach more stored tiles than this (32 MiB of nodes)
// reads them node by node instead of copying them into a table.
constexpr std::size_t kMaxTableTiles = 16384;

bool Finite(float v)
{
    return std::isfinite(v);
}

// NaN passes through both comparisons unchanged, so callers test Finite first.
float Clamp(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

// floor/ceil results as node indices; beyond int32 they saturate.
std::int32_t NodeIndex(float v)
{
    // The negated test sends NaN here as well. Both bounds are checked before the cast because
    // converting an out-of-range float to an integer is undefined.
    if (!(v > -2147483648.0f))
        return INT32_MIN;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

}  // namespace

// Divides the dab's total effect, rate times dt, by the most one sub-step may apply, and rounds up
// to 1..64. Where the cap is per copy, the copies share it: rate 3, dt 0.25 and cap 0.5 give
// ceil(1.5) = 2 steps, but with two copies the cap is 0.25 and the result 3.
int SubStepCount(const BrushSettings &s, double dt, std::size_t copies)
{
    const ToolFacts &facts = FactsOf(s.tool);
    const float rate = facts.sub_step_rate * s.pressure;
    if (!(rate > 0.0f))
        return 1;
    const double shared = facts.cap_per_copy && copies >= 2 ? static_cast<double>(copies) : 1.0;
    const double n = std::ceil(static_cast<double>(rate) * dt / (facts.sub_step_cap / shared));
    // Catches NaN as well as a zero dt, so Dab can divide by the count.
    if (!(n >= 1.0))
        return 1;
    return n > kMaxSubSteps ? kMaxSubSteps : static_cast<int>(n);
}

BrushStroke::BrushStroke(FieldStore &store, const BrushSettings &settings, const FreezeShape *freeze,
                         CloneSource *clone_source, std::uint32_t stroke_number)
    : store_(&store),
      settings_(settings),
      freeze_(freeze),
      clone_source_(clone_source),
      seed_(Hash32(stroke_number ^ 0x51ED270Bu)),
      copies_(BuildMirrorCopies(settings.mirror_mode)),
      copy_first_list_(copies_.size() + 1, 0),
      dab_run_(DabRunLanes())
{
    if (!(store.spacing > 0.0f) || !Finite(store.spacing))
        store.spacing = 2.0f;
    BrushSettings &s = settings_;
    if (!Finite(s.size) || s.size < 1.0f)
        s.size = 1.0f;
    s.size = std::min(s.size, 20000.0f);
    s.pressure = Clamp(Finite(s.pressure) ? s.pressure : 0.5f, 0.0f, 1.0f);
    s.hardness = Clamp(Finite(s.hardness) ? s.hardness : 0.0f, 0.0f, 1.0f);
    s.jitter = Clamp(Finite(s.jitter) ? s.jitter : 0.7f, 0.0f, 1.0f);
    if (!Finite(s.axis_x))
        s.axis_x = 0.0f;
    if (!Finite(s.axis_y))
        s.axis_y = 0.0f;
    if (s.tool == kToolClone)
        s.reverse = false;
}

BrushStroke::~BrushStroke() = default;

void BrushStroke::Begin(float x, float y)
{
    if (!Finite(x) || !Finite(y))
        return;
    last_x_ = x;
    last_y_ = y;
    dir_valid_ = false;
    for (MirrorCopy &copy : copies_)
        TakeStartSample(*store_, MirrorX(copy, settings_.axis_x, x), MirrorY(copy, settings_.axis_y, y), copy);

    PrepareWindows();
    clone_active_ = false;
    if (settings_.tool == kToolClone && clone_source_ && clone_source_->set) {
        CloneSource &src = *clone_source_;
        if (settings_.aligned && src.aligned_set) {
            clone_off_x_ = src.off_x;
            clone_off_y_ = src.off_y;
        } else {
            clone_off_x_ = src.x - x;
            clone_off_y_ = src.y - y;
            if (settings_.aligned) {
                src.off_x = clone_off_x_;
                src.off_y = clone_off_y_;
                src.aligned_set = 1;
            }
        }
        clone_active_ = true;
    }
    if (IsStationaryTool(settings_.tool))
        Dab(x, y, 0.0f, 0.0f, kBeginDabSeconds);
}

void BrushStroke::DragTo(float x, float y, double elapsed)
{
    if (!Finite(x) || !Finite(y))
        return;
    // Workers that slept since the last event wake while this thread plans
    // the first dab.
    if (workers_)
        workers_->Warm();
    double c = elapsed > 0.0 ? elapsed : 0.0;  // NaN fails the test too
    c = std::min(c, 0.1);
    const float dx = x - last_x_, dy = y - last_y_;
    const float e = std::sqrt(dx * dx + dy * dy);
    if (e < 0.001f) {
        if (IsStationaryTool(settings_.tool) && c > 0.0)
            Dab(x, y, 0.0f, 0.0f, c);
        return;
    }
    const float radius = settings_.size * 0.5f;
    const float step = std::max(0.1f * radius, 0.5f * store_->spacing);
    const float steps = std::ceil(e / step);
    const int n = !(steps >= 1.0f) ? 1 : (steps > kMaxDabsPerMove ? kMaxDabsPerMove : static_cast<int>(steps));
    dir_x_ = dx / e;
    dir_y_ = dy / e;
    dir_valid_ = true;
    // Dabs that together travel four brush radii count like one second of
    // holding still.
    const double dt = (static_cast<double>(e) / n) * 0.25 / static_cast<double>(std::max(radius, 1.0f)) + c / n;
    const float fn = static_cast<float>(n);
    for (int k = 1; k <= n; ++k) {
        const float fk = static_cast<float>(k);
        Dab(last_x_ + dx * fk / fn, last_y_ + dy * fk / fn, dx / fn, dy / fn, dt);
    }
    last_x_ = x;
    last_y_ = y;
}

// A stroke that changed nothing leaves the store unpruned.
void BrushStroke::Finish()
{
    if (modified_)
        store_->Prune(kPruneThreshold);
}

void BrushStroke::Dab(float x, float y, float mx, float my, double dt)
{
    if (!(settings_.pressure > 0.0f))
        return;
    const int n = SubStepCount(settings_, dt, copies_.size());
    const double sub_dt = dt / n;
    for (int s = 0; s < n; ++s) {
        write_lists_used_ = 0;
        stored_in_place_ = 0;
        dab_in_place_ = false;
        copy_tiles_ = TileBoundsRect();
        for (std::size_t k = 0; k < copies_.size(); ++k) {
            copy_first_list_[k] = write_lists_used_;
            CopyDab(copies_[k], x, y, s == 0 ? mx : 0.0f, s == 0 ? my : 0.0f, sub_dt);
        }
        copy_first_list_[copies_.size()] = write_lists_used_;
        if (copies_.size() >= 2 && IsAdvectingTool(settings_.tool) ? MergeCombinedWrites() : MergeWrites()) {
            modified_ = true;
            ++changes_;
        }
        time_ += 1.5 * sub_dt;
    }
}

// Dabs copy their windows of tiles into storage filled at mouse down, not in
// the first drag event.
void BrushStroke::PrepareWindows()
{
    if (!ToolReadsField(settings_.tool))
        return;
    // A dab's window: its box, widened by what its tool reads around it
    // (about a tenth of the brush for a moving tool's dab), and the
    // interpolation support.
    const double side = std::ceil(static_cast<double>(settings_.size) / static_cast<double>(store_->spacing)) + 1.0;
    const double tiles_across = std::ceil((std::min(side, 1e6) * 1.2 + 4.0) / MV_TILE) + 1.0;
    // It holds no more tiles than the store has.
    const double tiles = std::min({tiles_across * tiles_across, double(kMaxTableTiles), double(store_->tiles.size())});
    lane_reads_.Reserve(static_cast<std::size_t>(tiles));
}

// Hands out the next list, emptied but with its capacity kept. Growing write_lists_ can move the
// lists, so a returned reference holds only until the next call.
std::vector<NodeWrite> &BrushStroke::TakeWriteList()
{
    if (write_lists_used_ == write_lists_.size())
        write_lists_.emplace_back();
    std::vector<NodeWrite> &list = write_lists_[write_lists_used_++];
    list.clear();
    return list;
}

void BrushStroke::CopyDab(const MirrorCopy &copy, float x, float y, float mx, float my, double dt)
{
    DabRequest request;
    request.store = store_;
    request.settings = &settings_;
    request.copy = &copy;
    request.x = x;
    request.y = y;
    request.mx = mx;
    request.my = my;
    request.dt = dt;
    request.dir_valid = dir_valid_;
    request.dir_x = dir_x_;
    request.dir_y = dir_y_;
    request.clone_active = clone_active_;
    request.clone_off_x = clone_off_x_;
    request.clone_off_y = clone_off_y_;
    request.time = time_;
    request.seed = seed_;
    DabContext dab;
    if (!SetupDab(request, dab))
        return;
    if (!Finite(dab.cx) || !Finite(dab.cy))
        return;
    GatherWindow(dab);
    dab.field = &window_;

    const float spacing = store_->spacing;
    const std::int32_t i0 = NodeIndex(std::floor((dab.cx - dab.radius) / spacing));
    const std::int32_t i1 = NodeIndex(std::ceil((dab.cx + dab.radius) / spacing));
    const std::int32_t j0 = NodeIndex(std::floor((dab.cy - dab.radius) / spacing));
    const std::int32_t j1 = NodeIndex(std::ceil((dab.cy + dab.radius) / spacing));
    const std::int64_t cols = static_cast<std::int64_t>(i1) - i0 + 1;
    const std::int64_t rows = static_cast<std::int64_t>(j1) - j0 + 1;
    const unsigned threads = hardware_threads_ != 0 ? hardware_threads_ : platform::ProcessorCount();
    const int count = BandCount(rows, cols, threads);
    last_band_count_ = count;

    // A lone copy whose reads all come from the copied tiles or from tiles
    // beyond them, where no node of the dab lies, stores each node as it
    // goes: no read sees the store's copied tiles, and no other copy writes
    // the same node. (Clone reads a box moved away from its nodes, which the
    // copy may not cover.) The writes that need a new tile wait for the
    // merge; if the dab fails, the copied tiles are put back.
    const bool in_place = copies_.size() == 1 && ToolReadsField(dab.tool) &&
                          lane_reads_.Covers(i0 >> MV_TILE_SHIFT, j0 >> MV_TILE_SHIFT, i1 >> MV_TILE_SHIFT,
                                             j1 >> MV_TILE_SHIFT);
    dab_in_place_ = in_place;

    if (count < 2) {
        if (lane_reads_.Ready())
            lane_reads_.CopyRows(window_, 0, lane_reads_.Rows());
        std::int64_t stored = 0;
        try {
            UpdateRows(dab, i0, i1, j0, j1 + 1, TakeWriteList(), nullptr, in_place ? &stored : nullptr);
        } catch (...) {
            if (in_place)
                lane_reads_.PutBack(*store_);
            throw;
        }
        stored_in_place_ += stored;
        return;
    }

    // Bands are merged in row order whichever thread ran them, so the result
    // does not depend on how many there are.
    const int bands = RowBandCount(count, rows);
    const std::size_t first_list = write_lists_used_;
    for (int k = 0; k < bands; ++k)
        TakeWriteList();
    band_stored_.assign(static_cast<std::size_t>(bands), 0);
    if (coverage_lists_.size() < static_cast<std::size_t>(bands))
        coverage_lists_.resize(static_cast<std::size_t>(bands));
    for (int k = 0; k < bands; ++k)
        coverage_lists_[k].clear();
    if (!workers_)
        workers_.reset(new BandWorkers());

    // Each band's thread copies the tile rows its rows begin, so that the
    // tiles a thread stored in the last dab stay in its cache (copying a
    // small window on this thread alone is quicker, but then the other
    // threads read their rows from this thread's cache).
    if (lane_reads_.Ready()) {
        auto first_tile_row = [&](int band) {
            if (band == 0)
                return std::int32_t(0);
            if (band == bands)
                return lane_reads_.Rows();
            std::int32_t ja, jb;
            BandRows(j0, rows, band, bands, ja, jb);
            const std::int64_t r = ((static_cast<std::int64_t>(ja) + MV_TILE_MASK) >> MV_TILE_SHIFT) - lane_reads_.TopRow();
            return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(r, 0), lane_reads_.Rows()));
        };
        auto copy_rows = [&](int band) { lane_reads_.CopyRows(window_, first_tile_row(band), first_tile_row(band + 1)); };
        workers_->RunBands(count, bands, copy_rows);
    }

    auto band_rows = [&](int band) {
        std::int32_t ja, jb;
        BandRows(j0, rows, band, bands, ja, jb);
        // Neighbouring bands' lists sit side by side, so appending to them
        // in place would have the threads fight over the cache lines that
        // hold the lists' ends: the band appends to lists of its own and
        // hands the storage back.
        std::vector<NodeWrite> writes;
        std::vector<CoverageCache::Entry> coverage;
        std::int64_t stored = 0;
        writes.swap(write_lists_[first_list + band]);
        coverage.swap(coverage_lists_[band]);
        UpdateRows(dab, i0, i1, ja, jb, writes, &coverage, in_place ? &stored : nullptr);
        writes.swap(write_lists_[first_list + band]);
        coverage.swap(coverage_lists_[band]);
        band_stored_[static_cast<std::size_t>(band)] = stored;
        if (band == failing_band_)
            throw std::runtime_error("injected band failure");
    };
    if (!workers_->RunBands(count, bands, band_rows)) {
        if (in_place)
            lane_reads_.PutBack(*store_);
        throw std::bad_alloc();
    }
    for (const std::int64_t stored : band_stored_)
        stored_in_place_ += stored;

    for (int k = 0; k < bands; ++k)
        coverage_cache_.Add(coverage_lists_[k]);
}

// The tiles the dab's node rules will read: the dab's box, moved or widened
// by how far the tool samples from a node, plus the interpolation support.
// Reads that land outside still go to the store, so this only has to be
// right about where most reads land.
void BrushStroke::GatherWindow(const DabContext &dab)
{
    const FieldStore &store = *store_;
    lane_reads_.Clear();
    float lo_x, lo_y, hi_x, hi_y;
    if (!DabReadBox(dab, lo_x, lo_y, hi_x, hi_y)) {
        window_.Reset(store);
        return;
    }
    const float spacing = store.spacing;
    if (plain_reads_ || !Finite(lo_x) || !Finite(hi_x) || !Finite(lo_y) || !Finite(hi_y)) {
        window_.Reset(store);
        return;
    }
    // Clone reads a box moved away from its nodes. When the two boxes lie
    // close together, the window takes in the nodes too, so that the dab
    // can store them as it goes (see CopyDab).
    if (FactsOf(dab.tool).reach == FieldReach::kCloneOffset) {
        const float ux0 = std::min(lo_x, dab.cx - dab.radius), ux1 = std::max(hi_x, dab.cx + dab.radius);
        const float uy0 = std::min(lo_y, dab.cy - dab.radius), uy1 = std::max(hi_y, dab.cy + dab.radius);
        if ((ux1 - ux0) * (uy1 - uy0) <= 2.0f * (hi_x - lo_x) * (hi_y - lo_y)) {
            lo_x = ux0;
            hi_x = ux1;
            lo_y = uy0;
            hi_y = uy1;
        }
    }
    // The 4 x 4 support of a point reaches one node before and two after
    // its cell.
    const std::int64_t n0 = static_cast<std::int64_t>(NodeIndex(std::floor(lo_x / spacing))) - 1;
    const std::int64_t n1 = static_cast<std::int64_t>(NodeIndex(std::ceil(hi_x / spacing))) + 2;
    const std::int64_t m0 = static_cast<std::int64_t>(NodeIndex(std::floor(lo_y / spacing))) - 1;
    const std::int64_t m1 = static_cast<std::int64_t>(NodeIndex(std::ceil(hi_y / spacing))) + 2;
    auto tile = [](std::int64_t n) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(n, INT32_MIN), INT32_MAX) >>
                                         MV_TILE_SHIFT);
    };
    const std::int32_t x0 = tile(n0), y0 = tile(m0), x1 = tile(n1), y1 = tile(m1);
    window_.Gather(store, x0, y0, x1, y1);
    lane_reads_.Plan(window_, kMaxTableTiles);
    TileBoundsRect &all = copy_tiles_;
    const bool first = all.x0 > all.x1;
    all.x0 = first ? x0 : std::min(all.x0, x0);
    all.y0 = first ? y0 : std::min(all.y0, y0);
    all.x1 = first ? x1 : std::max(all.x1, x1);
    all.y1 = first ? y1 : std::max(all.y1, y1);
}

namespace {

// The nodes of row hy (hy2 = hy * hy) from columns i0 .. i1 that lie inside
// the brush, q < 1 computed as the lanes compute it: [ia, ib], false when
// none. q grows with the distance from the centre, so they are the nodes
// around the nearest one.
bool RowInside(std::int32_t i0, std::int32_t i1, float spacing, float cx, float hy2, float inv_r2, std::int32_t &ia,
               std::int32_t &ib)
{
    auto inside = [&](std::int64_t i) {
        const float hx = static_cast<float>(i) * spacing - cx;
        return (hx * hx + hy2) * inv_r2 < 1.0f;
    };
    const std::int64_t near = std::min<std::int64_t>(
        std::max<std::int64_t>(static_cast<std::int64_t>(NodeIndex(std::floor(cx / spacing))), i0), i1);
    std::int64_t seed = INT64_MIN;
    for (std::int64_t i = std::max<std::int64_t>(near - 1, i0); i <= std::min<std::int64_t>(near + 2, i1); ++i)
        if (inside(i)) {
            seed = i;
            break;
        }
    if (seed == INT64_MIN)
        return false;
    // First inside in [i0, seed], last inside in [seed, i1].
    std::int64_t lo = i0, hi = seed;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (inside(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    ia = static_cast<std::int32_t>(lo);
    lo = seed;
    hi = i1;
    while (lo < hi) {
        const std::int64_t mid = hi - (hi - lo) / 2;
        if (inside(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    ib = static_cast<std::int32_t>(lo);
    return true;
}

// Nodes the lanes take at a time.
constexpr int kRunNodes = 128;

}  // namespace

void BrushStroke::UpdateRows(const DabContext &dab, std::int32_t i0, std::int32_t i1, std::int32_t ja,
                             std::int32_t jb, std::vector<NodeWrite> &writes,
                             std::vector<CoverageCache::Entry> *coverage_out, std::int64_t *stored)
{
    const FieldStore &store = *store_;
    const float spacing = store.spacing;
    const FreezeShape *freeze = freeze_ && freeze_->active ? freeze_ : nullptr;
    const std::int64_t nodes = (static_cast<std::int64_t>(jb) - ja) * (static_cast<std::int64_t>(i1) - i0 + 1);
    // Also when the dab stores its nodes as it goes: on fresh ground every
    // write waits for a new tile.
    writes.reserve(static_cast<std::size_t>(std::min(std::max<std::int64_t>(nodes, 0), kWriteListReserve)));
    const bool turbulence = dab.tool == kToolTurbulence;
    ValueNoiseLine4 noise;
    NoiseRowTable noise_table;
    if (turbulence)
        BeginTurbulence(dab, noise);
    DabRun run;
    SetupDabRun(dab, run);
    run.spacing = spacing;
    run.noise = &noise_table;
    float keep[kRunNodes + kDabRunSlack], t[kRunNodes + kDabRunSlack], ox[kRunNodes + kDabRunSlack],
        oy[kRunNodes + kDabRunSlack], gain[kRunNodes + kDabRunSlack];
    for (int k = 0; k < kDabRunSlack; ++k)
        keep[kRunNodes + k] = 0.0f;
    const DabRunOut out{t, ox, oy, gain};
    // With a table of the dab's tiles, the nodes' field reads wait in
    // `pending` and are evaluated together in the kernel's lanes; without
    // one, or for a tool that reads no field, each node reads on its own.
    const bool reads = ToolReadsField(dab.tool);
    const bool together = lane_reads_.Ready() && reads;
    PendingNodes pending;
    for (std::int64_t jj = ja; jj < jb; ++jj) {
        const std::int32_t j = static_cast<std::int32_t>(jj);
        const float ny = static_cast<float>(j) * spacing;
        const float hy = ny - dab.cy;
        const float hy2 = hy * hy;
        std::int32_t ia, ib;
        if (!(hy2 * dab.inv_r2 < 1.0f) || !RowInside(i0, i1, spacing, dab.cx, hy2, dab.inv_r2, ia, ib))
            continue;
        if (turbulence)
            BeginTurbulenceRow(dab, noise, ny);
        run.hy = hy;
        const std::int32_t tj = j >> MV_TILE_SHIFT;
        std::int32_t tile_col = 0;
        float *tile = nullptr;
        bool tile_known = false;
        for (std::int64_t a = ia; a <= ib;) {
            std::int64_t n = std::min<std::int64_t>(kRunNodes, static_cast<std::int64_t>(ib) - a + 1);
            if (turbulence)
                while (!FillNoiseRowTable(dab, noise, static_cast<float>(a) * spacing,
                                          static_cast<float>(a + n - 1) * spacing, noise_table))
                    n = (n + 1) / 2;
            run.i0 = static_cast<std::int32_t>(a);
            run.count = static_cast<std::int32_t>(n);
            run.keep = nullptr;
            if (freeze) {
                coverage_cache_.KeepRun(*freeze, static_cast<std::int32_t>(a), static_cast<std::int32_t>(n), j, spacing,
                                        ny, coverage_out, keep);
                for (std::int64_t k = n; k < n + kDabRunSlack; ++k)
                    keep[k] = 0.0f;
                run.keep = keep;
            }
            dab_run_(run, out);
            for (std::int64_t k = 0; k < n; ++k) {
                if (!(t[k] > 0.0f))
                    continue;
                const std::int32_t i = static_cast<std::int32_t>(a + k);
                const float nx = static_cast<float>(i) * spacing;
                const std::int32_t ti = i >> MV_TILE_SHIFT;
                if (!tile_known || ti != tile_col) {
                    tile = store_->FindTile(MakeTileKey(ti, tj));  // looks up, never adds
                    tile_col = ti;
                    tile_known = true;
                }
                float cur_x = 0.0f, cur_y = 0.0f;
                if (tile) {
                    const int idx = NodeIndexInTile(i, j);
                    cur_x = tile[idx];
                    cur_y = tile[idx + 1];
                }
                if (together) {
                    pending.Add(i, j, tile ? tile + NodeIndexInTile(i, j) : nullptr, gain[k], cur_x, cur_y, nx, ny,
                                ox[k], oy[k]);
                    if (pending.count == PendingNodes::kCapacity)
                        FinishPending(dab, pending, writes, stored);
                    continue;
                }
                float ux = 0.0f, uy = 0.0f;
                if (reads)
                    detail::SampleU(*dab.field, nx + ox[k], ny + oy[k], ux, uy);
                float new_x, new_y, off[2];
                ToolNodeValue(dab, nx, ny, gain[k], cur_x, cur_y, ox[k], oy[k], ux, uy, new_x, new_y, off);
                if (!Finite(new_x) || !Finite(new_y) || (new_x == cur_x && new_y == cur_y))
                    continue;
                writes.push_back({i, j, new_x, new_y, cur_x, cur_y, off[0], off[1]});
            }
            a += n;
        }
    }
    FinishPending(dab, pending, writes, stored);
}

// The pending nodes' reads together, then each node's new value, in the
// order the nodes came.
// With `stored`, a write whose node's tile the store holds is stored at once
// and counted there; the others go to `writes`.
void BrushStroke::FinishPending(const DabContext &dab, PendingNodes &p, std::vector<NodeWrite> &writes,
                                std::int64_t *stored) const
{
    if (p.count == 0)
        return;
    lane_reads_.Read(*store_, p.count, p.sx, p.sy, p.ux, p.uy);
    for (int k = 0; k < p.count; ++k) {
        const float nx = static_cast<float>(p.i[k]) * store_->spacing;
        const float ny = static_cast<float>(p.j[k]) * store_->spacing;
        float new_x, new_y, off[2];
        ToolNodeValue(dab, nx, ny, p.gain[k], p.cur_x[k], p.cur_y[k], p.ox[k], p.oy[k], p.ux[k], p.uy[k], new_x,
                      new_y, off);
        if (!Finite(new_x) || !Finite(new_y) || (new_x == p.cur_x[k] && new_y == p.cur_y[k]))
            continue;
        if (stored && p.node[k]) {
            // What StoreNodeWrites stores for a node nobody else changed.
            p.node[k][0] = SanitizeNodeValue(new_x);
            p.node[k][1] = SanitizeNodeValue(new_y);
            ++*stored;
        } else {
            writes.push_back({p.i[k], p.j[k], new_x, new_y, p.cur_x[k], p.cur_y[k], off[0], off[1]});
        }
    }
    p.count = 0;
}

bool BrushStroke::MergeWrites()
{
    const bool any = HasWrites();
    // The row bands of one copy's dab change no node in common: on the
    // dab's threads, each band stores its writes into the tiles the store
    // holds, and only the writes that need a new tile are left for this
    // thread.
    if (copies_.size() == 1 && last_band_count_ >= 2 && write_lists_used_ >= 2 && !dab_in_place_) {
        auto store_band = [this](int band) { StoreWritesToHeldTiles(*store_, write_lists_[band]); };
        workers_->RunBands(last_band_count_, static_cast<int>(write_lists_used_), store_band);
    }
    // Mirror copies may change one node: row bands store every copy's
    // writes of their rows in copy order, so each node still gets its
    // copies' changes in that order.
    std::int64_t j_min, j_max;
    const int bands = copies_.size() >= 2 ? CopyRowBands(j_min, j_max) : 1;
    if (bands >= 2) {
        if (merged_bands_.size() < static_cast<std::size_t>(bands))
            merged_bands_.resize(static_cast<std::size_t>(bands));
        const CopyWrites writes = AllCopyWrites();
        const std::int64_t rows = j_max - j_min + 1;
        auto store_rows = [&](int band) {
            std::vector<NodeWrite> left;
            left.swap(merged_bands_[static_cast<std::size_t>(band)]);
            StoreCopyWriteRows(*store_, writes, j_min + rows * band / bands, j_min + rows * (band + 1) / bands, left);
            left.swap(merged_bands_[static_cast<std::size_t>(band)]);
        };
        if (!workers_->RunBands(last_band_count_, bands, store_rows))
            throw std::bad_alloc();
        for (int band = 0; band < bands; ++band)
            StoreNodeWrites(*store_, merged_bands_[static_cast<std::size_t>(band)]);
        return any;
    }
    for (std::size_t l = 0; l < write_lists_used_; ++l)
        StoreNodeWrites(*store_, write_lists_[l]);
    return any;
}

bool BrushStroke::MergeCombinedWrites()
{
    // Nodes where copies meet are sampled again, near where the copies read.
    if (copy_tiles_.x0 <= copy_tiles_.x1)
        window_.Gather(*store_, copy_tiles_.x0, copy_tiles_.y0, copy_tiles_.x1, copy_tiles_.y1);
    else
        window_.Reset(*store_);
    const CopyWrites writes = AllCopyWrites();
    // Copies whose dabs ran in bands combine and store in row bands too:
    // no two bands reach a node in common, and the store changes only once
    // every band has combined.
    std::int64_t j_min, j_max;
    const int bands = CopyRowBands(j_min, j_max);
    if (bands < 2) {
        CombineCopyWrites(writes, window_, store_->spacing, merged_);
        StoreNodeWrites(*store_, merged_);
        return HasWrites();
    }
    if (merged_bands_.size() < static_cast<std::size_t>(bands))
        merged_bands_.resize(static_cast<std::size_t>(bands));
    const std::int64_t rows = j_max - j_min + 1;
    auto combine = [&](int band) {
        const std::int64_t j_begin = j_min + rows * band / bands, j_end = j_min + rows * (band + 1) / bands;
        std::vector<NodeWrite> merged;
        merged.swap(merged_bands_[static_cast<std::size_t>(band)]);
        CombineCopyWriteRows(writes, window_, store_->spacing, j_begin, j_end, merged);
        merged.swap(merged_bands_[static_cast<std::size_t>(band)]);
    };
    if (!workers_->RunBands(last_band_count_, bands, combine))
        throw std::bad_alloc();
    auto store_band = [this](int band) { StoreWritesToHeldTiles(*store_, merged_bands_[static_cast<std::size_t>(band)]); };
    workers_->RunBands(last_band_count_, bands, store_band);
    for (int band = 0; band < bands; ++band)
        StoreNodeWrites(*store_, merged_bands_[static_cast<std::size_t>(band)]);
    return HasWrites();
}

CopyWrites BrushStroke::AllCopyWrites() const
{
    CopyWrites writes;
    writes.lists = &write_lists_;
    writes.first = copy_first_list_.data();
    writes.copies = copies_.size();
    return writes;
}

// Row bands for storing this sub-step's writes (1: on this thread alone),
// with the first and last row written.
int BrushStroke::CopyRowBands(std::int64_t &j_min, std::int64_t &j_max) const
{
    j_min = INT64_MAX;
    j_max = INT64_MIN;
    for (std::size_t l = 0; l < write_lists_used_; ++l)
        if (!write_lists_[l].empty()) {
            j_min = std::min<std::int64_t>(j_min, write_lists_[l].front().j);
            j_max = std::max<std::int64_t>(j_max, write_lists_[l].back().j);
        }
    if (last_band_count_ < 2 || j_min > j_max)
        return 1;
    return RowBandCount(last_band_count_, j_max - j_min + 1);
}

bool BrushStroke::HasWrites() const
{
    for (std::size_t l = 0; l < write_lists_used_; ++l)
        if (!write_lists_[l].empty())
            return true;
    return stored_in_place_ > 0;
}

}  // namespace mv
