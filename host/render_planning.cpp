/*
 * Turns the host's render calls into a frame record and field table and passes them to the CPU or
 * GPU renderer. Each entry point starts with ReadSettings, which converts the parameters to
 * full-resolution units. PreRender then widens the input request and reports the result
 * rectangles, while SmartRender and LegacyRender work out where source and output lie and go
 * through FillFrame. Both CPU paths end in RunCpu. No settings are kept between calls, so
 * PreRender and SmartRender each read them anew.
 */
#include "render_planning.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "gpu_host.h"
#include "gpu/gpu_pause.h"
#include "log.h"
#include "mesh_param.h"
#include "params.h"
#include "suite_scope.h"

namespace mv {

namespace {

PixelRect ToPixelRect(const PF_LRect &r) { return PixelRect{r.left, r.top, r.right, r.bottom}; }

PF_LRect ToLRect(const PixelRect &r) { return PF_LRect{r.left, r.top, r.right, r.bottom}; }

// Checks a parameter out for one read and always checks it in again.
class ParamCheckout {
public:
    ParamCheckout(PF_InData *in_data, A_long index) : in_data_(in_data)
    {
        // Cleared before the first early return, so def() reads as zeros when nothing could be
        // checked out.
        std::memset(&def_, 0, sizeof def_);
        if (!in_data_ || !in_data_->inter.checkout_param) {
            err_ = PF_Err_BAD_CALLBACK_PARAM;
            return;
        }
        err_ = in_data_->inter.checkout_param(in_data_->effect_ref, index, in_data_->current_time,
                                              in_data_->time_step, in_data_->time_scale, &def_);
        held_ = err_ == PF_Err_NONE;
    }
    ~ParamCheckout()
    {
        // held_ is set only after a successful checkout, which also proves that in_data_ is not
        // null here.
        if (held_ && in_data_->inter.checkin_param)
            in_data_->inter.checkin_param(in_data_->effect_ref, &def_);
    }
    ParamCheckout(const ParamCheckout &) = delete;
    ParamCheckout &operator=(const ParamCheckout &) = delete;

