// The host's undo history. The effect's undo groups (AEGP_StartUndoGroup /
// AEGP_EndUndoGroup of "AEGP Utility Suite") become undo steps holding every
// parameter value written inside them, before and after; a value the effect
// writes outside any group becomes a step of its own. ParamUndo
// (param_undo.h) records the writes into it and puts the values back
// (Host::Undo, Host::Redo). Arbitrary data is held as the bytes of its
// value handle, so the history owns no handles.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "merivane_sdk.h"

namespace mv {
namespace headless {

// The content of one value slot: the static value, or the keyframe at a time.
struct SlotValue {
    bool present = false;  // false: no keyframe at that time
    PF_ParamDefUnion u{};  // every type but arbitrary data
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // arbitrary data
};

struct UndoWrite {
    A_long index = 0;
    bool keyframe = false;  // the keyframe at `time`, else the static value
    A_long time = 0;
    SlotValue before;
    SlotValue after;
};

struct UndoStep {
    std::string name;       // the undo group's name, or "Change <parameter>"
    bool grouped = false;   // made by an undo group
    std::vector<UndoWrite> writes;  // one per slot, in first-write order
};

class UndoHistory {
public:
    // Undoable steps, oldest first, and undone steps, most recent last.
    const std::vector<UndoStep> &steps() const { return steps_; }
    const std::vector<UndoStep> &redo_steps() const { return redo_; }
    // Groups ended without a start, and groups left open after the event
    // that should have closed them.
    const std::vector<std::string> &faults() const { return faults_; }
    void Report(const std::string &fault) { faults_.push_back(fault); }
    void ClearFaults() { faults_.clear(); }

    bool GroupOpen() const { return depth_ > 0; }
    const std::string &OpenGroupName() const { return open_.name; }
    // Reports a group still open, naming what should have closed it.
    void ExpectClosed(const std::string &after_what);

    // ---- Called by the host ----
    void GroupStarted(const std::string &name);
    void GroupEnded();
    // Around each command: writes outside a group become one step. The host
    // takes what the effect wrote before it ends a group into that group.
    void BeginCommand();
    void EndCommand();
    void Record(const UndoWrite &write, const std::string &param_name);
    // Moves the last step to the redo list (or back) and returns it; false
    // when there is none or a group is open.
    // A step the host made whole (a keyframe added or removed by the user).
    void AddStep(UndoStep step) { Push(std::move(step)); }
    bool TakeUndo(UndoStep &out);
    bool TakeRedo(UndoStep &out);
    void Clear();
    // Completes a step as it becomes undoable (the host fills in values it
    // only copies then).
    std::function<void(UndoStep &)> on_push;

private:
    static void Merge(UndoStep &step, const UndoWrite &write);
    void Push(UndoStep step);

    std::vector<UndoStep> steps_;
    std::vector<UndoStep> redo_;
    std::vector<std::string> faults_;
    int depth_ = 0;
    UndoStep open_;
    bool in_command_ = false;
    UndoStep loose_;
};

}  // namespace headless
}  // namespace mv
