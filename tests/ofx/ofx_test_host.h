// A small OpenFX host on the standard's host support library: it finds
// Merivane.ofx through OFX_PLUGIN_PATH as compositors do, describes it,
// makes instances, holds parameter values and keyframes (custom values
// between keyframes through the plug-in's own interpolation), hands the
// plug-in images of a chosen depth and records messages and edit blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The host support library's headers need this order.
#include "ofxCore.h"
#include "ofxImageEffect.h"
#include "ofxPixels.h"
#include "ofxhBinary.h"
#include "ofxhPropertySuite.h"
#include "ofxhClip.h"
#include "ofxhParam.h"
#include "ofxhMemory.h"
#include "ofxhImageEffect.h"
#include "ofxhPluginAPICache.h"
#include "ofxhPluginCache.h"
#include "ofxhHost.h"
#include "ofxhImageEffectAPI.h"

#include "gl_canvas.h"

namespace mvofx {

// Premultiplied RGBA pixels of one depth, rows counted upwards from
// bounds.y1 as OpenFX lays them out.
struct Pixels {
    std::string depth = kOfxBitDepthFloat;
    OfxRectI bounds{0, 0, 0, 0};
    std::int64_t rowbytes = 0;
    std::vector<std::uint8_t> bytes;

    Pixels() = default;
    Pixels(const std::string &depth, OfxRectI bounds);
    int ChannelBytes() const;
    int Width() const { return bounds.x2 - bounds.x1; }
    int Height() const { return bounds.y2 - bounds.y1; }
    // Channel c of pixel (x, y) scaled to [0, 1] (1 = full scale).
    double At(int x, int y, int c) const;
    void Set(int x, int y, int c, double v);
    void *Row(int y) { return bytes.data() + (y - bounds.y1) * rowbytes; }
};

// What the plug-in drew through the host's Draw Suite.
struct DrawRecord {
    // One draw call with the colour and line width set before it.
    struct Shape {
        int primitive = 0;
        OfxRGBAColourF colour{1.0f, 1.0f, 1.0f, 1.0f};
        float width = 1.0f;
        std::vector<OfxPointD> points;  // canonical
    };
    std::vector<std::string> calls;  // "colour", "width", "draw N" (N points), ...
    std::vector<OfxPointD> points;   // every point drawn, canonical
    std::vector<Shape> shapes;
    OfxRGBAColourF colour{1.0f, 1.0f, 1.0f, 1.0f};  // the current colour and width
    float width = 1.0f;
};

class TestHost : public OFX::Host::ImageEffect::Host {
public:
    TestHost();
    const void *fetchSuite(const char *name, int version) override;
    OFX::Host::ImageEffect::Instance *newInstance(void *client, OFX::Host::ImageEffect::ImageEffectPlugin *plugin,
                                                  OFX::Host::ImageEffect::Descriptor &desc,
                                                  const std::string &context) override;
    OFX::Host::ImageEffect::Descriptor *makeDescriptor(OFX::Host::ImageEffect::ImageEffectPlugin *plugin) override;
    OFX::Host::ImageEffect::Descriptor *makeDescriptor(const OFX::Host::ImageEffect::Descriptor &root,
                                                       OFX::Host::ImageEffect::ImageEffectPlugin *plugin) override;
    OFX::Host::ImageEffect::Descriptor *makeDescriptor(const std::string &bundle,
                                                       OFX::Host::ImageEffect::ImageEffectPlugin *plugin) override;
    OfxStatus vmessage(const char *type, const char *id, const char *format, va_list args) override;
    OfxStatus setPersistentMessage(const char *type, const char *id, const char *format, va_list args) override;
    OfxStatus clearPersistentMessage() override;
};

class TestInstance : public OFX::Host::ImageEffect::Instance {
public:
    TestInstance(OFX::Host::ImageEffect::ImageEffectPlugin *plugin, OFX::Host::ImageEffect::Descriptor &desc,
                 const std::string &context);

    // What the host hands the plug-in.
    std::string depth = kOfxBitDepthFloat;
    double pixel_aspect = 1.0;
    OfxRectD source_rod{0, 0, 0, 0};
    std::shared_ptr<Pixels> source;   // null: the Source clip is not connected
    std::shared_ptr<Pixels> freeze;   // null: the Freeze clip is not connected
    std::shared_ptr<Pixels> output;   // the output image every render writes into
    // abort() answers true from call number N + 1 on (-1: never).
    long abort_after = -1;
    std::atomic<long> abort_calls{0};

    // What the plug-in said.
    std::vector<std::string> messages;
    std::string persistent_message;
    std::vector<std::string> edit_log;  // "begin NAME" and "end"

