/*
 * Runs an OpenFX plug-in inside a test program: it loads the plug-in, answers its questions about
 * clips, parameters and the project, and keeps what it draws or reports. TestHostSession owns the
 * host and plug-in cache, and its NewInstance returns a TestInstance ready for actions. The test
 * fills that instance's public fields and parameters, then calls a render or query method; during
 * the action the plug-in calls back into the clips and parameters here, which read those same
 * fields. Pixels must therefore be in place before the action starts. Overlay drawing takes a
 * separate path, from TestOverlay through the draw suite into a DrawRecord.
 */
#include "ofx_test_host.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "ofxDrawSuite.h"
#include "ofxGPURender.h"
#include "ofxParam.h"
#include "ofxhPropertySuite.h"

namespace mvofx {
namespace {

namespace H = OFX::Host;

// Uses up `args`: after vsnprintf the list cannot be read again, so a caller formats once and
// keeps the string.
std::string Format(const char *format, va_list args)
{
    // Longer messages are cut to 4095 characters plus the terminator. A null format is replaced by
    // an empty one, since vsnprintf needs a valid string.
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    return buffer;
}

// Values hold still; keyframes of a custom value blend through the
// plug-in's callback, other keyframes are not needed here. A value of type
// T in a parameter of type Base, starting at the descriptor's default.
template <class Base, class T>
class ScalarParam : public Base {
public:
    // Default is static, so it can run here while the object is still being built.
    ScalarParam(H::Param::Descriptor &d, H::Param::SetInstance *set) : Base(d, set), v_(Default(d)) {}
    OfxStatus get(T &v) override { return v = v_, kOfxStatOK; }
    OfxStatus get(OfxTime, T &v) override { return v = v_, kOfxStatOK; }
    OfxStatus set(T v) override { return v_ = v, kOfxStatOK; }
    // The time is ignored: there is one value, so setting it at one time changes it at all times.
    OfxStatus set(OfxTime, T v) override { return v_ = v, kOfxStatOK; }

protected:
    static T Default(H::Param::Descriptor &d)
    {
        // Choice and Boolean defaults are both stored as integer properties, so those types share
        // the second branch; for bool the cast turns a nonzero default into true.
        if constexpr (std::is_same<T, double>::value)
            return d.getProperties().getDoubleProperty(kOfxParamPropDefault, 0);
        else
            return static_cast<T>(d.getProperties().getIntProperty(kOfxParamPropDefault, 0));
    }
    T v_;
};

using ChoiceParam = ScalarParam<H::Param::ChoiceInstance, int>;
using BooleanParam = ScalarParam<H::Param::BooleanInstance, bool>;

class DoubleParam : public ScalarParam<H::Param::DoubleInstance, double> {
public:
    using ScalarParam::ScalarParam;
    // Follows from the value holding still: the slope is zero and the integral is value times
    // duration. With v_ = 0.5, integrating from 10 to 14 gives 2.
    OfxStatus derive(OfxTime, double &v) override { return v = 0.0, kOfxStatOK; }
    OfxStatus integrate(OfxTime t1, OfxTime t2, double &v) override { return v = v_ * (t2 - t1), kOfxStatOK; }
};

class Double2DParam : public H::Param::Double2DInstance {
public:
    // The default is one property with two entries, x at index 0 and y at index 1.
    Double2DParam(H::Param::Descriptor &d, H::Param::SetInstance *set)
        : Double2DInstance(d, set), x_(d.getProperties().getDoubleProperty(kOfxParamPropDefault, 0)),
          y_(d.getProperties().getDoubleProperty(kOfxParamPropDefault, 1))
    {
    }
    OfxStatus get(double &x, double &y) override { return x = x_, y = y_, kOfxStatOK; }
    OfxStatus get(OfxTime, double &x, double &y) override { return get(x, y); }
    OfxStatus set(double x, double y) override { return x_ = x, y_ = y, kOfxStatOK; }
    OfxStatus set(OfxTime, double x, double y) override { return set(x, y); }

private:
    double x_, y_;
};

// A string value with optional keyframes. While keys_ is empty the constant v_ applies at all
// times; once there is a key, reads at a time come from keys_ alone and v_ is left out.
class CustomParam : public H::Param::CustomInstance {
public:
    CustomParam(H::Param::Descriptor &d, TestInstance *effect)
        : CustomInstance(d, effect), effect_(effect), name_(d.getName()),
          v_(d.getProperties().getStringProperty(kOfxParamPropDefault, 0)),
          interp_(reinterpret_cast<OfxCustomParamInterpFuncV1 *>(
              d.getProperties().getPointerProperty(kOfxParamPropCustomInterpCallbackV1, 0)))
    {
    }
    // Without a time there is no place on the key line to look up, so this returns the constant v_
    // even when keys exist.
    OfxStatus get(std::string &v) override { return v = v_, kOfxStatOK; }
    OfxStatus get(OfxTime t, std::string &v) override
    {
        if (keys_.empty())
            return v = v_, kOfxStatOK;
        // lower_bound finds the first key at or after t. With keys at 10 and 20, t = 14 finds 20,
        // t = 5 finds the first key and t = 25 finds the end; the last two hold the nearest key's
        // value.
        auto after = keys_.lower_bound(t);
        if (after == keys_.begin())
            return v = after->second, kOfxStatOK;
        if (after == keys_.end())
            return v = std::prev(after)->second, kOfxStatOK;
        // Exactly on a key its stored string is returned untouched, without a call to the plug-in.
        if (after->first == t)
            return v = after->second, kOfxStatOK;
        auto before = std::prev(after);
        // With no callback a string cannot be blended, so the earlier key's value holds until the
        // next key.
        if (!interp_)
            return v = before->second, kOfxStatOK;
        static const H::Property::PropSpec kIn[] = {
            {kOfxPropName, H::Property::eString, 1, false, ""},
            {kOfxPropTime, H::Property::eDouble, 1, false, "0"},
            {kOfxParamPropCustomValue, H::Property::eString, 2, false, ""},
            {kOfxParamPropInterpolationTime, H::Property::eDouble, 2, false, "0"},
            {kOfxParamPropInterpolationAmount, H::Property::eDouble, 1, false, "0"},
            H::Property::propSpecEnd};
        static const H::Property::PropSpec kOut[] = {{kOfxParamPropCustomValue, H::Property::eString, 1, false, ""},
                                                     H::Property::propSpecEnd};
        H::Property::Set in(kIn), out(kOut);
        in.setStringProperty(kOfxPropName, name_);
        in.setDoubleProperty(kOfxPropTime, t);
        // Index 0 is the earlier key and index 1 the later one, in both the values and the times;
        // the amount below runs from 0 at the first to 1 at the second.
        in.setStringProperty(kOfxParamPropCustomValue, before->second, 0);
        in.setStringProperty(kOfxParamPropCustomValue, after->second, 1);
        in.setDoubleProperty(kOfxParamPropInterpolationTime, before->first, 0);
        in.setDoubleProperty(kOfxParamPropInterpolationTime, after->first, 1);
        // Keys at 10 and 20 with t = 14 give 0.4. The divisor cannot be zero, because the two keys
        // are different entries of a map and so have different times.
        in.setDoubleProperty(kOfxParamPropInterpolationAmount, (t - before->first) / (after->first - before->first));
        const OfxStatus st = interp_(reinterpret_cast<OfxParamSetHandle>(effect_->getHandle()), in.getHandle(),
                                     out.getHandle());
        // The callback's status goes back to the caller and v stays as it was;
        // TestInstance::Custom turns it into an exception.
        if (st != kOfxStatOK)
            return st;
        v = out.getStringProperty(kOfxParamPropCustomValue);
        return kOfxStatOK;
    }
    OfxStatus set(const char *v) override
    {
        // The keys must go, or reads at a time would keep finding them and miss the new value.
        keys_.clear();
        return v_ = v ? v : "", kOfxStatOK;
    }
    OfxStatus set(OfxTime t, const char *v) override
    {
        // A timed set does not start an animation: without keys it replaces the constant, with
        // keys it adds one at t or overwrites the one there. The first key has to come through
        // Key.
        if (keys_.empty())
            return set(v);
        keys_[t] = v ? v : "";
        return kOfxStatOK;
    }
    void Key(double t, const std::string &v) { keys_[t] = v; }
    OfxStatus getNumKeys(unsigned int &n) const override
    {
        n = static_cast<unsigned int>(keys_.size());
        return kOfxStatOK;
    }

private:
    TestInstance *effect_;
    std::string name_;
    std::string v_;
    // Ordered by time, which the lower_bound search in get depends on. Two keys at the same time
    // cannot exist; the later one written wins.
    std::map<double, std::string> keys_;
    OfxCustomParamInterpFuncV1 *interp_;
};

// Holds no image state of its own. Depth, aspect ratio, region and pixels are read from the owning
// instance at the time of the call, so a test can change them between actions without making new
// clips.
class TestClip : public H::ImageEffect::ClipInstance {
public:
    TestClip(TestInstance *effect, H::ImageEffect::ClipDescriptor *desc)
        : ClipInstance(effect, *desc), effect_(effect), name_(desc->getName())
    {
    }
    const std::string &getUnmappedBitDepth() const override { return effect_->depth; }
    const std::string &getUnmappedComponents() const override
    {
        // The method returns a reference, so the string must outlive the call; the other static
        // strings returned in this way are there for the same reason.
        static const std::string rgba(kOfxImageComponentRGBA);
        return rgba;
    }
    const std::string &getPremult() const override
    {
        static const std::string premult(kOfxImagePreMultiplied);
        return premult;
    }
    double getAspectRatio() const override { return effect_->pixel_aspect; }
    double getFrameRate() const override { return 24.0; }
    void getFrameRange(double &a, double &b) const override { a = 0.0, b = 100.0; }
    const std::string &getFieldOrder() const override
    {
        static const std::string none(kOfxImageFieldNone);
        return none;
    }
    // The output counts as connected even before it has pixels, but getImage still returns null
    // for it then. The inputs are connected just when their Pixels are set.
    bool getConnected() const override { return Pixels() != nullptr || name_ == kOfxImageEffectOutputClipName; }
    double getUnmappedFrameRate() const override { return 24.0; }
    void getUnmappedFrameRange(double &a, double &b) const override { a = 0.0, b = 100.0; }
    bool getContinuousSamples() const override { return false; }
    // Time and requested region are ignored: the clip hands out the same whole image for each
    // frame, at render scale 1. Null means there is no image to give.
    H::ImageEffect::Image *getImage(OfxTime, const OfxRectD *) override
    {
        // The type needs its namespace here because the member function Pixels hides it inside
        // this class.
        mvofx::Pixels *p = Pixels();
        if (!p)
            return nullptr;
        const OfxRectD rod = effect_->source_rod;
        // Rounds outwards so that the integer region covers the whole of the real one: x from 0.5
        // to 10.2 becomes 0 to 11.
        const OfxRectI rodi{static_cast<int>(std::floor(rod.x1)), static_cast<int>(std::floor(rod.y1)),
                            static_cast<int>(std::ceil(rod.x2)), static_cast<int>(std::ceil(rod.y2))};
        void *data = p->bytes.data();
        // Only the data pointer changes for OpenCL. Bounds, row size and depth still come from the
        // Pixels object, so it must be set for these renders too and must match the buffer's
        // layout.
        if (effect_->opencl_render)  // the host's OpenCL buffer, laid out as the pixels
            data = name_ == kOfxImageEffectOutputClipName ? effect_->output_cl : effect_->source_cl;
        if (!data)
            return nullptr;
        // The new image goes to the caller and the clip keeps no pointer to it. It refers to the
        // pixel memory without copying it, so what the plug-in writes to the output lands directly
        // in `output`.
        auto *image = new H::ImageEffect::Image(*this, 1.0, 1.0, data, p->bounds, rodi,
                                                static_cast<int>(p->rowbytes), kOfxImageFieldNone, name_);
        // The pixels as they are, whatever the clip preferences said.
        image->setStringProperty(kOfxImageEffectPropPixelDepth, p->depth);
        return image;
    }
    OfxRectD getRegionOfDefinition(OfxTime) const override { return effect_->source_rod; }

private:
    // The one place that ties clip names to the instance's images. An unknown name gives null,
    // which getConnected reports as not connected and getImage as no image.
    mvofx::Pixels *Pixels() const
    {
        if (name_ == kOfxImageEffectOutputClipName)
            return effect_->output.get();
        if (name_ == kOfxImageEffectSimpleSourceClipName)
            return effect_->source.get();
        if (name_ == "Freeze")
            return effect_->freeze.get();
        return nullptr;
    }

