// Commands the host sends: registration, global and parameter setup, the
// user's parameter changes, and any command with the parameter values at the
// current time, whose changed values the host takes back into its model.
#include "host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace mv {
namespace headless {

PF_Err Host::Register(Registration &out)
{
    out = Registration();
    // The lambda captures nothing, so that it converts to a plain function pointer; the
    // Registration reaches it through the opaque pointer instead. Each call overwrites the fields
    // and raises `calls`, so a module that registers twice shows calls = 2 with the second call's
    // values.
    auto cb = [](PF_PluginDataPtr ptr, const A_u_char *name, const A_u_char *match_name, const A_u_char *category,
                 const A_u_char *entry_point, A_long kind, A_long major, A_long minor, A_long reserved,
                 const A_u_char *url) -> PF_Err {
        auto *r = static_cast<Registration *>(ptr);
        auto text = [](const A_u_char *s) { return s ? std::string(reinterpret_cast<const char *>(s)) : std::string(); };
        ++r->calls;
        r->name = text(name);
        r->match_name = text(match_name);
        r->category = text(category);
        r->entry_point = text(entry_point);
        r->support_url = text(url);
        r->kind = kind;
        r->api_major = major;
        r->api_minor = minor;
        r->reserved_info = reserved;
        return PF_Err_NONE;
    };
    return module_.plugin_data_entry()(&out, cb, broker_.basic(), "Merivane headless host", "1.0");
}

PF_Err Host::Main(PF_Cmd cmd, PF_ParamDef **params, PF_LayerDef *output, void *extra, bool private_out)
{
    // Each call gets its own copy of the input record, so renders on several
    // threads never share one.
    PF_InData in;
    {
        // The lock covers both filling the shared record and copying it; released in between,
        // another thread could refill it and this call would get that thread's values.
        std::lock_guard<std::mutex> guard(in_data_lock_);
        FillInData();
        in = in_data_;
    }
    // The host's out_data_ is passed without being cleared, so flags from an earlier command
    // remain unless the caller resets them first. A private record is dropped on return, and only
    // the error code survives.
    if (!private_out)
        return module_.effect_main()(cmd, &in, &out_data_, params, output, extra);
    PF_OutData out{};
    return module_.effect_main()(cmd, &in, &out, params, output, extra);
}

namespace {

// Going down multiplies by num/den and going up by den/num, rounded to the nearest unit. Rounding
// can lose a unit on the way back: at 1/2, 5 becomes 3 and returns as 6. A scale with a zero part
// leaves the value unchanged.
PF_Fixed ScaleToResolution(PF_Fixed v, const PF_RationalScale &s, bool down)
{
    if (s.num == 0 || s.den == 0)
        return v;
    const double f = down ? static_cast<double>(s.num) / s.den : static_cast<double>(s.den) / s.num;
    return static_cast<PF_Fixed>(std::lround(v * f));
}

}  // namespace

PF_Err Host::Send(PF_Cmd cmd, void *extra, PF_LayerDef *output)
{
    const std::size_t n = params_.size();
    std::vector<PF_ParamDef> frame(n);
    // The extra entry stays null, so the pointer array ends with a null pointer and is never
    // empty.
    std::vector<PF_ParamDef *> ptrs(n + 1, nullptr);
    std::vector<PF_ArbitraryH> sent(frame.size(), nullptr);
    std::vector<bool> temp(n, false);
    // This comes before the effect runs, because handles the model holds are sent as they are and
    // not as copies.
    undo_.CaptureArbSlots(current_time_);
    for (std::size_t i = 0; i < n; ++i) {
        frame[i] = ValueAt(static_cast<A_long>(i), current_time_);
        // Events deliver point values at their panel's resolution.
        if (event_downsample_ && frame[i].param_type == PF_Param_POINT) {
            frame[i].u.td.x_value = ScaleToResolution(frame[i].u.td.x_value, event_ds_x_, true);
            frame[i].u.td.y_value = ScaleToResolution(frame[i].u.td.y_value, event_ds_y_, true);
        }
        // Cleared so that a flag found after the call can only come from this command.
        frame[i].uu.change_flags = 0;
        ptrs[i] = &frame[i];
        if (params_.IsArb(static_cast<A_long>(i))) {
            sent[i] = frame[i].u.arb_d.value;
            // A handle the model does not hold was made for this command and has to be given back
            // afterwards, unless the effect flags the parameter and the model takes it over.
            temp[i] = sent[i] && !params_.at(static_cast<A_long>(i)).Holds(sent[i]);
        }
    }
    CommandParams command{&frame, &sent, &temp, {}};
    // Points at a local variable, so it must be reset as soon as the effect returns.
    command_ = &command;
    undo_.history().BeginCommand();
    const PF_Err err = Main(cmd, ptrs.data(), output, extra);
    command_ = nullptr;
    // Runs even when the command failed: flagged values are still adopted and temporary handles
    // still given back. It stays between BeginCommand and EndCommand so that its writes belong to
    // this command's undo bookkeeping.
    AdoptFlagged(command, true);
    std::sort(command.adopted.begin(), command.adopted.end());
    last_changed_ = std::move(command.adopted);
    undo_.history().EndCommand();
    return err;
}

// Can run more than once for a command. Each pass clears the flags it has handled, so a later pass
// takes only new changes, and a parameter flagged again is listed once in `adopted`.
void Host::AdoptFlagged(CommandParams &command, bool returned)
{
    std::vector<PF_ParamDef> &frame = *command.frame;
    std::vector<PF_ArbitraryH> &sent = *command.sent;
    std::vector<bool> &temp = *command.temp;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const A_long index = static_cast<A_long>(i);
        if (frame[i].uu.change_flags & PF_ChangeFlag_CHANGED_VALUE) {
            if (std::find(command.adopted.begin(), command.adopted.end(), index) == command.adopted.end())
                command.adopted.push_back(index);
            // Scaling back to full resolution is done on a copy, so the effect's frame keeps the
            // panel's resolution if the command is still running.
            PF_ParamDef value = frame[i];
            if (event_downsample_ && value.param_type == PF_Param_POINT) {
                value.u.td.x_value = ScaleToResolution(value.u.td.x_value, event_ds_x_, false);
                value.u.td.y_value = ScaleToResolution(value.u.td.y_value, event_ds_y_, false);
            }
            AdoptChanged(index, value, sent[i], temp[i]);
            // Taken now: the value handle belongs to the model from here on.
            frame[i].uu.change_flags &= ~PF_ChangeFlag_CHANGED_VALUE;
            if (params_.IsArb(index)) {
                // The model now owns this handle. Recording it as sent and not temporary keeps the
                // final pass from disposing of it.
                sent[i] = frame[i].u.arb_d.value;
                temp[i] = false;
            }
        } else if (returned && temp[i]) {
            if (frame[i].u.arb_d.value != sent[i])
                params_.DisposeArb(frame[i].u.arb_d.value);
            params_.DisposeArb(sent[i]);
        }
    }
}

