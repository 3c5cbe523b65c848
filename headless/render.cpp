/*
 * Plays the host's part in rendering an effect: it sends the render commands, answers the
 * callbacks they make and returns the picture with errors and timings. Each request has its own
 * Call, whose address travels through the effect as effect_ref and leads the static callbacks back
 * to their state. Render sends the pre-render command, takes the output rectangle from the answer
 * and then sends the CPU or GPU smart render; RenderLegacy hands over parameters and whole worlds
 * in a single command. Requests may run on several threads, with host_lock_ around the callbacks'
 * use of the host and scaled_lock_ around the cached downsampled layer.
 */
#include "render.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <stdexcept>
#include <string>
#include <thread>

namespace mv {
namespace headless {
namespace {

// Worlds this host made carry their pixel format in reserved slots, marked so
// that a foreign world is recognised.
constexpr A_long kWorldMark = 0x6d767764;  // 'mvwd'

PF_PixelFormat FormatOf(PixelDepth depth)
{
    return depth == Depth32f ? PF_PixelFormat_ARGB128 : depth == Depth16 ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
}

// The host's own table, asked about every world this renderer did not make.
std::atomic<const PF_WorldSuite2 *> g_host_worlds{nullptr};

// Worlds that carry the mark are answered from their reserved slots, and the rest go to the host's
// own table. Without such a table the format is set to invalid and an error returned, so the
// caller does not read a stale value.
PF_Err GetPixelFormat(const PF_EffectWorld *world, PF_PixelFormat *format)
{
    if (!format)
        return PF_Err_BAD_CALLBACK_PARAM;
    if (!world || world->reserved[0] != kWorldMark) {
        const PF_WorldSuite2 *host = g_host_worlds.load();
        if (host && host->PF_GetPixelFormat)
            return host->PF_GetPixelFormat(world, format);
        *format = PF_PixelFormat_INVALID;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // CheckoutOutput sets this slot when a spec asks for output_out_of_memory. The exception then
    // reaches the effect at the moment it asks for the format of its output world.
    if (world->reserved[2] != 0)
        throw std::bad_alloc();
    *format = world->reserved[1];
    return PF_Err_NONE;
}

// Only the format query is filled in; the other entries of the table stay null.
const PF_WorldSuite2 kWorldSuite = [] {
    PF_WorldSuite2 suite{};
    suite.PF_GetPixelFormat = &GetPixelFormat;
    return suite;
}();

// A world over an image's pixels from (x, y) on, w x h of them.
PF_EffectWorld WorldOver(const Image &image, A_long x, A_long y, A_long w, A_long h)
{
    PF_EffectWorld world;
    std::memset(&world, 0, sizeof world);
    // The world is a view, not a copy, so the image must outlive it. The cast is needed because a
    // world has no read-only form; layer images are shared between requests, so the effect must
    // not write to its input.
    world.data = const_cast<std::uint8_t *>(image.Row(y)) + static_cast<std::size_t>(x) * image.PixelSize();
    world.rowbytes = image.rowbytes;
    world.width = w;
    world.height = h;
    world.extent_hint = PF_Rect{0, 0, w, h};
    // The origin moves along with the corner, so a world over part of an image still tells where
    // its first pixel lies.
    world.origin_x = image.origin_x + x;
    world.origin_y = image.origin_y + y;
    world.pix_aspect_ratio = PF_RationalScale{1, 1};
    world.reserved[0] = kWorldMark;
    world.reserved[1] = FormatOf(image.depth);
    return world;
}

bool Empty(const PF_LRect &r) { return r.right <= r.left || r.bottom <= r.top; }

PF_LRect Intersect(const PF_LRect &a, const PF_LRect &b)
{
    // Rectangles that do not meet give an inverted result: 0..10 and 20..30 yield left 20 and
    // right 10. Callers have to test it with Empty before computing a size.
    return PF_LRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

double Scale(const PF_RationalScale &s) { return s.den == 0 ? 1.0 : static_cast<double>(s.num) / s.den; }

A_long ScaledSize(A_long full, const PF_RationalScale &s)
{
    // Partly covered pixels count: 101 pixels at 1/2 give 51. The small subtraction keeps a
    // product that rounding has left a hair above a whole number from adding an extra pixel.
    return static_cast<A_long>(std::ceil(full * Scale(s) - 1e-9));
}

// Brings all depths to floats in which 1.0 is full scale: 255 in 8-bit and 32768, not 65535, in
// 16-bit. Float pixels pass through unchanged, also outside 0 to 1. memcpy is used because rows of
// bytes promise no alignment for wider types.
void ReadPixel(const Image &image, A_long x, A_long y, float out[4])
{
    const std::uint8_t *p = image.Row(y) + static_cast<std::size_t>(x) * image.PixelSize();
    for (int c = 0; c < 4; ++c) {
        if (image.depth == Depth8) {
            out[c] = p[c] / 255.0f;
        } else if (image.depth == Depth16) {
            std::uint16_t v;
            std::memcpy(&v, p + 2 * c, 2);
            out[c] = v / 32768.0f;
        } else {
            std::memcpy(&out[c], p + 4 * c, 4);
        }
    }
}

void WritePixel(Image &image, A_long x, A_long y, const float in[4])
{
    std::uint8_t *p = image.Row(y) + static_cast<std::size_t>(x) * image.PixelSize();
    for (int c = 0; c < 4; ++c) {
        if (image.depth == Depth8) {
            p[c] = static_cast<std::uint8_t>(std::lround(std::min(std::max(in[c], 0.0f), 1.0f) * 255.0f));
        } else if (image.depth == Depth16) {
            const auto v = static_cast<std::uint16_t>(std::lround(std::min(std::max(in[c], 0.0f), 1.0f) * 32768.0f));
            std::memcpy(p + 2 * c, &v, 2);
        } else {
            std::memcpy(p + 4 * c, &in[c], 4);
        }
    }
}

}  // namespace

void Image::Allocate(A_long w, A_long h, PixelDepth d, A_long row_padding)
{
    width = std::max<A_long>(w, 0);
    height = std::max<A_long>(h, 0);
    depth = d;
    // The depth has to be set before this, since PixelSize() is not told it. Negative sizes and
    // paddings were raised to 0, so the byte count cannot go below zero. Assigning zeros also
    // wipes earlier content when an image is allocated again.
    rowbytes = width * PixelSize() + std::max<A_long>(row_padding, 0);
    bytes.assign(static_cast<std::size_t>(rowbytes) * static_cast<std::size_t>(height), 0);
}

// Returns a view into this image's bytes, which is valid until the image is allocated again or
// destroyed. An image without pixels gives a null data pointer.
CpuWorld Image::World() const
{
    CpuWorld w;
    w.data = bytes.empty() ? nullptr : const_cast<std::uint8_t *>(bytes.data());
    w.rowbytes = rowbytes;
    w.width = width;
    w.height = height;
    w.depth = depth;
    return w;
}

// Box filter: each output pixel averages the source pixels it covers. Channel 0 is alpha, and the
// colours are weighted by it so that transparent pixels do not tint the result. The row padding of
// the source is kept in the output.
Image Downsample(const Image &full, PF_RationalScale sx, PF_RationalScale sy)
{
    const double fx = Scale(sx), fy = Scale(sy);
    if (fx == 1.0 && fy == 1.0)
        return full;
    // A factor of zero would be divided by below.
    if (!(fx > 0.0) || !(fy > 0.0))
        throw std::invalid_argument("downsample factors must be positive");
    Image out;
    out.Allocate(ScaledSize(full.width, sx), ScaledSize(full.height, sy), full.depth,
                 full.rowbytes - full.width * full.PixelSize());
    for (A_long y = 0; y < out.height; ++y) {
        const A_long y0 = static_cast<A_long>(std::floor(y / fy + 1e-9));
        // At 1/2, row 3 covers source rows 6 and 7. With 5 source rows the output has 3, and its
        // last one covers row 4 alone because of the limit to full.height. At least one row is
        // always taken, which also serves factors above 1. The tolerance keeps a quotient just
        // under a whole number from falling to the row before.
        const A_long y1 = std::min(full.height, std::max(y0 + 1, static_cast<A_long>(std::floor((y + 1) / fy + 1e-9))));
        for (A_long x = 0; x < out.width; ++x) {
            const A_long x0 = static_cast<A_long>(std::floor(x / fx + 1e-9));
            const A_long x1 =
                std::min(full.width, std::max(x0 + 1, static_cast<A_long>(std::floor((x + 1) / fx + 1e-9))));
            double sum[4] = {0, 0, 0, 0};
            for (A_long v = y0; v < y1; ++v) {
                for (A_long u = x0; u < x1; ++u) {
                    float p[4];
                    ReadPixel(full, u, v, p);
                    sum[0] += p[0];
                    for (int c = 1; c < 4; ++c)
                        sum[c] += static_cast<double>(p[c]) * p[0];
                }
            }
            const double n = static_cast<double>(x1 - x0) * (y1 - y0);
            // Alpha is the plain mean, while colour is divided by the alpha sum. An opaque white
            // pixel averaged with a transparent black one gives alpha 0.5 and colour still 1.0.
            // Where the alpha sum is zero, the colour becomes 0 rather than a division by zero.
            float px[4] = {static_cast<float>(sum[0] / n), 0.0f, 0.0f, 0.0f};
            for (int c = 1; c < 4; ++c)
                px[c] = sum[0] > 0.0 ? static_cast<float>(sum[c] / sum[0]) : 0.0f;
            WritePixel(out, x, y, px);
        }
    }
    return out;
}

// One request: its own input data, worlds and callbacks. effect_ref points here.
struct Renderer::Call {
    Renderer *renderer = nullptr;
    PF_InData in_data{};
    PF_OutData out_data{};
    PF_RationalScale ds_x{1, 1}, ds_y{1, 1};
    std::shared_ptr<const Image> layer;  // render resolution
    // Number of polls answered normally before cancelling; a negative value turns this off.
    long abort_after = -1;
    const std::atomic<bool> *cancel = nullptr;
    A_long refuse_param = -1;
    const RenderSpec *spec = nullptr;
    std::atomic<long> polls{0};
    // Maps each arbitrary-data handle given to the effect to its parameter index, which
    // CheckinParam needs to dispose of it.
    std::map<PF_ArbitraryH, A_long> arb_checkouts;
    // Smart rendering.
    bool input_missing = false;
    // Written by CheckoutLayer during pre-render and read by CheckoutLayerPixels during the
    // render, so the Call has to span both commands.
    PF_LRect input_rect{0, 0, 0, 0};
    PF_EffectWorld input_world{};
    PF_EffectWorld output_world{};
    PF_LRect output_rect{0, 0, 0, 0};
    Image *output = nullptr;
    A_long row_padding = 16;
    RenderOutcome *outcome = nullptr;
    // GPU smart rendering: the device's worlds, given back when the call ends.
    GpuDevices *gpu = nullptr;
    // When set, the effect gets the CPU world as its input even in a GPU render.
    bool gpu_input_unnamed = false;
    PF_EffectWorld *gpu_input = nullptr;
    PF_EffectWorld *gpu_output = nullptr;
    // Time spent inside the command on the host's own work: the input and
    // output worlds, and their copies to a GPU device.
    double host_seconds = 0;
    // Stage marks of the smart render, for RenderTimes.
    using Clock = std::chrono::steady_clock;
    // A mark still at its default value means that the event did not happen.
    Clock::time_point pixels_asked{}, output_given{}, first_poll{};
    std::atomic<bool> polled{false};
    double arb_copy_seconds = 0;
    // Adds its own lifetime to host_seconds, so that early returns from a callback are counted
    // too. A null call is tolerated because callbacks create it before checking their arguments.
    struct HostTime {
        explicit HostTime(Call *c) : call(c) {}
        ~HostTime()
        {
            if (call)
                call->host_seconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        }
        Call *call;
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    };

    Call() = default;
    // Not copyable: effect_ref and the world pointers given to the effect hold addresses inside
    // this object.
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
    ~Call()
    {
        if (gpu) {
            gpu->DisposeWorld(gpu_input);
            gpu->DisposeWorld(gpu_output);
        }
    }

    static Call *From(PF_ProgPtr ref) { return reinterpret_cast<Call *>(ref); }

    // Fills the effect's own copy of a parameter's value at a given time, adapted to this
    // request's time scale and resolution. The host lock is held from the index check to the end,
    // since the value and a possible copy both come from the shared host.
    static PF_Err CheckoutParam(PF_ProgPtr ref, A_long index, A_long what_time, A_long, A_u_long time_scale,
                                PF_ParamDef *param)
    {
        Call *call = From(ref);
        if (!call || !param || index == call->refuse_param)
            return PF_Err_BAD_CALLBACK_PARAM;
        Renderer &r = *call->renderer;
        std::lock_guard<std::mutex> guard(r.host_lock_);
        if (index < 0 || static_cast<std::size_t>(index) >= r.host_.ParamCount())
            return PF_Err_BAD_CALLBACK_PARAM;
        A_long t = what_time;
        const A_u_long own_scale = r.host_.options().time_scale;
        // Converts a time given in another scale to the host's: 50 at scale 100 is 15 at scale 30.
        // Rounding goes down for negative times as well, so -1 at scale 100 becomes -1 and not 0.
        if (time_scale && time_scale != own_scale)
            t = static_cast<A_long>(std::floor(static_cast<double>(what_time) * own_scale / time_scale));
        *param = r.host_.ValueAt(index, t);
        // Points are kept in full-resolution pixels. At half resolution a coordinate of 100.0
        // reaches the effect as 50.0, which matches the downsampled layer.
        if (param->param_type == PF_Param_POINT) {
            param->u.td.x_value = static_cast<PF_Fixed>(std::lround(param->u.td.x_value * Scale(call->ds_x)));
            param->u.td.y_value = static_cast<PF_Fixed>(std::lround(param->u.td.y_value * Scale(call->ds_y)));
        }
        if (param->param_type == PF_Param_ARBITRARY_DATA && param->u.arb_d.value && r.copy_arb_) {
            const Param &p = r.host_.params()[static_cast<std::size_t>(index)];
            // A handle that belongs to the parameter itself or to one of its keys is replaced by a
            // copy, so the effect does not receive the stored one. A handle that matches neither
            // is passed on as it is.
            bool stored = param->u.arb_d.value == p.def.u.arb_d.value;
            for (const auto &k : p.keys)
                stored = stored || param->u.arb_d.value == k.value.u.arb_d.value;
            if (stored) {
                PF_ArbitraryH copy = nullptr;
                const auto started = Clock::now();
                const PF_Err err = r.host_.ArbCopy(param->u.arb_d.value, copy);
                call->arb_copy_seconds += std::chrono::duration<double>(Clock::now() - started).count();
                // A copy that reports success but yields no handle is turned into an out-of-memory
                // error.
                if (err != PF_Err_NONE || !copy)
                    return err != PF_Err_NONE ? err : PF_Err_OUT_OF_MEMORY;
                param->u.arb_d.value = copy;
            }
        }
        if (param->param_type == PF_Param_ARBITRARY_DATA && param->u.arb_d.value)
            call->arb_checkouts[param->u.arb_d.value] = index;
        return PF_Err_NONE;
    }

    // Only arbitrary data needs releasing, so other types succeed at once. The entry is erased
    // before the value is disposed of; checking in the same handle again finds nothing and does no
    // harm.
    static PF_Err CheckinParam(PF_ProgPtr ref, PF_ParamDef *param)
    {
        Call *call = From(ref);
        if (!call || !param)
            return PF_Err_BAD_CALLBACK_PARAM;
        if (param->param_type != PF_Param_ARBITRARY_DATA)
            return PF_Err_NONE;
        const auto it = call->arb_checkouts.find(param->u.arb_d.value);
        if (it == call->arb_checkouts.end())
            return PF_Err_NONE;
        const A_long index = it->second;
        call->arb_checkouts.erase(it);
        std::lock_guard<std::mutex> guard(call->renderer->host_lock_);
        call->renderer->host_.DisposeValue(index, *param);
        return PF_Err_NONE;
    }

    static PF_Err Abort(PF_ProgPtr ref)
    {
        Call *call = From(ref);
        if (!call)
            return PF_Err_NONE;
        const long n = ++call->polls;
        // exchange lets exactly one caller write first_poll, even when several threads poll at
        // once.
        if (!call->polled.exchange(true))
            call->first_poll = Clock::now();
        if (call->cancel && call->cancel->load(std::memory_order_relaxed))
            return PF_Interrupt_CANCEL;
        // With abort_after 0 the first poll already cancels; with 3, three polls pass and the
        // fourth cancels.
        return call->abort_after >= 0 && n > call->abort_after ? PF_Interrupt_CANCEL : PF_Err_NONE;
    }

    PF_LRect LayerRect() const { return PF_LRect{0, 0, layer->width, layer->height}; }

    // Answers the layer request of the pre-render with rectangles only; no pixels move yet. The
    // layer is parameter 0 and the one accepted checkout id is 0.
    static PF_Err CheckoutLayer(PF_ProgPtr ref, A_long index, A_long checkout_id, const PF_RenderRequest *req,
                                A_long, A_long, A_u_long, PF_CheckoutResult *result)
    {
        Call *call = From(ref);
        if (!call || !req || !result || index != 0 || checkout_id != 0)
            return PF_Err_BAD_CALLBACK_PARAM;
        if (call->spec && call->spec->layer_checkout_err != PF_Err_NONE)
            return call->spec->layer_checkout_err;
        std::memset(result, 0, sizeof *result);
        const PF_LRect whole = call->LayerRect();
        PF_LRect got = Intersect(req->rect, whole);
        // A request outside the layer becomes an all-zero rectangle, so the effect does not see an
        // inverted one.
        if (Empty(got))
            got = PF_LRect{0, 0, 0, 0};
        result->result_rect = got;
        result->max_result_rect = whole;
        result->par = PF_RationalScale{1, 1};
        result->ref_width = whole.right;
        result->ref_height = whole.bottom;
        call->input_rect = got;
        if (call->outcome) {
            call->outcome->input_request = *req;
            call->outcome->input_checkout = *result;
            ++call->outcome->layer_checkouts;
        }
        return PF_Err_NONE;
    }

    static PF_Err CheckoutLayerPixels(PF_ProgPtr ref, A_long checkout_id, PF_EffectWorld **pixels)
    {
        Call *call = From(ref);
        if (call)
            call->pixels_asked = Clock::now();
        const HostTime timed(call);
        if (!call || !pixels || checkout_id != 0)
            return PF_Err_BAD_CALLBACK_PARAM;
        *pixels = nullptr;
        if (call->spec && call->spec->pixels_checkout_err != PF_Err_NONE)
            return call->spec->pixels_checkout_err;
        const PF_LRect r = call->input_rect;
        // A missing or empty input is not an error: the effect gets success with a null world and
        // has to test the pointer.
        if (call->input_missing || Empty(r))
            return PF_Err_NONE;
        // The world covers just the rectangle granted at pre-render, so its first pixel is the
        // corner of that rectangle and not of the layer.
        call->input_world = WorldOver(*call->layer, r.left, r.top, r.right - r.left, r.bottom - r.top);
        *pixels = &call->input_world;
        if (!call->gpu || call->gpu_input_unnamed)
            return PF_Err_NONE;
        const PF_EffectWorld &in = call->input_world;
        const int bits = call->layer->depth == Depth8 ? 8 : call->layer->depth == Depth16 ? 16 : 32;
        std::string error;
        // Gives back the world of an earlier checkout in the same call, whose pointer is about to
        // be overwritten.
        call->gpu->DisposeWorld(call->gpu_input);
        call->gpu_input = call->gpu->UploadArgb(in.data, in.rowbytes, in.width, in.height, bits, &error);
        if (!call->gpu_input)
            return PF_Err_OUT_OF_MEMORY;
        // The upload receives only pixels and sizes, so the origin is carried over by hand.
        call->gpu_input->origin_x = in.origin_x;
        call->gpu_input->origin_y = in.origin_y;
        *pixels = call->gpu_input;
        return PF_Err_NONE;
    }

    static PF_Err CheckinLayerPixels(PF_ProgPtr ref, A_long checkout_id)
    {
        Call *call = From(ref);
        if (!call || checkout_id != 0)
            return PF_Err_BAD_CALLBACK_PARAM;
        if (call->outcome)
            call->outcome->input_checked_in = true;
        return PF_Err_NONE;
    }

    static PF_Err CheckoutOutput(PF_ProgPtr ref, PF_EffectWorld **out)
    {
        Call *call = From(ref);
        const HostTime timed(call);
        // Stamps output_given on every way out, errors included. It is declared after the timer
        // and therefore destroyed before it.
        const struct Given {
            Call *call;
            ~Given()
            {
                if (call)
                    call->output_given = Clock::now();
            }
        } given{call};
        if (!call || !out || !call->output)
            return PF_Err_BAD_CALLBACK_PARAM;
        *out = nullptr;
        if (call->spec && call->spec->output_checkout_err != PF_Err_NONE)
            return call->spec->output_checkout_err;
        const PF_LRect r = call->output_rect;
        if (Empty(r))
            return PF_Err_NONE;
        Image &image = *call->output;
        // Allocated at checkout, once the rectangle from pre-render is known. In a GPU render the
        // image is 32-bit float whatever the layer's depth, and the device's result is read back
        // into it afterwards.
        image.Allocate(r.right - r.left, r.bottom - r.top, call->gpu ? Depth32f : call->layer->depth,
                       call->row_padding);
        image.origin_x = r.left;
        image.origin_y = r.top;
        call->output_world = WorldOver(image, 0, 0, image.width, image.height);
        call->output_world.reserved[2] = call->spec && call->spec->output_out_of_memory ? 1 : 0;
        *out = &call->output_world;
        if (!call->gpu)
            return PF_Err_NONE;
        std::string error;
        call->gpu->DisposeWorld(call->gpu_output);
        call->gpu_output = call->gpu->NewWorld(image.width, image.height, &error);
        if (!call->gpu_output)
            return PF_Err_OUT_OF_MEMORY;
        call->gpu_output->origin_x = r.left;
        call->gpu_output->origin_y = r.top;
        *out = call->gpu_output;
        return PF_Err_NONE;
    }
};

Renderer::Renderer(Host &host, Module &module) : host_(host), module_(module)
{
    // The host's table is stored before the suite is replaced, so GetPixelFormat has somewhere to
    // forward foreign worlds from its first call. The pointer is shared by the whole process and
    // cleared by the destructor, so the lifetimes of two renderers must not overlap.
    g_host_worlds.store(host_.worlds().table());
    host_.broker().Provide(kPFWorldSuite, kPFWorldSuiteVersion2, &kWorldSuite);
}

Renderer::~Renderer()
{
    // The reverse order of the constructor: the host's suite is back in place before the
    // forwarding pointer is cleared.
    host_.broker().Provide(kPFWorldSuite, kPFWorldSuiteVersion2, host_.worlds().table());
    g_host_worlds.store(nullptr);
}

void Renderer::SetLayerImage(std::shared_ptr<const Image> image)
{
    // The same image answers for every time, and the function shares ownership of it.
    layer_ = [image](A_long) { return image; };
}

// Returns the layer at the requested resolution and remembers the last downsampled one. The cache
// holds a single image, found by the identity of its source and both factors. Keeping scaled_from_
// also keeps the source alive, so its address cannot be reused by another image and match by
// mistake.
std::shared_ptr<const Image> Renderer::LayerAt(A_long time, const PF_RationalScale &x, const PF_RationalScale &y)
{
    if (!layer_)
        throw std::logic_error("the renderer has no layer");
    std::shared_ptr<const Image> full = layer_(time);
    if (!full)
        throw std::runtime_error("no layer image at time " + std::to_string(time));
    if (Scale(x) == 1.0 && Scale(y) == 1.0)
        return full;
    {
        std::lock_guard<std::mutex> guard(scaled_lock_);
        if (scaled_ && scaled_from_ == full && Scale(scaled_x_) == Scale(x) && Scale(scaled_y_) == Scale(y))
            return scaled_;
    }
    // Runs outside the lock so that other requests are not held up. Two threads may compute the
    // same image at once; each returns its own and the later one stays cached.
    auto scaled = std::make_shared<const Image>(Downsample(*full, x, y));
    std::lock_guard<std::mutex> guard(scaled_lock_);
    scaled_from_ = full;
    scaled_x_ = x;
    scaled_y_ = y;
    scaled_ = scaled;
    return scaled;
}

void Renderer::PrepareInData(Call &call, A_long time, const PF_RationalScale &x, const PF_RationalScale &y)
{
    call.renderer = this;
    call.ds_x = x;
    call.ds_y = y;
    call.layer = LayerAt(time, x, y);
    {
        std::lock_guard<std::mutex> guard(host_lock_);
        // Each request starts from a copy of the host's data taken under the lock, so the changes
        // below stay private to it.
        call.in_data = host_.in_data();
        call.in_data.num_params = static_cast<A_long>(host_.ParamCount());
        call.in_data.time_step = host_.options().time_step;
        call.in_data.local_time_step = host_.options().time_step;
        call.in_data.time_scale = host_.options().time_scale;
    }
    PF_InData &in = call.in_data;
    // Call::From turns this back into the pointer, so the Call must stay at its address until the
    // commands are done.
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(&call);
    in.inter.checkout_param = &Call::CheckoutParam;
    in.inter.checkin_param = &Call::CheckinParam;
    in.inter.abort = &Call::Abort;
    in.inter.add_param = nullptr;
    in.inter.register_ui = nullptr;
    in.current_time = time;
    // Sizes are those of the downsampled layer, in agreement with the factors set below.
    in.width = call.layer->width;
    in.height = call.layer->height;
    in.extent_hint = PF_Rect{0, 0, call.layer->width, call.layer->height};
    in.downsample_x = x;
    in.downsample_y = y;
    in.output_origin_x = 0;
    in.output_origin_y = 0;
    in.pre_effect_source_origin_x = 0;
    in.pre_effect_source_origin_y = 0;
}

RenderOutcome Renderer::Render(const RenderSpec &spec)
{
    RenderOutcome outcome;
    Call call;
    PrepareInData(call, spec.time, spec.downsample_x, spec.downsample_y);
    call.abort_after = spec.abort_after_polls;
    call.cancel = spec.cancel;
    call.input_missing = spec.input_missing;
    call.refuse_param = spec.refuse_param;
    call.spec = &spec;
    call.outcome = &outcome;
    call.output = &outcome.output;
    call.row_padding = spec.row_padding;

    PF_PreRenderInput pre_input{};
    pre_input.output_request.rect = spec.request;
    pre_input.output_request.channel_mask = 0xf;
    pre_input.bitdepth = static_cast<A_short>(call.layer->depth == Depth8 ? 8 : call.layer->depth == Depth16 ? 16 : 32);
    pre_input.what_gpu = spec.what_gpu;
    PF_PreRenderOutput pre_output{};
    PF_PreRenderCallbacks pre_cb{};
    pre_cb.checkout_layer = &Call::CheckoutLayer;
    PF_PreRenderExtra pre{&pre_input, &pre_output, &pre_cb};
    const auto pre_started = std::chrono::steady_clock::now();
    outcome.pre_render_err =
        module_.effect_main()(PF_Cmd_SMART_PRE_RENDER, &call.in_data, &call.out_data, nullptr, nullptr, &pre);
    outcome.times.pre_render = std::chrono::duration<double>(std::chrono::steady_clock::now() - pre_started).count();
    outcome.pre_render = pre_output;
    // Released before the error check, so that a failed pre-render gives its data back too.
    if (pre_output.pre_render_data && pre_output.delete_pre_render_data_func)
        pre_output.delete_pre_render_data_func(pre_output.pre_render_data);
    if (outcome.pre_render_err != PF_Err_NONE)
        return outcome;

    // The host allocates the output for the result, never past the maximum.
    call.output_rect = Intersect(pre_output.result_rect, pre_output.max_result_rect);

    PF_SmartRenderInput input{};
    input.output_request.rect = spec.request;
    input.output_request.channel_mask = 0xf;
    input.bitdepth = pre_input.bitdepth;
    input.what_gpu = spec.what_gpu;
    PF_SmartRenderCallbacks cb{};
    cb.checkout_layer_pixels = &Call::CheckoutLayerPixels;
    cb.checkin_layer_pixels = &Call::CheckinLayerPixels;
    cb.checkout_output = &Call::CheckoutOutput;
    PF_SmartRenderExtra extra{&input, &cb};
    // The GPU command is sent only if the spec asks for a framework and the effect's pre-render
    // answer allows it; otherwise the same request is rendered on the CPU.
    const bool gpu = spec.what_gpu != PF_GPU_Framework_NONE &&
                     (pre_output.flags & PF_RenderOutputFlag_GPU_RENDER_POSSIBLE) != 0;
    outcome.sent_gpu = gpu;
    if (gpu) {
        call.gpu = gpu_;
        call.gpu_input_unnamed = gpu_input_unnamed_;
    }
    const auto started = std::chrono::steady_clock::now();
    outcome.render_err = module_.effect_main()(gpu ? PF_Cmd_SMART_RENDER_GPU : PF_Cmd_SMART_RENDER, &call.in_data,
                                               &call.out_data, nullptr, nullptr, &extra);
    const auto ended = std::chrono::steady_clock::now();
    // Checkouts of the input and output pixels are the host's work and are taken out: a command of
    // 50 ms with 8 ms in them counts as 42 ms. The copying of arbitrary data is not subtracted but
    // reported separately as arb_copy.
    outcome.render_seconds = std::chrono::duration<double>(ended - started).count() - call.host_seconds;
    {
        using Seconds = std::chrono::duration<double>;
        RenderTimes &t = outcome.times;
        t.host = call.host_seconds;
        t.arb_copy = call.arb_copy_seconds;
        // The callbacks' marks divide the command: start to pixel request is settings, output
        // handed over to first poll is table, and first poll to the end is kernel. A missing mark
        // falls back to the one before it, giving settings 0 when no pixels were requested.
        // Without a poll, table and kernel are not set.
        const auto asked = call.pixels_asked == Call::Clock::time_point{} ? started : call.pixels_asked;
        t.settings = Seconds(asked - started).count();
        if (call.polled.load()) {
            const auto given = call.output_given == Call::Clock::time_point{} ? asked : call.output_given;
            t.table = Seconds(call.first_poll - given).count();
            t.kernel = Seconds(ended - call.first_poll).count();
        }
    }
    if (call.gpu_output) {
        std::string error;
        // Done after `ended` was taken, so reading back does not count as render time. A failure
        // throws, since the effect's own error code could not express it.
        if (!gpu_->DownloadArgb(call.gpu_output, outcome.output.bytes.data(), outcome.output.rowbytes, &error))
            throw std::runtime_error("cannot read the GPU output back: " + error);
    }
    outcome.abort_polls = call.polls.load();
    return outcome;
}

LegacyOutcome Renderer::RenderLegacy(const LegacySpec &spec)
{
    LegacyOutcome outcome;
    Call call;
    PrepareInData(call, spec.time, spec.downsample_x, spec.downsample_y);
    call.abort_after = spec.abort_after_polls;
    PF_InData &in = call.in_data;
    in.output_origin_x = spec.output_origin_x;
    in.output_origin_y = spec.output_origin_y;
    in.pre_effect_source_origin_x = spec.pre_effect_source_origin_x;
    in.pre_effect_source_origin_y = spec.pre_effect_source_origin_y;

    const std::size_t n = host_.ParamCount();
    std::vector<PF_ParamDef> values(n);
    // One slot more than there are parameters, so the array ends in a null pointer. `values` has
    // its full size from the start, which keeps the pointers into it valid.
    std::vector<PF_ParamDef *> ptrs(n + 1, nullptr);
    // Starts at 1 because slot 0 is the input layer, filled in below as a world over the whole
    // image.
    for (std::size_t i = 1; i < n; ++i) {
        PF_ParamDef *p = &values[i];
        const PF_Err err = Call::CheckoutParam(in.effect_ref, static_cast<A_long>(i), spec.time, in.time_step,
                                               in.time_scale, p);
        if (err != PF_Err_NONE)
            throw std::runtime_error("parameter " + std::to_string(i) + " cannot be read");
        ptrs[i] = p;
    }
    values[0].param_type = PF_Param_LAYER;
    values[0].u.ld = WorldOver(*call.layer, 0, 0, call.layer->width, call.layer->height);
    ptrs[0] = &values[0];

    // A width or height of zero or less means the layer's own size.
    outcome.output.Allocate(spec.width > 0 ? spec.width : call.layer->width,
                            spec.height > 0 ? spec.height : call.layer->height, call.layer->depth, spec.row_padding);
    PF_LayerDef output = WorldOver(outcome.output, 0, 0, outcome.output.width, outcome.output.height);
    output.origin_x = 0;
    output.origin_y = 0;
    outcome.err = module_.effect_main()(PF_Cmd_RENDER, &in, &call.out_data, ptrs.data(), &output, nullptr);
    // Runs whatever the effect returned, so checked-out arbitrary data is released after a failed
    // render too.
    for (std::size_t i = 1; i < n; ++i)
        Call::CheckinParam(in.effect_ref, &values[i]);
    outcome.abort_polls = call.polls.load();
    return outcome;
}

// Renders each spec on a thread of its own and returns the outcomes in the order of the specs.
// Every thread writes only its own slot of the two vectors, which therefore need no lock.
std::vector<RenderOutcome> Renderer::RenderConcurrently(const std::vector<RenderSpec> &specs)
{
    std::vector<RenderOutcome> outcomes(specs.size());
    std::vector<std::exception_ptr> failures(specs.size());
    std::vector<std::thread> threads;
    threads.reserve(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i)
        threads.emplace_back([this, &specs, &outcomes, &failures, i]() {
            try {
                outcomes[i] = Render(specs[i]);
            } catch (...) {
                // An exception leaving a thread's function would end the process, so it is kept
                // here for the calling thread.
                failures[i] = std::current_exception();
            }
        });
    // All threads are joined before anything is rethrown, because they refer to the local vectors.
    // If several failed, the one with the lowest index is reported.
    for (std::thread &t : threads)
        t.join();
    for (const std::exception_ptr &e : failures)
        if (e)
            std::rethrow_exception(e);
    return outcomes;
}

void KeepFreedMemory()
{
#if defined(__GLIBC__)
    // Large blocks now come from the heap instead of separate mappings, and the heap is hardly
    // ever trimmed, so the pages of a freed image can be used again by the next. This applies to
    // the whole process; without glibc the function does nothing.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
#endif
}

void SetPopupValue(Host &host, A_long index, A_long value)
{
    // Starts from the parameter's definition, so the fields other than the value keep their
    // settings.
    PF_ParamDef v = host.params().at(index).def;
    v.u.pd.value = value;
    host.SetValue(index, v);
}

void SetFloatValue(Host &host, A_long index, double value)
{
    PF_ParamDef v = host.params().at(index).def;
    v.u.fs_d.value = value;
    host.SetValue(index, v);
}

void SetPointValue(Host &host, A_long index, double x, double y)
{
    PF_ParamDef v = host.params().at(index).def;
    // Coordinates are stored as 16.16 fixed point: 12.5 becomes 819200. They are meant in
    // full-resolution pixels, as CheckoutParam scales them for a downsampled render.
    v.u.td.x_value = static_cast<PF_Fixed>(std::lround(x * 65536.0));
    v.u.td.y_value = static_cast<PF_Fixed>(std::lround(y * 65536.0));
    host.SetValue(index, v);
}

}  // namespace headless
}  // namespace mv
