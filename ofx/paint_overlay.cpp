#include "paint_overlay.h"

#include <cmath>
#include <string>
#include <vector>

#include "field_store.h"
#include "freeze_shape.h"
#include "mesh_format.h"
#include "mesh_text.h"
#include "ofxDrawSuite.h"
#include "ofxKeySyms.h"
#include "ofx_params.h"
#include "param_index.h"
#include "platform.h"
#include "plugin_identity.h"

namespace mv {

constexpr char kStrokeEditName[] = "Merivane Stroke";

namespace {

// The arguments of the draw action in progress on this thread.
thread_local OfxPropertySetHandle g_draw_args = nullptr;

OfxStatus OverlayEntry(const char *action, const void *handle, OfxPropertySetHandle in, OfxPropertySetHandle out)
{
    struct Keep {
        explicit Keep(OfxPropertySetHandle h) : old(g_draw_args) { g_draw_args = h; }
        ~Keep() { g_draw_args = old; }
        OfxPropertySetHandle old;
    } keep(in);
    return OFX::Private::interactMainEntry(action, handle, in, out, *[] {
        static PaintOverlayDescriptor desc;
        return &desc;
    }());
}

}  // namespace

OfxPluginEntryPoint *PaintOverlayDescriptor::getMainEntry() { return OverlayEntry; }

// Stores the field as "Distortion Mesh": at the pen's time when the mesh has
// keyframes, as its one value otherwise.
class PaintOverlay::Storage : public StrokeStorage {
public:
    Storage(OFX::CustomParam *param, double time) : param_(param), time_(time) {}
    std::uint64_t Store(const FieldStore &field) override
    {
        const std::vector<std::uint8_t> bytes = WriteMesh(field);
        const std::string text = MeshToText(bytes);
        try {
            if (Keyed())
                param_->setValueAtTime(time_, text);
            else
                param_->setValue(text);
        } catch (const OFX::Exception::Suite &) {
            return 0;  // not stored: the next commit tries again
        }
        return bytes.size();
    }

private:
    // A host that cannot count keyframes has none to write into.
    bool Keyed() const
    {
        try {
            return param_->getNumKeys() > 0;
        } catch (const OFX::Exception::Suite &) {
            return false;
        }
    }

