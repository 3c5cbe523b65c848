/*
 * Runs one stroke on a field the session owns and decides when that field is stored. The calls go
 * Begin, CommitFirstDab, then DragTo and CommitIfDue as the pointer moves, and finally End.
 * Comparing the brush's change counter with the one saved at the last commit tells whether there
 * is something new to store. PaintMemory carries the clone source and the last end point over to
 * the next stroke.
 */
#include "stroke_session.h"

#include <algorithm>
#include <utility>

#include "mesh_format.h"

namespace mv {
namespace {

constexpr double kMinCommitInterval = 1.0 / 60.0;
constexpr double kMaxCommitInterval = 0.25;
// Stored bytes per second of live-commit interval.
constexpr double kCommitBytesPerSecond = 48000000.0;

float Percent(double value) { return static_cast<float>(value / 100.0); }

}  // namespace

BrushSettings SettingsFromValues(const PaintValues &values, double layer_w, double layer_h, float off_x, float off_y,
                                 bool alt)
{
    BrushSettings s;
    s.tool = ToolFromPopup(values.tool);
    s.size = static_cast<float>(values.brush_size);
    s.pressure = Percent(values.brush_pressure);
    s.hardness = Percent(values.brush_hardness);
    s.jitter = Percent(values.turbulent_jitter);
    s.recon_mode = PopupChoice(values.reconstruction_mode, kReconstructionModeCount);
    s.aligned = values.clone_offset;
    s.mirror_mode = PopupChoice(values.mirror_painting, kMirrorModeCount);
    // Subtracting the mesh offset turns the layer's centre into field points: a width of 1920 with
    // an offset of 10 puts the axis at 950.
    s.axis_x = static_cast<float>(layer_w / 2.0) - off_x;
    s.axis_y = static_cast<float>(layer_h / 2.0) - off_y;
    s.reverse = alt && s.tool != kToolClone;
    return s;
}

bool PicksCloneSource(int tool, bool alt) { return tool == kToolClone && alt; }

double LiveCommitInterval(std::uint64_t stored_bytes)
{
    // 4.8 million bytes give 0.1 s. Below 800,000 bytes the 1/60 s floor applies, and from 12
    // million the 0.25 s cap; a store that reported 0 bytes gets the floor.
    return std::max(std::min(static_cast<double>(stored_bytes) / kCommitBytesPerSecond, kMaxCommitInterval),
                    kMinCommitInterval);
}

void StartField(const std::uint8_t *bytes, std::size_t size, std::int32_t layer_w, std::int32_t layer_h,
                FieldStore &field)
{
    if (!bytes || !ParseMesh(bytes, size, field, nullptr)) {
        // Clears whatever a failed parse may have left; the zero spacing makes the test below
        // choose the default.
        field.Clear();
        field.spacing = 0.0f;
    }
    if (!(field.spacing > 0.0f))
        field.spacing = DefaultSpacing(layer_w, layer_h);
}

void SetCloneSource(CloneSource &clone, float x, float y)
{
    clone.set = 1;
    clone.x = x;
    clone.y = y;
    clone.aligned_set = 0;
}

StrokeSession::StrokeSession(FieldStore field, const BrushSettings &settings, std::unique_ptr<FreezeShape> freeze,
                             PaintMemory &memory, std::uint32_t stroke_number)
    : field_(std::move(field)), settings_(settings), freeze_(std::move(freeze)), memory_(&memory)
{
    // The brush works on the session's own members through the freeze pointer and field, so it is
    // created after them. Being declared after them, it is also destroyed first.
    brush_ = std::make_unique<BrushStroke>(field_, settings_, freeze_.get(), &memory.clone, stroke_number);
}

void StrokeSession::Begin(float x, float y, bool shift)
{
    // The joining line is an ordinary drag from the old end point with no elapsed time. Without a
    // previous stroke, Shift has no effect.
    if (shift && memory_->last_end_valid) {
        brush_->Begin(memory_->last_end[0], memory_->last_end[1]);
        brush_->DragTo(x, y, 0.0);
    } else {
        brush_->Begin(x, y);
    }
    memory_->last_end_valid = 1;
    memory_->last_end[0] = x;
    memory_->last_end[1] = y;
}

void StrokeSession::CommitFirstDab(double t, StrokeStorage &storage)
{
    // Set even when nothing is stored, so the first live commit is timed from the mouse down.
    commit_time_ = t;
    if (brush_->Changes() != 0)
        Commit(t, storage);
}

void StrokeSession::DragTo(float x, float y, double dt)
{
    brush_->DragTo(x, y, dt);
    memory_->last_end[0] = x;
    memory_->last_end[1] = y;
}

void StrokeSession::CommitIfDue(double t, StrokeStorage &storage)
{
    if (brush_->Changes() != commit_counter_ && t - commit_time_ >= LiveCommitInterval(commit_bytes_))
        Commit(t, storage);
}

void StrokeSession::End(StrokeStorage &storage)
{
    // Read before Finish, so the choice between BeforePrune and a final commit rests on painting
    // alone. BeforePrune has to run while the field still has its empty tiles.
    const bool changed = brush_->Changes() != commit_counter_;
    if (!changed)
        storage.BeforePrune(field_);
    brush_->Finish();
    // The interval is not checked here, so the last changes are stored however recent the previous
    // commit was.
    if (changed)
        Commit(commit_time_, storage);
}

void StrokeSession::Commit(double t, StrokeStorage &storage)
{
    commit_bytes_ = storage.Store(field_);
    commit_time_ = t;
    // Saved whatever size Store returned, so a store that failed is not repeated until the field
    // changes again.
    commit_counter_ = brush_->Changes();
    ++commits_;
}

}  // namespace mv
