/*
 * Records parameter writes as undo steps and plays them back. For a write, SlotBefore supplies the
 * old value and RecordWrite passes it to history_; Undo and Redo take a step and feed its values
 * to RestoreSlot. Plain values are copied at once, but arbitrary data is held as shared byte
 * vectors: arb_known_ caches the bytes of a slot, and arb_dirty_ marks slots written in the step
 * being recorded, whose new bytes FinishStep reads at the end. Adding or removing a keyframe
 * builds a step of its own.
 */
#include "param_undo.h"

namespace mv {
namespace headless {

namespace {
// Gives the fixed value the lowest 32-bit time, so it does not share a key with a keyframe at 0:
// parameter 3 has {3, -2147483648} for its fixed value and {3, 0} for that keyframe.
std::pair<A_long, A_long> SlotKey(A_long index, bool keyframe, A_long time)
{
    return {index, keyframe ? time : -0x7fffffff - 1};
}
}  // namespace

ParamUndo::ParamUndo(ParamModel &params) : params_(params)
{
    history_.on_push = [this](UndoStep &step) { FinishStep(step); };
}

// Saves the bytes that SlotBefore later hands out as the old value, so it must run before the data
// is edited. Slots already cached or dirty are skipped, so repeated calls during a stroke do not
// copy them again.
void ParamUndo::CaptureArbSlots(A_long time)
{
    for (std::size_t i = 0; i < params_.size(); ++i) {
        const A_long index = static_cast<A_long>(i);
        if (!params_.IsArb(index))
            continue;
        const Param &p = params_.params()[i];
        const bool keyframe = !p.keys.empty();
        const Param::Key *key_at = keyframe ? p.KeyAt(time) : nullptr;
        const PF_ParamDef *slot = keyframe ? (key_at ? &key_at->value : nullptr) : &p.def;
        if (!slot)
            continue;  // a write here makes a new keyframe
        const auto key = SlotKey(index, keyframe, time);
        if (arb_known_.count(key) || arb_dirty_.count(key))
            continue;
        arb_known_[key] = std::make_shared<const std::vector<std::uint8_t>>(params_.handles().Bytes(slot->u.arb_d.value));
    }
}

// `existed` is false when the write creates the keyframe; the value is then marked absent, which
// makes Undo remove the key. Without cached bytes the slot is read as it is now.
SlotValue ParamUndo::SlotBefore(A_long index, bool keyframe, bool existed, const PF_ParamDef &slot, A_long time)
{
    SlotValue v;
    v.present = existed;
    if (!existed)
        return v;
    if (params_.IsArb(index)) {
        // Written earlier in the step being recorded, which keeps the first
        // value before.
        if (arb_dirty_.count(SlotKey(index, keyframe, time)))
            return v;
        auto it = arb_known_.find(SlotKey(index, keyframe, time));
        v.bytes = it != arb_known_.end() ? it->second
                                         : std::make_shared<const std::vector<std::uint8_t>>(
                                               params_.handles().Bytes(slot.u.arb_d.value));
    } else {
        v.u = slot.u;
    }
    return v;
}

void ParamUndo::RecordWrite(A_long index, bool keyframe, SlotValue before, const PF_ParamDef &slot, A_long time)
{
    UndoWrite w;
    w.index = index;
    w.keyframe = keyframe;
    w.time = keyframe ? time : 0;
    w.before = std::move(before);
    w.after.present = true;
    if (params_.IsArb(index)) {
        // The bytes are copied once, when the step is complete
        // (FinishStep): a stroke's live commits copy nothing.
        const auto key = SlotKey(index, keyframe, w.time);
        // The cached bytes are out of date after this write. The dirty mark also keeps
        // CaptureArbSlots from caching half-finished data.
        arb_known_.erase(key);
        arb_dirty_.insert(key);
    } else {
        w.after.u = slot.u;
    }
    history_.Record(w, params_.at(index).def.name);
}

void ParamUndo::FinishStep(UndoStep &step)
{
    for (UndoWrite &w : step.writes) {
        if (!params_.IsArb(w.index) || w.after.bytes)
            continue;
        const Param &p = params_.at(w.index);
        const Param::Key *key_at = w.keyframe ? p.KeyAt(w.time) : nullptr;
        const PF_ParamDef *slot = w.keyframe ? (key_at ? &key_at->value : nullptr) : &p.def;
        const auto key = SlotKey(w.index, w.keyframe, w.time);
        // A keyframe that is gone by the end of the step is recorded as absent, so Redo removes it
        // too.
        w.after.present = slot != nullptr;
        if (slot) {
            w.after.bytes = std::make_shared<const std::vector<std::uint8_t>>(params_.handles().Bytes(slot->u.arb_d.value));
            // Shares the vector with the step, so the next write to this slot gets its old value
            // without another copy.
            arb_known_[key] = w.after.bytes;
        }
        arb_dirty_.erase(key);
    }
}

void ParamUndo::RestoreSlot(A_long index, bool keyframe, A_long time, const SlotValue &value)
{
    Param &p = params_.at(index);
    const auto key = SlotKey(index, keyframe, time);
    if (!value.present) {
        // The data handle is disposed of before the erase, since `k` no longer points at this key
        // afterwards.
        if (Param::Key *k = p.KeyAt(time)) {
            if (params_.IsArb(index))
                params_.DisposeArb(k->value.u.arb_d.value);
            p.keys.erase(p.keys.begin() + (k - p.keys.data()));
        }
        arb_known_.erase(key);
        return;
    }
    PF_ParamDef v = p.def;
    if (params_.IsArb(index)) {
        static const std::vector<std::uint8_t> kNone;
        v.u.arb_d.value = params_.NewHandleWithBytes(value.bytes ? *value.bytes : kNone);
    } else {
        v.u = value.u;
    }
    PF_ParamDef &slot = params_.Slot(index, time, keyframe);
    if (params_.IsArb(index)) {
        // The new handle goes in before the old one is disposed of, so the slot does not hold a
        // freed handle in between.
        PF_ArbitraryH old = slot.u.arb_d.value;
        slot.u.arb_d.value = v.u.arb_d.value;
        if (old && old != v.u.arb_d.value)
            params_.DisposeArb(old);
        arb_known_[key] = value.bytes;
    } else {
        slot.u = v.u;
        FixStrings(p, slot);
    }
}

SlotValue ParamUndo::SlotNow(A_long index, const PF_ParamDef &slot)
{
    SlotValue v;
    v.present = true;
    if (params_.IsArb(index))
        v.bytes = std::make_shared<const std::vector<std::uint8_t>>(params_.handles().Bytes(slot.u.arb_d.value));
    else
        v.u = slot.u;
    return v;
}

// Refused while a group is open. If the key already exists this succeeds without adding a step, so
// Undo has nothing empty to take back.
PF_Err ParamUndo::AddKeyframeStep(A_long index, A_long time)
{
    if (history_.GroupOpen())
        return PF_Err_BAD_CALLBACK_PARAM;
    const Param &p = params_.at(index);
    if (p.KeyAt(time))
        return PF_Err_NONE;
    const PF_Err err = params_.AddKeyframe(index, time);
    if (err != PF_Err_NONE)
        return err;
    UndoWrite w;
    w.index = index;
    w.keyframe = true;
    w.time = time;
    if (const Param::Key *k = p.KeyAt(time))
        w.after = SlotNow(index, k->value);
    UndoStep step;
    step.name = "Add Keyframe";
    step.writes.push_back(std::move(w));
    // The set of slots has changed, so cached bytes are dropped and read again when next needed.
    arb_known_.clear();
    history_.AddStep(std::move(step));
    return PF_Err_NONE;
}

PF_Err ParamUndo::RemoveKeyframeStep(A_long index, A_long time)
{
    if (history_.GroupOpen())
        return PF_Err_BAD_CALLBACK_PARAM;
    Param &p = params_.at(index);
    Param::Key *it = p.KeyAt(time);
    if (!it)
        return PF_Err_BAD_CALLBACK_PARAM;
    UndoStep step;
    step.name = "Remove Keyframe";
    UndoWrite key;
    key.index = index;
    key.keyframe = true;
    key.time = time;
    key.before = SlotNow(index, it->value);
    step.writes.push_back(key);
    // With the last key gone, the fixed value takes over. If the key held 70 and the fixed value
    // 20, the second write records 20 before and 70 after, and Undo puts back both the 20 and the
    // key.
    if (p.keys.size() == 1) {
        // The value stays what it was at every time.
        UndoWrite fixed;
        fixed.index = index;
        fixed.before = SlotNow(index, p.def);
        fixed.after = key.before;
        step.writes.push_back(std::move(fixed));
        if (params_.IsArb(index)) {
            // The key's handle passes to the fixed value, so only the old fixed handle is disposed
            // of. The erase below drops the key without freeing its data.
            params_.DisposeArb(p.def.u.arb_d.value);
            p.def.u.arb_d.value = it->value.u.arb_d.value;
        } else {
            p.def.u = it->value.u;
            FixStrings(p, p.def);
        }
    } else if (params_.IsArb(index)) {
        params_.DisposeArb(it->value.u.arb_d.value);
    }
    p.keys.erase(p.keys.begin() + (it - p.keys.data()));
    arb_known_.clear();
    history_.AddStep(std::move(step));
    return PF_Err_NONE;
}

// Goes through the writes from last to first, the reverse of Redo, so the slots pass back through
// the states they came from. Returns false when there is no step to take.
bool ParamUndo::Undo()
{
    UndoStep step;
    if (!history_.TakeUndo(step))
        return false;
    for (auto it = step.writes.rbegin(); it != step.writes.rend(); ++it)
        RestoreSlot(it->index, it->keyframe, it->time, it->before);
    return true;
}

bool ParamUndo::Redo()
{
    UndoStep step;
    if (!history_.TakeRedo(step))
        return false;
    for (const UndoWrite &w : step.writes)
        RestoreSlot(w.index, w.keyframe, w.time, w.after);
    return true;
}

}  // namespace headless
}  // namespace mv
