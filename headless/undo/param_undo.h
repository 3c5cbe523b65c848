// The undo bookkeeping of parameter values: what each write of the effect
// changed (the slot's content before and after), undo steps the host makes
// whole (a keyframe added or removed by the user), and putting values back
// on undo and redo. Arbitrary data is held as the bytes of its value handle,
// copied once when a step is complete, so a stroke's live commits copy
// nothing and the history owns no handles.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "merivane_sdk.h"
#include "param_model.h"
#include "undo.h"

namespace mv {
namespace headless {

class ParamUndo {
public:
    // The model must outlive the bookkeeping.
    explicit ParamUndo(ParamModel &params);
    ParamUndo(const ParamUndo &) = delete;
    ParamUndo &operator=(const ParamUndo &) = delete;

    UndoHistory &history() { return history_; }
    const UndoHistory &history() const { return history_; }

    // Before a command at `time`: the bytes of every arbitrary-data slot a
    // write there would replace, as the effect may rewrite a handle in place.
    void CaptureArbSlots(A_long time);
    // A slot's content before a write at `time` (`existed`: false when the
    // write makes a new keyframe).
    SlotValue SlotBefore(A_long index, bool keyframe, bool existed, const PF_ParamDef &slot, A_long time);
    // Records the write of `slot` as it now stands into the history.
    void RecordWrite(A_long index, bool keyframe, SlotValue before, const PF_ParamDef &slot, A_long time);

    // A keyframe the user adds at `time` (holding the value there) or
    // removes, as one undo step ("Add Keyframe", "Remove Keyframe"). Removing
    // the only keyframe leaves its value as the static value. Refused while
    // an undo group is open; adding where a keyframe stands changes nothing.
    PF_Err AddKeyframeStep(A_long index, A_long time);
    PF_Err RemoveKeyframeStep(A_long index, A_long time);
    // The last step's values back, and forward again; false when there is
    // nothing to undo or redo, or a group is open.
    bool Undo();
    bool Redo();

    // Forgets the slots' known bytes (values were replaced outside the
    // history).
    void ForgetKnown() { arb_known_.clear(); }
    // Forgets the known bytes and the slots of the step being recorded.
    void ForgetSlots()
    {
        arb_known_.clear();
        arb_dirty_.clear();
    }
    // An empty history for a new set of parameters.
    void Clear()
    {
        history_.Clear();
        arb_dirty_.clear();
    }

private:
    // Copies the bytes of the arbitrary-data slots the step wrote.
    void FinishStep(UndoStep &step);
    void RestoreSlot(A_long index, bool keyframe, A_long time, const SlotValue &value);
    // The slot's content as it stands, for an undo step.
    SlotValue SlotNow(A_long index, const PF_ParamDef &slot);

    ParamModel &params_;
    UndoHistory history_;
    // Bytes of arbitrary-data slots as last known, keyed by (index, time or
    // a static marker): the value before the effect rewrites a handle in place.
    std::map<std::pair<A_long, A_long>, std::shared_ptr<const std::vector<std::uint8_t>>> arb_known_;
    // Slots written by the step being recorded; their bytes are copied when
    // it completes.
    std::set<std::pair<A_long, A_long>> arb_dirty_;
};

}  // namespace headless
}  // namespace mv
