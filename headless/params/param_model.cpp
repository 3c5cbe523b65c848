// The host's parameter model: each parameter's static value and keyframes,
// values between keyframes (linear for sliders and points, the effect's
// interpolation for arbitrary data, held otherwise), and keyframe edits.
#include "host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace mv {
namespace headless {
namespace {

// b is widened before the subtraction, so opposite extremes cannot overflow 32 bits. From 65536 to
// 131072 at t 0.5 the result is 98304.
PF_Fixed LerpFixed(PF_Fixed a, PF_Fixed b, double t)
{
    return static_cast<PF_Fixed>(std::lround(a + (static_cast<double>(b) - a) * t));
}

}  // namespace

// A copied value union brings its source's string pointer along. This points it back at the text
// owned by p, so it must be repeated whenever p.text changes or p is moved.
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

bool Host::IsArb(A_long index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < params_.size() &&
           params_[index].def.param_type == PF_Param_ARBITRARY_DATA;
}

// For arbitrary data the result is either a handle the parameter still owns or a fresh one from
// interpolation, so pass it to DisposeValue, which tells them apart. Only the value union varies
// with time; the rest is the static definition.
PF_ParamDef Host::ValueAt(A_long index, A_long time)
{
    if (index < 0 || static_cast<std::size_t>(index) >= params_.size())
        throw std::out_of_range("no parameter " + std::to_string(index));
    const Param &p = params_[index];
    PF_ParamDef v = p.def;
    if (p.keys.empty())
        return v;
    // Relies on keys being sorted by time without duplicates. With keys at 0, 10 and 20, time 10
    // gives the key at 20 as `after` and the one at 10 as `left`.
    const auto after = std::upper_bound(p.keys.begin(), p.keys.end(), time,
                                        [](A_long t, const Param::Key &k) { return t < k.time; });
    if (after == p.keys.begin()) {
        v.u = p.keys.front().value.u;
        return v;
    }
    const Param::Key &left = *(after - 1);
    // On a key, or past the last one, the stored value is returned as it is, so no new handle is
    // made.
    if (after == p.keys.end() || left.time == time) {
        v.u = left.value.u;
        return v;
    }
    const Param::Key &right = *after;
    const double t = static_cast<double>(time - left.time) / static_cast<double>(right.time - left.time);
    // Starting from the left key also gives the types without a case below their held value.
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
        if (ArbInterp(left.value.u.arb_d.value, right.value.u.arb_d.value, t, out) != PF_Err_NONE)
            throw std::runtime_error("the effect could not interpolate parameter " + std::to_string(index));
        v.u.arb_d.value = out;
        break;
    }
    default:
        break;  // held until the next keyframe
    }
    return v;
}

void Host::DisposeValue(A_long index, PF_ParamDef &value)
{
    if (!IsArb(index))
        return;
    PF_ArbitraryH h = value.u.arb_d.value;
    // A handle found in the static value or a key is only borrowed. Call this before editing the
    // parameter, because the ownership test reads its present state.
    if (h && !params_[index].Holds(h))
        DisposeArb(h);
    value.u.arb_d.value = nullptr;
}

// The reference points into the parameter's key list or its definition, so inserting or erasing a
// key may invalidate it.
PF_ParamDef &Host::StaticOrKey(A_long index, A_long time, bool keyframe)
{
    Param &p = params_.at(index);
    if (!keyframe)
        return p.def;
    auto it = std::lower_bound(p.keys.begin(), p.keys.end(), time,
                               [](const Param::Key &k, A_long t) { return k.time < t; });
    if (it == p.keys.end() || it->time != time) {
        Param::Key key{time, p.def};
        // The new key must not share the static value's handle: SetValue disposes of the old
        // handle in the slot and would free the one still in use. Other types get the value at
        // that time instead.
        key.value.u.arb_d.value = nullptr;
        if (!IsArb(index))
            key.value.u = ValueAt(index, time).u;
        it = p.keys.insert(it, key);
    }
    return it->value;
}

