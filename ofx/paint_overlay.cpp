#include "paint_overlay.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "field_store.h"
#include "freeze_shape.h"
#include "mesh_format.h"
#include "mesh_text.h"
#include "ofxDrawSuite.h"
#include "ofxKeySyms.h"
#include "ofx_params.h"
#include "overlay_gl.h"
#include "overlay_shapes.h"
#include "param_index.h"
#include "platform.h"
#include "plugin_identity.h"

namespace mv {

constexpr char kStrokeEditName[] = "Merivane Stroke";
constexpr char kResizeEditName[] = "Merivane Brush Size";

namespace {

// The overlay an interact handle belongs to, from the instance data the
// support library keeps in the interact's properties; null before it exists.
PaintOverlay *OverlayOf(const void *handle)
{
    static const auto *interacts = static_cast<const OfxInteractSuiteV1 *>(OFX::fetchSuite(kOfxInteractSuite, 1, true));
    static const auto *props_suite = static_cast<const OfxPropertySuiteV1 *>(OFX::fetchSuite(kOfxPropertySuite, 1, true));
    OfxPropertySetHandle props = nullptr;
    void *data = nullptr;
    if (!handle || !interacts || !props_suite ||
        interacts->interactGetPropertySet(static_cast<OfxInteractHandle>(const_cast<void *>(handle)), &props) !=
            kOfxStatOK ||
        props_suite->propGetPointer(props, kOfxPropInstanceData, 0, &data) != kOfxStatOK)
        return nullptr;
    return dynamic_cast<PaintOverlay *>(static_cast<OFX::Interact *>(data));
}

}  // namespace

// Kept on the instance rather than in a thread-local: a thread-local of a
// plug-in that is unloaded leaves a stale entry in each thread's table of
// dynamic thread storage.
OfxStatus OverlayEntry(const char *action, const void *handle, OfxPropertySetHandle in, OfxPropertySetHandle out)
{
    PaintOverlay *overlay = action && std::strcmp(action, kOfxInteractActionDraw) == 0 ? OverlayOf(handle) : nullptr;
    struct Keep {
        Keep(PaintOverlay *o, OfxPropertySetHandle h) : overlay(o), old(o ? o->draw_args_ : nullptr)
        {
            if (overlay)
                overlay->draw_args_ = h;
        }
        ~Keep()
        {
            if (overlay)
                overlay->draw_args_ = old;
        }
        PaintOverlay *overlay;
        OfxPropertySetHandle old;
    } keep(overlay, in);
    return OFX::Private::interactMainEntry(action, handle, in, out, *[] {
        static PaintOverlayDescriptor desc;
        return &desc;
    }());
}

OfxPluginEntryPoint *PaintOverlayDescriptor::getMainEntry() { return OverlayEntry; }

// Stores the field as "Distortion Mesh": at the pen's time when the mesh has
// keyframes, as its one value otherwise.
class PaintOverlay::Storage : public StrokeStorage {
public:
    Storage(OFX::CustomParam *param, double time) : param_(param), time_(time) {}
    // Returns the size of the binary mesh, not of its text; 0 is kept for a store that failed.
    std::uint64_t Store(const FieldStore &field) override
    {
        const std::vector<std::uint8_t> bytes = WriteMesh(field);
        const std::string text = MeshToText(bytes);
        try {
            // Asked at each store, because setValueAtTime on a parameter without keyframes would
            // give it one and so animate the mesh.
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

PaintOverlay::PaintOverlay(OfxInteractHandle handle, OFX::ImageEffect *) : OFX::OverlayInteract(handle) {}

PaintOverlay::~PaintOverlay()
{
    // An overlay closed in the middle of a stroke ends it; nothing may
    // escape a destructor.
    try {
        Finish();
        EndResize();
    } catch (...) {
    }
}

// The Freeze clip's coverage at the pen's time, its alpha or its luminance
// as "Freeze Coverage" says, as a matte of layer pixels (the clip's own rows
// run upwards) inverted and scaled as "Freeze Inverted" and "Freeze Opacity"
// say, or null when the clip is not connected or has no image. A clip of
// alpha alone has no other value to read.
std::unique_ptr<FreezeShape> PaintOverlay::FreezeAt(double time, const OverlayLayer &layer) const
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
    int coverage = 0;
    _effect->fetchChoiceParam(kOfxFreezeCoverageParam)->getValueAtTime(time, coverage);
    bool inverted = false;
    _effect->fetchBooleanParam(kOfxFreezeInvertedParam)->getValueAtTime(time, inverted);
    double opacity = 100.0;
    _effect->fetchDoubleParam(kOfxFreezeOpacityParam)->getValueAtTime(time, opacity);
    const bool luminance = coverage == 1 && channels == 4;
    std::vector<float> values(static_cast<std::size_t>(w * h));
    for (std::int64_t row = 0; row < h; ++row) {
        // Layer row `row` from the top is the clip's row y2 - 1 - row.
        const void *line = image->getPixelAddress(b.x1, b.y2 - 1 - static_cast<int>(row));
        const auto channel = [line, depth](std::int64_t k) {
            if (depth == OFX::eBitDepthUByte)
                return static_cast<const std::uint8_t *>(line)[k] / 255.0f;
            if (depth == OFX::eBitDepthUShort)
                return static_cast<const std::uint16_t *>(line)[k] / 65535.0f;
            return static_cast<const float *>(line)[k];
        };
        for (std::int64_t x = 0; x < w; ++x) {
            const std::int64_t k = x * channels;
            values[static_cast<std::size_t>(row * w + x)] =
                luminance ? 0.2126f * channel(k) + 0.7152f * channel(k + 1) + 0.0722f * channel(k + 2)
                          : channel(k + channels - 1);
        }
    }
    const std::int32_t x0 = b.x1 - static_cast<std::int32_t>(std::lround(layer.rod.x1 / layer.par));
    const std::int32_t y0 = static_cast<std::int32_t>(std::lround(layer.rod.y2)) - b.y2;
    return std::make_unique<FreezeShape>(x0, y0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                                         std::move(values), layer.off_x, layer.off_y, MaskOpacity(opacity),
                                         inverted);
}

OverlayLayer PaintOverlay::LayerAt(double time) const
{
    OverlayLayer layer;
    OFX::Clip *source = _effect->fetchClip(kOfxImageEffectSimpleSourceClipName);
    layer.rod = source->getRegionOfDefinition(time);
    const double par = source->getPixelAspectRatio();
    // Later code divides by this ratio, so a zero, negative or non-finite one becomes 1.
    layer.par = std::isfinite(par) && par > 0.0 ? par : 1.0;
    double ox = 0.0, oy = 0.0;
    _effect->fetchDouble2DParam(OfxParamName(kParamMeshOffset))->getValueAtTime(time, ox, oy);
    // As the render reads it: canonical x over the pixel aspect ratio, y down.
    layer.off_x = std::isfinite(ox) ? static_cast<float>(ox / layer.par) : 0.0f;
    layer.off_y = std::isfinite(oy) ? static_cast<float>(-oy) : 0.0f;
    return layer;
}

// Canonical y runs up and field y runs down, so y is measured from the layer's top. In a 1920 by
// 1080 layer at the origin with ratio 1 and no offset, a pen at (100, 1000) gives (100, 80); at
// ratio 2 its x would be 50. The mesh offset is subtracted so that the point is found in the field
// as it lies before being shifted.
void PaintOverlay::FieldPoint(const OverlayLayer &layer, const OfxPointD &p, float &x, float &y) const
{
    x = static_cast<float>((p.x - layer.rod.x1) / layer.par) - layer.off_x;
    y = static_cast<float>(layer.rod.y2 - p.y) - layer.off_y;
}

PaintValues PaintOverlay::ValuesAt(double time) const
{
    // Choice parameters count from zero and PaintValues from one, so the first entry is read as 1.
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
    // A press can arrive with the last stroke or resize still open. Both are closed first, so that
    // their edit blocks end before another begins and session_ is never replaced without its final
    // store.
    Finish();
    EndResize();
    pen_ = args.penPosition;
    hover_ = true;
    const PaintValues values = ValuesAt(args.time);
    const int tool = ToolFromPopup(values.tool);
    // Returning false leaves the press to the host. This comes before the Ctrl test, so the brush
    // is not resized with such a tool either.
    if (tool >= kToolSelection)
        return false;
    if (ctrl_) {
        resize_.active = true;
        resize_.anchor = args.penPosition;
        // All three sizes start equal, so a Ctrl click without movement writes nothing and opens
        // no edit block.
        resize_.start_size = resize_.size = resize_.written_size = values.brush_size;
        resize_.written_time = platform::NowSeconds();
        requestRedraw();
        return true;
    }
    const OverlayLayer layer = LayerAt(args.time);
    float x = 0.0f, y = 0.0f;
    FieldPoint(layer, args.penPosition, x, y);
    // Picking a source only changes memory_: no session starts, so the motions and the pen up that
    // follow find none and return false.
    if (PicksCloneSource(tool, alt_)) {
        SetCloneSource(memory_.clone, x, y);
        return true;
    }
    PaintValues pressed = values;
    // A pressure of exactly 0 or 1 leaves the setting as it is; 0.5 turns a Brush Pressure of 80
    // into 40. It is sampled here once and holds for the whole stroke, as penMotion does not read
    // it.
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

    // Finish closes this block, and it does so only when session_ is set.
    _effect->beginEditBlock(kStrokeEditName);
    storage_ = std::make_unique<Storage>(mesh, args.time);
    // The session takes over the field. memory_ and the stroke counter stay with the overlay,
    // because they must outlast the session to serve the next stroke.
    session_ = std::make_unique<StrokeSession>(
        std::move(field),
        SettingsFromValues(pressed, layer.width(), layer.height(), layer.off_x, layer.off_y, alt_),
        FreezeAt(args.time, layer), memory_, next_stroke_++);
    session_->Begin(x, y, shift_);
    // The first motion measures its elapsed time from here.
    last_time_ = platform::NowSeconds();
    // Offered for storing at once, so that a click without a drag need not wait for the next
    // motion.
    session_->CommitFirstDab(last_time_, *storage_);
    return true;
}

bool PaintOverlay::penMotion(const OFX::PenArgs &args)
{
    pen_ = args.penPosition;
    hover_ = true;
    if (resize_.active) {
        ResizeTo(args.penPosition, args.time, false);
        return true;
    }
    if (!session_) {
        // No stroke is running, but the outline must follow the pen. The event itself is left to
        // the host.
        requestRedraw();
        return false;
    }
    float x = 0.0f, y = 0.0f;
    FieldPoint(LayerAt(args.time), args.penPosition, x, y);
    const double now = platform::NowSeconds();
    // The session is given the seconds since the previous event, so last_time_ must be moved on
    // after each drag or time would be counted twice.
    session_->DragTo(x, y, now - last_time_);
    last_time_ = now;
    session_->CommitIfDue(now, *storage_);
    return true;
}

bool PaintOverlay::penUp(const OFX::PenArgs &args)
{
    if (resize_.active) {
        // The last argument lifts the write interval, so the size at release is written even just
        // after another write.
        ResizeTo(args.penPosition, args.time, true);
        EndResize();
        return true;
    }
    if (!session_)
        return false;
    float x = 0.0f, y = 0.0f;
    FieldPoint(LayerAt(args.time), args.penPosition, x, y);
    const double now = platform::NowSeconds();
    // The release point is dragged to before Finish, otherwise the piece since the last motion
    // would be missing from the final store.
    session_->DragTo(x, y, now - last_time_);
    Finish();
    return true;
}

// Ends a stroke in progress: the last store and the edit block's end.
void PaintOverlay::Finish()
{
    if (!session_)
        return;
    // The order matters: End still needs storage_, and its store must fall inside the edit block
    // for the stroke to be undone as one step.
    session_->End(*storage_);
    session_.reset();
    storage_.reset();
    _effect->endEditBlock();
}

// The size the drag from the anchor gives: sideways canonical distance over
// the pixel aspect ratio is layer pixels, as the panel measures it.
void PaintOverlay::ResizeTo(const OfxPointD &pen, double time, bool last)
{
    const OverlayLayer layer = LayerAt(time);
    const double dx = pen.x - resize_.anchor.x;
    // These limits serve when the parameter reports no usable range. A reported 2 to 600 replaces
    // them; 0 to 0 does not.
    double lo = 1.0, hi = 4000.0, min = 0.0, max = 0.0;
    _effect->fetchDoubleParam(OfxParamName(kParamBrushSize))->getRange(min, max);
    if (min >= 1.0 && min < max) {
        lo = min;
        hi = max;
    }
    // The sign of dx tells growing from shrinking and the third argument is the distance in layer
    // pixels: 30 canonical units to the left at ratio 2 give -30 and 15. The size is worked out
    // from start_size each time, so steps do not add up errors.
    resize_.size = ResizedBrushSize(resize_.start_size, dx, std::fabs(dx) / layer.par, lo, hi);
    const double t = platform::NowSeconds();
    // Writes are spaced by the interval while the drag runs; the size held back stays in
    // resize_.size, where draw and EndResize find it.
    if (resize_.size != resize_.written_size && (last || t - resize_.written_time >= kBrushSizeWriteInterval))
        WriteBrushSize(t);
    requestRedraw();
}

void PaintOverlay::WriteBrushSize(double t)
{
    // Opened by the first write only, so all sizes of one drag share a block and a drag that
    // changes nothing leaves none.
    if (!resize_.edit_open) {
        _effect->beginEditBlock(kResizeEditName);
        resize_.edit_open = true;
    }
    _effect->fetchDoubleParam(OfxParamName(kParamBrushSize))->setValue(resize_.size);
    resize_.written_size = resize_.size;
    resize_.written_time = t;
}

// Ends a resize: a size not yet written is, and its edit block closes.
void PaintOverlay::EndResize()
{
    if (!resize_.active)
        return;
    // Catches a size the interval held back when the resize ends without a pen up. It must come
    // before the edit_open test, since this write may be the one that opens the block.
    if (resize_.size != resize_.written_size)
        WriteBrushSize(platform::NowSeconds());
    if (resize_.edit_open)
        _effect->endEditBlock();
    // Clears active and edit_open together, so a second call does nothing.
    resize_ = Resize();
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
    case kOfxKey_Control_L:
    case kOfxKey_Control_R:
        return &ctrl_;
    default:
        return nullptr;
    }
}

bool PaintOverlay::keyDown(const OFX::KeyArgs &args)
{
    if (bool *held = Modifier(args.keySymbol)) {
        *held = true;
        // The key is noted but not claimed, so the host can still use it.
        return false;
    }
    // Ignored during a stroke or resize, so the tool does not change under a pressed pen.
    if ((args.keySymbol == kOfxKey_v || args.keySymbol == kOfxKey_V) && !session_ && !resize_.active) {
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

// The stored mesh's bytes at `time`, decoded again only when its text
// changed; a text that cannot be read gives no bytes (the unbent grid).
const std::vector<std::uint8_t> &PaintOverlay::MeshBytesAt(double time)
{
    std::string text;
    _effect->fetchCustomParam(OfxParamName(kParamDistortionMesh))->getValueAtTime(time, text);
    // Empty bytes also force a decode: on the first call an empty text would otherwise match the
    // empty mesh_text_ and be taken as already decoded.
    if (text != mesh_text_ || mesh_bytes_.empty()) {
        mesh_text_ = std::move(text);
        if (!MeshFromText(mesh_text_, mesh_bytes_, nullptr))
            mesh_bytes_.clear();
    }
    // The reference is to a member, and its contents last until the next call that decodes.
    return mesh_bytes_;
}

// The Draw Suite's context of the draw action in progress, where the host
// has the suite and sent one.
static OfxDrawContextHandle DrawSuiteContext(OfxPropertySetHandle draw_args)
{
    if (!draw_args)
        return nullptr;
    try {
        return static_cast<OfxDrawContextHandle>(
            OFX::PropertySet(draw_args).propGetPointer(kOfxInteractPropDrawContext, false));
    } catch (const OFX::Exception::Suite &) {
        return nullptr;
    }
}

bool PaintOverlay::draw(const OFX::DrawArgs &args)
{
    static const OfxDrawSuiteV1 *suite = static_cast<const OfxDrawSuiteV1 *>(OFX::fetchSuite(kOfxDrawSuite, 1, true));
    const OfxDrawContextHandle context = suite ? DrawSuiteContext(draw_args_) : nullptr;
    // Without the Draw Suite the host draws overlays with OpenGL.
    const GlFunctions *gl = context ? nullptr : CurrentGl();
    if (!context && !gl)
        return false;
    const PaintValues values = ValuesAt(args.time);
    OverlayFrame frame;
    frame.layer = LayerAt(args.time);
    frame.pixel_scale = args.pixelScale;
    frame.tool = ToolFromPopup(values.tool);
    frame.mirror_mode = values.mirror_painting;
    frame.brush = hover_ || resize_.active;
    frame.brush_at = resize_.active ? resize_.anchor : pen_;
    frame.brush_size = resize_.active ? resize_.size : values.brush_size;
    frame.clone_set = memory_.clone.set != 0;
    frame.clone_x = memory_.clone.x;
    frame.clone_y = memory_.clone.y;
    _effect->fetchBooleanParam(OfxParamName(kParamViewMesh))->getValueAtTime(args.time, frame.view_mesh);
    int choice = 0;
    _effect->fetchChoiceParam(OfxParamName(kParamMeshSize))->getValueAtTime(args.time, choice);
    frame.mesh_size = choice + 1;
    _effect->fetchChoiceParam(OfxParamName(kParamMeshColor))->getValueAtTime(args.time, choice);
    frame.mesh_color = choice + 1;
    double percentage = 100.0;
    _effect->fetchDoubleParam(OfxParamName(kParamDistortionPercentage))->getValueAtTime(args.time, percentage);
    frame.amount = static_cast<float>(percentage / 100.0);
    static const std::vector<std::uint8_t> kNoMesh;
    const std::vector<std::uint8_t> &mesh = frame.view_mesh ? MeshBytesAt(args.time) : kNoMesh;
    if (context) {
        DrawSuitePen pen(*suite, context);
        DrawOverlay(frame, mesh, mesh_lines_, scratch_, pen);
    } else {
        GlPen pen(*gl);
        DrawOverlay(frame, mesh, mesh_lines_, scratch_, pen);
    }
    return true;
}

// Keys released while the viewer had no focus never reach us.
void PaintOverlay::loseFocus(const OFX::FocusArgs &)
{
    shift_ = alt_ = ctrl_ = false;
    // A stroke or resize still open is stored and its edit block closed here, rather than left
    // waiting for a pen up.
    Finish();
    EndResize();
}

}  // namespace mv
