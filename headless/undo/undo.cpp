/*
 * Gathers single value writes into undo steps and moves finished steps between an undo and a redo
 * stack. Record puts a write into the open group if there is one, otherwise into the loose step of
 * the running command; the end of the outermost group or of the command pushes that step. TakeUndo
 * and TakeRedo hand out a copy, and the caller puts the values back.
 */
#include "undo.h"

#include <algorithm>


namespace mv {
namespace headless {

void UndoHistory::ExpectClosed(const std::string &after_what)
{
    if (depth_ > 0)
        faults_.push_back("undo group \"" + open_.name + "\" still open after " + after_what);
}

void UndoHistory::GroupStarted(const std::string &name)
{
    // Nested groups join the outermost one, as the host's do.
    if (depth_++ == 0) {
        open_ = UndoStep();
        open_.name = name;
        open_.grouped = true;
    }
}

void UndoHistory::GroupEnded()
{
    // Returning here keeps depth_ from going negative, which would make the next start miss its
    // outermost case.
    if (depth_ == 0) {
        faults_.push_back("undo group ended without a start");
        return;
    }
    if (--depth_ > 0)
        return;
    // A group without writes leaves no step, so the redo list survives it.
    if (!open_.writes.empty())
        Push(std::move(open_));
    open_ = UndoStep();
}

void UndoHistory::BeginCommand()
{
    if (in_command_)
        EndCommand();  // the previous command ended by an exception
    in_command_ = true;
    loose_ = UndoStep();
}

void UndoHistory::EndCommand()
{
    in_command_ = false;
    if (!loose_.writes.empty())
        Push(std::move(loose_));
    loose_ = UndoStep();
}

void UndoHistory::Record(const UndoWrite &write, const std::string &param_name)
{
    if (depth_ > 0) {
        Merge(open_, write);
        return;
    }
    if (loose_.writes.empty())
        loose_.name = "Change " + param_name;
    Merge(loose_, write);
    // Outside a command nothing else would close the loose step, so the write becomes a step at
    // once.
    if (!in_command_)
        EndCommand();
}

void UndoHistory::Merge(UndoStep &step, const UndoWrite &write)
{
    // The first `before` stays and only `after` moves on: writes 5 to 7 and 7 to 9 merge into 5 to
    // 9. Static writes match whatever their time.
    for (UndoWrite &w : step.writes)
        if (w.index == write.index && w.keyframe == write.keyframe && (!w.keyframe || w.time == write.time)) {
            w.after = write.after;
            return;
        }
    step.writes.push_back(write);
}

void UndoHistory::Push(UndoStep step)
{
    // Runs before the step is stored, so the history keeps what the callback fills in.
    if (on_push)
        on_push(step);
    steps_.push_back(std::move(step));
    redo_.clear();
}

bool UndoHistory::TakeUndo(UndoStep &out)
{
    if (depth_ > 0)
        return false;  // as the host refuses it while a gesture is recorded
    if (steps_.empty())
        return false;
    out = steps_.back();
    redo_.push_back(std::move(steps_.back()));
    steps_.pop_back();
    return true;
}

bool UndoHistory::TakeRedo(UndoStep &out)
{
    if (depth_ > 0)
        return false;  // as the host refuses it while a gesture is recorded
    if (redo_.empty())
        return false;
    out = redo_.back();
    steps_.push_back(std::move(redo_.back()));
    redo_.pop_back();
    return true;
}

void UndoHistory::Clear()
{
    steps_.clear();
    redo_.clear();
    open_ = UndoStep();
    loose_ = UndoStep();
    depth_ = 0;
}

}  // namespace headless
}  // namespace mv
