// Random sequences of panel events through the real module in the headless
// host: clicks, drags, last drag events, cursor and exit events with the
// button up or down, keys, panels opened and closed, tool and parameter
// changes, undo and redo between strokes. After every step: the event
// returned no error, the stored mesh parses, "Brush Size" is inside its
// valid range, no undo group is left open by a finished gesture, and every
// suite, mask, stream and stream value the effect obtained was given back.
// At the end every handle is back too.
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "field_store.h"
#include "host.h"
#include "mesh_format.h"

namespace {

using mv::headless::EventResult;
using mv::headless::Host;
using mv::headless::HostOptions;
using mv::headless::Module;
using mv::headless::Panel;

// Parameter indices of the effect (its stored order).
constexpr A_long kTool = 4;
constexpr A_long kBrushSize = 7;
constexpr A_long kBrushPressure = 8;
constexpr A_long kFreezeMask = 10;
constexpr A_long kCloneOffset = 12;
constexpr A_long kReconstructionMode = 13;
constexpr A_long kMirrorPainting = 14;
constexpr A_long kDistortionMesh = 21;
constexpr int kMaxSteps = 32;

class Input {
public:
    Input(const std::uint8_t *d, std::size_t n) : d_(d), n_(n) {}
    bool More() const { return pos_ < n_; }
    std::uint8_t Byte() { return pos_ < n_ ? d_[pos_++] : 0; }
    int Below(int n) { return Byte() % n; }

private:
    const std::uint8_t *d_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_events: %s\n", what);
        std::abort();
    }
}

// The module once per process; the log goes to a private folder.
struct Session {
    std::unique_ptr<Module> module;
    std::string dir;
    Session()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "mv_fuzz_events_XXXXXX").string();
        Check(::mkdtemp(&pattern[0]) != nullptr, "cannot make a temporary folder");
        dir = pattern;
        ::setenv("TMPDIR", dir.c_str(), 1);
        std::string error;
        module = Module::Load(mv::headless::ModulePath(MV_MODULE_PATH), false, &error);
        Check(module != nullptr, "cannot load the module");
    }
    ~Session()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Session &TheSession()
{
    static Session session;
    return session;
}

void SetPopup(Host &host, A_long index, A_long value)
{
    PF_ParamDef d = host.params()[index].def;
    d.u.pd.value = value;
    host.SetValue(index, d);
}

void SetFloat(Host &host, A_long index, double value)
{
    PF_ParamDef d = host.params()[index].def;
    d.u.fs_d.value = value;
    host.SetValue(index, d);
}

void CheckState(Host &host, const EventResult &r)
{
    Check(r.err == PF_Err_NONE, "an event returned an error");
    const std::vector<std::uint8_t> bytes = host.ArbBytesAt(kDistortionMesh, host.time());
    if (!bytes.empty()) {
        mv::FieldStore store;
        std::string error;
        Check(mv::ParseMesh(bytes.data(), bytes.size(), store, &error), "the stored mesh does not parse");
    }
    const double size = host.params()[kBrushSize].def.u.fs_d.value;
    Check(size >= 1.0 && size <= 4000.0, "Brush Size left its valid range");
    for (const std::string &fault : host.Faults())
        std::fprintf(stderr, "fuzz_events: host fault: %s\n", fault.c_str());
    Check(host.Faults().empty(), "the host reported a fault (undo group or mask misuse)");
    Check(host.Leaks().empty(), "a mask, stream or stream value is still held");
    Check(host.broker().Unbalanced().empty(), "a suite is still held");
}

// The panel the next pointer or key event goes to. During a gesture the host
// keeps sending to the panel it started in (the mouse is captured there).
Panel *PickPanel(Host &host, Input &in)
{
    for (const auto &p : host.panels())
        if (p->is_open() && p->dragging())
            return p.get();
    std::vector<Panel *> open;
    for (const auto &p : host.panels())
        if (p->is_open() && p->window() != PF_Window_EFFECT)
            open.push_back(p.get());
    if (open.empty())
        return nullptr;
    return open[static_cast<std::size_t>(in.Below(static_cast<int>(open.size())))];
}

PF_Modifiers Modifiers(Input &in)
{
    static const PF_Modifiers kChoices[] = {PF_Mod_NONE,         PF_Mod_NONE,       PF_Mod_OPT_ALT_KEY,
                                            PF_Mod_SHIFT_KEY,    PF_Mod_CMD_CTRL_KEY, PF_Mod_MAC_CONTROL_KEY,
                                            PF_Mod_SHIFT_KEY | PF_Mod_OPT_ALT_KEY};
    return kChoices[in.Below(7)];
}

