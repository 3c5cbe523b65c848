/*
 * Collects parameter writes into undo steps and puts the recorded values back. RecordWrite passes
 * each write to UndoHistory::Record, which merges it into the open group or the current command's
 * loose step; Push completes the step and stores it. Undo and Redo move a step between the two
 * lists and replay its values through RestoreSlot. Arbitrary data is copied late: CaptureArbSlots
 * and SlotBefore must see a value before it changes, and FinishStep reads the result once the step
 * is complete.
 */
#include "undo.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "host.h"

namespace mv {
namespace headless {

// ---- UndoHistory ----

void UndoHistory::ExpectClosed(const std::string &after_what)
{
    // Only reports: the group stays open and later writes still join it.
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
    // Going below zero would make the next start look nested, so its step would never be set up.
    if (depth_ == 0) {
        faults_.push_back("undo group ended without a start");
        return;
    }
    if (--depth_ > 0)
        return;
    // An empty group adds no step and therefore leaves the redo list intact.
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
    // An open group takes precedence over the loose step, inside a command or not.
    if (depth_ > 0) {
        Merge(open_, write);
        return;
    }
    // The first parameter written names the step; later writes in the same command join it under
    // that name.
    if (loose_.writes.empty())
        loose_.name = "Change " + param_name;
    Merge(loose_, write);
    // Outside a command nothing will close the step later, so each write becomes a step at once.
    if (!in_command_)
        EndCommand();
}

void UndoHistory::Merge(UndoStep &step, const UndoWrite &write)
{
    // Time counts only for keyframes. The first before value is kept: writes 1 to 2 and then 2 to
    // 3 leave one entry, 1 to 3.
    for (UndoWrite &w : step.writes)
        if (w.index == write.index && w.keyframe == write.keyframe && (!w.keyframe || w.time == write.time)) {
            w.after = write.after;
            return;
        }
    step.writes.push_back(write);
}

void UndoHistory::Push(UndoStep step)
{
    // Runs before the step is stored, so the history holds the completed values.
    if (on_push)
        on_push(step);
    steps_.push_back(std::move(step));
    // A new change makes the undone steps unreachable.
    redo_.clear();
}

bool UndoHistory::TakeUndo(UndoStep &out)
{
    if (depth_ > 0)
        return false;  // as the host refuses it while a gesture is recorded
    if (steps_.empty())
        return false;
    // The caller gets a copy and the original moves to the redo list; arbitrary bytes are shared
    // between them, not duplicated.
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
    // Recorded faults and the in-command flag survive a clear.
    depth_ = 0;
}

// ---- The host's side: what a write changed, and putting values back ----

namespace {
std::pair<A_long, A_long> SlotKey(A_long index, bool keyframe, A_long time)
{
    // Static slots use the lowest 32-bit value as their time, which keeps them apart from a
    // keyframe at time 0.
    return {index, keyframe ? time : -0x7fffffff - 1};
}
}  // namespace

void Host::CaptureArbSlots()
{
    for (std::size_t i = 0; i < params_.size(); ++i) {
        const A_long index = static_cast<A_long>(i);
        if (!IsArb(index))
            continue;
        const Param &p = params_[i];
        const PF_ParamDef *slot = &p.def;
        bool keyframe = false;
        if (!p.keys.empty()) {
            keyframe = true;
            slot = nullptr;
            for (const auto &k : p.keys)
                if (k.time == current_time_)
                    slot = &k.value;
        }
        if (!slot)
            continue;  // a write here makes a new keyframe
        const auto key = SlotKey(index, keyframe, current_time_);
        // A dirty slot already holds a changed value, so capturing it would pass off new bytes as
        // the value before.
        if (arb_known_.count(key) || arb_dirty_.count(key))
            continue;
        arb_known_[key] = std::make_shared<const std::vector<std::uint8_t>>(handles_.Bytes(slot->u.arb_d.value));
    }
}

SlotValue Host::SlotBefore(A_long index, bool keyframe, bool existed, const PF_ParamDef &slot)
{
    SlotValue v;
    v.present = existed;
    if (!existed)
        return v;
    if (IsArb(index)) {
        // Written earlier in the step being recorded, which keeps the first
        // value before.
        if (arb_dirty_.count(SlotKey(index, keyframe, current_time_)))
            return v;
        auto it = arb_known_.find(SlotKey(index, keyframe, current_time_));
        // With nothing cached the slot is read now, which gives the old value only if the caller
        // has not overwritten it yet.
        v.bytes = it != arb_known_.end() ? it->second
                                         : std::make_shared<const std::vector<std::uint8_t>>(
                                               handles_.Bytes(slot.u.arb_d.value));
    } else {
        v.u = slot.u;
    }
    return v;
}

void Host::RecordWrite(A_long index, bool keyframe, SlotValue before, const PF_ParamDef &slot)
{
    UndoWrite w;
    w.index = index;
    w.keyframe = keyframe;
    w.time = keyframe ? current_time_ : 0;
    w.before = std::move(before);
    w.after.present = true;
    if (IsArb(index)) {
        // The bytes are copied once, when the step is complete
        // (FinishStep): a stroke's live commits copy nothing.
        const auto key = SlotKey(index, keyframe, w.time);
        // The cached bytes no longer match the slot; the dirty mark keeps it from being captured
        // again until FinishStep has read it.
        arb_known_.erase(key);
        arb_dirty_.insert(key);
    } else {
        w.after.u = slot.u;
    }
    undo_.Record(w, params_[index].def.name);
}

void Host::FinishStep(UndoStep &step)
{
    for (UndoWrite &w : step.writes) {
        // Writes made with SlotNow already carry their bytes and need no second read.
        if (!IsArb(w.index) || w.after.bytes)
            continue;
        const Param &p = params_[w.index];
        const PF_ParamDef *slot = w.keyframe ? nullptr : &p.def;
        for (const auto &k : p.keys)
            if (w.keyframe && k.time == w.time)
                slot = &k.value;
        const auto key = SlotKey(w.index, w.keyframe, w.time);
        // The keyframe may be gone by the time the step completes; the write then records an
        // absent slot, and redo removes the key.
        w.after.present = slot != nullptr;
        if (slot) {
            w.after.bytes = std::make_shared<const std::vector<std::uint8_t>>(handles_.Bytes(slot->u.arb_d.value));
            // The step and the cache share one buffer, so the next step's before value costs no
            // copy.
            arb_known_[key] = w.after.bytes;
        }
        arb_dirty_.erase(key);
    }
}

void Host::RestoreSlot(A_long index, bool keyframe, A_long time, const SlotValue &value)
{
    Param &p = params_.at(index);
    const auto key = SlotKey(index, keyframe, time);
    if (!value.present) {
        for (auto it = p.keys.begin(); it != p.keys.end(); ++it)
            if (it->time == time) {
                // The key holds the only handle to its data here, so it is disposed before the key
                // is erased.
                if (IsArb(index))
                    DisposeArb(it->value.u.arb_d.value);
                p.keys.erase(it);
                break;
            }
        arb_known_.erase(key);
        return;
    }
    PF_ParamDef v = p.def;
    if (IsArb(index)) {
        static const std::vector<std::uint8_t> kNone;
        // The slot gets a fresh handle and the step keeps its bytes, so the same step can be
        // undone and redone repeatedly.
        v.u.arb_d.value = NewHandleWithBytes(value.bytes ? *value.bytes : kNone);
    } else {
        v.u = value.u;
    }
    PF_ParamDef &slot = StaticOrKey(index, time, keyframe);
    if (IsArb(index)) {
        PF_ArbitraryH old = slot.u.arb_d.value;
        slot.u.arb_d.value = v.u.arb_d.value;
        if (old && old != v.u.arb_d.value)
            DisposeArb(old);
        arb_known_[key] = value.bytes;
    } else {
        slot.u = v.u;
        FixStrings(p, slot);
    }
}

SlotValue Host::SlotNow(A_long index, const PF_ParamDef &slot)
{
    SlotValue v;
    v.present = true;
    if (IsArb(index))
        v.bytes = std::make_shared<const std::vector<std::uint8_t>>(handles_.Bytes(slot.u.arb_d.value));
    else
        v.u = slot.u;
    return v;
}

PF_Err Host::AddKeyframeStep(A_long index, A_long time)
{
    // A group is pushed only when it ends, so a step added now would land ahead of writes made
    // before it.
    if (undo_.GroupOpen())
        return PF_Err_BAD_CALLBACK_PARAM;
    const Param &p = params_.at(index);
    // An existing key counts as success, with no step added and the redo list untouched.
    for (const auto &k : p.keys)
        if (k.time == time)
            return PF_Err_NONE;
    const PF_Err err = AddKeyframe(index, time);
    if (err != PF_Err_NONE)
        return err;
    // The before value stays absent by default, so undoing this step removes the key.
    UndoWrite w;
    w.index = index;
    w.keyframe = true;
    w.time = time;
    for (const auto &k : p.keys)
        if (k.time == time)
            w.after = SlotNow(index, k.value);
    UndoStep step;
    step.name = "Add Keyframe";
    step.writes.push_back(std::move(w));
    arb_known_.clear();
    undo_.AddStep(std::move(step));
    return PF_Err_NONE;
}

PF_Err Host::RemoveKeyframeStep(A_long index, A_long time)
{
    if (undo_.GroupOpen())
        return PF_Err_BAD_CALLBACK_PARAM;
    Param &p = params_.at(index);
    auto it = std::find_if(p.keys.begin(), p.keys.end(), [time](const Param::Key &k) { return k.time == time; });
    if (it == p.keys.end())
        return PF_Err_BAD_CALLBACK_PARAM;
    UndoStep step;
    step.name = "Remove Keyframe";
    UndoWrite key;
    key.index = index;
    key.keyframe = true;
    key.time = time;
    key.before = SlotNow(index, it->value);
    step.writes.push_back(key);
    // Removing the last key hands its value to the static slot. With static 5 and key 8, the step
    // holds key 8 to absent and static 5 to 8.
    if (p.keys.size() == 1) {
        // The value stays what it was at every time.
        UndoWrite fixed;
        fixed.index = index;
        fixed.before = SlotNow(index, p.def);
        fixed.after = key.before;
        step.writes.push_back(std::move(fixed));
        if (IsArb(index)) {
            // SlotNow has copied the old static bytes, so that handle can go. The key's handle
            // changes owner instead of being copied, and must not be disposed with the key.
            DisposeArb(p.def.u.arb_d.value);
            p.def.u.arb_d.value = it->value.u.arb_d.value;
        } else {
            p.def.u = it->value.u;
            FixStrings(p, p.def);
        }
    } else if (IsArb(index)) {
        DisposeArb(it->value.u.arb_d.value);
    }
    // Erased before AddStep, because completing the step looks the key up and would otherwise
    // record it as still present.
    p.keys.erase(it);
    // The static slot may now hold the key's data, which makes bytes cached for it stale.
    arb_known_.clear();
    undo_.AddStep(std::move(step));
    return PF_Err_NONE;
}

bool Host::Undo()
{
    UndoStep step;
    if (!undo_.TakeUndo(step))
        return false;
    // Runs backwards, so after removing a last key the static value returns first and then the
    // key; Redo replays in recorded order.
    for (auto it = step.writes.rbegin(); it != step.writes.rend(); ++it)
        RestoreSlot(it->index, it->keyframe, it->time, it->before);
    return true;
}

bool Host::Redo()
{
    UndoStep step;
    if (!undo_.TakeRedo(step))
        return false;
    for (const UndoWrite &w : step.writes)
        RestoreSlot(w.index, w.keyframe, w.time, w.after);
    return true;
}

}  // namespace headless
}  // namespace mv
