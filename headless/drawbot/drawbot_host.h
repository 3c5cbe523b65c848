// The host's DRAWBOT interface on Cairo, with the suites that hand it to an
// effect: "DRAWBOT Draw Suite", "DRAWBOT Supplier Suite", "DRAWBOT Surface
// Suite" (versions 1 and 2), "DRAWBOT Path Suite", "PF Effect Custom UI
// Suite" (the drawing reference of a panel's draw event) and "PF Effect
// Custom UI Overlay Theme Suite"; the host's theme also sets the colours its
// "PF AE App Suite" answers.
//
// Every pen, brush, font, image and path the effect makes is counted until
// it is released; misuse (a released or foreign object, a supplier released,
// a state popped that was never pushed, states left pushed at the end of a
// draw event) is recorded as a fault. Tests check LiveObjects() and Faults()
// at the end, as they check suites and handles.
//
// The suites' C entry points carry no context, so one DrawbotHost is active
// per process at a time (with the one Host it draws for).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drawing.h"
#include "host_theme.h"
#include "merivane_sdk.h"
#include "host.h"

namespace mv {
namespace headless {

class DrawbotHost {
public:
    explicit DrawbotHost(Host &host, ThemeKind theme = ThemeKind::kDark);
    ~DrawbotHost();
    DrawbotHost(const DrawbotHost &) = delete;
    DrawbotHost &operator=(const DrawbotHost &) = delete;

    // ---- Draw events ----
    // While attached, PF_GetDrawingReference answers for `context` with a
    // reference whose surface draws on `drawing`.
    void Attach(PF_ContextH context, Drawing &drawing);
    // Ends the event: states the effect left pushed are unwound (a fault).
    void Detach(PF_ContextH context);

    // ---- What the host offers ----
    const HostTheme &theme() const { return theme_; }
    // The theme's overlay colours, and its application colours in the
    // host's "PF AE App Suite".
    void SetTheme(ThemeKind kind);
    // The overlay theme's colour queries fail.
    void FailThemeColors(bool fail) { fail_theme_colors_ = fail; }
    // PF_StrokePath of the overlay theme fails.
    void FailThemeStroke(bool fail) { fail_theme_stroke_ = fail; }
    void SetDefaultFontSize(float size) { default_font_size_ = size; }
    void SetSupportsText(bool yes) { supports_text_ = yes; }
    void SetSupportsBgra(bool yes) { supports_bgra_ = yes; }
    // Offers or withdraws "DRAWBOT Surface Suite" version 2 (version 1 stays).
    void OfferSurfaceVersion2(bool offer);

    // ---- Bookkeeping ----
    // Objects made by the effect and not yet released.
    long LiveObjects() const;
    // One line per live object: its kind and the call that made it.
    std::vector<std::string> Leaks() const;
    long Created() const { return created_; }
    long Released() const { return released_; }
    const std::vector<std::string> &Faults() const { return faults_; }
    // The faults so far, forgotten by the host (for tests that provoke them).
    std::vector<std::string> TakeFaults()
    {
        std::vector<std::string> out;
        out.swap(faults_);
        return out;
    }

    struct Object;
    struct Session;

private:
    friend struct DrawbotCalls;
    Object *Find(const void *ref, int kind, const char *call);
    Object *Make(int kind, const char *call);
    void Fault(const std::string &text) { faults_.push_back(text); }

    Host &host_;
    SuiteBroker &broker_;
    HostTheme theme_;
    bool fail_theme_colors_ = false;
    bool fail_theme_stroke_ = false;
    float default_font_size_ = 12.0f;
    bool supports_text_ = true;
    bool supports_bgra_ = true;
    long created_ = 0;
    long released_ = 0;
    std::vector<std::string> faults_;
    // Every object the host handed out, by address; released objects stay
    // until no draw event is open, so a use after release is recognised.
    std::map<const void *, std::unique_ptr<Object>> objects_;
    std::map<PF_ContextH, std::unique_ptr<Session>> sessions_;

    DRAWBOT_DrawbotSuite1 draw_suite_{};
    DRAWBOT_SupplierSuite1 supplier_suite_{};
    DRAWBOT_SurfaceSuite1 surface_suite1_{};
    DRAWBOT_SurfaceSuite2 surface_suite2_{};
    DRAWBOT_PathSuite1 path_suite_{};
    PFEffectCustomUISuite1 custom_ui_suite_{};
    PFEffectCustomUIOverlayThemeSuite1 theme_suite_{};
};

// Attaches a drawing to a context for the length of a scope.
class DrawEventScope {
public:
    DrawEventScope(DrawbotHost &host, PF_ContextH context, Drawing &drawing) : host_(host), context_(context)
    {
        host_.Attach(context_, drawing);
    }
    ~DrawEventScope() { host_.Detach(context_); }
    DrawEventScope(const DrawEventScope &) = delete;
    DrawEventScope &operator=(const DrawEventScope &) = delete;

private:
    DrawbotHost &host_;
    PF_ContextH context_;
};

}  // namespace headless
}  // namespace mv
