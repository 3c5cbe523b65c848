// The painting rules every front end applies between a mouse down and its
// mouse up, written once: brush settings from the parameters' values, Alt
// reversing the tool, Alt with Clone picking the clone source, Shift drawing
// a line from where the previous stroke ended, the live commits spaced by the
// stored size, and the final prune and commit. A front end keeps only what
// its host decides: how the mesh is stored (a StrokeStorage), where time
// comes from (the times it passes) and how points reach layer pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "brush_settings.h"
#include "brush_stroke.h"
#include "clone_source.h"
#include "field_store.h"
#include "freeze_shape.h"
#include "tool_numbers.h"

namespace mv {

// The painting parameters as a host holds them: popups 1-based, sliders in
// their own units (pressure 50 is half pressure).
struct PaintValues {
    std::int32_t tool = 1;
    double brush_size = 64.0;
    double brush_pressure = 50.0;
    double brush_hardness = 0.0;
    double turbulent_jitter = 70.0;
    std::int32_t reconstruction_mode = 1;
    bool clone_offset = false;
    std::int32_t mirror_painting = 1;
};

// The brush a stroke paints with on a layer of `layer_w` x `layer_h` with the
// mesh offset (`off_x`, `off_y`): mirror axes on the layer's centre lines in
// field points, and Alt at the mouse down reversing every tool but Clone.
BrushSettings SettingsFromValues(const PaintValues &values, double layer_w, double layer_h, float off_x, float off_y,
                                 bool alt);

// Alt-click with Clone picks the clone source instead of painting.
bool PicksCloneSource(int tool, bool alt);

// Seconds between live commits of a field whose last store took
// `stored_bytes`: bigger fields take longer to store, so they are stored less
// often, from 1/60 s up to 0.25 s.
double LiveCommitInterval(std::uint64_t stored_bytes);

// The field a stroke starts from: the stored mesh, or an empty one when the
// bytes cannot be used; an empty mesh takes the spacing chosen for the layer.
void StartField(const std::uint8_t *bytes, std::size_t size, std::int32_t layer_w, std::int32_t layer_h,
                FieldStore &field);

// Where a front end stores the mesh during a stroke.
class StrokeStorage {
public:
    virtual ~StrokeStorage() = default;
    // Stores the field as the "Distortion Mesh" value; the stored size in
    // bytes, 0 when it could not be stored.
    virtual std::uint64_t Store(const FieldStore &field) = 0;
    // The stroke is about to prune its empty tiles and no store follows: a
    // storage that put off serializing its last Store does it now, so that
    // the stored value is the field as it was stored.
    virtual void BeforePrune(const FieldStore &) {}
};

// What a panel keeps from one stroke to the next.
struct PaintMemory {
    CloneSource clone;
    std::uint8_t last_end_valid = 0;
    float last_end[2] = {0.0f, 0.0f};
};

// Sets the clone source at a field point, as an Alt-click with Clone does.
void SetCloneSource(CloneSource &clone, float x, float y);

// One stroke from its mouse down to its end. Points are field points.
class StrokeSession {
public:
    // `memory` must outlive the session; the field, freeze shape and brush
    // live in it.
    StrokeSession(FieldStore field, const BrushSettings &settings, std::unique_ptr<FreezeShape> freeze,
                  PaintMemory &memory, std::uint32_t stroke_number);
    StrokeSession(const StrokeSession &) = delete;
    StrokeSession &operator=(const StrokeSession &) = delete;

    // The mouse down: the first dab, after a straight line from where the
    // previous stroke ended when `shift` is held and there is one.
    void Begin(float x, float y, bool shift);
    // Stores the field when the first dab changed it; `t` starts the commit
    // clock either way.
    void CommitFirstDab(double t, StrokeStorage &storage);
    // A drag to (x, y), `dt` seconds after the previous sample.
    void DragTo(float x, float y, double dt);
    // A live commit at time `t` when the field changed since the last one
    // and the interval has passed.
    void CommitIfDue(double t, StrokeStorage &storage);
    // The mouse up: empty tiles are pruned and the field is stored once
    // more if it changed since the last store.
    void End(StrokeStorage &storage);

    const FieldStore &field() const { return field_; }
    const BrushSettings &settings() const { return settings_; }
    const BrushStroke &brush() const { return *brush_; }
    std::uint64_t commit_bytes() const { return commit_bytes_; }
    // Stores so far.
    std::size_t commits() const { return commits_; }

private:
    void Commit(double t, StrokeStorage &storage);

    FieldStore field_;
    BrushSettings settings_;
    std::unique_ptr<FreezeShape> freeze_;
    PaintMemory *memory_;
    std::unique_ptr<BrushStroke> brush_;
    double commit_time_ = 0.0;
    std::uint32_t commit_counter_ = 0;
    std::uint64_t commit_bytes_ = 0;
    std::size_t commits_ = 0;
};

}  // namespace mv
