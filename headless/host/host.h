// The headless host: loads the effect module and drives it the way the
// compositing host does (registration, every command with PF_InData and
// PF_OutData filled, suites, parameter values with keyframes, the
// arbitrary-data lifecycle, projects). Integration tests, render tests and
// the command-line front end are built on it.
//
// The host's C callbacks carry no context for suites, so one Host is active
// per process at a time. A host shared with threads that render is reached
// through With, which holds the host's own lock for the call.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app_suite.h"
#include "layer_model.h"
#include "masks.h"
#include "merivane_sdk.h"
#include "module.h"
#include "param_model.h"
#include "param_undo.h"
#include "panels.h"
#include "suites.h"
#include "view.h"
#include "world.h"

namespace mv {
namespace headless {

struct HostOptions {
    // A host without path parameters refuses PF_Param_PATH in add_param.
    bool refuse_path_params = false;
    // add_param answers this error for the parameter at this index (-1: none).
    A_long fail_add_param_at = -1;
    PF_Err fail_add_param_err = PF_Err_INTERNAL_STRUCT_DAMAGED;
    bool provide_register_ui = true;
    PF_Err register_ui_result = PF_Err_NONE;
    A_long width = 1920;
    A_long height = 1080;
    A_u_long time_scale = 30;  // model time units per second
    A_long time_step = 1;
    PF_RationalScale downsample_x{1, 1};
    PF_RationalScale downsample_y{1, 1};
    PF_Err abort_result = PF_Err_NONE;
    // Where the output buffer and the input layer sit, for renders.
    A_long output_origin_x = 0;
    A_long output_origin_y = 0;
    A_long pre_effect_source_origin_x = 0;
    A_long pre_effect_source_origin_y = 0;
};

struct Registration {
    int calls = 0;
    std::string name, match_name, category, entry_point, support_url;
    A_long kind = 0, api_major = 0, api_minor = 0, reserved_info = 0;
};

// The host composes the parameter model (param_model.h) and the undo
// bookkeeping of its values (param_undo.h); it answers the model's
// arbitrary-data calls by sending them to the effect.
class Host final : public ArbitraryData {
public:
    // The module must outlive the host: closing gives handles back through it.
    Host(Module &module, HostOptions options = HostOptions());
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // Calls fn(host) with the host's lock held and returns what it returns.
    // Renders on other threads take the same lock (Renderer), so whatever
    // touches a host while frames render goes through here. Not reentrant:
    // fn must not call With again.
    template <class Fn>
    decltype(auto) With(Fn &&fn)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return std::forward<Fn>(fn)(*this);
    }

    SuiteBroker &broker() { return broker_; }
    HandleSuite &handles() { return handles_; }
    UtilitySuite &utility() { return utility_; }
    ParamUtilsSuite &param_utils() { return param_utils_; }
    HostOptions &options() { return options_; }
    PF_InData &in_data() { return in_data_; }
    PF_OutData &out_data() { return out_data_; }
    // Every register_ui call of parameter setup.
    const std::vector<PF_CustomUIInfo> &ui_registrations() const { return ui_registrations_; }

    // ---- Commands (host_commands.cpp) ----
    PF_Err Register(Registration &out);
    // Sends a command with the parameter values at the current time; values
    // the effect flagged as changed are taken into the model afterwards.
    PF_Err Send(PF_Cmd cmd, void *extra = nullptr, PF_LayerDef *output = nullptr);
    PF_Err GlobalSetup();
    // out_flags the effect answered at global setup.
    PF_OutFlags global_out_flags() const { return global_out_flags_; }
    // Collects the definitions and gives every parameter its starting value.
    PF_Err ParamsSetup();
    PF_Err UserChangedParam(A_long index);
    PF_Err UpdateParamsUI();
    // Indices the effect flagged with PF_ChangeFlag_CHANGED_VALUE in the last Send.
    const std::vector<A_long> &last_changed() const { return last_changed_; }
    void SetTime(A_long time) { current_time_ = time; }
    A_long time() const { return current_time_; }

