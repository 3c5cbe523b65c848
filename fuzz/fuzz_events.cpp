// Random sequences of panel events played against the real effect module in
// the headless host: clicks, drags and last drag events, cursor and exit
// events with the button up or down, keys, panels opened and closed, tool
// and parameter changes, a Freeze Area Mask chosen and dropped, undo and redo
// between gestures. After every event: the event returned success (no
// exception escaped), the stored mesh parses, no undo group is open unless a
// gesture is in progress, no suite, mask, stream or locked handle is held,
// and "Brush Size" is within its valid range. At the end every handle is
// given back.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "field_store.h"
#include "host.h"
#include "input_state.h"
#include "mesh_format.h"
#include "module.h"
#include "params.h"

namespace {

using mv::headless::EventResult;
using mv::headless::Host;
using mv::headless::HostOptions;
using mv::headless::Module;
using mv::headless::Panel;

constexpr A_long kLayerWidth = 160, kLayerHeight = 120;
constexpr std::size_t kMaxOps = 64;

class Input {
public:
    Input(const std::uint8_t *d, std::size_t n) : d_(d), n_(n) {}
    bool More() const { return pos_ < n_; }
    std::uint8_t Byte() { return pos_ < n_ ? d_[pos_++] : 0; }
    // 0..count-1
    unsigned Pick(unsigned count) { return Byte() % count; }

private:
    const std::uint8_t *d_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

[[noreturn]] void Fail(const std::string &what)
{
    std::fprintf(stderr, "fuzz_events: %s\n", what.c_str());
    std::abort();
}

// Event failures and unusable masks are logged; keep those lines in a
// directory of our own rather than the shared temporary directory.
class PrivateLogDirectory {
public:
    PrivateLogDirectory()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/mv_fuzz_events_XXXXXX";
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        if (::mkdtemp(path.data()))
            ::setenv("TMPDIR", path.data(), 1);
    }
};

Module &SharedModule()
{
    static PrivateLogDirectory log_directory;
    static std::unique_ptr<Module> module = [] {
        std::string error;
        auto m = Module::Load(mv::headless::ModulePath(MV_MODULE_PATH), false, &error);
        if (!m)
            Fail("cannot load the module: " + error);
        return m;
    }();
    return *module;
}

class Session {
public:
    Session() : host_(SharedModule(), Options())
    {
        host_.scene().layer.source_width = kLayerWidth;
        host_.scene().layer.source_height = kLayerHeight;
        host_.scene().comp.width = 200;
        host_.scene().comp.height = 150;
        host_.scene().CentreLayer();
        mv::headless::ResetInputState();
        host_.SetClock(10.0);
        if (host_.GlobalSetup() != PF_Err_NONE || host_.ParamsSetup() != PF_Err_NONE)
            Fail("the effect refused to start");
        // Small brushes keep a bounded run short; resize drags still grow them.
        SetFloat(mv::kParamBrushSize, 16.0);
    }

    void Run(Input &in)
    {
        for (std::size_t op = 0; op < kMaxOps && in.More(); ++op) {
            Step(in);
            Check("after operation " + std::to_string(op));
        }
        // The panel of a gesture in progress closes first, closing its group.
        if (Panel *p = Dragging())
            Expect(p->Close(), "close");
        for (Panel *p : panels_)
            if (p->is_open())
                Expect(p->Close(), "close");
        host_.Close();  // the host's panels are gone with it
        panels_.clear();
        Check("after closing", true);
        if (host_.handles().LiveCount() != 0)
            Fail("handles left after closing");
    }

private:
    static HostOptions Options()
    {
        HostOptions o;
        o.width = kLayerWidth;
        o.height = kLayerHeight;
        return o;
    }

    // The panel a gesture goes on in, as the host sees it: the effect asked
    // for drag events and the last one has not come.
    Panel *Dragging() const
    {
        for (Panel *p : panels_)
            if (p->is_open() && p->dragging())
                return p;
        return nullptr;
    }
    bool AnyDragging() const { return Dragging() != nullptr; }

    Panel *PickPanel(Input &in)
    {
        std::vector<Panel *> open;
        for (Panel *p : panels_)
            if (p->is_open())
                open.push_back(p);
        return open.empty() ? nullptr : open[in.Pick(static_cast<unsigned>(open.size()))];
    }

