// Painting in the compositor's viewer: the effect's overlay interact. Pen
// down, motion and up drive one StrokeSession exactly as the Composition
// panel's mouse events do (Alt reverses the tool or, with Clone, picks the
// clone source; Shift starts with a line from the previous stroke's end; V
// picks Selection), each stroke is one edit block ("Merivane Stroke") with
// live commits of "Distortion Mesh" at the session's intervals, and the pen
// pressure, where the host sends one below 1, scales Brush Pressure.
// Modifiers come from the key state the host sends (key down and up). The
// brush outline is drawn through the host's Draw Suite where it has one. The
// Freeze clip's alpha, where one is connected, freezes the nodes under it.
#pragma once

#include <cstdint>
#include <memory>

#include "ofxsImageEffect.h"
#include "ofxsInteract.h"
#include "stroke_session.h"

namespace mv {

class PaintOverlay : public OFX::OverlayInteract {
public:
    PaintOverlay(OfxInteractHandle handle, OFX::ImageEffect *effect);
    ~PaintOverlay() override;

    bool penDown(const OFX::PenArgs &args) override;
    bool penMotion(const OFX::PenArgs &args) override;
    bool penUp(const OFX::PenArgs &args) override;
    bool keyDown(const OFX::KeyArgs &args) override;
    bool keyUp(const OFX::KeyArgs &args) override;
    void loseFocus(const OFX::FocusArgs &args) override;
    bool draw(const OFX::DrawArgs &args) override;

private:
    class Storage;
    struct Layer;

    Layer LayerAt(double time) const;
    std::unique_ptr<FreezeShape> FreezeAt(double time, const Layer &layer) const;
    void FieldPoint(const Layer &layer, const OfxPointD &canonical, float &x, float &y) const;
    PaintValues ValuesAt(double time) const;
    void Finish();
    bool *Modifier(int key);

    bool shift_ = false, alt_ = false;
    PaintMemory memory_;
    std::uint32_t next_stroke_ = 1;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<StrokeSession> session_;
    double last_time_ = 0.0;
    bool hover_ = false;
    OfxPointD pen_{0.0, 0.0};  // canonical
};

// The overlay's entry point keeps the draw action's arguments, whose Draw
// Suite context the support library does not pass on.
class PaintOverlayDescriptor : public OFX::DefaultEffectOverlayDescriptor<PaintOverlayDescriptor, PaintOverlay> {
public:
    OfxPluginEntryPoint *getMainEntry() override;
};

}  // namespace mv