    OFX::CustomParam *param_;
    double time_;
};

// The layer in canonical coordinates and the mesh offset in field pixels.
struct PaintOverlay::Layer {
    OfxRectD rod{0, 0, 0, 0};
    double par = 1.0;
    float off_x = 0.0f, off_y = 0.0f;
    double width() const { return (rod.x2 - rod.x1) / par; }
    double height() const { return rod.y2 - rod.y1; }
};

PaintOverlay::PaintOverlay(OfxInteractHandle handle, OFX::ImageEffect *) : OFX::OverlayInteract(handle) {}

PaintOverlay::~PaintOverlay()
{
    // An overlay closed in the middle of a stroke ends it; nothing may
    // escape a destructor.
    try {
        Finish();
    } catch (...) {
    }
}

// The Freeze clip's alpha at the pen's time as a matte of layer pixels (the
// clip's own rows run upwards), or null when the clip is not connected or
// has no image.
std::unique_ptr<FreezeShape> PaintOverlay::FreezeAt(double time, const Layer &layer) const
{
    OFX::Clip *clip = _effect->fetchClip(kOfxFreezeClip);
    if (!clip || !clip->isConnected())
        return nullptr;
    std::unique_ptr<OFX::Image> image(clip->fetchImage(time));
    if (!image || !image->getPixelData())
        return nullptr;
    // A matte at another render scale does not line up with layer pixels.
    const OfxPointD scale = image->getRenderScale();
    if (std::fabs(scale.x - 1.0) > 1e-9 || std::fabs(scale.y - 1.0) > 1e-9)
        return nullptr;
    const OfxRectI b = image->getBounds();
    const int channels = image->getPixelComponents() == OFX::ePixelComponentAlpha ? 1 : 4;
    const OFX::BitDepthEnum depth = image->getPixelDepth();
    const std::int64_t w = static_cast<std::int64_t>(b.x2) - b.x1, h = static_cast<std::int64_t>(b.y2) - b.y1;
    if (w < 1 || h < 1 || w * h > (std::int64_t(1) << 28) ||
        (depth != OFX::eBitDepthUByte && depth != OFX::eBitDepthUShort && depth != OFX::eBitDepthFloat))
        return nullptr;
    std::vector<float> values(static_cast<std::size_t>(w * h));
    for (std::int64_t row = 0; row < h; ++row) {
        // Layer row `row` from the top is the clip's row y2 - 1 - row.
        const void *line = image->getPixelAddress(b.x1, b.y2 - 1 - static_cast<int>(row));
        for (std::int64_t x = 0; x < w; ++x) {
            const std::int64_t k = x * channels + channels - 1;
            float a = 0.0f;
            if (depth == OFX::eBitDepthUByte)
                a = static_cast<const std::uint8_t *>(line)[k] / 255.0f;
            else if (depth == OFX::eBitDepthUShort)
                a = static_cast<const std::uint16_t *>(line)[k] / 65535.0f;
            else
                a = static_cast<const float *>(line)[k];
            values[static_cast<std::size_t>(row * w + x)] = a;
        }
    }
    const std::int32_t x0 = b.x1 - static_cast<std::int32_t>(std::lround(layer.rod.x1 / layer.par));
    const std::int32_t y0 = static_cast<std::int32_t>(std::lround(layer.rod.y2)) - b.y2;
    return std::make_unique<FreezeShape>(x0, y0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                                         std::move(values), layer.off_x, layer.off_y);
}

PaintOverlay::Layer PaintOverlay::LayerAt(double time) const
{
    Layer layer;
    OFX::Clip *source = _effect->fetchClip(kOfxImageEffectSimpleSourceClipName);
    layer.rod = source->getRegionOfDefinition(time);
    const double par = source->getPixelAspectRatio();
    layer.par = std::isfinite(par) && par > 0.0 ? par : 1.0;
    double ox = 0.0, oy = 0.0;
    _effect->fetchDouble2DParam(OfxParamName(kParamMeshOffset))->getValueAtTime(time, ox, oy);
    // As the render reads it: canonical x over the pixel aspect ratio, y down.
    layer.off_x = std::isfinite(ox) ? static_cast<float>(ox / layer.par) : 0.0f;
    layer.off_y = std::isfinite(oy) ? static_cast<float>(-oy) : 0.0f;
    return layer;
}

void PaintOverlay::FieldPoint(const Layer &layer, const OfxPointD &p, float &x, float &y) const
{
    x = static_cast<float>((p.x - layer.rod.x1) / layer.par) - layer.off_x;
    y = static_cast<float>(layer.rod.y2 - p.y) - layer.off_y;
}

PaintValues PaintOverlay::ValuesAt(double time) const
{
    auto choice = [this, time](int index) {
        int v = 0;
        _effect->fetchChoiceParam(OfxParamName(index))->getValueAtTime(time, v);
        return static_cast<std::int32_t>(v + 1);
    };
    auto slider = [this, time](int index) {
        double v = 0.0;
        _effect->fetchDoubleParam(OfxParamName(index))->getValueAtTime(time, v);
        return v;
    };
    PaintValues v;
    v.tool = choice(kParamTool);
    v.brush_size = slider(kParamBrushSize);
    v.brush_pressure = slider(kParamBrushPressure);
    v.brush_hardness = slider(kParamBrushHardness);
    v.turbulent_jitter = slider(kParamTurbulentJitter);
    v.reconstruction_mode = choice(kParamReconstructionMode);
    bool aligned = false;
    _effect->fetchBooleanParam(OfxParamName(kParamCloneOffset))->getValueAtTime(time, aligned);
    v.clone_offset = aligned;
    v.mirror_painting = choice(kParamMirrorPainting);
    return v;
}

bool PaintOverlay::penDown(const OFX::PenArgs &args)
{
    Finish();
    pen_ = args.penPosition;
    hover_ = true;
    const PaintValues values = ValuesAt(args.time);
    const int tool = ToolFromPopup(values.tool);
    if (tool >= kToolSelection)
        return false;
    const Layer layer = LayerAt(args.time);
    float x = 0.0f, y = 0.0f;
    FieldPoint(layer, args.penPosition, x, y);
    if (PicksCloneSource(tool, alt_)) {
        SetCloneSource(memory_.clone, x, y);
        return true;
    }
    PaintValues pressed = values;
    if (args.penPressure > 0.0 && args.penPressure < 1.0)
        pressed.brush_pressure *= args.penPressure;

    OFX::CustomParam *mesh = _effect->fetchCustomParam(OfxParamName(kParamDistortionMesh));
    std::string text;
    mesh->getValueAtTime(args.time, text);
    std::vector<std::uint8_t> bytes;
    MeshFromText(text, bytes, nullptr);
    FieldStore field;
    StartField(bytes.data(), bytes.size(), static_cast<std::int32_t>(std::lround(layer.width())),
               static_cast<std::int32_t>(std::lround(layer.height())), field);

    _effect->beginEditBlock(kStrokeEditName);
    storage_ = std::make_unique<Storage>(mesh, args.time);
    session_ = std::make_unique<StrokeSession>(
        std::move(field),
        SettingsFromValues(pressed, layer.width(), layer.height(), layer.off_x, layer.off_y, alt_),
        FreezeAt(args.time, layer), memory_, next_stroke_++);
    session_->Begin(x, y, shift_);
    last_time_ = platform::NowSeconds();
    session_->CommitFirstDab(last_time_, *storage_);
    return true;
}

bool PaintOverlay::penMotion(const OFX::PenArgs &args)
{
    pen_ = args.penPosition;
    hover_ = true;
    if (!session_) {
        requestRedraw();
        return false;
    }
    float x = 0.0f, y = 0.0f;
    FieldPoint(LayerAt(args.time), args.penPosition, x, y);
    const double now = platform::NowSeconds();
    session_->DragTo(x, y, now - last_time_);
    last_time_ = now;
    session_->CommitIfDue(now, *storage_);
    return true;
}

bool PaintOverlay::penUp(const OFX::PenArgs &args)
{
    if (!session_)
        return false;
    float x = 0.0f, y = 0.0f;
    FieldPoint(LayerAt(args.time), args.penPosition, x, y);
    const double now = platform::NowSeconds();
    session_->DragTo(x, y, now - last_time_);
    Finish();
    return true;
}

// Ends a stroke in progress: the last store and the edit block's end.
void PaintOverlay::Finish()
{
    if (!session_)
        return;
    session_->End(*storage_);
    session_.reset();
    storage_.reset();
    _effect->endEditBlock();
}

// The held state a modifier key sets, or null.
bool *PaintOverlay::Modifier(int key)
{
    switch (key) {
    case kOfxKey_Shift_L:
    case kOfxKey_Shift_R:
        return &shift_;
    case kOfxKey_Alt_L:
    case kOfxKey_Alt_R:
        return &alt_;
    default:
        return nullptr;
    }
}

bool PaintOverlay::keyDown(const OFX::KeyArgs &args)
{
    if (bool *held = Modifier(args.keySymbol)) {
        *held = true;
        return false;
    }
    if ((args.keySymbol == kOfxKey_v || args.keySymbol == kOfxKey_V) && !session_) {
        _effect->fetchChoiceParam(OfxParamName(kParamTool))->setValue(kToolSelection);
        return true;
    }
    return false;
}

bool PaintOverlay::keyUp(const OFX::KeyArgs &args)
{
    if (bool *held = Modifier(args.keySymbol))
        *held = false;
    return false;
}

// The brush outline at the pen: a circle of the brush's diameter, in the
// layer's pixels (canonical x times the pixel aspect ratio).
bool PaintOverlay::draw(const OFX::DrawArgs &args)
{
    static const OfxDrawSuiteV1 *suite = static_cast<const OfxDrawSuiteV1 *>(OFX::fetchSuite(kOfxDrawSuite, 1, true));
    if (!suite || !g_draw_args || !hover_)
        return false;
    void *context = nullptr;
    try {
        context = OFX::PropertySet(g_draw_args).propGetPointer(kOfxInteractPropDrawContext, false);
    } catch (const OFX::Exception::Suite &) {
        return false;
    }
    if (!context)
        return false;
    const PaintValues values = ValuesAt(args.time);
    if (ToolFromPopup(values.tool) >= kToolSelection)
        return false;
    const Layer layer = LayerAt(args.time);
    const double r = std::fmax(values.brush_size, 1.0) / 2.0;
    constexpr int kSegments = 64;
    OfxPointD points[kSegments];
    for (int k = 0; k < kSegments; ++k) {
        const double a = 2.0 * 3.14159265358979323846 * k / kSegments;
        points[k] = OfxPointD{pen_.x + r * std::cos(a) * layer.par, pen_.y + r * std::sin(a)};
    }
    auto ctx = static_cast<OfxDrawContextHandle>(context);
    const OfxRGBAColourF white{1.0f, 1.0f, 1.0f, 0.9f};
    suite->setColour(ctx, &white);
    suite->setLineWidth(ctx, 1.5f);
    suite->draw(ctx, kOfxDrawPrimitiveLineLoop, points, kSegments);
    return true;
}

// Keys released while the viewer had no focus never reach us.
void PaintOverlay::loseFocus(const OFX::FocusArgs &)
{
    shift_ = alt_ = false;
    Finish();
}

}  // namespace mv
