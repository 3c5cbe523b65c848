#include "stroke_player.h"

#include <algorithm>
#include <cmath>

#include "brush_stroke.h"
#include "field_store.h"
#include "mesh_format.h"
#include "params.h"

namespace mvtool {
namespace {

// The live commit interval of a panel's stroke: longer for bigger stored
// meshes, between 1/60 s and 0.25 s.
double CommitInterval(std::uint64_t commit_bytes)
{
    return std::max(std::min(static_cast<double>(commit_bytes) / 48000000.0, 0.25), 1.0 / 60.0);
}

// A popup value limited to its choices, minus 1.
std::int32_t ChoiceNumber(double value, int choices)
{
    const double limited = std::min(std::max(value, 1.0), static_cast<double>(choices));
    return static_cast<std::int32_t>(limited) - 1;
}

}  // namespace

int StrokeTool(const Stroke &stroke)
{
    return ChoiceNumber(stroke.Value(mv::kParamTool), 11);
}

bool CheckStrokeRules(const Stroke &stroke, std::string &error)
{
    if (StrokeTool(stroke) != mv::kToolClone || !stroke.alt)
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
    mv::BrushSettings s;
    s.tool = StrokeTool(stroke);
    s.size = static_cast<float>(stroke.Value(mv::kParamBrushSize));
    s.pressure = static_cast<float>(stroke.Value(mv::kParamBrushPressure) / 100.0);
    s.hardness = static_cast<float>(stroke.Value(mv::kParamBrushHardness) / 100.0);
    s.jitter = static_cast<float>(stroke.Value(mv::kParamTurbulentJitter) / 100.0);
    s.recon_mode = ChoiceNumber(stroke.Value(mv::kParamReconstructionMode), 4);
    s.aligned = stroke.Value(mv::kParamCloneOffset) != 0.0;
    s.mirror_mode = ChoiceNumber(stroke.Value(mv::kParamMirrorPainting), 4);
    s.axis_x = static_cast<float>(file.layer_width / 2.0) - off_x;
    s.axis_y = static_cast<float>(file.layer_height / 2.0) - off_y;
    s.reverse = stroke.alt && s.tool != mv::kToolClone;
    return s;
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
        field_point(stroke.clone_source[0], stroke.clone_source[1], clone_.x, clone_.y);
        clone_.set = 1;
        clone_.aligned_set = 0;
    }
    float px = 0.0f, py = 0.0f;
    field_point(stroke.samples.front().x, stroke.samples.front().y, px, py);
    const int tool = StrokeTool(stroke);
    if (tool >= mv::kToolSelection)
        return;
    if (tool == mv::kToolClone && stroke.alt) {
        clone_.set = 1;
        clone_.x = px;
        clone_.y = py;
        clone_.aligned_set = 0;
        return;
    }

    // Mouse down: the stroke paints on what "Distortion Mesh" holds now.
    mv::FieldStore field;
    if (!mv::ParseMesh(stored_.data(), stored_.size(), field, nullptr))
        field = mv::FieldStore();
    if (!(field.spacing > 0.0f))
        field.spacing = mv::DefaultSpacing(file_.layer_width, file_.layer_height);
    const mv::BrushSettings settings = StrokeSettings(stroke, file_);
    std::string reason;
    const std::unique_ptr<mv::FreezeShape> freeze = StrokeFreezeShape(stroke, file_, reason);
    if (!reason.empty())
        note = "\"freeze\": " + reason + "; painted without a freeze area";
    const std::uint32_t number = stroke.has_stroke_number ? stroke.stroke_number : next_number_;
    ++next_number_;
    mv::BrushStroke brush(field, settings, freeze.get(), &clone_, number);

    // The panel stores the whole field at every commit. Between commits only
    // the size of the last store matters (it spaces the live commits), and
    // a field whose change counter has not moved since a commit still holds
    // what that commit stored, so the bytes are made once, at the end.
    std::uint32_t commit_counter = 0;
    std::uint64_t commit_bytes = 0;
    double commit_time = 0.0;
    bool committed = false;
    const auto commit = [&](double t) {
        ++commits_;
        committed = true;
        commit_bytes = mv::kMeshHeaderSize + mv::kMeshTileRecordSize * field.tiles.size();
        commit_time = t;
        commit_counter = brush.Changes();
    };

    if (stroke.shift && last_end_valid_) {
        brush.Begin(last_end_[0], last_end_[1]);
        brush.DragTo(px, py, 0.0);
    } else {
        brush.Begin(px, py);
    }
    double t = 0.0;
    if (brush.Changes() != 0)
        commit(t);
    last_end_valid_ = true;
    last_end_[0] = px;
    last_end_[1] = py;

    // Drags; the last sample is the mouse up.
    const std::size_t count = stroke.samples.size();
    for (std::size_t k = 1; k < count; ++k) {
        const StrokeSample &s = stroke.samples[k];
        t += s.dt;
        field_point(s.x, s.y, px, py);
        brush.DragTo(px, py, s.dt);
        last_end_[0] = px;
        last_end_[1] = py;
        if (k + 1 < count && brush.Changes() != commit_counter && t - commit_time >= CommitInterval(commit_bytes))
            commit(t);
    }

    // Mouse up: the stroke ends (empty tiles pruned) and is committed once
    // more if it changed since the last commit.
    const bool final_commit = brush.Changes() != commit_counter;
    if (committed && !final_commit)
        stored_ = mv::WriteMesh(field);
    brush.Finish();
    if (final_commit) {
        commit(t);
        stored_ = mv::WriteMesh(field);
    }
}

}  // namespace mvtool
