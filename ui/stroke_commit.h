// Writing a stroke's working field into "Distortion Mesh", and a resize
// drag's size into "Brush Size", each gesture inside one host undo group
// ("Merivane Stroke", "Merivane Brush Size").
#pragma once

#include "merivane_sdk.h"
#include "paint_state.h"

namespace mv {

// "Distortion Mesh" as a stroke's storage: the first store opens the
// stroke's undo group, every store marks the parameter changed.
class MeshParamStorage : public StrokeStorage {
public:
    MeshParamStorage(PF_InData *in_data, PF_ParamDef *params[], std::uint8_t &undo_open)
        : in_data_(in_data), params_(params), undo_open_(undo_open)
    {
    }
    std::uint64_t Store(const FieldStore &field) override;

private:
    PF_InData *in_data_;
    PF_ParamDef **params_;
    std::uint8_t &undo_open_;
};
// Finishes the panel's stroke: last commit when anything changed since the
// previous one, undo group closed, stroke destroyed. `out_data` may be null.
void EndStroke(PF_InData *in_data, PF_ParamDef *params[], PaintState &state, PF_OutData *out_data);

// Writes resize.size into "Brush Size".
void WriteBrushSize(PF_InData *in_data, PF_ParamDef *params[], BrushResize &resize, double t);
// Finishes the panel's resize: a pending size written, undo group closed.
void EndResize(PF_InData *in_data, PF_ParamDef *params[], PaintState &state);

// Ends the host undo group a gesture opened.
void EndUndoGroup(PF_InData *in_data);

}  // namespace mv
