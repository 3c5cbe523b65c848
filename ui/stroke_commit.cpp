/*
 * Carries stroke and brush-size changes into the effect's parameters, opening a host undo group at
 * the first write of a gesture and closing it at the end. StrokeSession::End is given a
 * MeshParamStorage for the last commit, while a resize goes through WriteBrushSize. The undo_open
 * flag in the stroke or resize record links the steps, so a group is ended only if it was opened.
 */
#include "stroke_commit.h"

#include "log.h"
#include "mesh_format.h"
#include "mesh_param.h"
#include "params.h"
#include "platform.h"
#include "suite_scope.h"

namespace mv {
namespace {

constexpr const char *kStrokeUndoName = "Merivane Stroke";
constexpr const char *kBrushSizeUndoName = "Merivane Brush Size";

// 1 exactly when the host opened the group.
std::uint8_t StartUndoGroup(PF_InData *in_data, const char *name)
{
    SuiteScope<AEGP_UtilitySuite13> utility(in_data->pica_basicP, kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13);
    if (!utility || !utility->AEGP_StartUndoGroup)
        return 0;
    return utility->AEGP_StartUndoGroup(name) == 0 ? 1 : 0;
}

}  // namespace

void EndUndoGroup(PF_InData *in_data)
{
    SuiteScope<AEGP_UtilitySuite13> utility(in_data->pica_basicP, kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13);
    if (utility && utility->AEGP_EndUndoGroup)
        utility->AEGP_EndUndoGroup();
}

std::uint64_t MeshParamStorage::Store(const FieldStore &field)
{
    // The flag is a reference into the stroke, so it outlives this storage object. If the host
    // refuses the group, the store still goes ahead and the next one tries again.
    if (!undo_open_)
        undo_open_ = StartUndoGroup(in_data_, kStrokeUndoName);
    // Serialized before anything is touched: running out of memory here
    // leaves the parameter as it was.
    const std::vector<std::uint8_t> bytes = WriteMesh(field);
    PF_ParamDef *mesh = params_[kParamDistortionMesh];
    if (!WriteHandleBytes(in_data_->pica_basicP, &mesh->u.arb_d.value, bytes.data(), bytes.size())) {
        LogMessage("could not store the distortion mesh (%u bytes)", static_cast<unsigned>(bytes.size()));
        return 0;
    }
    mesh->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
    return bytes.size();
}

void EndStroke(PF_InData *in_data, PF_ParamDef *params[], PaintState &state, PF_OutData *out_data)
{
    if (!state.stroke)
        return;
    ActiveStroke &stroke = *state.stroke;
    MeshParamStorage storage(in_data, params, stroke.undo_open);
    // This must run before the flag is tested, since a last store may itself open the group, and
    // before the reset, since storage refers into the stroke.
    stroke.session.End(storage);
    if (stroke.undo_open)
        EndUndoGroup(in_data);
    state.stroke.reset();
    if (out_data)
        out_data->out_flags |= PF_OutFlag_REFRESH_UI;
}

void WriteBrushSize(PF_InData *in_data, PF_ParamDef *params[], BrushResize &resize, double t)
{
    if (!resize.undo_open)
        resize.undo_open = StartUndoGroup(in_data, kBrushSizeUndoName);
    PF_ParamDef *size = params[kParamBrushSize];
    size->u.fs_d.value = resize.size;
    size->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
    // EndResize compares against this value to tell whether a size is still pending.
    resize.written_size = resize.size;
    resize.written_time = t;
}

void EndResize(PF_InData *in_data, PF_ParamDef *params[], PaintState &state)
{
    BrushResize &resize = state.resize;
    if (resize.active != 1)
        return;
    // The pending size is written before the group closes, so it belongs to the same undo step.
    if (!(resize.size == resize.written_size))
        WriteBrushSize(in_data, params, resize, platform::NowSeconds());
    if (resize.undo_open)
        EndUndoGroup(in_data);
    // Back to idle, with undo_open cleared too, so a second call returns early and cannot end the
    // group twice.
    resize = BrushResize();
}

}  // namespace mv