    TestInstance *effect_;
    std::string name_;
};

}  // namespace

Pixels::Pixels(const std::string &d, OfxRectI b) : depth(d), bounds(b)
{
    // Rows are packed without padding: 10 pixels of 16-bit RGBA take 10 * 4 * 2 = 80 bytes. The
    // width is widened first so that the product is computed in 64 bits.
    rowbytes = static_cast<std::int64_t>(Width()) * 4 * ChannelBytes();
    bytes.assign(static_cast<std::size_t>(rowbytes * Height()), 0);
}

// A depth string other than byte or short counts as 4-byte float, and At and Set make the same
// choice in their last branch.
int Pixels::ChannelBytes() const { return depth == kOfxBitDepthByte ? 1 : depth == kOfxBitDepthShort ? 2 : 4; }

// Coordinates are absolute, not relative to the image's corner, and are not checked: x, y must lie
// inside bounds and c in 0 to 3. With bounds starting at (10, 20), byte depth and 8 pixels per
// row, channel 1 of pixel (12, 21) is at 32 + 2 * 4 + 1 = 41.
double Pixels::At(int x, int y, int c) const
{
    const std::uint8_t *p = bytes.data() + (y - bounds.y1) * rowbytes +
                            (static_cast<std::int64_t>(x - bounds.x1) * 4 + c) * ChannelBytes();
    if (depth == kOfxBitDepthByte)
        return *p / 255.0;
    if (depth == kOfxBitDepthShort) {
        std::uint16_t v;
        // Copied through memcpy because the storage is plain bytes, which must not be read through
        // a pointer to a wider type.
        std::memcpy(&v, p, 2);
        return v / 65535.0;
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Integer depths round to the nearest step, so a value read back can differ a little: 0.5 at byte
// depth is stored as 128 and At returns about 0.502. There is no clamping, so v must be within 0
// to 1 at those depths; float keeps values beyond that range.
void Pixels::Set(int x, int y, int c, double v)
{
    std::uint8_t *p = bytes.data() + (y - bounds.y1) * rowbytes +
                      (static_cast<std::int64_t>(x - bounds.x1) * 4 + c) * ChannelBytes();
    if (depth == kOfxBitDepthByte) {
        *p = static_cast<std::uint8_t>(std::lround(v * 255.0));
    } else if (depth == kOfxBitDepthShort) {
        const std::uint16_t s = static_cast<std::uint16_t>(std::lround(v * 65535.0));
        std::memcpy(p, &s, 2);
    } else {
        const float f = static_cast<float>(v);
        std::memcpy(p, &f, 4);
    }
}

// These properties tell the plug-in what the host can do, so they must agree with the classes
// above: RGBA clips, one depth and one pixel aspect for all clips of an instance, and custom
// parameters that can be animated.
TestHost::TestHost()
{
    _properties.setStringProperty(kOfxPropName, "example.ardenfold.TestHost");
    _properties.setStringProperty(kOfxPropLabel, "Merivane test host");
    _properties.setIntProperty(kOfxImageEffectHostPropIsBackground, 0);
    _properties.setIntProperty(kOfxImageEffectPropSupportsOverlays, 1);
    _properties.setIntProperty(kOfxImageEffectPropSupportsMultiResolution, 1);
    _properties.setIntProperty(kOfxImageEffectPropSupportsTiles, 1);
    _properties.setIntProperty(kOfxImageEffectPropTemporalClipAccess, 0);
    _properties.setStringProperty(kOfxImageEffectPropSupportedComponents, kOfxImageComponentRGBA, 0);
    _properties.setStringProperty(kOfxImageEffectPropSupportedComponents, kOfxImageComponentAlpha, 1);
    _properties.setStringProperty(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextFilter, 0);
    _properties.setStringProperty(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextGeneral, 1);
    _properties.setIntProperty(kOfxImageEffectPropSupportsMultipleClipDepths, 0);
    _properties.setIntProperty(kOfxImageEffectPropSupportsMultipleClipPARs, 0);
    _properties.setIntProperty(kOfxParamHostPropSupportsCustomAnimation, 1);
    _properties.setIntProperty(kOfxParamHostPropSupportsCustomInteract, 0);
    // In OpenFX, -1 here means no limit on the number of parameters.
    _properties.setIntProperty(kOfxParamHostPropMaxParameters, -1);
    _properties.setIntProperty(kOfxParamHostPropMaxPages, 0);
}

namespace {

// The draw context handle is simply the address of the DrawRecord that TestOverlay::Draw puts in
// the action's arguments.
DrawRecord *Record(OfxDrawContextHandle c) { return reinterpret_cast<DrawRecord *>(c); }

// The suite is a C table of function pointers. The lambdas capture nothing, which is what lets
// them convert to such pointers, so their state has to travel in the context handle.
OfxDrawSuiteV1 MakeDrawSuite()
{
    OfxDrawSuiteV1 s;
    std::memset(&s, 0, sizeof s);
    // Offers no standard colours and leaves the output argument unwritten; the reply tells the
    // plug-in to use its own.
    s.getColour = [](OfxDrawContextHandle, OfxStandardColour, OfxRGBAColourF *) { return kOfxStatReplyDefault; };
    s.setColour = [](OfxDrawContextHandle c, const OfxRGBAColourF *colour) {
        Record(c)->calls.push_back("colour");
        Record(c)->colour = *colour;
        return kOfxStatOK;
    };
    s.setLineWidth = [](OfxDrawContextHandle c, float width) {
        Record(c)->calls.push_back("width");
        Record(c)->width = width;
        return kOfxStatOK;
    };
    s.setLineStipple = [](OfxDrawContextHandle c, OfxDrawLineStipplePattern) {
        Record(c)->calls.push_back("stipple");
        return kOfxStatOK;
    };
    s.draw = [](OfxDrawContextHandle c, OfxDrawPrimitive primitive, const OfxPointD *points, int count) {
        // The entry holds the primitive's number and then the point count, so primitive 2 with 5
        // points is logged as "draw 2 5".
        Record(c)->calls.push_back("draw " + std::to_string(static_cast<int>(primitive)) + " " +
                                   std::to_string(count));
        Record(c)->points.insert(Record(c)->points.end(), points, points + count);
        // Copies the current colour and width into the shape, so later changes of either do not
        // alter shapes already recorded.
        Record(c)->shapes.push_back(DrawRecord::Shape{static_cast<int>(primitive), Record(c)->colour, Record(c)->width,
                                                      std::vector<OfxPointD>(points, points + count)});
        return kOfxStatOK;
    };
    s.drawText = [](OfxDrawContextHandle c, const char *, const OfxPointD *, int) {
        Record(c)->calls.push_back("text");
        return kOfxStatOK;
    };
    return s;
}

// The plug-in receives this object's address from fetchSuite and may keep it, so it lives as long
// as the program.
const OfxDrawSuiteV1 kDrawSuite = MakeDrawSuite();

}  // namespace

const void *TestHost::fetchSuite(const char *name, int version)
{
    // The draw suite is answered here, in version 1 only; other requests go on to the support
    // library's host.
    if (name && std::strcmp(name, kOfxDrawSuite) == 0 && version == 1)
        return &kDrawSuite;
    return Host::fetchSuite(name, version);
}

H::ImageEffect::Instance *TestHost::newInstance(void *, H::ImageEffect::ImageEffectPlugin *plugin,
                                                H::ImageEffect::Descriptor &desc, const std::string &context)
{
    return new TestInstance(plugin, desc, context);
}

H::ImageEffect::Descriptor *TestHost::makeDescriptor(H::ImageEffect::ImageEffectPlugin *plugin)
{
    return new H::ImageEffect::Descriptor(plugin);
}

H::ImageEffect::Descriptor *TestHost::makeDescriptor(const H::ImageEffect::Descriptor &root,
                                                     H::ImageEffect::ImageEffectPlugin *plugin)
{
    return new H::ImageEffect::Descriptor(root, plugin);
}

H::ImageEffect::Descriptor *TestHost::makeDescriptor(const std::string &bundle,
                                                     H::ImageEffect::ImageEffectPlugin *plugin)
{
    return new H::ImageEffect::Descriptor(bundle, plugin);
}

// Messages sent to the host rather than to an instance have nowhere to be kept, so they go to
// stderr. TestInstance has its own versions that store the text for the test to check.
OfxStatus TestHost::vmessage(const char *, const char *, const char *format, va_list args)
{
    std::fprintf(stderr, "host message: %s\n", Format(format, args).c_str());
    return kOfxStatOK;
}

OfxStatus TestHost::setPersistentMessage(const char *type, const char *id, const char *format, va_list args)
{
    return vmessage(type, id, format, args);
}

OfxStatus TestHost::clearPersistentMessage() { return kOfxStatOK; }

TestInstance::TestInstance(H::ImageEffect::ImageEffectPlugin *plugin, H::ImageEffect::Descriptor &desc,
                           const std::string &context)
    : Instance(plugin, desc, context, false)
{
}

H::ImageEffect::ClipInstance *TestInstance::newClipInstance(H::ImageEffect::Instance *,
                                                            H::ImageEffect::ClipDescriptor *descriptor, int)
{
    return new TestClip(this, descriptor);
}

const std::string &TestInstance::getDefaultOutputFielding() const
{
    static const std::string none(kOfxImageFieldNone);
    return none;
}

OfxStatus TestInstance::vmessage(const char *, const char *, const char *format, va_list args)
{
    // Ordinary messages pile up in order, while a persistent message replaces the one before it
    // until it is cleared.
    messages.push_back(Format(format, args));
    return kOfxStatOK;
}

OfxStatus TestInstance::setPersistentMessage(const char *, const char *, const char *format, va_list args)
{
    persistent_message = Format(format, args);
    return kOfxStatOK;
}

OfxStatus TestInstance::clearPersistentMessage()
{
    persistent_message.clear();
    return kOfxStatOK;
}

// The project is as large as source_rod, with its offset fixed at zero, so a region from (10, 10)
// to (110, 60) reports a size of 100 by 50.
void TestInstance::getProjectSize(double &x, double &y) const
{
    x = source_rod.x2 - source_rod.x1;
    y = source_rod.y2 - source_rod.y1;
}

void TestInstance::getProjectOffset(double &x, double &y) const { x = y = 0.0; }

void TestInstance::getProjectExtent(double &x, double &y) const { getProjectSize(x, y); }

// The concrete class chosen here matters to the setters and getters below, which cast to exactly
// these types. A parameter type not listed gives null, so a plug-in that starts using one needs a
// branch here.
H::Param::Instance *TestInstance::newParam(const std::string &, H::Param::Descriptor &d)
{
    const std::string &type = d.getType();
    if (type == kOfxParamTypeDouble)
        return new DoubleParam(d, this);
    if (type == kOfxParamTypeDouble2D)
        return new Double2DParam(d, this);
    if (type == kOfxParamTypeChoice)
        return new ChoiceParam(d, this);
    if (type == kOfxParamTypeBoolean)
        return new BooleanParam(d, this);
    if (type == kOfxParamTypeCustom)
        return new CustomParam(d, this);
    if (type == kOfxParamTypePushButton)
        return new H::Param::PushbuttonInstance(d, this);
    if (type == kOfxParamTypeGroup)
        return new H::Param::GroupInstance(d, this);
    if (type == kOfxParamTypePage)
        return new H::Param::PageInstance(d, this);
    return nullptr;
}

OfxStatus TestInstance::editBegin(const std::string &name)
{
    edit_log.push_back("begin " + name);
    return kOfxStatOK;
}

OfxStatus TestInstance::editEnd()
{
    edit_log.push_back("end");
    return kOfxStatOK;
}

int TestInstance::abort()
{
    // The atomic increment gives each call its own number, even from several render threads. With
    // abort_after = 2, calls 1 and 2 answer 0 and call 3 onwards answer 1; with 0 the first call
    // already aborts. The count runs on across renders unless the test resets it.
    const long n = ++abort_calls;
    return abort_after >= 0 && n > abort_after ? 1 : 0;
}

OfxStatus TestInstance::Render(double time, const OfxRectI &window, OfxPointD scale)
{
    // The flags mark the render as sequential, not interactive and not draft, matching the
    // arguments that RenderOpenCL fills in by hand.
    return renderAction(time, kOfxImageFieldNone, window, scale, true, false, false);
}

OfxStatus TestInstance::RenderOpenCL(double time, const OfxRectI &window, void *queue, void *source_buffer,
                                     void *output_buffer, OfxPointD scale)
{
    static const H::Property::PropSpec kArgs[] = {
        {kOfxPropTime, H::Property::eDouble, 1, true, "0"},
        {kOfxImageEffectPropFieldToRender, H::Property::eString, 1, true, ""},
        {kOfxImageEffectPropRenderWindow, H::Property::eInt, 4, true, "0"},
        {kOfxImageEffectPropRenderScale, H::Property::eDouble, 2, true, "0"},
        {kOfxImageEffectPropSequentialRenderStatus, H::Property::eInt, 1, true, "0"},
        {kOfxImageEffectPropInteractiveRenderStatus, H::Property::eInt, 1, true, "0"},
        {kOfxImageEffectPropRenderQualityDraft, H::Property::eInt, 1, true, "0"},
        {kOfxImageEffectPropOpenCLEnabled, H::Property::eInt, 1, true, "0"},
        {kOfxImageEffectPropOpenCLCommandQueue, H::Property::ePointer, 1, true, nullptr},
        H::Property::propSpecEnd};
    H::Property::Set args(kArgs);
    args.setStringProperty(kOfxImageEffectPropFieldToRender, kOfxImageFieldNone);
    args.setDoubleProperty(kOfxPropTime, time);
    // Passes the rectangle as four ints in a row, x1, y1, x2, y2, starting at its first member;
    // the scale below is read as two doubles in the same way.
    args.setIntPropertyN(kOfxImageEffectPropRenderWindow, &window.x1, 4);
    args.setDoublePropertyN(kOfxImageEffectPropRenderScale, &scale.x, 2);
    args.setIntProperty(kOfxImageEffectPropSequentialRenderStatus, 1);
    args.setIntProperty(kOfxImageEffectPropOpenCLEnabled, 1);
    args.setPointerProperty(kOfxImageEffectPropOpenCLCommandQueue, queue);
    // Must be set before the action, because the plug-in asks for its images while the action runs
    // and getImage then picks these buffers.
    source_cl = source_buffer;
    output_cl = output_buffer;
    opencl_render = true;
    const OfxStatus st = mainEntry(kOfxImageEffectActionRender, getHandle(), &args, nullptr);
    // Put back so that a following Render hands out host memory again.
    opencl_render = false;
    source_cl = output_cl = nullptr;
    return st;
}

// Throws on a status other than kOfxStatOK, so a returned rectangle is one that the action
// delivered.
OfxRectD TestInstance::RegionOfDefinition(double time, OfxPointD scale)
{
    OfxRectD rod{0, 0, 0, 0};
    if (getRegionOfDefinitionAction(time, scale, rod) != kOfxStatOK)
        throw std::runtime_error("region of definition failed");
    return rod;
}

std::map<std::string, OfxRectD> TestInstance::RegionsOfInterest(double time, const OfxRectD &roi, OfxPointD scale)
{
    std::map<H::ImageEffect::ClipInstance *, OfxRectD> rois;
    getRegionOfInterestAction(time, scale, roi, rois);
    std::map<std::string, OfxRectD> out;
    // The action keys its answer by clip object; the copy is keyed by clip name so that a test can
    // look up "Source" without holding the clip.
    for (const auto &r : rois)
        out[r.first->getName()] = r.second;
    return out;
}

bool TestInstance::Identity(double time, std::string &clip)
{
    OfxRectI window{static_cast<int>(source_rod.x1), static_cast<int>(source_rod.y1),
                    static_cast<int>(source_rod.x2), static_cast<int>(source_rod.y2)};
    // The action takes the time by reference and may move it to another frame. That time is
    // dropped; only the clip name reaches the caller.
    double t = time;
    return isIdentityAction(t, kOfxImageFieldNone, window, OfxPointD{1.0, 1.0}, clip) == kOfxStatOK;
}

namespace {

template <class T>
T *Param(TestInstance &instance, const std::string &name)
{
    // The cast gives null both for an unknown name and for a parameter of another type, so either
    // mistake in a test throws here instead of passing unnoticed.
    T *p = dynamic_cast<T *>(instance.getParam(name));
    if (!p)
        throw std::runtime_error("no parameter \"" + name + "\" of that type");
    return p;
}

}  // namespace

// Like the other setters, this stores the value directly in the parameter and sends the plug-in no
// action about the change.
void TestInstance::SetDouble(const std::string &name, double v) { Param<DoubleParam>(*this, name)->set(v); }

void TestInstance::SetDouble2D(const std::string &name, double x, double y)
{
    Param<Double2DParam>(*this, name)->set(x, y);
}

void TestInstance::SetChoice(const std::string &name, int v) { Param<ChoiceParam>(*this, name)->set(v); }

int TestInstance::Choice(const std::string &name)
{
    int v = -1;
    Param<ChoiceParam>(*this, name)->get(v);
    return v;
}

void TestInstance::SetBool(const std::string &name, bool v) { Param<BooleanParam>(*this, name)->set(v); }

double TestInstance::Double(const std::string &name)
{
    double v = 0.0;
    Param<DoubleParam>(*this, name)->get(v);
    return v;
}

void TestInstance::SetCustom(const std::string &name, const std::string &v)
{
    Param<CustomParam>(*this, name)->set(v.c_str());
}

void TestInstance::KeyCustom(const std::string &name, double time, const std::string &v)
{
    // Leaves the constant value alone, but from the first key on it no longer shows in reads at a
    // time. SetCustom goes back to a constant by removing the keys.
    Param<CustomParam>(*this, name)->Key(time, v);
}

std::string TestInstance::Custom(const std::string &name, double time)
{
    std::string v;
    const OfxStatus st = Param<CustomParam>(*this, name)->get(time, v);
    if (st != kOfxStatOK)
        throw std::runtime_error("custom value not had: status " + std::to_string(st));
    return v;
}

TestOverlay::TestOverlay(TestInstance &instance) : OverlayInteract(instance)
{
    // Runs once the base class is built, so questions the plug-in asks during creation, such as
    // the pixel scale, already reach this class's answers.
    if (createInstanceAction() != kOfxStatOK)
        throw std::runtime_error("the overlay interact was not created");
}

TestOverlay::~TestOverlay() = default;

OfxStatus TestOverlay::Draw(double time, DrawRecord &record)
{
    static const H::Property::PropSpec kContext[] = {
        {kOfxInteractPropDrawContext, H::Property::ePointer, 1, false, nullptr}, H::Property::propSpecEnd};
    // The argument set stays with the overlay between draws, so the context property is added on
    // the first draw and only its pointer changes afterwards.
    if (!_argProperties.fetchProperty(kOfxInteractPropDrawContext))
        _argProperties.addProperties(kContext);
    _argProperties.setPointerProperty(kOfxInteractPropDrawContext, &record);
    return drawAction(time, OfxPointD{1.0, 1.0});
}

// The key goes down before the pen and comes up after it, so the plug-in sees it held for the
// whole click. The pen position in view pixels stays at (0, 0); only the canonical position
// carries `p`.
void TestOverlay::Click(const OfxPointD &p, int held)
{
    const OfxPointD scale{1.0, 1.0};
    char text[] = "";
    if (held)
        keyDownAction(0.0, scale, held, text);
    penDownAction(0.0, scale, p, OfxPointI{0, 0}, 1.0);
    penUpAction(0.0, scale, p, OfxPointI{0, 0}, 1.0);
    if (held)
        keyUpAction(0.0, scale, held, text);
}

TestHostSession &TestHostSession::Get()
{
    // Built on the first call, so plug-ins are not scanned until a test needs one, and destroyed
    // at program exit, which is when the plug-in is unloaded.
    static TestHostSession session;
    return session;
}

TestHostSession::TestHostSession()
{
    H::PluginCache *cache = H::PluginCache::getPluginCache();
    cache->setCacheVersion("MerivaneTestHost1");
    cache_ = std::make_unique<H::ImageEffect::PluginCache>(host_);
    // The image effect cache has to be registered before the scan, or the scan would have no
    // handler for image effect plug-ins and the lookup by identifier below would find nothing.
    cache_->registerInCache(*cache);
    cache->scanPluginFiles();
    plugin_ = cache_->getPluginById(MV_OFX_PLUGIN_ID);
    // The contexts the description lists, known before any is asked for.
    if (plugin_)
        plugin_->getContexts();
}

TestHostSession::~TestHostSession()
{
    // Runs before the members are destroyed, so the host and cache still exist while the plug-in
    // handles its unload action.
    if (plugin_)
        plugin_->unload();
}

std::unique_ptr<TestInstance> TestHostSession::NewInstance(const std::string &context)
{
    // A plug-in that was not found is reported here and not in the constructor, so the session
    // itself can still be built without one.
    if (!plugin_)
        throw std::runtime_error("Merivane.ofx not found on OFX_PLUGIN_PATH");
    // The static cast holds because TestHost::newInstance creates nothing but TestInstance
    // objects. The unique_ptr takes ownership at once, so the instance is freed if a later step
    // throws.
    std::unique_ptr<TestInstance> instance(static_cast<TestInstance *>(plugin_->createInstance(context, nullptr)));
    if (!instance)
        throw std::runtime_error("no instance in context " + context);
    const OfxStatus st = instance->createInstanceAction();
    // A plug-in that does not handle this action replies with the default status, which is no
    // failure.
    if (st != kOfxStatOK && st != kOfxStatReplyDefault)
        throw std::runtime_error("create instance failed");
    // Comes after creation, so the plug-in has its instance set up when asked. The test has not
    // yet been able to change `depth`, so the preferences are worked out with its float default.
    instance->getClipPreferences();
    return instance;
}

}  // namespace mvofx