    bool ok() const { return held_; }
    PF_Err err() const { return err_; }
    const PF_ParamDef &def() const { return def_; }

private:
    PF_InData *in_data_;
    PF_ParamDef def_;
    PF_Err err_ = PF_Err_NONE;
    bool held_ = false;
};

// Returns the layer pixels to the host on every way out of a smart render.
class LayerPixelsCheckin {
public:
    LayerPixelsCheckin(PF_InData *in_data, PF_SmartRenderExtra *extra) : in_data_(in_data), extra_(extra) {}
    // Uses extra_->cb without a test, so build this object only after the callbacks were checked.
    // The 0 is the checkout id that PreRender gave the input layer.
    ~LayerPixelsCheckin()
    {
        if (extra_->cb->checkin_layer_pixels)
            extra_->cb->checkin_layer_pixels(in_data_->effect_ref, 0);
    }
    LayerPixelsCheckin(const LayerPixelsCheckin &) = delete;
    LayerPixelsCheckin &operator=(const LayerPixelsCheckin &) = delete;

private:
    PF_InData *in_data_;
    PF_SmartRenderExtra *extra_;
};

// Describes the host's pixels without copying them, so the world must outlive the result. A null
// world gives a default CpuWorld.
CpuWorld WorldOf(const PF_EffectWorld *w, PixelDepth depth)
{
    CpuWorld out;
    if (!w)
        return out;
    out.data = w->data;
    out.rowbytes = w->rowbytes;
    out.width = w->width;
    out.height = w->height;
    out.depth = depth;
    return out;
}

// Steps shared by the smart and the legacy CPU render once the frame is filled.
PF_Err RunCpu(PF_InData *in_data, const MV_Frame &frame, const FieldTable &table, const PF_EffectWorld *input,
              const PF_EffectWorld *output)
{
    // The depth is asked of the output alone and applied to the input as well.
    const PixelDepth depth = PixelFormatOf(in_data, output);
    const CpuWorld src = WorldOf(input, depth);
    const CpuWorld dst = WorldOf(output, depth);
    // Any nonzero answer from the host stops the render; without an abort callback it runs to the
    // end.
    const std::function<bool()> abort = [in_data]() {
        return in_data->inter.abort && in_data->inter.abort(in_data->effect_ref) != PF_Err_NONE;
    };
    return RenderCpu(frame, table, src, dst, abort, 0) ? PF_Err_NONE : PF_Interrupt_CANCEL;
}

}  // namespace

double DownsampleFactor(const PF_RationalScale &scale)
{
    const double den = static_cast<double>(static_cast<A_u_long>(scale.den));
    const double ds = den == 0.0 ? 1.0 : static_cast<double>(scale.num) / den;
    // The floor also lifts zero and negative factors, so ReadSettings can divide by the result.
    return std::max(ds, 1e-6);
}

// Each checkout has its own block, so one parameter is checked in before the next is checked out.
// Only the mesh is required; a failed checkout of another parameter leaves its field in s
// untouched, so callers pass a fresh Settings.
PF_Err ReadSettings(PF_InData *in_data, Settings &s)
{
    const double ds_x = DownsampleFactor(in_data->downsample_x);
    const double ds_y = DownsampleFactor(in_data->downsample_y);
    {
        ParamCheckout mesh(in_data, kParamDistortionMesh);
        if (!mesh.ok())
            return PF_Err_BAD_CALLBACK_PARAM;
        // Cleared first, so a null handle is parsed as zero bytes and not as an earlier mesh. A
        // mesh that fails to parse is no error here: mesh_ok records it and the header is reset.
        s.mesh.clear();
        if (mesh.def().u.arb_d.value)
            ReadHandleBytes(in_data->pica_basicP, mesh.def().u.arb_d.value, s.mesh);
        s.mesh_ok = ReadMeshHeader(s.mesh.data(), s.mesh.size(), s.header, nullptr);
        if (!s.mesh_ok)
            s.header = MeshInfo();
    }
    {
        ParamCheckout offset(in_data, kParamMeshOffset);
        if (offset.ok()) {
            // Points are 16.16 fixed point in render pixels. At half resolution 6553600 / 65536 is
            // 100, and 100 / 0.5 gives 200 full-resolution pixels.
            const double x = offset.def().u.td.x_value / 65536.0 / ds_x;
            const double y = offset.def().u.td.y_value / 65536.0 / ds_y;
            s.offset_x = std::isfinite(x) ? x : 0.0;
            s.offset_y = std::isfinite(y) ? y : 0.0;
        }
    }
    {
        ParamCheckout percentage(in_data, kParamDistortionPercentage);
        if (percentage.ok()) {
            // A slider value of 50 becomes 0.5; a value that is not finite counts as the full
            // amount, 1.0.
            const double amount = percentage.def().u.fs_d.value / 100.0;
            s.amount = static_cast<float>(std::isfinite(amount) ? amount : 1.0);
        }
    }
    {
        ParamCheckout edges(in_data, kParamEdges);
        if (edges.ok())
            s.edge_mode = edges.def().u.pd.value == 2 ? MV_EDGE_REPEAT : MV_EDGE_TRANSPARENT;
    }
    {
        ParamCheckout aa(in_data, kParamAntialiasing);
        if (aa.ok()) {
            const A_long v = aa.def().u.pd.value;
            // Popup values start at 1: choice 1 gives 1, choice 3 gives 8, and choice 2 or any
            // other value gives 4.
            s.aa_max = v == 1 ? 1 : v == 3 ? 8 : 4;
        }
    }
    {
        ParamCheckout sampling(in_data, kParamSampling);
        if (sampling.ok())
            s.bicubic = sampling.def().u.pd.value == 2 ? 0 : 1;
    }
    return PF_Err_NONE;
}

PF_Err PreRender(PF_InData *in_data, PF_PreRenderExtra *extra)
{
    Settings s;
    PF_Err err = ReadSettings(in_data, s);
    if (err != PF_Err_NONE)
        return err;
    // No record: nothing was asked.
    if (!extra)
        return PF_Err_NONE;
    if (!extra->input || !extra->output || !extra->cb || !extra->cb->checkout_layer)
        return PF_Err_BAD_CALLBACK_PARAM;
    const double ds_x = DownsampleFactor(in_data->downsample_x);
    const double ds_y = DownsampleFactor(in_data->downsample_y);
    // One margin serves all four sides, so the less reduced axis sets its scale: factors 0.5 and
    // 0.25 give 0.5.
    const double ds = std::max(ds_x, ds_y);
    const PF_LRect r0 = extra->input->output_request.rect;
    const double m = ReadMargin(s, ds);

    PF_RenderRequest request = extra->input->output_request;
    // Only the rectangle changes, because displaced pixels read outside the requested area; the
    // rest of the host's request goes to the input as it came.
    request.rect = ToLRect(RectGrow(ToPixelRect(r0), m));
    PF_CheckoutResult checkout;
    std::memset(&checkout, 0, sizeof checkout);
    // The 0 after the parameter index is the checkout id; SmartRender must fetch the pixels under
    // the same id.
    err = extra->cb->checkout_layer(in_data->effect_ref, kParamInput, 0, &request, in_data->current_time,
                                    in_data->time_step, in_data->time_scale, &checkout);
    if (err != PF_Err_NONE)
        return err;

    // Built from the layer's greatest extent, not from the area requested, which only limits
    // result_rect below.
    const PixelRect max_rect = MaxResultRect(s, ds_x, ds_y, ToPixelRect(checkout.max_result_rect));

    PF_PreRenderOutput &out = *extra->output;
    out.max_result_rect = ToLRect(max_rect);
    const PixelRect result = RectIntersect(max_rect, ToPixelRect(r0));
    // An empty intersection is reported as all zeros, whatever corners it came with.
    out.result_rect = RectEmpty(result) ? PF_LRect{0, 0, 0, 0} : ToLRect(result);
    out.solid = false;
    out.flags = 0;
    const PF_GPU_Framework gpu = extra->input->what_gpu;
    // With another framework, or while GPU use is not allowed, the flag stays clear and the host
    // renders on the CPU.
    if ((gpu == PF_GPU_Framework_OPENCL || gpu == PF_GPU_Framework_CUDA) && GpuAllowedNow())
        out.flags |= PF_RenderOutputFlag_GPU_RENDER_POSSIBLE;
    return PF_Err_NONE;
}

PF_Err SmartRender(PF_InData *in_data, PF_SmartRenderExtra *extra, bool gpu)
{
    Settings s;
    PF_Err err = ReadSettings(in_data, s);
    if (err != PF_Err_NONE)
        return err;
    if (!extra)
        return PF_Err_NONE;
    if (!extra->cb || !extra->cb->checkout_layer_pixels || !extra->cb->checkout_output)
        return PF_Err_BAD_CALLBACK_PARAM;
    PF_EffectWorld *input = nullptr;
    err = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input);
    if (err != PF_Err_NONE)
        return err;
    // Created only after the checkout succeeded, so a failed one is not checked in.
    LayerPixelsCheckin checkin(in_data, extra);
    PF_EffectWorld *output = nullptr;
    err = extra->cb->checkout_output(in_data->effect_ref, &output);
    if (err != PF_Err_NONE)
        return err;
    // No output or an empty one leaves nothing to draw and counts as success.
    if (!output || output->width < 1 || output->height < 1)
        return PF_Err_NONE;
    // Running out of memory in planning or rendering becomes a host error code, so that this
    // exception does not cross into the host.
    try {
        if (!gpu)
            return SmartRenderCPU(in_data, extra, s, input, output);
        // The GPU path settles the geometry itself and calls back for the frame and table. The
        // settings are captured by reference, so the filler must not be kept after this call.
        const GpuFrameFiller fill = [in_data, &s](const GpuRenderGeometry &g, MV_Frame &frame, FieldTable &table) {
            FillFrame(in_data, s, frame, table, g.out_x0, g.out_y0, g.out_w, g.out_h, g.src_x0, g.src_y0, g.src_w,
                      g.src_h);
        };
        return SmartRenderGPU(in_data, extra, input, output, fill);
    } catch (const std::bad_alloc &) {
        return PF_Err_OUT_OF_MEMORY;
    }
}