    // The world suite renders use (render.h drives the render commands).
    WorldSuite &worlds() { return worlds_; }

    // ---- Parameters and keyframes (the model, param_model.h) ----
    ParamModel &param_model() { return params_; }
    const std::vector<Param> &params() const { return params_.params(); }
    std::size_t ParamCount() const { return params_.size(); }
    PF_ParamDef ValueAt(A_long index, A_long time) { return params_.ValueAt(index, time); }
    void DisposeValue(A_long index, PF_ParamDef &value) { params_.DisposeValue(index, value); }
    void SetValue(A_long index, const PF_ParamDef &value, bool keyframe = false, A_long time = 0)
    {
        params_.SetValue(index, value, keyframe, time);
    }
    void SetArbBytes(A_long index, const std::vector<std::uint8_t> &bytes, bool keyframe = false, A_long time = 0)
    {
        params_.SetArbBytes(index, bytes, keyframe, time);
    }
    std::vector<std::uint8_t> ArbBytesAt(A_long index, A_long time) { return params_.ArbBytesAt(index, time); }
    PF_Err AddKeyframe(A_long index, A_long time) { return params_.AddKeyframe(index, time); }
    PF_Err CollapseEqualKeyframes(A_long index) { return params_.CollapseEqualKeyframes(index); }
    PF_Err PrintValue(A_long index, A_long time, std::string &out) { return params_.PrintValue(index, time, out); }
    // A keyframe added or removed by the user as one undo step (param_undo.h).
    PF_Err AddKeyframeStep(A_long index, A_long time) { return undo_.AddKeyframeStep(index, time); }
    PF_Err RemoveKeyframeStep(A_long index, A_long time) { return undo_.RemoveKeyframeStep(index, time); }

    // ---- Arbitrary-data calls, one selector each (arb_calls.cpp) ----
    PF_Err Arb(PF_ArbParamsExtra &extra);
    PF_Err ArbNew(PF_ArbitraryH &out);
    PF_Err ArbDispose(PF_ArbitraryH h) override;
    PF_Err ArbCopy(PF_ArbitraryH src, PF_ArbitraryH &out) override;
    PF_Err ArbFlatten(PF_ArbitraryH h, std::vector<std::uint8_t> &out);
    PF_Err ArbUnflatten(const std::vector<std::uint8_t> &flat, PF_ArbitraryH &out);
    PF_Err ArbInterp(PF_ArbitraryH left, PF_ArbitraryH right, double t, PF_ArbitraryH &out) override;
    PF_Err ArbCompare(PF_ArbitraryH a, PF_ArbitraryH b, PF_ArbCompareResult &out) override;
    PF_Err ArbPrint(PF_ArbitraryH h, std::string &out) override;

    // ---- Projects (project.cpp) ----
    std::string SaveProjectText();
    // The whole file is checked before anything changes; on failure the
    // current values stay and `error` says why.
    bool LoadProjectText(const std::string &text, std::string *error);
    bool SaveProject(const std::string &path, std::string *error);
    bool LoadProject(const std::string &path, std::string *error);

    // ---- Panels and painting (panels.cpp) ----
    // The effect's layer and its composition, with their AEGP suites.
    Scene &scene() { return scene_; }
    LayerSuites &layer_suites() { return layer_suites_; }
    MaskSuites &masks() { return masks_; }
    AppSuite &app() { return app_; }
    UndoHistory &undo() { return undo_.history(); }
    // Opens a panel on the layer (PF_Event_NEW_CONTEXT). Without a view the
    // panel shows its whole image at zoom 1.
    Panel &OpenPanel(PF_WindowType window);
    Panel &OpenPanel(PF_WindowType window, const View &view);
    const std::vector<std::unique_ptr<Panel>> &panels() const { return panels_; }
    // Sends PF_Cmd_EVENT for the panel: the event's in_data carries the
    // panel's resolution and point parameters are scaled to it. When the
    // event asks for PF_OutFlag_REFRESH_UI and the effect wants
    // PF_Cmd_UPDATE_PARAMS_UI (PF_OutFlag_SEND_UPDATE_PARAMS_UI at global
    // setup), the host sends that next, as it refreshes the controls;
    // `params_ui_updated` says so. out_data() keeps the event's flags.
    PF_Err SendEvent(Panel &panel, PF_EventExtra &event, bool *params_ui_updated = nullptr);
    // The last undo step's values back, and forward again; false when there
    // is nothing to undo or redo, or a group is open.
    bool Undo() { return undo_.Undo(); }
    bool Redo() { return undo_.Redo(); }
    // The input state the effect's platform layer asks the host about.
    void SetButtonDown(bool down);
    bool ButtonDown() const;
    void SetClock(double seconds);
    void AdvanceClock(double seconds);
    void ClearClock();
    double Clock() const;
    // Host objects the effect still holds (masks, streams, stream values)
    // and misuse of host objects (mask suites, undo groups).
    std::vector<std::string> Leaks() const;
    std::vector<std::string> Faults() const;

