// The host's life: the suites it offers, the input record every command
// carries, and closing (panels first, then every arbitrary-data handle back
// to the effect).
#include "host.h"

#include "input_state.h"

#include <mutex>
#include <vector>

namespace mv {
namespace headless {

// Builds the host in three steps. Each suite's function table goes to the broker under its name
// and version, the callbacks that tie undo, parameters and scene together are installed, and
// FillInData runs last, so the input record is built from the finished setup. The layer and mask
// suites are both given scene_, so they work on one scene. The callbacks capture this, so they
// hold the address of this very object.
Host::Host(Module &module, HostOptions options)
    : module_(module),
      options_(options),
      layer_suites_(scene_, reinterpret_cast<PF_ProgPtr>(this)),
      masks_(scene_)
{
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
    utility_.on_start = [this](const std::string &name) { undo_.history().GroupStarted(name); };
    // Values the effect wrote before it ended a group belong to the group,
    // though the host takes them only when the command returns.
    utility_.on_end = [this]() {
        // A group can also end while no command is running; command_ is null then and there is
        // nothing to adopt. Adoption has to come before GroupEnded, or the values would fall
        // outside the group.
        if (command_)
            AdoptFlagged(*command_, false);
        undo_.history().GroupEnded();
    };
    // The layer is footage of the frame size in a composition of that size.
    scene_.comp.width = scene_.layer.source_width = options_.width;
    scene_.comp.height = scene_.layer.source_height = options_.height;
    scene_.CentreLayer();
    ResetInputState();
    param_utils_.on_update = [this](A_long index, const PF_ParamDef &def) {
        // Only ui_flags is taken from the effect's definition; its other fields are dropped. With
        // 5 parameters, indexes 0 to 4 are accepted, while -1 or 5 is ignored without an error.
        if (index >= 0 && static_cast<std::size_t>(index) < params_.size())
            params_.at(index).def.ui_flags = def.ui_flags;
    };
    params_.on_overwrite = [this]() { undo_.ForgetKnown(); };
    FillInData();
}

Host::~Host()
{
    Close();
    ResetInputState();
}

// Copies current values into in_data_; a later change to the time, the parameter count or the
// options does not reach the record by itself.
void Host::FillInData()
{
    in_data_.inter.checkout_param = &Host::CheckoutParamCb;
    in_data_.inter.checkin_param = &Host::CheckinParamCb;
    in_data_.inter.add_param = &Host::AddParamCb;
    in_data_.inter.abort = &Host::AbortCb;
    // Null when the option is off, so the effect sees a host without this callback.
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
    // An event's own downsample factors, while set, take the place of the render options on both
    // axes.
    in_data_.downsample_x = event_downsample_ ? event_ds_x_ : options_.downsample_x;
    in_data_.downsample_y = event_downsample_ ? event_ds_y_ : options_.downsample_y;
    in_data_.pixel_aspect_ratio = PF_RationalScale{1, 1};
    in_data_.pica_basicP = broker_.basic();
    in_data_.output_origin_x = options_.output_origin_x;
    in_data_.output_origin_y = options_.output_origin_y;
    in_data_.pre_effect_source_origin_x = options_.pre_effect_source_origin_x;
    in_data_.pre_effect_source_origin_y = options_.pre_effect_source_origin_y;
}


void Host::Close()
{
    ClosePanels();
    undo_.ForgetSlots();
    params_.DisposeAll();
    std::vector<PF_ArbitraryH> temps;
    {
        std::lock_guard<std::mutex> guard(checkout_lock_);
        // The swap empties the shared list under the lock, and the handles are disposed after it
        // is released, so DisposeArb never runs with checkout_lock_ held. A second Close finds
        // none of these handles again.
        temps.swap(checkout_temps_);
    }
    for (PF_ArbitraryH h : temps)
        params_.DisposeArb(h);
}

}  // namespace headless
}  // namespace mv