PF_Err SmartRenderCPU(PF_InData *in_data, PF_SmartRenderExtra *, const Settings &settings, PF_EffectWorld *input,
                      PF_EffectWorld *output)
{
    MV_Frame frame;
    FieldTable table;
    // The origins place both worlds in one coordinate system; without an input the source is an
    // empty rectangle at 0, 0.
    if (input)
        FillFrame(in_data, settings, frame, table, output->origin_x, output->origin_y, output->width, output->height,
                  input->origin_x, input->origin_y, input->width, input->height);
    else
        FillFrame(in_data, settings, frame, table, output->origin_x, output->origin_y, output->width, output->height,
                  0, 0, 0, 0);
    return RunCpu(in_data, frame, table, input, output);
}

PF_Err LegacyRender(PF_InData *in_data, PF_OutData *, PF_ParamDef *params[], PF_LayerDef *output)
{
    Settings s;
    const PF_Err err = ReadSettings(in_data, s);
    if (err != PF_Err_NONE)
        return err;
    if (!output || output->width < 1 || output->height < 1)
        return PF_Err_NONE;
    // A layer parameter without pixel data is treated as no input.
    const PF_LayerDef *input = params && params[kParamInput] && params[kParamInput]->u.ld.data
                                   ? &params[kParamInput]->u.ld
                                   : nullptr;
    MV_Frame frame;
    FieldTable table;
    // Both origins are negated to count from the unprocessed source's corner. With an output
    // origin of 10 and a source origin of 5, the output starts at -15 and the input at -5, so the
    // input lies 10 pixels inside the output.
    FillFrame(in_data, s, frame, table, -(in_data->output_origin_x + in_data->pre_effect_source_origin_x),
              -(in_data->output_origin_y + in_data->pre_effect_source_origin_y), output->width, output->height,
              -in_data->pre_effect_source_origin_x, -in_data->pre_effect_source_origin_y, input ? input->width : 0,
              input ? input->height : 0);
    return RunCpu(in_data, frame, table, input, output);
}

