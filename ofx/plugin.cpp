// The Merivane OpenFX plug-in: description, instance and the two exported
// entry points.
#include <cmath>
#include <memory>
#include <string>

#include "mesh_format.h"
#include "mesh_text.h"
#include "mv_version.h"
#include "ofxGPURender.h"
#include "ofx_opencl_render.h"
#include "ofx_params.h"
#include "ofx_render.h"
#include "ofxsImageEffect.h"
#include "paint_overlay.h"
#include "params.h"
#include "plugin_identity.h"

namespace mv {
namespace {

// Tells the host what the effect accepts and then answers its render calls, turning host
// coordinates into pixel rectangles for the shared renderer. The factory declares clips, depths
// and parameters first, because an instance looks its clips up by name when it is constructed.
// Render, identity and region calls each read their settings afresh for the requested time, so
// they agree on the same mesh. Regions go from canonical units to pixels, through the renderer's
// region functions, and back. The state kept between calls is the clip handles and a flag for a
// posted mesh warning.
constexpr const char kMeshMessageId[] = "merivane.mesh";

// Whatever is neither byte nor short comes out as Float, so a depth must have passed Supported
// first. Render checks the destination that way and then requires the source to have the same
// depth.
OfxDepth DepthOf(OFX::BitDepthEnum d)
{
    return d == OFX::eBitDepthUByte ? OfxDepth::Byte : d == OFX::eBitDepthUShort ? OfxDepth::Short : OfxDepth::Float;
}

bool Supported(OFX::BitDepthEnum d)
{
    return d == OFX::eBitDepthUByte || d == OFX::eBitDepthUShort || d == OFX::eBitDepthFloat;
}

// Canonical to pixel coordinates at a render scale, outward.
OfxPixelRect ToPixels(const OfxRectD &r, const OfxPointD &scale, double par)
{
    // Canonical x is in square-pixel units, so x is divided by the pixel aspect ratio and y is
    // not. With scale 0.5 and aspect 2 the factor is 0.25: x from 10.5 to 100 gives 2.625 to 25,
    // stored as 2 to 25.
    const double sx = scale.x / (par > 0.0 ? par : 1.0);
    // An unbounded region can hold values no int can represent, and converting such a double is
    // undefined behaviour. One billion fits a 32-bit int.
    auto clamp = [](double v) { return static_cast<int>(std::fmax(std::fmin(v, 1e9), -1e9)); };
    return OfxPixelRect{clamp(std::floor(r.x1 * sx)), clamp(std::floor(r.y1 * scale.y)), clamp(std::ceil(r.x2 * sx)),
                        clamp(std::ceil(r.y2 * scale.y))};
}

OfxRectD ToCanonical(const OfxPixelRect &r, const OfxPointD &scale, double par)
{
    // Inverse of the factor in ToPixels: with scale 0.5 and aspect 2 it is 4, so pixels 2 to 25
    // become 8 to 100, which still encloses the original 10.5 to 100. The scale must be non-zero,
    // which SafeScale ensures.
    const double sx = (par > 0.0 ? par : 1.0) / scale.x;
    return OfxRectD{r.x1 * sx, r.y1 / scale.y, r.x2 * sx, r.y2 / scale.y};
}

OfxPointD SafeScale(const OfxPointD &s)
{
    // Zero, negative, tiny, infinite and NaN scales become 1, and large ones are capped at a
    // million, so later divisions by the scale stay finite.
    auto ok = [](double v) { return std::isfinite(v) && v > 1e-6 ? std::fmin(v, 1e6) : 1.0; };
    return OfxPointD{ok(s.x), ok(s.y)};
}

class MerivaneEffect : public OFX::ImageEffect {
public:
    // The clips belong to the base class, so the pointers are held here without being deleted.
    // Both names must have been defined in describeInContext.
    explicit MerivaneEffect(OfxImageEffectHandle handle)
        : OFX::ImageEffect(handle), output_(fetchClip(kOfxImageEffectOutputClipName)),
          source_(fetchClip(kOfxImageEffectSimpleSourceClipName))
    {
    }