    // Closes every open panel, then gives every arbitrary-data handle back
    // to the effect; afterwards no parameter values remain. The destructor
    // calls it too.
    void Close();

private:
    // The callbacks in PF_InData (host_callbacks.cpp).
    static Host *FromRef(PF_ProgPtr ref);
    static PF_Err AddParamCb(PF_ProgPtr ref, A_long index, PF_ParamDef *def);
    static PF_Err CheckoutParamCb(PF_ProgPtr ref, A_long index, A_long what_time, A_long time_step,
                                  A_u_long time_scale, PF_ParamDef *param);
    static PF_Err CheckinParamCb(PF_ProgPtr ref, PF_ParamDef *param);
    static PF_Err AbortCb(PF_ProgPtr ref);
    static PF_Err RegisterUiCb(PF_ProgPtr ref, PF_CustomUIInfo *info);

    void FillInData();
    // Renders and arbitrary-data calls get a private PF_OutData; other
    // commands write the host's (out_data()).
    PF_Err Main(PF_Cmd cmd, PF_ParamDef **params, PF_LayerDef *output, void *extra, bool private_out = false);
    void AdoptChanged(A_long index, const PF_ParamDef &changed, PF_ArbitraryH sent, bool sent_is_temp);
    // The command being sent: its parameter values, the arbitrary-data
    // handles sent, which of them were made for the command, and the
    // parameters taken into the model so far.
    struct CommandParams {
        std::vector<PF_ParamDef> *frame;
        std::vector<PF_ArbitraryH> *sent;
        std::vector<bool> *temp;
        std::vector<A_long> adopted;
    };
    // Takes the values the effect flagged as changed into the model; once
    // the command `returned`, also gives back handles made for it.
    void AdoptFlagged(CommandParams &command, bool returned);
    void ClosePanels();

    Module &module_;
    // Held by With for the whole of one caller's use of the host.
    std::mutex lock_;
    HostOptions options_;
    SuiteBroker broker_;
    HandleSuite handles_;
    UtilitySuite utility_;
    ParamUtilsSuite param_utils_;
    WorldSuite worlds_;
    std::mutex in_data_lock_;
    PF_InData in_data_{};
    PF_OutData out_data_{};
    A_long current_time_ = 0;
    ParamModel params_{*this, handles_};
    ParamUndo undo_{params_};
    std::vector<A_long> last_changed_;
    bool collecting_ = false;
    std::vector<PF_CustomUIInfo> ui_registrations_;
    std::mutex checkout_lock_;
    std::vector<PF_ArbitraryH> checkout_temps_;

    Scene scene_;
    LayerSuites layer_suites_;
    MaskSuites masks_;
    AppSuite app_;
    std::vector<std::unique_ptr<Panel>> panels_;
    PF_OutFlags global_out_flags_ = 0;
    CommandParams *command_ = nullptr;
    // Events carry their panel's resolution.
    bool event_downsample_ = false;
    PF_RationalScale event_ds_x_{1, 1};
    PF_RationalScale event_ds_y_{1, 1};
};

}  // namespace headless
}  // namespace mv