    static PF_Modifiers Modifiers(Input &in)
    {
        static const PF_Modifiers kChoices[] = {PF_Mod_NONE,        PF_Mod_NONE,         PF_Mod_SHIFT_KEY,
                                                PF_Mod_OPT_ALT_KEY, PF_Mod_CMD_CTRL_KEY, PF_Mod_MAC_CONTROL_KEY,
                                                PF_Mod_SHIFT_KEY | PF_Mod_OPT_ALT_KEY};
        return kChoices[in.Pick(sizeof kChoices / sizeof kChoices[0])];
    }

    // Panel points over the layer and a little past it.
    static A_long Coord(Input &in) { return static_cast<A_long>(in.Byte()) - 30; }

    void Expect(const EventResult &r, const char *what)
    {
        if (r.sent && r.err != PF_Err_NONE)
            Fail(std::string(what) + " returned error " + std::to_string(r.err));
    }

    void SetPopup(A_long index, A_long value)
    {
        PF_ParamDef v = host_.params().at(static_cast<std::size_t>(index)).def;
        v.u.pd.value = value;
        host_.SetValue(index, v);
    }
    void SetFloat(A_long index, double value)
    {
        PF_ParamDef v = host_.params().at(static_cast<std::size_t>(index)).def;
        v.u.fs_d.value = value;
        host_.SetValue(index, v);
    }

    void ChangeParameter(Input &in)
    {
        switch (in.Pick(8)) {
        case 0:
        case 1:
            SetPopup(mv::kParamTool, static_cast<A_long>(in.Pick(13)));  // 0 and 12 are out of range
            break;
        case 2: {
            static const double kSizes[] = {1, 3, 8, 20, 40};
            SetFloat(mv::kParamBrushSize, kSizes[in.Pick(5)]);
            break;
        }
        case 3:
            SetFloat(mv::kParamBrushPressure, 1 + in.Pick(100));
            break;
        case 4:
            SetFloat(mv::kParamBrushHardness, in.Pick(101));
            break;
        case 5:
            SetPopup(mv::kParamMirrorPainting, 1 + static_cast<A_long>(in.Pick(4)));
            SetPopup(mv::kParamReconstructionMode, 1 + static_cast<A_long>(in.Pick(4)));
            break;
        case 6: {
            PF_ParamDef v = host_.params().at(mv::kParamCloneOffset).def;
            v.u.bd.value = in.Pick(2);
            host_.SetValue(mv::kParamCloneOffset, v);
            SetFloat(mv::kParamTurbulentJitter, 1 + in.Pick(100));
            break;
        }
        default: {
            PF_ParamDef v = host_.params().at(mv::kParamMeshOffset).def;
            v.u.td.x_value = (static_cast<PF_Fixed>(in.Byte()) - 128) * 16384;
            v.u.td.y_value = (static_cast<PF_Fixed>(in.Byte()) - 128) * 16384;
            host_.SetValue(mv::kParamMeshOffset, v);
            break;
        }
        }
    }

    void ChooseMask(Input &in)
    {
        PF_ParamDef v = host_.params().at(mv::kParamFreezeMask).def;
        if (in.Pick(3) == 0) {
            v.u.path_d.path_id = in.Pick(4);  // may name no mask
        } else {
            mv::headless::Mask mask;
            const double x0 = in.Pick(120), y0 = in.Pick(90);
            mask.outline.value = mv::headless::RectangleOutline(x0, y0, x0 + 1 + in.Pick(80), y0 + 1 + in.Pick(60));
            mask.outline.value.closed = in.Pick(4) != 0;
            if (in.Pick(2))
                mask.outline.value.vertices[1].tan_out_x = in.Pick(40);
            mask.feather = AEGP_TwoDVal{static_cast<double>(in.Pick(20)), static_cast<double>(in.Pick(20))};
            mask.expansion = static_cast<double>(in.Pick(11)) - 5.0;
            mask.opacity.SetKey(0.0, in.Pick(101));
            mask.opacity.SetKey(1.0, in.Pick(101));
            mask.inverted = in.Pick(2) != 0;
            v.u.path_d.path_id = host_.scene().AddMask(mask);
        }
        host_.SetValue(mv::kParamFreezeMask, v);
    }