void Host::AdoptChanged(A_long index, const PF_ParamDef &changed, PF_ArbitraryH sent, bool sent_is_temp)
{
    Param &p = params_.at(index);
    const bool keyframe = !p.keys.empty();
    // Must be worked out before Slot is called, which is asked for a keyframe at this time whether
    // or not there was one; undo needs to know which it was.
    const bool existed = !keyframe || p.KeyAt(current_time_);
    PF_ParamDef &slot = params_.Slot(index, current_time_, keyframe);
    SlotValue before = undo_.SlotBefore(index, keyframe, existed, slot, current_time_);
    if (params_.IsArb(index)) {
        PF_ArbitraryH now = changed.u.arb_d.value;
        PF_ArbitraryH old = slot.u.arb_d.value;
        // Up to three handles meet here: the one sent, the slot's old one and the effect's new
        // one. If a temporary T was sent and the effect answers N, T and the old handle are
        // disposed of and N is stored. The comparisons with `now` keep a handle that was edited in
        // place from being freed.
        if (sent_is_temp && sent != now)
            params_.DisposeArb(sent);
        if (old && old != now)
            params_.DisposeArb(old);
        slot.u.arb_d.value = now;
    } else {
        slot.u = changed.u;
        FixStrings(p, slot);
    }
    undo_.RecordWrite(index, keyframe, std::move(before), slot, current_time_);
}

PF_Err Host::GlobalSetup()
{
    out_data_.out_flags = 0;
    const PF_Err err = Main(PF_Cmd_GLOBAL_SETUP, nullptr, nullptr, nullptr);
    // Kept apart because later commands overwrite out_data_, while these flags are still needed
    // after setup.
    global_out_flags_ = out_data_.out_flags;
    return err;
}

PF_Err Host::ParamsSetup()
{
    // Closing comes first, because the handles must go back to the effect before Clear drops the
    // parameters that hold them.
    Close();
    undo_.Clear();
    params_.Clear();
    ui_registrations_.clear();
    PF_ParamDef input{};
    input.param_type = PF_Param_LAYER;
    std::strcpy(input.name, "Input");
    // The input layer takes index 0, so the effect's own parameters start at 1.
    params_.Add(input);
    collecting_ = true;
    const PF_Err err = Main(PF_Cmd_PARAMS_SETUP, nullptr, nullptr, nullptr);
    collecting_ = false;
    for (std::size_t i = 0; i < params_.size(); ++i) {
        if (!params_.IsArb(static_cast<A_long>(i)))
            continue;
        // A newly applied effect starts from the effect's own new value.
        PF_ArbitraryH value = nullptr;
        // Skipped when setup failed, so the effect is not asked for new values then.
        if (err == PF_Err_NONE && ArbNew(value) == PF_Err_NONE)
            params_.at(static_cast<A_long>(i)).def.u.arb_d.value = value;
    }
    return err;
}

PF_Err Host::UserChangedParam(A_long index)
{
    PF_UserChangedParamExtra extra{index};
    // Send does not reset the flags, so clearing them here leaves only this command's answer in
    // out_data().
    out_data_.out_flags = 0;
    return Send(PF_Cmd_USER_CHANGED_PARAM, &extra);
}

PF_Err Host::UpdateParamsUI()
{
    out_data_.out_flags = 0;
    return Send(PF_Cmd_UPDATE_PARAMS_UI);
}


}  // namespace headless
}  // namespace mv
