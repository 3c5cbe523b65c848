/*
 * Runs an effect plug-in without its usual application: it builds the input record, answers the
 * effect's callbacks and keeps the parameter model. Main carries the effect's commands, apart from
 * registration, while Send wraps it for commands that need parameter values, passing a scratch
 * copy and taking back what the effect flagged as changed. Arbitrary-data handles run through all
 * of this: the model owns those in static values and keyframes, and interpolated ones are
 * temporaries that must be disposed through the effect. Parameters have to be collected by
 * ParamsSetup before values can be read or sent. Renders find their call record through a pointer
 * kept per thread, and two locks guard the shared input record and the list of checked-out
 * temporaries.
 */
#include "host.h"

#include "input_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace mv {
namespace headless {
namespace {

// Widens b to double before subtracting, so the difference cannot overflow the integer type. The
// result is rounded to nearest rather than cut off: from 10 to 20 at t 0.25 gives 12.5, stored as
// 13.
PF_Fixed LerpFixed(PF_Fixed a, PF_Fixed b, double t)
{
    return static_cast<PF_Fixed>(std::lround(a + (static_cast<double>(b) - a) * t));
}

}  // namespace

// Points a value's string fields at the parameter's own copy.
void FixStrings(const Param &p, PF_ParamDef &v)
{
    // The pointers hold good just as long as p stays in place and its text is unchanged, so this
    // must run again after the parameter moves or a value is copied in from elsewhere.
    if (p.def.param_type == PF_Param_POPUP)
        v.u.pd.namesptr = p.text.c_str();
    else if (p.def.param_type == PF_Param_CHECKBOX)
        v.u.bd.nameptr = p.text.c_str();
    else if (p.def.param_type == PF_Param_BUTTON)
        v.u.button_d.namesptr = p.text.c_str();
}

namespace {

// Host callbacks answer with error codes; nothing of the host's own throws
// into the effect.
template <typename Body>
PF_Err Guarded(Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        // Running out of memory keeps its own code; other exceptions fall into the general one
        // below.
        return PF_Err_OUT_OF_MEMORY;
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

}  // namespace

Host::Host(Module &module, HostOptions options)
    : module_(module),
      options_(options),
      layer_suites_(scene_, reinterpret_cast<PF_ProgPtr>(this)),
      masks_(scene_)
{
    // The effect reaches these tables through the broker's basic suite, which FillInData places in
    // the input record.
    broker_.Provide(kPFHandleSuite, kPFHandleSuiteVersion2, handles_.table());
    broker_.Provide(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13, utility_.table());
    broker_.Provide(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, param_utils_.table());
    broker_.Provide(kPFWorldSuite, kPFWorldSuiteVersion2, worlds_.table());
    broker_.Provide(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, layer_suites_.pf_interface());
    broker_.Provide(kAEGPLayerSuite, kAEGPLayerSuiteVersion15, layer_suites_.layer());
    broker_.Provide(kAEGPCompSuite, kAEGPCompSuiteVersion25, layer_suites_.comp());
    broker_.Provide(kAEGPItemSuite, kAEGPItemSuiteVersion14, layer_suites_.item());
    broker_.Provide(kAEGPLayerMaskSuite, kAEGPLayerMaskSuiteVersion7, masks_.layer_mask());
    broker_.Provide(kAEGPMaskOutlineSuite, kAEGPMaskOutlineSuiteVersion5, masks_.outline());
    broker_.Provide(kAEGPStreamSuite, kAEGPStreamSuiteVersion11, masks_.stream());
    broker_.Provide(kPFAppSuite, kPFAppSuiteVersion1, app_.table());
    utility_.on_start = [this](const std::string &name) { undo_.GroupStarted(name); };
    // Values the effect wrote before it ended a group belong to the group,
    // though the host takes them only when the command returns.
    utility_.on_end = [this]() {
        // Outside Send there is no command and so no frame to take values from. Within one, the
        // adoption has to come before GroupEnded, or the writes would miss their group.
        if (command_)
            AdoptFlagged(*command_, false);
        undo_.GroupEnded();
    };
    undo_.on_push = [this](UndoStep &step) { FinishStep(step); };
    // The layer is footage of the frame size in a composition of that size.
    scene_.comp.width = scene_.layer.source_width = options_.width;
    scene_.comp.height = scene_.layer.source_height = options_.height;
    scene_.CentreLayer();
    ResetInputState();
    // Just the UI flags are taken from an update; the parameter's value in the model stays as it
    // was. An index outside the list is ignored.
    param_utils_.on_update = [this](A_long index, const PF_ParamDef &def) {
        if (index >= 0 && static_cast<std::size_t>(index) < params_.size())
            params_[index].def.ui_flags = def.ui_flags;
    };
    FillInData();
}

Host::~Host()
{
    // Close disposes handles by calling the effect, so the module must still be usable when the
    // host is destroyed.
    Close();
    ResetInputState();
}

// Undoes the cast that FillInData applies to the host's own address; a null ref comes back as null
// for the callbacks to refuse.
Host *Host::FromRef(PF_ProgPtr ref) { return reinterpret_cast<Host *>(ref); }

// Main runs this before each command, so the parameter count, current time and resolution are
// those of the moment. The caller there holds in_data_lock_, since the record is shared.
void Host::FillInData()
{
    in_data_.inter.checkout_param = &Host::CheckoutParamCb;
    in_data_.inter.checkin_param = &Host::CheckinParamCb;
    in_data_.inter.add_param = &Host::AddParamCb;
    in_data_.inter.abort = &Host::AbortCb;
    // With the option off the effect sees a null pointer here, as from a host that lacks the
    // callback.
    in_data_.inter.register_ui = options_.provide_register_ui ? &Host::RegisterUiCb : nullptr;
    in_data_.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    in_data_.version_major = 13;
    in_data_.version_minor = 28;
    in_data_.num_params = static_cast<A_long>(params_.size());
    in_data_.current_time = current_time_;
    in_data_.time_step = options_.time_step;
    in_data_.local_time_step = options_.time_step;
    in_data_.time_scale = options_.time_scale;
    in_data_.total_time = 0;
    in_data_.width = options_.width;
    in_data_.height = options_.height;
    in_data_.extent_hint = PF_Rect{0, 0, options_.width, options_.height};
    // While an event is being delivered, its panel's resolution takes the place of the one in the
    // options.
    in_data_.downsample_x = event_downsample_ ? event_ds_x_ : options_.downsample_x;
    in_data_.downsample_y = event_downsample_ ? event_ds_y_ : options_.downsample_y;
    in_data_.pixel_aspect_ratio = PF_RationalScale{1, 1};
    in_data_.pica_basicP = broker_.basic();
    in_data_.output_origin_x = options_.output_origin_x;
    in_data_.output_origin_y = options_.output_origin_y;
    in_data_.pre_effect_source_origin_x = options_.pre_effect_source_origin_x;
    in_data_.pre_effect_source_origin_y = options_.pre_effect_source_origin_y;
}

// ---- Callbacks ----

PF_Err Host::AddParamCb(PF_ProgPtr ref, A_long index, PF_ParamDef *def)
{
    return Guarded([&]() -> PF_Err {
        Host *host = FromRef(ref);
        // Parameters are accepted just while ParamsSetup has collecting_ set; at other times the
        // call is refused.
        if (!host || !def || !host->collecting_)
            return PF_Err_BAD_CALLBACK_PARAM;
        // -1 means append, the one position supported here.
        if (index != -1)
            return PF_Err_INVALID_INDEX;
        // The input layer already holds index 0, so the effect's first parameter lands at 1. The
        // failure option below counts in the same way.
        const A_long at = static_cast<A_long>(host->params_.size());
        if (at == host->options_.fail_add_param_at)
            return host->options_.fail_add_param_err;
        if (host->options_.refuse_path_params && def->param_type == PF_Param_PATH)
            return PF_Err_UNRECOGNIZED_PARAM_TYPE;
        Param p;
        p.def = *def;
        // The effect's strings need not outlive the call; keep our own copies.
        switch (def->param_type) {
        case PF_Param_POPUP:
            p.text = def->u.pd.namesptr ? def->u.pd.namesptr : "";
            break;
        case PF_Param_CHECKBOX:
            p.text = def->u.bd.nameptr ? def->u.bd.nameptr : "";
            break;
        case PF_Param_BUTTON:
            p.text = def->u.button_d.namesptr ? def->u.button_d.namesptr : "";
            break;
        default:
            break;
        }
        // The new entry still carries the effect's own string pointer until the loop below
        // replaces it.
        host->params_.push_back(std::move(p));
        // The vector may have moved earlier entries; their pointers follow their strings.
        for (Param &q : host->params_) {
            FixStrings(q, q.def);
            for (auto &k : q.keys)
                FixStrings(q, k.value);
        }
        return PF_Err_NONE;
    });
}

PF_Err Host::CheckoutParamCb(PF_ProgPtr ref, A_long index, A_long what_time, A_long, A_u_long time_scale,
                             PF_ParamDef *param)
{
    return Guarded([&]() -> PF_Err {
        Host *host = FromRef(ref);
        if (!host || !param || index < 0 || static_cast<std::size_t>(index) >= host->params_.size())
            return PF_Err_BAD_CALLBACK_PARAM;
        // Converts the effect's time units into the host's. Time 7 at scale 30 becomes 5.6 at
        // scale 24, and floor gives 5; flooring also sends -0.8 to -1, not 0. A zero scale means
        // the time is taken as it stands.
        A_long t = what_time;
        if (time_scale && time_scale != host->options_.time_scale)
            t = static_cast<A_long>(std::floor(static_cast<double>(what_time) * host->options_.time_scale / time_scale));
        // Held across ValueAt, which may call the effect to interpolate and so takes in_data_lock_
        // inside this one. Code that needs both locks must keep that order.
        std::lock_guard<std::mutex> guard(host->checkout_lock_);
        *param = host->ValueAt(index, t);
        if (host->IsArb(index)) {
            PF_ArbitraryH h = param->u.arb_d.value;
            const Param &p = host->params_[index];
            // A handle found in the static value or a keyframe belongs to the model. One found in
            // neither was made by interpolation for this checkout, so it is listed for
            // CheckinParamCb to dispose.
            bool owned = h == p.def.u.arb_d.value;
            for (const auto &k : p.keys)
                owned = owned || h == k.value.u.arb_d.value;
            if (h && !owned)
                host->checkout_temps_.push_back(h);
        }
        return PF_Err_NONE;
    });
}

PF_Err Host::CheckinParamCb(PF_ProgPtr ref, PF_ParamDef *param)
{
    return Guarded([&]() -> PF_Err {
        Host *host = FromRef(ref);
        if (!host || !param)
            return PF_Err_BAD_CALLBACK_PARAM;
        // Other types hold nothing that was allocated for the checkout.
        if (param->param_type != PF_Param_ARBITRARY_DATA)
            return PF_Err_NONE;
        PF_ArbitraryH h = param->u.arb_d.value;
        {
            std::lock_guard<std::mutex> guard(host->checkout_lock_);
            auto it = std::find(host->checkout_temps_.begin(), host->checkout_temps_.end(), h);
            // A handle that is not on the list is the model's own, or null, so checking it in
            // succeeds and frees nothing.
            if (it == host->checkout_temps_.end())
                return PF_Err_NONE;
            host->checkout_temps_.erase(it);
        }
        // Disposal calls into the effect, so it comes after the lock is released; the handle is
        // already off the list and cannot be disposed twice by way of it.
        host->DisposeArb(h);
        return PF_Err_NONE;
    });
}

PF_Err Host::AbortCb(PF_ProgPtr ref)
{
    // Without a host the answer is no error, which lets the effect carry on.
    Host *host = FromRef(ref);
    return host ? host->options_.abort_result : PF_Err_NONE;
}

PF_Err Host::RegisterUiCb(PF_ProgPtr ref, PF_CustomUIInfo *info)
{
    return Guarded([&]() -> PF_Err {
        Host *host = FromRef(ref);
        if (!host || !info)
            return PF_Err_BAD_CALLBACK_PARAM;
        host->ui_registrations_.push_back(*info);
        return host->options_.register_ui_result;
    });
}

// ---- Commands ----

PF_Err Host::Register(Registration &out)
{
    // Starts from an empty record, so calls counts this run alone. If the effect registers more
    // than once, the last set of texts stays and calls shows how many there were.
    out = Registration();
    // The lambda captures nothing, so it can be passed as a plain function pointer; the record
    // reaches it through the data pointer instead.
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

// Sends one command to the effect. With private_out set, the effect writes to a local output
// record that is dropped on return; otherwise it writes to out_data_, which callers read
// afterwards and which must not be shared between threads.
PF_Err Host::Main(PF_Cmd cmd, PF_ParamDef **params, PF_LayerDef *output, void *extra, bool private_out)
{
    // Each call gets its own copy of the input record, so renders on several
    // threads never share one.
    PF_InData in;
    {
        // The lock covers just the filling and copying, not the effect's run. The effect can
        // therefore call back into the host and cause another Main on the same thread without
        // blocking itself.
        std::lock_guard<std::mutex> guard(in_data_lock_);
        FillInData();
        in = in_data_;
    }
    if (!private_out)
        return module_.effect_main()(cmd, &in, &out_data_, params, output, extra);
    PF_OutData out{};
    return module_.effect_main()(cmd, &in, &out, params, output, extra);
}

namespace {

// Converts a coordinate between full resolution and a reduced one. At a scale of 1/2, 100 goes
// down to 50 and 50 goes back up to 100. A zero in either part leaves the value unchanged, which
// also avoids dividing by zero.
PF_Fixed ScaleToResolution(PF_Fixed v, const PF_RationalScale &s, bool down)
{
    if (s.num == 0 || s.den == 0)
        return v;
    const double f = down ? static_cast<double>(s.num) / s.den : static_cast<double>(s.den) / s.num;
    return static_cast<PF_Fixed>(std::lround(v * f));
}

}  // namespace

// An index out of range answers false, so callers may ask before they have checked it.
bool Host::IsArb(A_long index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < params_.size() &&
           params_[index].def.param_type == PF_Param_ARBITRARY_DATA;
}

// Runs a command on a copy of the parameter values at the current time. The effect edits the copy,
// and the model changes just where AdoptFlagged finds a change flag.
PF_Err Host::Send(PF_Cmd cmd, void *extra, PF_LayerDef *output)
{
    const std::size_t n = params_.size();
    std::vector<PF_ParamDef> frame(n);
    // The extra slot leaves a null pointer after the last parameter.
    std::vector<PF_ParamDef *> ptrs(n + 1, nullptr);
    std::vector<PF_ArbitraryH> sent(frame.size(), nullptr);
    std::vector<bool> temp(n, false);
    CaptureArbSlots();
    for (std::size_t i = 0; i < n; ++i) {
        frame[i] = ValueAt(static_cast<A_long>(i), current_time_);
        if (i == 0 && input_layer_)
            frame[i].u.ld = *input_layer_;
        // Events deliver point values at their panel's resolution.
        if (event_downsample_ && frame[i].param_type == PF_Param_POINT) {
            frame[i].u.td.x_value = ScaleToResolution(frame[i].u.td.x_value, event_ds_x_, true);
            frame[i].u.td.y_value = ScaleToResolution(frame[i].u.td.y_value, event_ds_y_, true);
        }
        // Cleared so that a flag found later can only have been set during this command.
        frame[i].uu.change_flags = 0;
        ptrs[i] = &frame[i];
        if (IsArb(static_cast<A_long>(i))) {
            sent[i] = frame[i].u.arb_d.value;
            const Param &p = params_[i];
            bool owned = sent[i] == p.def.u.arb_d.value;
            for (const auto &k : p.keys)
                owned = owned || sent[i] == k.value.u.arb_d.value;
            // Marks a handle interpolated for this frame. The model does not hold it, so it must
            // be adopted or disposed by the time the command is over.
            temp[i] = sent[i] && !owned;
        }
    }
    CommandParams command{&frame, &sent, &temp, {}};
    // Lets the on_end hook reach this frame when the effect closes an undo group in mid-command.
    // It points at a local, so it is reset as soon as the effect returns.
    command_ = &command;
    undo_.BeginCommand();
    const PF_Err err = Main(cmd, ptrs.data(), output, extra);
    command_ = nullptr;
    // Takes what was flagged after the last group ended and frees unused temporaries. It must come
    // before EndCommand so that these writes still count as part of the command.
    AdoptFlagged(command, true);
    // Indices were gathered in the order of adoption, perhaps over several groups, so they are
    // sorted to give an ascending list.
    std::sort(command.adopted.begin(), command.adopted.end());
    last_changed_ = std::move(command.adopted);
    undo_.EndCommand();
    return err;
}

// Moves flagged values from the frame into the model. It may run several times in one command;
// returned is true just on the last run, because until then the effect may still be using
// unflagged temporaries.
void Host::AdoptFlagged(CommandParams &command, bool returned)
{
    std::vector<PF_ParamDef> &frame = *command.frame;
    std::vector<PF_ArbitraryH> &sent = *command.sent;
    std::vector<bool> &temp = *command.temp;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const A_long index = static_cast<A_long>(i);
        if (frame[i].uu.change_flags & PF_ChangeFlag_CHANGED_VALUE) {
            // A parameter changed in two groups of the same command is listed once.
            if (std::find(command.adopted.begin(), command.adopted.end(), index) == command.adopted.end())
                command.adopted.push_back(index);
            PF_ParamDef value = frame[i];
            // Reverses the scaling done in Send. With a panel at 1/2, a model value of 100 was
            // sent as 50; if the effect writes 60, the model gets 120.
            if (event_downsample_ && value.param_type == PF_Param_POINT) {
                value.u.td.x_value = ScaleToResolution(value.u.td.x_value, event_ds_x_, false);
                value.u.td.y_value = ScaleToResolution(value.u.td.y_value, event_ds_y_, false);
            }
            AdoptChanged(index, value, sent[i], temp[i]);
            // Taken now: the value handle belongs to the model from here on.
            frame[i].uu.change_flags &= ~PF_ChangeFlag_CHANGED_VALUE;
            if (IsArb(index)) {
                // The frame's handle is now the model's. Recording it as sent and not temporary
                // keeps the last pass from disposing a handle that the model holds.
                sent[i] = frame[i].u.arb_d.value;
                temp[i] = false;
            }
        } else if (returned && temp[i]) {
            // The effect swapped the handle without flagging a change, so the replacement is
            // dropped along with the one that was sent.
            if (frame[i].u.arb_d.value != sent[i])
                DisposeArb(frame[i].u.arb_d.value);
            DisposeArb(sent[i]);
        }
    }
}

// Writes one changed value into the static slot or, if the parameter has keyframes, into the key
// at the current time, which is created when missing. The model takes over the handle in changed.
void Host::AdoptChanged(A_long index, const PF_ParamDef &changed, PF_ArbitraryH sent, bool sent_is_temp)
{
    Param &p = params_[index];
    const bool keyframe = !p.keys.empty();
    // Worked out before StaticOrKey, which inserts a missing key and would make it look as if it
    // had been there all along.
    bool existed = !keyframe;
    for (const auto &k : p.keys)
        existed = existed || k.time == current_time_;
    PF_ParamDef &slot = StaticOrKey(index, current_time_, keyframe);
    // Must be taken here, while the slot still has its old value; below, the slot is overwritten
    // and its old handle disposed.
    SlotValue before = SlotBefore(index, keyframe, existed, slot);
    if (IsArb(index)) {
        PF_ArbitraryH now = changed.u.arb_d.value;
        PF_ArbitraryH old = slot.u.arb_d.value;
        // An interpolated handle that the effect replaced has no owner left. If the effect edited
        // it in place, sent equals now and the handle goes into the slot.
        if (sent_is_temp && sent != now)
            DisposeArb(sent);
        // The handle is the same when the effect edited the model's own value in place, and
        // disposing it would leave the slot dangling.
        if (old && old != now)
            DisposeArb(old);
        slot.u.arb_d.value = now;
    } else {
        slot.u = changed.u;
        // The copied union may hold string pointers set by the effect, so they are turned back to
        // the host's text.
        FixStrings(p, slot);
    }
    RecordWrite(index, keyframe, std::move(before), slot);
}

PF_Err Host::GlobalSetup()
{
    out_data_.out_flags = 0;
    const PF_Err err = Main(PF_Cmd_GLOBAL_SETUP, nullptr, nullptr, nullptr);
    // Kept apart because later commands reset out_flags.
    global_out_flags_ = out_data_.out_flags;
    return err;
}

PF_Err Host::ParamsSetup()
{
    // Has to come before the list is cleared: it walks the parameters to find the handles to
    // dispose and takes the arbitrary-data id from them.
    Close();
    undo_.Clear();
    arb_dirty_.clear();
    params_.clear();
    ui_registrations_.clear();
    Param input;
    // Index 0 is the layer the effect is applied to. Send replaces its contents when a legacy
    // render supplies an input.
    input.def.param_type = PF_Param_LAYER;
    std::strcpy(input.def.name, "Input");
    params_.push_back(input);
    collecting_ = true;
    const PF_Err err = Main(PF_Cmd_PARAMS_SETUP, nullptr, nullptr, nullptr);
    collecting_ = false;
    // Runs after all parameters are in, because Arb looks up the id in the finished list.
    for (std::size_t i = 0; i < params_.size(); ++i) {
        if (!IsArb(static_cast<A_long>(i)))
            continue;
        // A newly applied effect starts from the effect's own new value.
        PF_ArbitraryH value = nullptr;
        // If setup or the creation fails, the value stays as the effect passed it to add_param.
        if (err == PF_Err_NONE && ArbNew(value) == PF_Err_NONE)
            params_[i].def.u.arb_d.value = value;
    }
    return err;
}

// Output flags are zeroed first, so what is found in out_data_ afterwards comes from this command
// and not an earlier one.
PF_Err Host::UserChangedParam(A_long index)
{
    PF_UserChangedParamExtra extra{index};
    out_data_.out_flags = 0;
    return Send(PF_Cmd_USER_CHANGED_PARAM, &extra);
}

PF_Err Host::UpdateParamsUI()
{
    out_data_.out_flags = 0;
    return Send(PF_Cmd_UPDATE_PARAMS_UI);
}

// ---- Rendering ----

namespace {
// The render in progress on this thread; the host may render on several.
thread_local PreRenderCall *t_pre_render = nullptr;
thread_local SmartRenderCall *t_smart_render = nullptr;
}  // namespace

PF_Err Host::CheckoutLayerCb(PF_ProgPtr, A_long index, A_long checkout_id, const PF_RenderRequest *req,
                             A_long what_time, A_long time_step, A_u_long time_scale, PF_CheckoutResult *result)
{
    return Guarded([&]() -> PF_Err {
        PreRenderCall *call = t_pre_render;
        if (!call || !req || !result)
            return PF_Err_BAD_CALLBACK_PARAM;
        // Logged before the configured error is returned, so refused checkouts appear in the
        // record too.
        call->layer_checkouts.push_back({index, checkout_id, *req, what_time, time_step, time_scale});
        if (call->layer_error != PF_Err_NONE)
            return call->layer_error;
        *result = call->layer;
        return PF_Err_NONE;
    });
}

// Hands out the input under checkout id 0 and refuses other ids. The count rises even when an
// error is configured, and a call without an input succeeds with null pixels.
PF_Err Host::CheckoutLayerPixelsCb(PF_ProgPtr, A_long checkout_id, PF_EffectWorld **pixels)
{
    SmartRenderCall *call = t_smart_render;
    if (!call || !pixels || checkout_id != 0)
        return PF_Err_BAD_CALLBACK_PARAM;
    ++call->input_checkouts;
    if (call->input_error != PF_Err_NONE)
        return call->input_error;
    *pixels = call->input ? call->input->get() : nullptr;
    return PF_Err_NONE;
}

// Nothing is released here; the count lets a caller compare check-ins with checkouts.
PF_Err Host::CheckinLayerPixelsCb(PF_ProgPtr, A_long checkout_id)
{
    SmartRenderCall *call = t_smart_render;
    if (!call || checkout_id != 0)
        return PF_Err_BAD_CALLBACK_PARAM;
    ++call->input_checkins;
    return PF_Err_NONE;
}

PF_Err Host::CheckoutOutputCb(PF_ProgPtr, PF_EffectWorld **output)
{
    SmartRenderCall *call = t_smart_render;
    if (!call || !output)
        return PF_Err_BAD_CALLBACK_PARAM;
    ++call->output_checkouts;
    if (call->output_error != PF_Err_NONE)
        return call->output_error;
    *output = call->output ? call->output->get() : nullptr;
    return PF_Err_NONE;
}

// Fills the request from the call record and publishes that record for this thread, where
// CheckoutLayerCb finds it. The output and the checkout list are reset first, so a record can be
// used again.
PF_Err Host::SmartPreRender(PreRenderCall &call)
{
    PF_PreRenderInput input{};
    input.output_request = call.request;
    input.bitdepth = call.bitdepth;
    input.what_gpu = call.what_gpu;
    input.device_index = call.device_index;
    PF_PreRenderCallbacks callbacks{};
    callbacks.checkout_layer = &Host::CheckoutLayerCb;
    call.output = PF_PreRenderOutput{};
    call.layer_checkouts.clear();
    PF_PreRenderExtra extra{&input, &call.output, &callbacks};
    // The previous pointer is put back afterwards, so a pre-render started inside another returns
    // the outer one to its own record.
    PreRenderCall *outer = t_pre_render;
    t_pre_render = &call;
    const PF_Err err = Main(PF_Cmd_SMART_PRE_RENDER, nullptr, nullptr, &extra, true);
    t_pre_render = outer;
    return err;
}

// Sends no parameter array, so the effect has to read its values through checkout_param. The
// output record is private because renders may overlap on several threads.
PF_Err Host::SmartRender(SmartRenderCall &call, bool gpu)
{
    PF_SmartRenderInput input{};
    input.output_request = call.request;
    input.bitdepth = call.bitdepth;
    input.what_gpu = call.what_gpu;
    input.device_index = call.device_index;
    PF_SmartRenderCallbacks callbacks{};
    callbacks.checkout_layer_pixels = &Host::CheckoutLayerPixelsCb;
    callbacks.checkin_layer_pixels = &Host::CheckinLayerPixelsCb;
    callbacks.checkout_output = &Host::CheckoutOutputCb;
    // The callbacks only add to these, so they start from zero for each render.
    call.input_checkouts = call.input_checkins = call.output_checkouts = 0;
    PF_SmartRenderExtra extra{&input, &callbacks};
    SmartRenderCall *outer = t_smart_render;
    t_smart_render = &call;
    const PF_Err err = Main(gpu ? PF_Cmd_SMART_RENDER_GPU : PF_Cmd_SMART_RENDER, nullptr, nullptr, &extra, true);
    t_smart_render = outer;
    return err;
}

// Renders through Send, which puts the input world into parameter 0. The pointer refers to the
// caller's world, so it is cleared on both the normal and the throwing path.
PF_Err Host::LegacyRender(World &input, World &output)
{
    input_layer_ = input.get();
    PF_Err err = PF_Err_NONE;
    try {
        err = Send(PF_Cmd_RENDER, nullptr, output.get());
    } catch (...) {
        input_layer_ = nullptr;
        throw;
    }
    input_layer_ = nullptr;
    return err;
}

// ---- Parameter model ----

PF_ParamDef Host::ValueAt(A_long index, A_long time)
{
    // The result is a shallow copy. Its arbitrary-data handle is the model's own, except between
    // two keyframes, where it is new and the caller must release it, for instance with
    // DisposeValue.
    if (index < 0 || static_cast<std::size_t>(index) >= params_.size())
        throw std::out_of_range("no parameter " + std::to_string(index));
    const Param &p = params_[index];
    PF_ParamDef v = p.def;
    if (p.keys.empty())
        return v;
    // Finds the first key later than time. With keys at 0, 10 and 20, time 10 finds the key at 20,
    // and the one before it is an exact match.
    const auto after = std::upper_bound(p.keys.begin(), p.keys.end(), time,
                                        [](A_long t, const Param::Key &k) { return t < k.time; });
    // Before the first keyframe, its value holds.
    if (after == p.keys.begin()) {
        v.u = p.keys.front().value.u;
        return v;
    }
    const Param::Key &left = *(after - 1);
    // An exact hit or a time past the last key returns the stored value, so no interpolated handle
    // is made there.
    if (after == p.keys.end() || left.time == time) {
        v.u = left.value.u;
        return v;
    }
    const Param::Key &right = *after;
    // The right key is later than time and the left one is not, so the divisor is above zero. Keys
    // at 10 and 20 give 0.3 for time 13.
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

// Releases a value obtained from ValueAt. A handle still held by the model is left alone and just
// an interpolated one is disposed; either way the field ends up null, so a second call does
// nothing.
void Host::DisposeValue(A_long index, PF_ParamDef &value)
{
    if (!IsArb(index))
        return;
    const Param &p = params_[index];
    PF_ArbitraryH h = value.u.arb_d.value;
    bool owned = h == p.def.u.arb_d.value;
    for (const auto &k : p.keys)
        owned = owned || h == k.value.u.arb_d.value;
    if (h && !owned)
        DisposeArb(h);
    value.u.arb_d.value = nullptr;
}

// Returns the slot to write to, inserting a keyframe if there is none at that time. The reference
// becomes invalid when keys are next inserted or removed, or when the parameter list changes.
PF_ParamDef &Host::StaticOrKey(A_long index, A_long time, bool keyframe)
{
    Param &p = params_.at(index);
    if (!keyframe)
        return p.def;
    // Inserting at the lower bound keeps keys sorted with one per time, which the search in
    // ValueAt relies on. A key for 10 goes between those at 0 and 20.
    auto it = std::lower_bound(p.keys.begin(), p.keys.end(), time,
                               [](const Param::Key &k, A_long t) { return k.time < t; });
    if (it == p.keys.end() || it->time != time) {
        Param::Key key{time, p.def};
        // The copied definition carries the static value's handle, and keeping it would give that
        // handle two owners. An arbitrary-data key therefore starts at null until the caller
        // stores one.
        key.value.u.arb_d.value = nullptr;
        // Other types start from the value already in effect at that time, read before the new key
        // is in the list.
        if (!IsArb(index))
            key.value.u = ValueAt(index, time).u;
        it = p.keys.insert(it, key);
    }
    return it->value;
}

// Takes ownership of the handle in value, so the caller must not dispose it or store it in a
// second slot.
void Host::SetValue(A_long index, const PF_ParamDef &value, bool keyframe, A_long time)
{
    arb_known_.clear();
    PF_ParamDef &slot = StaticOrKey(index, time, keyframe);
    if (IsArb(index)) {
        PF_ArbitraryH old = slot.u.arb_d.value;
        slot.u.arb_d.value = value.u.arb_d.value;
        // Storing the handle that is already there must not free it.
        if (old && old != value.u.arb_d.value)
            DisposeArb(old);
        return;
    }
    slot.u = value.u;
    FixStrings(params_[index], slot);
}

// Returns an unlocked handle that the caller owns and fills it with the bytes as they are. Failure
// throws, and a handle that could not be locked is disposed first.
PF_Handle Host::NewHandleWithBytes(const std::vector<std::uint8_t> &bytes)
{
    PF_Handle h = handles_.table()->host_new_handle(bytes.size());
    if (!h)
        throw std::bad_alloc();
    void *data = handles_.table()->host_lock_handle(h);
    if (!data) {
        handles_.table()->host_dispose_handle(h);
        throw std::runtime_error("cannot lock a new handle");
    }
    // An empty vector may have a null data pointer, so the copy is skipped.
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    handles_.table()->host_unlock_handle(h);
    return h;
}

// The bytes become the handle's contents directly; the effect's unflatten function is not
// involved.
void Host::SetArbBytes(A_long index, const std::vector<std::uint8_t> &bytes, bool keyframe, A_long time)
{
    PF_Handle h = NewHandleWithBytes(bytes);
    PF_ParamDef v = params_.at(index).def;
    v.u.arb_d.value = h;
    SetValue(index, v, keyframe, time);
}

// Reads the raw contents of the handle, not the flattened form, and copies them out before an
// interpolated handle is released.
std::vector<std::uint8_t> Host::ArbBytesAt(A_long index, A_long time)
{
    PF_ParamDef v = ValueAt(index, time);
    std::vector<std::uint8_t> bytes = handles_.Bytes(v.u.arb_d.value);
    DisposeValue(index, v);
    return bytes;
}

// Freezes the value at that time into a keyframe. Between existing keys, this stores the
// interpolated value.
PF_Err Host::AddKeyframe(A_long index, A_long time)
{
    PF_ParamDef v = ValueAt(index, time);
    if (!IsArb(index)) {
        SetValue(index, v, true, time);
        return PF_Err_NONE;
    }
    // Each key needs a handle of its own, as ValueAt may return one that belongs to the static
    // value or another key.
    PF_ArbitraryH copy = nullptr;
    const PF_Err err = ArbCopy(v.u.arb_d.value, copy);
    // Done before the error check, so an interpolated handle is released whether or not the copy
    // worked.
    DisposeValue(index, v);
    if (err != PF_Err_NONE)
        return err;
    v.u.arb_d.value = copy;
    SetValue(index, v, true, time);
    return PF_Err_NONE;
}

// Removes keys that equal both neighbours, and so never the first or last. With values A, A, A, B
// the second goes, leaving A, A, B; the new middle key differs from B and stays. If a comparison
// fails, the keys removed so far stay removed.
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
        if (err != PF_Err_NONE)
            return err;
        if (a == PF_ArbCompare_EQUAL && b == PF_ArbCompare_EQUAL) {
            DisposeArb(keys[i].value.u.arb_d.value);
            // The index stays put, because the next key has moved into this place and must be
            // checked against its new neighbours.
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

// Null slots are common, for instance in a newly inserted key, so the effect is not called for
// them.
void Host::DisposeArb(PF_ArbitraryH h)
{
    if (h)
        ArbDispose(h);
}

// Releases the handles held by the model and by open checkouts. Fields are set to null and lists
// emptied, so running it again finds nothing to free. Parameters of other types keep their values
// and keyframes.
void Host::Close()
{
    ClosePanels();
    arb_known_.clear();
    arb_dirty_.clear();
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
    // The list is swapped out under the lock and disposed after it, since disposal calls the
    // effect.
    std::vector<PF_ArbitraryH> temps;
    {
        std::lock_guard<std::mutex> guard(checkout_lock_);
        temps.swap(checkout_temps_);
    }
    for (PF_ArbitraryH h : temps)
        DisposeArb(h);
}

// ---- Arbitrary data ----

PF_Err Host::Arb(PF_ArbParamsExtra &extra)
{
    // The effect gets 0 as the id when no arbitrary-data parameter exists.
    extra.id = 0;
    for (const Param &p : params_)
        if (p.def.param_type == PF_Param_ARBITRARY_DATA)
            extra.id = p.def.u.arb_d.id;
    // These requests can arise while another command is running, for example from a parameter
    // checkout. The private output record keeps them from overwriting that command's flags.
    return Main(PF_Cmd_ARBITRARY_CALLBACK, nullptr, nullptr, &extra, true);
}

PF_Err Host::ArbNew(PF_ArbitraryH &out)
{
    out = nullptr;
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_NEW_FUNC;
    e.u.new_func_params.arbPH = &out;
    return Arb(e);
}

// Called through DisposeArb where the handle may be null, as this passes it on unchecked.
PF_Err Host::ArbDispose(PF_ArbitraryH h)
{
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_DISPOSE_FUNC;
    e.u.dispose_func_params.arbH = h;
    return Arb(e);
}

// Clears the result first, so an effect that fails without writing to it leaves null and not a
// stale handle. On success the caller owns the copy.
PF_Err Host::ArbCopy(PF_ArbitraryH src, PF_ArbitraryH &out)
{
    out = nullptr;
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_COPY_FUNC;
    e.u.copy_func_params.src_arbH = src;
    e.u.copy_func_params.dst_arbPH = &out;
    return Arb(e);
}

// Asks the effect for the size, then has it write into a buffer of that length. An error in either
// step leaves the output empty.
PF_Err Host::ArbFlatten(PF_ArbitraryH h, std::vector<std::uint8_t> &out)
{
    out.clear();
    A_u_long size = 0;
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_FLAT_SIZE_FUNC;
    e.u.flat_size_func_params.arbH = h;
    e.u.flat_size_func_params.flat_data_sizePLu = &size;
    PF_Err err = Arb(e);
    if (err != PF_Err_NONE)
        return err;
    out.assign(size, 0);
    // Reset so that no field of the size request carries over into the second one.
    e = PF_ArbParamsExtra{};
    e.which_function = PF_Arbitrary_FLATTEN_FUNC;
    e.u.flatten_func_params.arbH = h;
    e.u.flatten_func_params.buf_sizeLu = size;
    e.u.flatten_func_params.flat_dataPV = out.data();
    err = Arb(e);
    if (err != PF_Err_NONE)
        out.clear();
    return err;
}

PF_Err Host::ArbUnflatten(const std::vector<std::uint8_t> &flat, PF_ArbitraryH &out)
{
    out = nullptr;
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_UNFLATTEN_FUNC;
    e.u.unflatten_func_params.buf_sizeLu = static_cast<A_u_long>(flat.size());
    // Empty input is sent as a null pointer with size 0.
    e.u.unflatten_func_params.flat_dataPV = flat.empty() ? nullptr : flat.data();
    e.u.unflatten_func_params.arbPH = &out;
    return Arb(e);
}

// The effect allocates the result, and the caller must dispose it or store it. From ValueAt, t
// lies strictly between 0 and 1, since exact key times are answered earlier.
PF_Err Host::ArbInterp(PF_ArbitraryH left, PF_ArbitraryH right, double t, PF_ArbitraryH &out)
{
    out = nullptr;
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_INTERP_FUNC;
    e.u.interp_func_params.left_arbH = left;
    e.u.interp_func_params.right_arbH = right;
    e.u.interp_func_params.tF = t;
    e.u.interp_func_params.interpPH = &out;
    return Arb(e);
}

// The result is not preset here, so callers should initialise it, as CollapseEqualKeyframes does
// with not equal.
PF_Err Host::ArbCompare(PF_ArbitraryH a, PF_ArbitraryH b, PF_ArbCompareResult &out)
{
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_COMPARE_FUNC;
    e.u.compare_func_params.a_arbH = a;
    e.u.compare_func_params.b_arbH = b;
    e.u.compare_func_params.compareP = &out;
    return Arb(e);
}

PF_Err Host::ArbPrint(PF_ArbitraryH h, std::string &out)
{
    out.clear();
    A_u_long size = 0;
    PF_ArbParamsExtra e{};
    e.which_function = PF_Arbitrary_PRINT_SIZE_FUNC;
    e.u.print_size_func_params.arbH = h;
    e.u.print_size_func_params.print_sizePLu = &size;
    PF_Err err = Arb(e);
    // A size of zero counts as success with empty text, and the print request is skipped.
    if (err != PF_Err_NONE || size == 0)
        return err;
    std::vector<char> buffer(size, '\0');
    e = PF_ArbParamsExtra{};
    e.which_function = PF_Arbitrary_PRINT_FUNC;
    e.u.print_func_params.arbH = h;
    e.u.print_func_params.print_sizeLu = size;
    e.u.print_func_params.print_bufferPC = buffer.data();
    err = Arb(e);
    // Stops at the first zero byte or at the end of the buffer, so the text need not be
    // terminated. A buffer of 8 that holds abc and then zeros gives a string of length 3.
    if (err == PF_Err_NONE)
        out.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    return err;
}

}  // namespace headless
}  // namespace mv