void Step(Host &host, Input &in)
{
    const int op = in.Below(16);
    const A_long h = in.Below(120) * 2 - 20, v = in.Below(100) * 2 - 20;
    EventResult r;
    Panel *panel = nullptr;
    switch (op) {
    case 0: {
        if (host.panels().size() >= 6)
            break;
        mv::headless::View view;
        static const double kZooms[] = {0.5, 1.0, 1.5, 3.0};
        view.zoom = kZooms[in.Below(4)];
        view.scroll_h = in.Below(64) - 32;
        view.resolution = static_cast<mv::headless::Resolution>(1 + in.Below(4));
        const PF_WindowType window = in.Below(4) == 0 ? PF_Window_LAYER : PF_Window_COMP;
        host.OpenPanel(window, view);
        break;
    }
    case 1:
        if ((panel = PickPanel(host, in)) != nullptr && in.Below(3) == 0)
            r = panel->Close();
        break;
    case 2:
    case 3:
        if ((panel = PickPanel(host, in)) != nullptr)
            r = panel->Click(h, v, Modifiers(in));
        break;
    case 4:
    case 5:
    case 6:
        if ((panel = PickPanel(host, in)) != nullptr)
            r = panel->Drag(h, v, Modifiers(in));
        break;
    case 7:
        if ((panel = PickPanel(host, in)) != nullptr)
            r = panel->Release(h, v, Modifiers(in));
        break;
    case 8:
        host.SetButtonDown(in.Below(2) == 0);
        if ((panel = PickPanel(host, in)) != nullptr)
            r = in.Below(3) == 0 ? panel->Exit() : panel->Cursor(h, v, Modifiers(in));
        break;
    case 9:
        if ((panel = PickPanel(host, in)) != nullptr)
            r = panel->Key(in.Below(2) ? mv::headless::LetterKey('V') : mv::headless::LetterKey('B'), Modifiers(in));
        break;
    case 10:
        SetPopup(host, kTool, 1 + in.Below(11));
        break;
    case 11: {
        static const double kSizes[] = {1, 8, 20, 40, 64};
        SetFloat(host, kBrushSize, kSizes[in.Below(5)]);
        SetFloat(host, kBrushPressure, 1 + in.Below(100));
        break;
    }
    case 12:
        SetPopup(host, kReconstructionMode, 1 + in.Below(4));
        SetPopup(host, kMirrorPainting, 1 + in.Below(4));
        SetPopup(host, kCloneOffset, in.Below(2));
        break;
    case 13: {
        PF_ParamDef d = host.params()[kFreezeMask].def;
        d.u.path_d.path_id = static_cast<A_u_long>(in.Below(4));  // masks 1 and 2 exist, 3 does not
        host.SetValue(kFreezeMask, d);
        break;
    }
    case 14:
        // Undo and redo happen between gestures only, as in the host.
        if (!host.undo().GroupOpen())
            (void)(in.Below(2) ? host.Undo() : host.Redo());
        break;
    default:
        host.AdvanceClock(in.Below(40) * 0.005);
        host.SetTime(in.Below(90));
        break;
    }
    CheckState(host, r);
    // Resize drags may grow the brush to thousands of pixels; painting with
    // it would only make the run slow.
    if (host.params()[kBrushSize].def.u.fs_d.value > 100.0)
        SetFloat(host, kBrushSize, 64.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Session &session = TheSession();
    Input in(data, size);
    {
        HostOptions options;
        options.width = 480;
        options.height = 320;
        Host host(*session.module, options);
        Check(host.GlobalSetup() == PF_Err_NONE, "global setup failed");
        Check(host.ParamsSetup() == PF_Err_NONE, "parameter setup failed");
        host.SetClock(100.0);
        // Mask 1: a closed rectangle with keyframed opacity; mask 2: open.
        mv::headless::Mask frozen;
        frozen.outline = mv::headless::RectangleOutline(40, 30, 160, 120);
        frozen.opacity.SetKey(0.0, 100.0);
        frozen.opacity.SetKey(2.0, 0.0);
        frozen.feather = AEGP_TwoDVal{4.0, 8.0};
        host.scene().AddMask(frozen);
        mv::headless::Mask open;
        open.outline = mv::headless::RectangleOutline(0, 0, 50, 50);
        open.outline.value.closed = false;
        host.scene().AddMask(open);
        host.OpenPanel(PF_Window_COMP);

        for (int steps = 0; steps < kMaxSteps && in.More(); ++steps)
            Step(host, in);

        // The panel of a gesture in progress closes first: closing another
        // would leave that gesture's group open.
        host.SetButtonDown(false);
        for (const bool gesture : {true, false})
            for (const auto &p : host.panels())
                if (p->is_open() && p->dragging() == gesture)
                    CheckState(host, p->Close());
        Check(!host.undo().GroupOpen(), "an undo group is open after every panel closed");
        Check(host.utility().OpenUndoGroups() == 0, "undo groups do not balance");
        host.Close();
        Check(host.handles().LiveCount() == 0, "a handle leaked");
        Check(host.handles().Faults().empty(), "a handle was disposed twice or not by its owner");
    }
    return 0;
}