// Takes ownership of an arbitrary handle in `value`; the caller must not dispose of it or store it
// in a second slot.
void Host::SetValue(A_long index, const PF_ParamDef &value, bool keyframe, A_long time)
{
    arb_known_.clear();
    PF_ParamDef &slot = StaticOrKey(index, time, keyframe);
    if (IsArb(index)) {
        PF_ArbitraryH old = slot.u.arb_d.value;
        slot.u.arb_d.value = value.u.arb_d.value;
        // Storing the same handle again must not free it.
        if (old && old != value.u.arb_d.value)
            DisposeArb(old);
        return;
    }
    slot.u = value.u;
    FixStrings(params_[index], slot);
}

PF_Handle Host::NewHandleWithBytes(const std::vector<std::uint8_t> &bytes)
{
    PF_Handle h = handles_.table()->host_new_handle(bytes.size());
    if (!h)
        throw std::bad_alloc();
    void *data = handles_.table()->host_lock_handle(h);
    if (!data) {
        // The handle is not yet known to anyone else, so it has to be released before throwing.
        handles_.table()->host_dispose_handle(h);
        throw std::runtime_error("cannot lock a new handle");
    }
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    handles_.table()->host_unlock_handle(h);
    return h;
}

// The bytes go into the handle as they are, without the effect's unflatten call, so they must
// already be in its in-memory form.
void Host::SetArbBytes(A_long index, const std::vector<std::uint8_t> &bytes, bool keyframe, A_long time)
{
    PF_Handle h = NewHandleWithBytes(bytes);
    PF_ParamDef v = params_.at(index).def;
    v.u.arb_d.value = h;
    SetValue(index, v, keyframe, time);
}

std::vector<std::uint8_t> Host::ArbBytesAt(A_long index, A_long time)
{
    PF_ParamDef v = ValueAt(index, time);
    std::vector<std::uint8_t> bytes = handles_.Bytes(v.u.arb_d.value);
    // The bytes were copied out above, so an interpolated handle can be released now.
    DisposeValue(index, v);
    return bytes;
}

PF_Err Host::AddKeyframe(A_long index, A_long time)
{
    PF_ParamDef v = ValueAt(index, time);
    if (!IsArb(index)) {
        SetValue(index, v, true, time);
        return PF_Err_NONE;
    }
    // The value may belong to a neighbouring key or the static value. The new key gets its own
    // copy, otherwise two owners would dispose of one handle.
    PF_ArbitraryH copy = nullptr;
    const PF_Err err = ArbCopy(v.u.arb_d.value, copy);
    DisposeValue(index, v);
    if (err != PF_Err_NONE)
        return err;
    v.u.arb_d.value = copy;
    SetValue(index, v, true, time);
    return PF_Err_NONE;
}

// Removes a key when both neighbours equal it; the first and last keys stay. For values A, A, A, B
// the second key goes, leaving A, A, B, so the change to B still begins at the same time.
PF_Err Host::CollapseEqualKeyframes(A_long index)
{
    if (!IsArb(index))
        return PF_Err_NONE;
    arb_known_.clear();
    auto &keys = params_[index].keys;
    std::size_t i = 1;
    while (i + 1 < keys.size()) {
        PF_ArbCompareResult a = PF_ArbCompare_NOT_EQUAL, b = PF_ArbCompare_NOT_EQUAL;
        PF_Err err = ArbCompare(keys[i - 1].value.u.arb_d.value, keys[i].value.u.arb_d.value, a);
        if (err == PF_Err_NONE)
            err = ArbCompare(keys[i].value.u.arb_d.value, keys[i + 1].value.u.arb_d.value, b);
        // Keys removed before the error stay removed.
        if (err != PF_Err_NONE)
            return err;
        if (a == PF_ArbCompare_EQUAL && b == PF_ArbCompare_EQUAL) {
            DisposeArb(keys[i].value.u.arb_d.value);
            // i is not advanced, because the following key has moved into this position and must
            // be tested against the same left neighbour.
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return PF_Err_NONE;
}

PF_Err Host::PrintValue(A_long index, A_long time, std::string &out)
{
    out.clear();
    if (!IsArb(index))
        return PF_Err_BAD_CALLBACK_PARAM;
    PF_ParamDef v = ValueAt(index, time);
    const PF_Err err = ArbPrint(v.u.arb_d.value, out);
    DisposeValue(index, v);
    return err;
}

void Host::DisposeArb(PF_ArbitraryH h)
{
    if (h)
        ArbDispose(h);
}
}  // namespace headless
}  // namespace mv
