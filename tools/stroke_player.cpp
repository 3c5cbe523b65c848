#include "stroke_player.h"

#include <algorithm>
#include <cmath>

#include "brush_stroke.h"
#include "field_store.h"
#include "mesh_format.h"
#include "param_index.h"

namespace mvtool {
namespace {

// "Distortion Mesh" of a played stroke. Between stores only the size of the
// last one matters (it spaces the live commits), and a field that has not
// changed since a store still holds what that store stored, so the bytes are
// made only when the stroke ends.
class DeferredStorage : public mv::StrokeStorage {
public:
    explicit DeferredStorage(std::vector<std::uint8_t> &stored) : stored_(stored) {}
    std::uint64_t Store(const mv::FieldStore &field) override
    {
        pending_ = &field;
        return mv::kMeshHeaderSize + mv::kMeshTileRecordSize * field.tiles.size();
    }
    void BeforePrune(const mv::FieldStore &field) override
    {
        if (pending_ == &field)
            stored_ = mv::WriteMesh(field);
        pending_ = nullptr;
    }
    // The stroke has ended: what was stored last is the field as it is.
    void Settle()
    {
        if (pending_)
            stored_ = mv::WriteMesh(*pending_);
        pending_ = nullptr;
    }

private:
    std::vector<std::uint8_t> &stored_;
    const mv::FieldStore *pending_ = nullptr;
};

mv::PaintValues StrokeValues(const Stroke &stroke)
{
    const auto popup = [&stroke](mv::ParamIndex index, int choices) {
        const double limited = std::min(std::max(stroke.Value(index), 1.0), static_cast<double>(choices));
        return static_cast<std::int32_t>(limited);
    };
    mv::PaintValues v;
    v.tool = popup(mv::kParamTool, mv::kToolChoiceCount);
    v.brush_size = stroke.Value(mv::kParamBrushSize);
    v.brush_pressure = stroke.Value(mv::kParamBrushPressure);
    v.brush_hardness = stroke.Value(mv::kParamBrushHardness);
    v.turbulent_jitter = stroke.Value(mv::kParamTurbulentJitter);
    v.reconstruction_mode = popup(mv::kParamReconstructionMode, mv::kReconstructionModeCount);
    v.clone_offset = stroke.Value(mv::kParamCloneOffset) != 0.0;
    v.mirror_painting = popup(mv::kParamMirrorPainting, mv::kMirrorModeCount);
    return v;
}

}  // namespace

int StrokeTool(const Stroke &stroke) { return mv::ToolFromPopup(StrokeValues(stroke).tool); }

bool CheckStrokeRules(const Stroke &stroke, std::string &error)
{
    if (!mv::PicksCloneSource(StrokeTool(stroke), stroke.alt))
        return true;
    // Alt-click with Clone picks the source at the click; the panel asks
    // for no drag after it, so nothing else of the stroke would happen.
    if (stroke.has_clone_source) {
        error = "\"clone_source\": an Alt-click with Clone picks the source at the click; give one or the other";
        return false;
    }
    if (stroke.samples.size() != 1) {
        error = "\"samples\": an Alt-click with Clone picks the clone source and paints nothing; it takes one sample";
        return false;
    }
    return true;
}

void MeshOffsetOf(const StrokeFile &file, float &x, float &y)
{
    const auto fixed = [](double v) { return static_cast<double>(std::lround(v * 65536.0)) * (1.0 / 65536.0); };
    x = static_cast<float>(fixed(file.offset[0]));
    y = static_cast<float>(fixed(file.offset[1]));
}

mv::BrushSettings StrokeSettings(const Stroke &stroke, const StrokeFile &file)
{
    float off_x = 0.0f, off_y = 0.0f;
    MeshOffsetOf(file, off_x, off_y);
    return mv::SettingsFromValues(StrokeValues(stroke), file.layer_width, file.layer_height, off_x, off_y,
                                  stroke.alt);
}

std::unique_ptr<mv::FreezeShape> StrokeFreezeShape(const Stroke &stroke, const StrokeFile &file,
                                                   std::string &reason)
{
    reason.clear();
    if (!stroke.has_freeze)
        return nullptr;
    const StrokeFreeze &f = stroke.freeze;
    mv::FreezeMaskData data;
    data.inverted = f.inverted;
    // The host's mask reader: a closed outline of 1 to 99,999 segments
    // flattened to at least three points.
    if (f.closed && !f.vertices.empty() && f.vertices.size() <= 99999) {
        mv::Polygon polygon = mv::FlattenMaskOutline(f.vertices, true);
        if (polygon.size() >= 3)
            data.polygons.push_back(std::move(polygon));
    }
    data.opacity = static_cast<float>(std::max(std::min(f.opacity, 100.0), 0.0) / 100.0);
    data.feather = static_cast<float>(std::max((std::fabs(f.feather[0]) + std::fabs(f.feather[1])) / 2.0, 0.0));
    data.expansion = static_cast<float>(f.expansion);
    if (data.polygons.empty()) {
        reason = "mask is open or empty";
        return nullptr;
    }
    float off_x = 0.0f, off_y = 0.0f;
    MeshOffsetOf(file, off_x, off_y);
    mv::ConvertMaskToField(data, nullptr, off_x, off_y);
    return std::make_unique<mv::FreezeShape>(std::move(data));
}

StrokePlayer::StrokePlayer(const StrokeFile &file, std::vector<std::uint8_t> stored)
    : file_(file), stored_(std::move(stored))
{
    MeshOffsetOf(file_, offset_x_, offset_y_);
}

void StrokePlayer::Play(const Stroke &stroke, std::string &note)
{
    note.clear();
    const auto field_point = [this](double x, double y, float &fx, float &fy) {
        fx = static_cast<float>(x) - offset_x_;
        fy = static_cast<float>(y) - offset_y_;
    };
    if (stroke.has_clone_source) {
        float x = 0.0f, y = 0.0f;
        field_point(stroke.clone_source[0], stroke.clone_source[1], x, y);
        mv::SetCloneSource(memory_.clone, x, y);
    }
    float px = 0.0f, py = 0.0f;
    field_point(stroke.samples.front().x, stroke.samples.front().y, px, py);
    const int tool = StrokeTool(stroke);
    if (tool >= mv::kToolSelection)
        return;
    if (mv::PicksCloneSource(tool, stroke.alt)) {
        mv::SetCloneSource(memory_.clone, px, py);
        return;
    }

    // Mouse down: the stroke paints on what "Distortion Mesh" holds now.
    mv::FieldStore field;
    mv::StartField(stored_.data(), stored_.size(), file_.layer_width, file_.layer_height, field);
    std::string reason;
    std::unique_ptr<mv::FreezeShape> freeze = StrokeFreezeShape(stroke, file_, reason);
    if (!reason.empty())
        note = "\"freeze\": " + reason + "; painted without a freeze area";
    const std::uint32_t number = stroke.has_stroke_number ? stroke.stroke_number : next_number_;
    ++next_number_;
    mv::StrokeSession session(std::move(field), StrokeSettings(stroke, file_), std::move(freeze), memory_, number);
    DeferredStorage storage(stored_);
    session.Begin(px, py, stroke.shift);
    double t = 0.0;
    session.CommitFirstDab(t, storage);

    // Drags; the last sample is the mouse up.
    const std::size_t count = stroke.samples.size();
    for (std::size_t k = 1; k < count; ++k) {
        const StrokeSample &s = stroke.samples[k];
        t += s.dt;
        field_point(s.x, s.y, px, py);
        session.DragTo(px, py, s.dt);
        if (k + 1 < count)
            session.CommitIfDue(t, storage);
    }
    session.End(storage);
    storage.Settle();
    commits_ += session.commits();
}

}  // namespace mvtool
