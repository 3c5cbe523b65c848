// The host's parameter model: each parameter's definition as the effect added
// it, its static value and keyframes, values between keyframes (linear for
// sliders and points, the effect's interpolation for arbitrary data, held
// otherwise), and keyframe edits. Arbitrary-data values are handles the
// effect makes and gives back through its arbitrary-data calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "merivane_sdk.h"
#include "suites.h"

namespace mv {
namespace headless {

// One parameter as the effect defined it, with its value over time.
struct Param {
    PF_ParamDef def{};  // as added; u holds the static value
    std::string text;   // owned copy of the popup choices or the label
    struct Key {
        A_long time;
        PF_ParamDef value;  // only u is meaningful
    };
    std::vector<Key> keys;  // sorted by time; empty: the static value holds
    // The keyframe at exactly `time`, or null.
    Key *KeyAt(A_long time);
    const Key *KeyAt(A_long time) const;
    // Whether `h` is the static value's or a keyframe's handle (not one made
    // for a single call, such as an interpolation).
    bool Holds(PF_ArbitraryH h) const;
};

// Points a value's string fields at the parameter's own copy of its text.
void FixStrings(const Param &p, PF_ParamDef &value);

// The effect's arbitrary-data calls the model makes (the host sends them as
// PF_Cmd_ARBITRARY_CALLBACK).
class ArbitraryData {
public:
    virtual PF_Err ArbDispose(PF_ArbitraryH h) = 0;
    virtual PF_Err ArbCopy(PF_ArbitraryH src, PF_ArbitraryH &out) = 0;
    virtual PF_Err ArbInterp(PF_ArbitraryH left, PF_ArbitraryH right, double t, PF_ArbitraryH &out) = 0;
    virtual PF_Err ArbCompare(PF_ArbitraryH a, PF_ArbitraryH b, PF_ArbCompareResult &out) = 0;
    virtual PF_Err ArbPrint(PF_ArbitraryH h, std::string &out) = 0;

protected:
    ~ArbitraryData() = default;
};

class ParamModel {
public:
    // Both must outlive the model.
    ParamModel(ArbitraryData &arb, HandleSuite &handles) : arb_(arb), handles_(handles) {}
    ParamModel(const ParamModel &) = delete;
    ParamModel &operator=(const ParamModel &) = delete;

    const std::vector<Param> &params() const { return params_; }
    std::size_t size() const { return params_.size(); }
    Param &at(A_long index) { return params_.at(static_cast<std::size_t>(index)); }
    const Param &at(A_long index) const { return params_.at(static_cast<std::size_t>(index)); }
    bool IsArb(A_long index) const;
    HandleSuite &handles() { return handles_; }

    // A definition as the effect adds it; its strings are copied.
    void Add(const PF_ParamDef &def);
    // Forgets every parameter (their handles must have been given back).
    void Clear() { params_.clear(); }

    // The value at `time`, as the effect would receive it. For arbitrary
    // data between keyframes the handle is a fresh interpolation owned by
    // the caller (DisposeValue).
    PF_ParamDef ValueAt(A_long index, A_long time);
    void DisposeValue(A_long index, PF_ParamDef &value);
    // The static value, or the keyframe at `time` (made, holding the value
    // there, when there is none; arbitrary data then without a handle).
    PF_ParamDef &Slot(A_long index, A_long time, bool keyframe);
    // Writes u of `value` as the static value, or as a keyframe at `time`
    // when `keyframe`. Arbitrary data: the handle is taken over.
    void SetValue(A_long index, const PF_ParamDef &value, bool keyframe = false, A_long time = 0);
    // Distortion-style parameters: store bytes in a new host handle.
    void SetArbBytes(A_long index, const std::vector<std::uint8_t> &bytes, bool keyframe = false, A_long time = 0);
    std::vector<std::uint8_t> ArbBytesAt(A_long index, A_long time);
    // The static value and keyframes replaced at once (a loaded project);
    // the old handles are given back, the new ones taken over.
    void Replace(A_long index, const PF_ParamDef &value, std::vector<Param::Key> keys);
    // A keyframe at `time` holding a copy (the effect's COPY) of the value there.
    PF_Err AddKeyframe(A_long index, A_long time);
    // Removes the middle of every run of keyframes the effect reports equal.
    PF_Err CollapseEqualKeyframes(A_long index);
    // The effect's text for the value at `time`.
    PF_Err PrintValue(A_long index, A_long time, std::string &out);

    // Gives every arbitrary-data handle back to the effect; afterwards no
    // parameter values remain.
    void DisposeAll();
    void DisposeArb(PF_ArbitraryH h);
    // A new host handle holding `bytes`, owned by the caller.
    PF_Handle NewHandleWithBytes(const std::vector<std::uint8_t> &bytes);

    // Called when SetValue or CollapseEqualKeyframes rewrite values outside
    // the undo history, so what is known of the slots' earlier contents is
    // forgotten.
    std::function<void()> on_overwrite;

private:
    void Overwritten()
    {
        if (on_overwrite)
            on_overwrite();
    }

    ArbitraryData &arb_;
    HandleSuite &handles_;
    std::vector<Param> params_;
};

}  // namespace headless
}  // namespace mv