    void render(const OFX::RenderArguments &args) override
    {
        // The images are held by unique_ptr so that they are released on every way out, including
        // the exceptions thrown below.
        std::unique_ptr<OFX::Image> dst(output_->fetchImage(args.time));
        if (!dst)
            OFX::throwSuiteStatusException(kOfxStatFailed);
        if (!Supported(dst->getPixelDepth()) || dst->getPixelComponents() != OFX::ePixelComponentRGBA)
            OFX::throwSuiteStatusException(kOfxStatErrFormat);
        // An unconnected source is not an error: src stays null and the renderer receives a
        // default-constructed input view.
        std::unique_ptr<OFX::Image> src(source_->isConnected() ? source_->fetchImage(args.time) : nullptr);
        if (src && (src->getPixelDepth() != dst->getPixelDepth() ||
                    src->getPixelComponents() != OFX::ePixelComponentRGBA))
            OFX::throwSuiteStatusException(kOfxStatErrImageFormat);

        const double par = source_->getPixelAspectRatio();
        Settings s;
        const bool readable = ReadSettings(args.time, par, s);
        const OfxPointD scale = SafeScale(args.renderScale);
        // The layer is the source's whole region of definition, not the bounds of the fetched
        // image, which may cover just a tile of it.
        const OfxPixelRect layer = ToPixels(source_->getRegionOfDefinition(args.time), scale, par);

        OfxImageView out{dst->getPixelData(), dst->getRowBytes(),
                         OfxPixelRect{dst->getBounds().x1, dst->getBounds().y1, dst->getBounds().x2,
                                      dst->getBounds().y2},
                         DepthOf(dst->getPixelDepth())};
        OfxImageView in;
        if (src) {
            in = OfxImageView{src->getPixelData(), src->getRowBytes(),
                              OfxPixelRect{src->getBounds().x1, src->getBounds().y1, src->getBounds().x2,
                                           src->getBounds().y2},
                              DepthOf(src->getPixelDepth())};
        }
        const OfxPixelRect window{args.renderWindow.x1, args.renderWindow.y1, args.renderWindow.x2,
                                  args.renderWindow.y2};
        std::string error;
        bool done = true;
        // The support library hands on the OpenCL switch and queue of the
        // render action (the OpenCL render extension).
        if (void *queue = args.isEnabledOpenCLRender ? args.pOpenCLCmdQ : nullptr) {
            // The images are the host's OpenCL buffers.
            std::string device_problem;
            const OfxGpuResult r =
                RenderWindowOpenCL(s, scale.x, scale.y, layer, in, out, window, queue, [this] { return abort(); },
                                   &error, [&device_problem](const std::string &line) { device_problem = line; });
            // A failure is shown to the user as an error. A problem text with any other result
            // goes to the log, since the frame may still have been finished on the processor.
            if (r == OfxGpuResult::Failed)
                sendMessage(OFX::Message::eMessageError, "merivane.opencl",
                            "Merivane: the OpenCL render failed (" + device_problem + ").");
            else if (!device_problem.empty())  // done on the processor instead
                sendMessage(OFX::Message::eMessageLog, "merivane.opencl", "Merivane: " + device_problem);
            // Any result but Done fails the action, so the host does not take an incomplete buffer
            // for a finished frame.
            if (r != OfxGpuResult::Done)
                OFX::throwSuiteStatusException(kOfxStatFailed);
        } else {
            done = RenderWindow(s, scale.x, scale.y, layer, in, out, window, [this] { return abort(); }, &error);
        }
        // An unreadable mesh was already reported by ReadSettings. This covers settings that read
        // well but whose mesh the renderer then rejected. It comes before the throw below so that
        // the reason is posted even when the render fails.
        if (readable && !error.empty())
            ShowMeshProblem(error);
        if (!done)
            OFX::throwSuiteStatusException(kOfxStatFailed);
    }