// Returns nothing: a planning failure is logged and the caller goes on to render with the frame
// and table as PlanFrame left them.
void FillFrame(PF_InData *in_data, const Settings &s, MV_Frame &frame, FieldTable &table, A_long out_x0,
               A_long out_y0, A_long out_w, A_long out_h, A_long src_x0, A_long src_y0, A_long src_w, A_long src_h)
{
    std::string error;
    if (!PlanFrame(s, DownsampleFactor(in_data->downsample_x), DownsampleFactor(in_data->downsample_y), out_x0, out_y0,
                   out_w, out_h, src_x0, src_y0, src_w, src_h, frame, table, &error))
        LogMessage("distortion mesh unreadable: %s", error.c_str());
}

PixelDepth PixelFormatOf(PF_InData *in_data, const PF_EffectWorld *world)
{
    SuiteScope<PF_WorldSuite2> suite(in_data ? in_data->pica_basicP : nullptr, kPFWorldSuite, kPFWorldSuiteVersion2);
    if (!suite)
        return Depth8;
    // Preset so that a missing world or function ends as 8-bit. The format names count bits per
    // pixel, over four channels: 128 means 32-bit float channels and 64 means 16-bit ones.
    PF_PixelFormat format = PF_PixelFormat_ARGB32;
    if (world && suite->PF_GetPixelFormat)
        suite->PF_GetPixelFormat(world, &format);
    if (format == PF_PixelFormat_ARGB128)
        return Depth32f;
    if (format == PF_PixelFormat_ARGB64)
        return Depth16;
    return Depth8;
}

}  // namespace mv
