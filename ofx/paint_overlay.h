// Painting in the compositor's viewer: the effect's overlay interact. Pen
// down, motion and up drive one StrokeSession exactly as the Composition
// panel's mouse events do (Alt reverses the tool or, with Clone, picks the
// clone source; Shift starts with a line from the previous stroke's end;
// Ctrl drags left or right to resize the brush; V picks Selection), each
// stroke is one edit block ("Merivane Stroke") with live commits of
// "Distortion Mesh" at the session's intervals, and the pen pressure, where
// the host sends one below 1, scales Brush Pressure. Modifiers come from the
// key state the host sends (key down and up). The mesh view, clone marker
// and brush outline with its mirror copies are drawn through the host's Draw
// Suite where it has one (overlay_draw.h), through the host's OpenGL
// otherwise (overlay_gl.h). The Freeze clip's alpha or
// luminance ("Freeze Coverage"), inverted and scaled by "Freeze Inverted"
// and "Freeze Opacity" as a mask's, where one is connected, freezes the nodes
// under it.
#pragma once

#include <cstdint>
#include <memory>

#include <string>
#include <vector>

#include "mesh_lines.h"
#include "ofxsImageEffect.h"
#include "ofxsInteract.h"
#include "overlay_draw.h"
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
    // A Ctrl drag resizing the brush; "Brush Size" is written in its own
    // edit block ("Merivane Brush Size"), opened by the first write.
    struct Resize {
        bool active = false, edit_open = false;
        OfxPointD anchor{0.0, 0.0};  // canonical
        double start_size = 0.0, size = 0.0, written_size = 0.0, written_time = 0.0;
    };

    OverlayLayer LayerAt(double time) const;
    std::unique_ptr<FreezeShape> FreezeAt(double time, const OverlayLayer &layer) const;
    void FieldPoint(const OverlayLayer &layer, const OfxPointD &canonical, float &x, float &y) const;
    PaintValues ValuesAt(double time) const;
    const std::vector<std::uint8_t> &MeshBytesAt(double time);
    void ResizeTo(const OfxPointD &pen, double time, bool last);
    void WriteBrushSize(double t);
    void EndResize();
    void Finish();
    bool *Modifier(int key);

    bool shift_ = false, alt_ = false, ctrl_ = false;
    Resize resize_;
    // The mesh view between draws: the stored text, its bytes and lines.
    std::string mesh_text_;
    std::vector<std::uint8_t> mesh_bytes_;
    MeshLines mesh_lines_;
    std::vector<OfxPointD> scratch_;
    PaintMemory memory_;
    std::uint32_t next_stroke_ = 1;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<StrokeSession> session_;
    double last_time_ = 0.0;
    bool hover_ = false;
    OfxPointD pen_{0.0, 0.0};  // canonical
    // The arguments of the draw action in progress, set by the entry point:
    // the support library does not pass on their Draw Suite context.
    OfxPropertySetHandle draw_args_ = nullptr;
    friend OfxStatus OverlayEntry(const char *, const void *, OfxPropertySetHandle, OfxPropertySetHandle);
};

// The overlay's entry point keeps the draw action's arguments, whose Draw
// Suite context the support library does not pass on.
class PaintOverlayDescriptor : public OFX::DefaultEffectOverlayDescriptor<PaintOverlayDescriptor, PaintOverlay> {
public:
    OfxPluginEntryPoint *getMainEntry() override;
};

}  // namespace mv