    bool isIdentity(const OFX::IsIdentityArguments &args, OFX::Clip *&clip, double &time) override
    {
        Settings s;
        const bool readable = ReadSettings(args.time, source_->getPixelAspectRatio(), s);
        // Rendering is needed only with a readable mesh, at least one tile and a non-zero amount.
        // A mesh of 12 tiles at amount 0 passes the source through, while at 0.5 it is rendered.
        // An unreadable mesh also passes the source through, with the warning posted by
        // ReadSettings.
        if (readable && s.header.tile_count != 0 && s.amount != 0.0f)
            return false;
        clip = source_;
        time = args.time;
        return true;
    }

    bool getRegionOfDefinition(const OFX::RegionOfDefinitionArguments &args, OfxRectD &rod) override
    {
        const double par = source_->getPixelAspectRatio();
        Settings s;
        ReadSettings(args.time, par, s);
        const OfxPointD scale = SafeScale(args.renderScale);
        const OfxPixelRect layer = ToPixels(source_->getRegionOfDefinition(args.time), scale, par);
        // The distortion can move the edges of the image, so the output region is computed from
        // the layer in pixels, at the same scale the render uses, and then converted back.
        rod = ToCanonical(OutputRegion(s, scale.x, scale.y, layer), scale, par);
        return true;
    }

    void getRegionsOfInterest(const OFX::RegionsOfInterestArguments &args, OFX::RegionOfInterestSetter &rois) override
    {
        const double par = source_->getPixelAspectRatio();
        Settings s;
        ReadSettings(args.time, par, s);
        const OfxPointD scale = SafeScale(args.renderScale);
        const OfxPixelRect window = ToPixels(args.regionOfInterest, scale, par);
        // A pixel in the window may be fetched from outside it, so the host is asked for the
        // larger area SourceRegion computes. Only the source is set, being the only input render
        // fetches.
        rois.setRegionOfInterest(*source_, ToCanonical(SourceRegion(s, scale.x, scale.y, window), scale, par));
    }

    void changedParam(const OFX::InstanceChangedArgs &, const std::string &name) override
    {
        if (name != OfxParamName(kParamClearDistortion))
            return;
        // The edit block makes the clearing one undo step, labelled with the parameter's name.
        // Writing the mesh may notify this method again, but under the mesh's name, which the
        // check above turns away.
        beginEditBlock(name);
        fetchCustomParam(OfxParamName(kParamDistortionMesh))->setValue(MeshToText(EmptyMesh()));
        endEditBlock();
    }

private:
    // The settings at `time`; an unreadable mesh is said once per change.
    bool ReadSettings(double time, double par, Settings &s)
    {
        std::string problem;
        const bool readable = ReadSettingsAt(*this, time, par, s, &problem);
        if (!readable)
            ShowMeshProblem(problem);
        else if (showing_problem_) {
            // Cleared only if this instance posted a warning, so a normal read makes no message
            // call to the host.
            clearPersistentMessage();
            showing_problem_ = false;
        }
        return readable;
    }

    void ShowMeshProblem(const std::string &why)
    {
        setPersistentMessage(OFX::Message::eMessageWarning, kMeshMessageId,
                             "Merivane: the Distortion Mesh cannot be read (" + why +
                                 "); the frame is shown without distortion.");
        showing_problem_ = true;
    }

    OFX::Clip *output_;
    OFX::Clip *source_;
    bool showing_problem_ = false;
};

}  // namespace
}  // namespace mv

// The support library's factory.
class MerivaneFactory : public OFX::PluginFactoryHelper<MerivaneFactory> {
public:
    MerivaneFactory(const std::string &id, unsigned int major, unsigned int minor)
        : OFX::PluginFactoryHelper<MerivaneFactory>(id, major, minor)
    {
    }
    void load() override {}
    void unload() override {}
    void describe(OFX::ImageEffectDescriptor &desc) override;
    void describeInContext(OFX::ImageEffectDescriptor &desc, OFX::ContextEnum context) override;
    OFX::ImageEffect *createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) override;
};

