/*
 * Stores each parameter's static value and time-sorted keyframes, works out values between
 * keyframes and applies edits. Reads go through ValueAt; single-value edits go through SetValue,
 * which finds its target with Slot. A stored arbitrary-data handle belongs to the model, while an
 * interpolated one belongs to whoever called ValueAt and goes back through DisposeValue. Text
 * pointers inside values refer to the owning Param's string, so they are aimed again whenever
 * values are stored or Params move. No destructor returns the handles, so DisposeAll has to run
 * while the effect can still be called.
 */
#include "param_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace mv {
namespace headless {
namespace {

// Works in double, so the difference of two far-apart values cannot overflow the integer type.
// Halves round away from zero: from 0 to 5 at t = 0.5 gives 3, from 0 to -5 gives -3.
PF_Fixed LerpFixed(PF_Fixed a, PF_Fixed b, double t)
{
    return static_cast<PF_Fixed>(std::lround(a + (static_cast<double>(b) - a) * t));
}

}  // namespace

// The pointers last only while `p` stays where it is and its text is unchanged; a short
// std::string may keep its characters inside the object, so even a move can invalidate them.
void FixStrings(const Param &p, PF_ParamDef &v)
{
    if (p.def.param_type == PF_Param_POPUP)
        v.u.pd.namesptr = p.text.c_str();
    else if (p.def.param_type == PF_Param_CHECKBOX)
        v.u.bd.nameptr = p.text.c_str();
    else if (p.def.param_type == PF_Param_BUTTON)
        v.u.button_d.namesptr = p.text.c_str();
}

bool Param::Holds(PF_ArbitraryH h) const
{
    if (h == def.u.arb_d.value)
        return true;
    for (const Key &k : keys)
        if (h == k.value.u.arb_d.value)
            return true;
    return false;
}

const Param::Key *Param::KeyAt(A_long time) const
{
    // Finds the first keyframe not earlier than `time`, which may be a later one: with keys at 10
    // and 20, asking for 15 finds 20, and the time check turns that into null.
    const auto it =
        std::lower_bound(keys.begin(), keys.end(), time, [](const Key &k, A_long t) { return k.time < t; });
    return it != keys.end() && it->time == time ? &*it : nullptr;
}

Param::Key *Param::KeyAt(A_long time)
{
    return const_cast<Key *>(static_cast<const Param &>(*this).KeyAt(time));
}

bool ParamModel::IsArb(A_long index) const
{
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    return index >= 0 && static_cast<std::size_t>(index) < params_.size() &&
           params_[index].def.param_type == PF_Param_ARBITRARY_DATA;
}

PF_ParamDef ParamModel::ValueAt(A_long index, A_long time)
{
    if (index < 0 || static_cast<std::size_t>(index) >= params_.size())
        throw std::out_of_range("no parameter " + std::to_string(index));
    const Param &p = params_[index];
    PF_ParamDef v = p.def;
    if (p.keys.empty())
        return v;
    // First keyframe strictly later than `time`. With keys at 0, 10 and 30, time 15 gives left 10,
    // right 30 and t = 0.25; time 10 gives left 10 and an exact match.
    const auto after = std::upper_bound(p.keys.begin(), p.keys.end(), time,
                                        [](A_long t, const Param::Key &k) { return t < k.time; });
    if (after == p.keys.begin()) {
        v.u = p.keys.front().value.u;
        return v;
    }
    const Param::Key &left = *(after - 1);
    // On or after a keyframe with nothing to blend, arbitrary data returns the stored handle
    // itself, still owned by the model.
    if (after == p.keys.end() || left.time == time) {
        v.u = left.value.u;
        return v;
    }
    const Param::Key &right = *after;
    // Never divides by zero: left.time < time < right.time holds here, so t lies between 0 and 1.
    const double t = static_cast<double>(time - left.time) / static_cast<double>(right.time - left.time);
    v.u = left.value.u;
    switch (p.def.param_type) {
    case PF_Param_FLOAT_SLIDER:
        v.u.fs_d.value = left.value.u.fs_d.value + (right.value.u.fs_d.value - left.value.u.fs_d.value) * t;
        break;
    case PF_Param_POINT:
        v.u.td.x_value = LerpFixed(left.value.u.td.x_value, right.value.u.td.x_value, t);
        v.u.td.y_value = LerpFixed(left.value.u.td.y_value, right.value.u.td.y_value, t);
        break;
    case PF_Param_ARBITRARY_DATA: {
        PF_ArbitraryH out = nullptr;
        if (arb_.ArbInterp(left.value.u.arb_d.value, right.value.u.arb_d.value, t, out) != PF_Err_NONE)
            throw std::runtime_error("the effect could not interpolate parameter " + std::to_string(index));
        v.u.arb_d.value = out;
        break;
    }
    default:
        break;  // held until the next keyframe
    }
    return v;
}

// Gives back only handles the model does not hold. Call it before the parameter's slots change: a
// stored handle replaced in the meantime would no longer be recognised and would be disposed
// twice. Nulling the value makes a repeated call harmless.
void ParamModel::DisposeValue(A_long index, PF_ParamDef &value)
{
    if (!IsArb(index))
        return;
    PF_ArbitraryH h = value.u.arb_d.value;
    if (h && !params_[index].Holds(h))
        DisposeArb(h);
    value.u.arb_d.value = nullptr;
}

// The reference points into the parameter's storage, and adding a keyframe or parameter can
// invalidate it.
PF_ParamDef &ParamModel::Slot(A_long index, A_long time, bool keyframe)
{
    Param &p = at(index);
    if (!keyframe)
        return p.def;
    auto it = std::lower_bound(p.keys.begin(), p.keys.end(), time,
                               [](const Param::Key &k, A_long t) { return k.time < t; });
    if (it == p.keys.end() || it->time != time) {
        Param::Key key{time, p.def};
        // The copied definition carries the static value's handle; keeping it would give one
        // handle two owners.
        key.value.u.arb_d.value = nullptr;
        if (!IsArb(index))
            key.value.u = ValueAt(index, time).u;
        // Inserting at the lower bound keeps the keys sorted, which the binary searches rely on.
        it = p.keys.insert(it, key);
    }
    return it->value;
}

void ParamModel::SetValue(A_long index, const PF_ParamDef &value, bool keyframe, A_long time)
{
    Overwritten();
    PF_ParamDef &slot = Slot(index, time, keyframe);
    if (IsArb(index)) {
        PF_ArbitraryH old = slot.u.arb_d.value;
        slot.u.arb_d.value = value.u.arb_d.value;
        // Storing the handle already in the slot must not dispose it.
        if (old && old != value.u.arb_d.value)
            DisposeArb(old);
        return;
    }
    slot.u = value.u;
    FixStrings(params_[index], slot);
}

PF_Handle ParamModel::NewHandleWithBytes(const std::vector<std::uint8_t> &bytes)
{
    PF_Handle h = handles_.table()->host_new_handle(bytes.size());
    if (!h)
        throw std::bad_alloc();
    void *data = handles_.table()->host_lock_handle(h);
    if (!data) {
        handles_.table()->host_dispose_handle(h);
        throw std::runtime_error("cannot lock a new handle");
    }
    // memcpy must not be given a null source, which an empty vector's data() may be.
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    handles_.table()->host_unlock_handle(h);
    return h;
}

void ParamModel::SetArbBytes(A_long index, const std::vector<std::uint8_t> &bytes, bool keyframe, A_long time)
{
    PF_Handle h = NewHandleWithBytes(bytes);
    PF_ParamDef v = at(index).def;
    v.u.arb_d.value = h;
    SetValue(index, v, keyframe, time);
}

std::vector<std::uint8_t> ParamModel::ArbBytesAt(A_long index, A_long time)
{
    PF_ParamDef v = ValueAt(index, time);
    std::vector<std::uint8_t> bytes = handles_.Bytes(v.u.arb_d.value);
    // Only after the bytes are copied out, since this may free an interpolated handle.
    DisposeValue(index, v);
    return bytes;
}

PF_Err ParamModel::AddKeyframe(A_long index, A_long time)
{
    PF_ParamDef v = ValueAt(index, time);
    if (!IsArb(index)) {
        SetValue(index, v, true, time);
        return PF_Err_NONE;
    }
    // ValueAt may return a handle another slot owns, so the new keyframe needs its own copy. The
    // original is released before SetValue changes the slots, and a failed copy adds no keyframe.
    PF_ArbitraryH copy = nullptr;
    const PF_Err err = arb_.ArbCopy(v.u.arb_d.value, copy);
    DisposeValue(index, v);
    if (err != PF_Err_NONE)
        return err;
    v.u.arb_d.value = copy;
    SetValue(index, v, true, time);
    return PF_Err_NONE;
}

PF_Err ParamModel::CollapseEqualKeyframes(A_long index)
{
    if (!IsArb(index))
        return PF_Err_NONE;
    Overwritten();
    auto &keys = params_[index].keys;
    // Only keys with a neighbour on both sides are candidates, so the first and last stay. For
    // values A A A B the second A goes, then the next A stays because B differs, leaving A A B.
    // After an erase `i` already names the following key. On an error, earlier removals remain.
    std::size_t i = 1;
    while (i + 1 < keys.size()) {
        PF_ArbCompareResult a = PF_ArbCompare_NOT_EQUAL, b = PF_ArbCompare_NOT_EQUAL;
        PF_Err err = arb_.ArbCompare(keys[i - 1].value.u.arb_d.value, keys[i].value.u.arb_d.value, a);
        if (err == PF_Err_NONE)
            err = arb_.ArbCompare(keys[i].value.u.arb_d.value, keys[i + 1].value.u.arb_d.value, b);
        if (err != PF_Err_NONE)
            return err;
        if (a == PF_ArbCompare_EQUAL && b == PF_ArbCompare_EQUAL) {
            DisposeArb(keys[i].value.u.arb_d.value);
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return PF_Err_NONE;
}

PF_Err ParamModel::PrintValue(A_long index, A_long time, std::string &out)
{
    out.clear();
    if (!IsArb(index))
        return PF_Err_BAD_CALLBACK_PARAM;
    PF_ParamDef v = ValueAt(index, time);
    const PF_Err err = arb_.ArbPrint(v.u.arb_d.value, out);
    DisposeValue(index, v);
    return err;
}

void ParamModel::DisposeArb(PF_ArbitraryH h)
{
    // Null is skipped, and the effect's error result is not passed on.
    if (h)
        arb_.ArbDispose(h);
}

void ParamModel::Add(const PF_ParamDef &def)
{
    Param p;
    p.def = def;
    // The effect's strings need not outlive the call; keep our own copies.
    switch (def.param_type) {
    case PF_Param_POPUP:
        p.text = def.u.pd.namesptr ? def.u.pd.namesptr : "";
        break;
    case PF_Param_CHECKBOX:
        p.text = def.u.bd.nameptr ? def.u.bd.nameptr : "";
        break;
    case PF_Param_BUTTON:
        p.text = def.u.button_d.namesptr ? def.u.button_d.namesptr : "";
        break;
    default:
        break;
    }
    params_.push_back(std::move(p));
    // The vector may have moved earlier entries; their pointers follow their strings.
    for (Param &q : params_) {
        FixStrings(q, q.def);
        for (auto &k : q.keys)
            FixStrings(q, k.value);
    }
}

// `keys` must arrive sorted, as nothing here orders them. Old handles are disposed without
// comparing them with the new ones, so no handle may be in both sets.
void ParamModel::Replace(A_long index, const PF_ParamDef &value, std::vector<Param::Key> keys)
{
    Param &p = at(index);
    if (p.def.param_type == PF_Param_ARBITRARY_DATA) {
        for (auto &k : p.keys)
            DisposeArb(k.value.u.arb_d.value);
        DisposeArb(p.def.u.arb_d.value);
        p.def.u.arb_d.value = value.u.arb_d.value;
    } else {
        p.def.u = value.u;
        FixStrings(p, p.def);
    }
    p.keys = std::move(keys);
    for (auto &k : p.keys)
        FixStrings(p, k.value);
}

// Cleared keys and nulled handles make a second call do nothing. Other parameter types keep their
// values and keyframes.
void ParamModel::DisposeAll()
{
    for (Param &p : params_) {
        if (p.def.param_type != PF_Param_ARBITRARY_DATA)
            continue;
        for (auto &k : p.keys)
            DisposeArb(k.value.u.arb_d.value);
        p.keys.clear();
        DisposeArb(p.def.u.arb_d.value);
        p.def.u.arb_d.value = nullptr;
        DisposeArb(p.def.u.arb_d.dephault);
        p.def.u.arb_d.dephault = nullptr;
    }
}
}  // namespace headless
}  // namespace mv