    OfxStatus Render(double time, const OfxRectI &window, OfxPointD scale = {1.0, 1.0});
    // A render through the OpenCL render extension, as the host support
    // library does not send one: OpenCL enabled, `queue` (a
    // cl_command_queue) in the arguments, and the source's and output's
    // images are these OpenCL buffers (cl_mem), laid out as `source` and
    // `output`.
    OfxStatus RenderOpenCL(double time, const OfxRectI &window, void *queue, void *source_buffer,
                           void *output_buffer, OfxPointD scale = {1.0, 1.0});
    // The buffers the clips hand out during an OpenCL render (else null).
    void *source_cl = nullptr;
    void *output_cl = nullptr;
    bool opencl_render = false;
    OfxRectD RegionOfDefinition(double time, OfxPointD scale = {1.0, 1.0});
    std::map<std::string, OfxRectD> RegionsOfInterest(double time, const OfxRectD &roi, OfxPointD scale = {1.0, 1.0});
    // True with the clip's name when the plug-in answers that it changes nothing.
    bool Identity(double time, std::string &clip);

    // Parameter values: the value everywhere, or keyframes.
    void SetDouble(const std::string &name, double v);
    void SetDouble2D(const std::string &name, double x, double y);
    void SetChoice(const std::string &name, int v);
    int Choice(const std::string &name);
    void SetBool(const std::string &name, bool v);
    double Double(const std::string &name);
    void SetCustom(const std::string &name, const std::string &v);
    void KeyCustom(const std::string &name, double time, const std::string &v);
    std::string Custom(const std::string &name, double time);

    // overrides
    OFX::Host::ImageEffect::ClipInstance *newClipInstance(OFX::Host::ImageEffect::Instance *plugin,
                                                          OFX::Host::ImageEffect::ClipDescriptor *descriptor,
                                                          int index) override;
    const std::string &getDefaultOutputFielding() const override;
    OfxStatus vmessage(const char *type, const char *id, const char *format, va_list args) override;
    OfxStatus setPersistentMessage(const char *type, const char *id, const char *format, va_list args) override;
    OfxStatus clearPersistentMessage() override;
    void getProjectSize(double &x, double &y) const override;
    void getProjectOffset(double &x, double &y) const override;
    void getProjectExtent(double &x, double &y) const override;
    double getProjectPixelAspectRatio() const override { return pixel_aspect; }
    double getEffectDuration() const override { return 100.0; }
    double getFrameRate() const override { return 24.0; }
    double getFrameRecursive() const override { return 0.0; }
    void getRenderScaleRecursive(double &x, double &y) const override { x = y = 1.0; }
    OFX::Host::Param::Instance *newParam(const std::string &name, OFX::Host::Param::Descriptor &d) override;
    OfxStatus editBegin(const std::string &name) override;
    OfxStatus editEnd() override;
    void progressStart(const std::string &, const std::string &) override {}
    void progressEnd() override {}
    bool progressUpdate(double) override { return true; }
    double timeLineGetTime() override { return 0.0; }
    void timeLineGotoTime(double) override {}
    void timeLineGetBounds(double &t1, double &t2) override { t1 = 0.0, t2 = 100.0; }
    int abort() override;
};

// The viewer's overlay of an instance: pen and key events go to the
// plug-in's overlay interact.
class TestOverlay : public OFX::Host::ImageEffect::OverlayInteract {
public:
    explicit TestOverlay(TestInstance &instance);
    ~TestOverlay() override;
    void getViewportSize(double &w, double &h) const override { w = 1920.0, h = 1080.0; }
    void getPixelScale(double &x, double &y) const override { x = y = pixel_scale; }
    void getBackgroundColour(double &r, double &g, double &b) const override { r = g = b = 0.0; }
    bool getSuggestedColour(double &, double &, double &) const override { return false; }
    OfxStatus swapBuffers() override { return kOfxStatOK; }
    OfxStatus redraw() override { return kOfxStatOK; }
    // A draw action with a Draw Suite context that records into `record`.
    OfxStatus Draw(double time, DrawRecord &record);
    // A draw action as a host without the Draw Suite sends it: no draw
    // context, `canvas`'s OpenGL context current (none when null).
    OfxStatus DrawGl(double time, GlCanvas *canvas);
    // A click at canonical `p` at time 0 with the key `held` down (0: none).
    void Click(const OfxPointD &p, int held = 0);

    double pixel_scale = 1.0;  // canonical units per view pixel
};

// The clock the plug-in's painting reads (MerivaneHostNowSeconds, exported
// by the test program from host_clock.cpp, as the headless host exports it).
void SetHostClock(double seconds);

// The host, its plug-in cache and the Merivane plug-in found on
// OFX_PLUGIN_PATH; one per test program.
class TestHostSession {
public:
    static TestHostSession &Get();
    OFX::Host::ImageEffect::ImageEffectPlugin *plugin() { return plugin_; }
    // A created instance in `context` (its create-instance action done).
    std::unique_ptr<TestInstance> NewInstance(const std::string &context = kOfxImageEffectContextFilter);

    // The plug-in is unloaded (its unload action run) before the process
    // lets go of the binary, as a compositor quits.
    ~TestHostSession();

private:
    TestHostSession();
    TestHost host_;
    std::unique_ptr<OFX::Host::ImageEffect::PluginCache> cache_;
    OFX::Host::ImageEffect::ImageEffectPlugin *plugin_ = nullptr;
};

}  // namespace mvofx