void MerivaneFactory::describe(OFX::ImageEffectDescriptor &desc)
{
    desc.setLabels(mv::kOfxPluginLabel, mv::kOfxPluginLabel, mv::kOfxPluginLabel);
    desc.setPluginGrouping(mv::kOfxPluginGrouping);
    desc.setPluginDescription("Paint distortions on the image with brush tools; each stroke edits a keyframeable "
                              "displacement field.");
    desc.setVersion(MV_VERSION_MAJOR, MV_VERSION_MINOR, MV_VERSION_PATCH, 0, MV_VERSION_STRING);
    desc.addSupportedContext(OFX::eContextFilter);
    desc.addSupportedContext(OFX::eContextGeneral);
    desc.addSupportedBitDepth(OFX::eBitDepthUByte);
    desc.addSupportedBitDepth(OFX::eBitDepthUShort);
    desc.addSupportedBitDepth(OFX::eBitDepthFloat);
    desc.setSingleInstance(false);
    // The renderer hands bands of rows to threads of its own.
    desc.setHostFrameThreading(false);
    desc.setSupportsMultiResolution(true);
    desc.setSupportsTiles(true);
    desc.setTemporalClipAccess(false);
    desc.setRenderTwiceAlways(false);
    // One aspect ratio for all clips is what lets the methods above apply the source's ratio to
    // output coordinates too.
    desc.setSupportsMultipleClipPARs(false);
    // Matches render, which refuses a source whose depth differs from the destination's.
    desc.setSupportsMultipleClipDepths(false);
    desc.setRenderThreadSafety(OFX::eRenderFullySafe);
    // Float images as OpenCL buffers, on the host's queue.
    desc.setSupportsOpenCLBuffersRender(true);
    // The effect descriptor takes ownership of the overlay descriptor.
    desc.setOverlayInteractDescriptor(new mv::PaintOverlayDescriptor);
}

// Both supported contexts get the same clips and parameters, so the context is ignored.
void MerivaneFactory::describeInContext(OFX::ImageEffectDescriptor &desc, OFX::ContextEnum)
{
    OFX::ClipDescriptor *source = desc.defineClip(kOfxImageEffectSimpleSourceClipName);
    source->addSupportedComponent(OFX::ePixelComponentRGBA);
    source->setTemporalClipAccess(false);
    source->setSupportsTiles(true);
    source->setIsMask(false);

    OFX::ClipDescriptor *freeze = desc.defineClip(mv::kOfxFreezeClip);
    freeze->addSupportedComponent(OFX::ePixelComponentAlpha);
    // RGBA is accepted beside Alpha because coverage can also be taken from luminance, which needs
    // the colour channels.
    freeze->addSupportedComponent(OFX::ePixelComponentRGBA);
    freeze->setTemporalClipAccess(false);
    // Optional, so the effect can be used with nothing connected here.
    freeze->setOptional(true);
    freeze->setSupportsTiles(true);
    freeze->setIsMask(true);

    OFX::ClipDescriptor *output = desc.defineClip(kOfxImageEffectOutputClipName);
    output->addSupportedComponent(OFX::ePixelComponentRGBA);
    output->setSupportsTiles(true);

    mv::DescribeParams(desc);
}

OFX::ImageEffect *MerivaneFactory::createInstance(OfxImageEffectHandle handle, OFX::ContextEnum)
{
    // The support library owns the instance and deletes it when the host destroys the effect.
    return new mv::MerivaneEffect(handle);
}

namespace OFX {
namespace Plugin {

void getPluginIDs(OFX::PluginFactoryArray &ids)
{
    // Static because the array keeps a bare pointer, so the factory must outlive this call.
    static MerivaneFactory factory(mv::kOfxPluginId, MV_VERSION_MAJOR, MV_VERSION_MINOR);
    ids.push_back(&factory);
}

}  // namespace Plugin
}  // namespace OFX