    void Step(Input &in)
    {
        host_.AdvanceClock(static_cast<double>(in.Pick(40)) / 512.0);
        switch (in.Pick(14)) {
        case 0: {
            if (panels_.size() < 4) {
                mv::headless::View view;
                static const double kZooms[] = {1.0, 0.5, 2.0, 1.5};
                view.zoom = kZooms[in.Pick(4)];
                view.scroll_h = static_cast<double>(in.Pick(21)) - 10.0;
                const PF_WindowType window = in.Pick(3) == 0 ? PF_Window_LAYER : PF_Window_COMP;
                panels_.push_back(&host_.OpenPanel(window, view));
            } else if (panels_.size() < 6 && in.Pick(2)) {
                panels_.push_back(&host_.OpenPanel(PF_Window_EFFECT));
            }
            break;
        }
        case 1:
            // A panel closes between gestures, or in the middle of its own.
            if (Panel *p = PickPanel(in))
                if (!AnyDragging() || p == Dragging())
                    Expect(p->Close(), "close");
            break;
        case 2:
        case 3:
            // One mouse: no click while a gesture goes on.
            if (!AnyDragging())
                if (Panel *p = PickPanel(in))
                    Expect(p->Click(Coord(in), Coord(in), Modifiers(in)), "click");
            break;
        case 4:
        case 5:
            if (Panel *p = Dragging())
                Expect(p->Drag(Coord(in), Coord(in)), "drag");
            break;
        case 6:
            if (Panel *p = Dragging())
                Expect(p->Release(Coord(in), Coord(in)), "last drag");
            else if (in.Pick(2))
                host_.SetButtonDown(false);
            break;
        case 7:
            // The mouse up is lost: the button goes up with no last drag
            // event, and the pointer moves on in the same panel.
            if (Panel *p = Dragging()) {
                host_.SetButtonDown(false);
                if (in.Pick(2))
                    Expect(p->Cursor(Coord(in), Coord(in), Modifiers(in)), "cursor after a lost mouse up");
                else
                    Expect(p->Exit(), "exit after a lost mouse up");
            }
            break;
        case 8:
            if (Panel *p = PickPanel(in))
                Expect(p->Cursor(Coord(in), Coord(in), Modifiers(in)), "cursor");
            break;
        case 9:
            if (Panel *p = PickPanel(in))
                Expect(p->Exit(), "exit");
            break;
        case 10:
            if (Panel *p = PickPanel(in)) {
                const A_long key = in.Pick(3) ? mv::headless::LetterKey(in.Pick(2) ? 'v' : 'V')
                                              : mv::headless::LetterKey(static_cast<char>('A' + in.Pick(26)));
                Expect(p->Key(key, Modifiers(in)), "key");
            }
            break;
        case 11:
            ChangeParameter(in);
            break;
        case 12:
            ChooseMask(in);
            break;
        default:
            // Undo and redo between gestures.
            if (!AnyDragging() && !host_.undo().GroupOpen()) {
                if (in.Pick(2))
                    host_.Undo();
                else
                    host_.Redo();
            }
            break;
        }
    }

    void Check(const std::string &when, bool closed = false)
    {
        for (const std::string &fault : host_.Faults())
            Fail(when + ": host fault: " + fault);
        for (const std::string &leak : host_.Leaks())
            Fail(when + ": held: " + leak);
        for (const std::string &suite : host_.broker().Unbalanced())
            Fail(when + ": suite still acquired: " + suite);
        if (host_.handles().LockedCount() != 0)
            Fail(when + ": a handle is left locked");
        if (!host_.handles().Faults().empty())
            Fail(when + ": handle fault: " + host_.handles().Faults().front());
        if (!AnyDragging() && host_.utility().OpenUndoGroups() != 0)
            Fail(when + ": an undo group is open with no gesture going on");
        if (closed)
            return;
        const std::vector<std::uint8_t> mesh = host_.ArbBytesAt(mv::kParamDistortionMesh, host_.time());
        mv::FieldStore store;
        std::string error;
        if (!mv::ParseMesh(mesh.data(), mesh.size(), store, &error))
            Fail(when + ": the stored mesh does not parse: " + error);
        const PF_ParamDef &size = host_.params().at(mv::kParamBrushSize).def;
        if (!(size.u.fs_d.value >= size.u.fs_d.valid_min && size.u.fs_d.value <= size.u.fs_d.valid_max))
            Fail(when + ": Brush Size " + std::to_string(size.u.fs_d.value) + " is out of range");
    }

    Host host_;
    std::vector<Panel *> panels_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    Session session;
    session.Run(in);
    return 0;
}
